"""How two runs of bench/run compare, from their figures.json alone: per
target and point that both have, divsum's and floor's change in ns and the
change of the loop/floor ratio, each with its 95% bootstrap interval and
Mann-Whitney p; and per target, the points a verdict takes (n >= 10^8, or
where a sweep has none its largest) together, by the producer's own rule for
points taken together. As one JSON-ready dict, which bench/compare prints as
tables or as it is."""

from . import stats
from .files import NUMBER, TEXT, Either, Maybe, verdict_points
from .produce import combined, median

MOVED = "no: the machine moved"
# The comparison --json writes, which --from-json reads back.
FORMAT = 1
CHANGE = {"ratio": Maybe(NUMBER), "low": Maybe(NUMBER), "high": Maybe(NUMBER),
          "p": Maybe(NUMBER), "significant": bool}
SHAPE = {"format": int, "old": TEXT, "new": TEXT, "targets": Maybe([TEXT]),
         "same_samples": bool,
         "points": [Either({"target": TEXT, "n": int, "judged": lambda v: v is False,
                            "why": TEXT},
                           {"target": TEXT, "n": int, "judged": lambda v: v is True,
                            "divsum_ns": dict(CHANGE, old=Maybe(NUMBER), new=Maybe(NUMBER)),
                            "floor_ns": dict(CHANGE, old=Maybe(NUMBER), new=Maybe(NUMBER)),
                            "loop": CHANGE, "verdict": TEXT})],
         "together": [{"target": TEXT, "points": [int], "chosen": TEXT, "loop": CHANGE,
                       "verdict": TEXT}],
         "only_in_old": [TEXT], "only_in_new": [TEXT]}


def note(figures, n):
    return next(p["note"] for p in figures["points"] if p["n"] == n) or None


def per_round(figures, n):
    return next(p for p in figures["per_round"] if p["n"] == n)


def point(old, new, label, n):
    """One point of both runs: their ns, and the changes."""
    why = note(old, n) or note(new, n)
    said = {"target": label, "n": n, "judged": not why, "why": why}
    if why:
        # A figure finer than its clock would be noise printed as precision.
        return said
    before, after = per_round(old, n), per_round(new, n)
    for program in ("divsum", "floor"):
        key = f"{program}_ns"
        said[key] = {"old": median(before[key]) if before[key] else None,
                     "new": median(after[key]) if after[key] else None,
                     **stats.change(before[key], after[key])}
    said["loop"] = stats.change(before["ratio"], after["ratio"])
    said["verdict"] = ("yes" if said["loop"]["significant"] else
                       MOVED if said["floor_ns"]["significant"] else "no")
    return said


def sweep(figures):
    return [p["n"] for p in figures["points"]]


def only(mine, theirs, pairs, side, picked):
    """What one run has and the other lacks, a line per target: a target
    (unless the targets to compare were picked), or its points."""
    lines = [] if picked else [f"target {t}" for t in sorted(set(mine) - {p[side] for p in pairs})]
    for pair in pairs:
        missing = [n for n in sweep(mine[pair[side]]) if n not in sweep(theirs[pair[1 - side]])]
        if missing:
            lines.append(f"{pair[side]} at n = {', '.join(map(str, missing))}")
    return lines


def compare(old, new, pairs=None):
    """old and new: the targets of two figures.json; pairs, the (OLD target,
    NEW target) to compare, by default each target both have, with itself.
    Raises ValueError when they have no point in common."""
    picked = pairs is not None
    pairs = pairs or [(t, t) for t in sorted(set(old) & set(new))]
    labels = {pair: pair[0] if pair[0] == pair[1] else f"{pair[0]} → {pair[1]}" for pair in pairs}
    points, together = [], []
    for pair in pairs:
        a, b = old[pair[0]], new[pair[1]]
        common = sorted(set(sweep(a)) & set(sweep(b)))
        mine = [point(a, b, labels[pair], n) for n in common]
        points += mine
        chosen, kind = verdict_points({p["n"] for p in mine if p["judged"]})
        if chosen:
            loop = stats.change(combined(a["per_round"], chosen), combined(b["per_round"], chosen))
            together.append({"target": labels[pair], "points": sorted(chosen), "chosen": kind,
                             "loop": loop, "verdict": "a change of the loop"
                             if loop["significant"] else "no change of the loop"})
    if not points:
        raise ValueError("the two runs have no target and point in common")
    if not together:
        whys = sorted({p["why"] for p in points})
        raise ValueError(f"no point the two runs have in common can be judged: {'; '.join(whys)}")
    same = (picked or set(old) == set(new)) and all(
        (old[a]["points"], old[a]["per_round"]) == (new[b]["points"], new[b]["per_round"])
        for a, b in pairs)
    return {"format": FORMAT, "same_samples": same, "points": points, "together": together,
            "only_in_old": only(old, new, pairs, 0, picked),
            "only_in_new": only(new, old, pairs, 1, picked)}


def slower(result):
    """The targets whose loop got slower against the floor, significantly,
    over the points taken together."""
    return [t["target"] for t in result["together"]
            if t["loop"]["significant"] and t["loop"]["ratio"] > 1]
