"""How two runs of bench/run compare, from their figures.json alone: per
target and point that both have, divsum's and floor's change in ns and the
change of the loop/floor ratio, each with its 95% bootstrap interval and
Mann-Whitney p; and per target, the points a verdict takes (n >= 10^8, or
where a sweep has none its largest) together. As one JSON-ready dict, which
bench/compare prints as tables or as it is."""

import numpy as np

from . import stats as benchstats
from .files import verdict_points

MOVED = "no: the machine moved"


def median(values):
    return float(np.median(values)) if values else None


def by_round(about, points):
    """{round: {n: (divsum ticks, floor ticks)}} over the rounds that ran both
    programs at every one of the points."""
    runs = {p["n"]: dict(zip(p["rounds"], zip(p["divsum_ticks"], p["floor_ticks"])))
            for p in about["rounds"] if p["n"] in points}
    common = set.intersection(*(set(runs[n]) for n in points)) if points else set()
    return {r: {n: runs[n][r] for n in points} for r in sorted(common)}


def ns(about, n, program):
    """A program's ns per candidate at one point, in each round."""
    cps, which = about["clocks_per_sec"], 0 if program == "divsum" else 1
    return [ticks[n][which] / cps * 1e9 / n for ticks in by_round(about, {n}).values()]


def ratios(about, points):
    """Per round, divsum's ticks over floor's, summed over the points."""
    said = []
    for ticks in by_round(about, points).values():
        floor = sum(t[1] for t in ticks.values())
        if floor > 0:
            said.append(sum(t[0] for t in ticks.values()) / floor)
    return said


def note(about, n):
    return next(p["note"] for p in about["points"] if p["n"] == n) or None


def point(old, new, target, n):
    """One point of both runs: their ns, and the changes."""
    why = note(old[target], n) or note(new[target], n)
    said = {"target": target, "n": n, "judged": not why, "why": why}
    if why:
        # A figure finer than its clock would be noise printed as precision.
        return said
    for program in ("divsum", "floor"):
        before, after = ns(old[target], n, program), ns(new[target], n, program)
        said[f"{program}_ns"] = {"old": median(before), "new": median(after),
                                 **benchstats.change(before, after)}
    said["loop"] = benchstats.change(ratios(old[target], {n}), ratios(new[target], {n}))
    said["verdict"] = ("yes" if said["loop"]["significant"] else
                       MOVED if said["floor_ns"]["significant"] else "no")
    return said


def compare(old, new):
    """old and new: the targets of two figures.json, with the target names to
    compare already made the same. Raises ValueError when they have no point
    in common."""
    keys = lambda targets: {(t, p["n"]) for t, about in targets.items() for p in about["points"]}
    common = sorted(keys(old) & keys(new))
    if not common:
        raise ValueError("the two runs have no target and point in common")
    points = [point(old, new, target, n) for target, n in common]
    together = []
    for target in sorted({t for t, _ in common}):
        judged = {p["n"] for p in points if p["target"] == target and p["judged"]}
        chosen, basis = verdict_points(judged)
        if not chosen:
            continue
        loop = benchstats.change(ratios(old[target], chosen), ratios(new[target], chosen))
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
    same = {t: (a["points"], a["rounds"]) for t, a in old.items()} == \
        {t: (a["points"], a["rounds"]) for t, a in new.items()}
    return {"same_samples": same, "points": points, "together": together,
            "only_in_old": only["old"], "only_in_new": only["new"]}
