"""How two runs of bench/run compare: per target and point that both have,
divsum's and floor's change in ns and the change of the loop/floor ratio,
each with its 95% bootstrap interval and Mann-Whitney p; and per target, the
points a verdict takes (n >= 10^8, or where a sweep has none its largest)
together. As one JSON-ready dict, which bench/compare prints as tables or as
it is."""

import benchstats
import figures
import numpy as np

MOVED = "no: the machine moved"


def median(values):
    return float(np.median(values)) if values else None


def point(old, new, target, n):
    """One point of both runs: their ns, and the changes."""
    why = figures.why_unresolved(old, target, n) or figures.why_unresolved(new, target, n)
    said = {"target": target, "n": n, "judged": not why, "why": why}
    if why:
        # A figure finer than its clock would be noise printed as precision.
        return said
    for program, value in (("divsum", figures.ns_of), ("floor", figures.floor_ns_of)):
        before = figures.per_round(old, target, {n}, value)
        after = figures.per_round(new, target, {n}, value)
        said[f"{program}_ns"] = {"old": median(before), "new": median(after),
                                 **benchstats.change(before, after)}
    said["loop"] = benchstats.change(figures.paired_ratios(old, target, {n}),
                                     figures.paired_ratios(new, target, {n}))
    said["verdict"] = ("yes" if said["loop"]["significant"] else
                       MOVED if said["floor_ns"]["significant"] else "no")
    return said


def compare(old, new):
    """old and new: samples, with the target names to compare already made
    the same. Raises ValueError when they have no point in common."""
    keys = lambda samples: {(s["target"], s["n"]) for s in samples if s["program"] == "divsum"}
    common = sorted(keys(old) & keys(new))
    if not common:
        raise ValueError("the two runs have no target and point in common")
    points = [point(old, new, target, n) for target, n in common]
    together = []
    for target in sorted({t for t, _ in common}):
        judged = {p["n"] for p in points if p["target"] == target and p["judged"]}
        chosen, basis = figures.verdict_points(judged)
        if not chosen:
            continue
        loop = benchstats.change(figures.paired_ratios(old, target, chosen),
                                 figures.paired_ratios(new, target, chosen))
        together.append({"target": target, "points": sorted(chosen), "basis": basis,
                         "loop": loop, "verdict": "a change of the loop" if loop["significant"]
                         else "no change of the loop"})
    if not together:
        whys = sorted({p["why"] for p in points})
        raise ValueError(f"no point the two runs have in common can be judged: {'; '.join(whys)}")
    only = {}
    for side, mine, theirs in (("old", old, new), ("new", new, old)):
        other = {t for t, _ in keys(theirs)}
        only[side] = ([f"target {t}" for t in sorted({t for t, _ in keys(mine)} - other)]
                      + [f"{t} at n = {n}" for t, n in sorted(keys(mine) - keys(theirs))
                         if t in other])
    return {"same_samples": old == new, "points": points, "together": together,
            "only_in_old": only["old"], "only_in_new": only["new"]}
