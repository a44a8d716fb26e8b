"""How two runs of bench/run compare, from their figures.json alone: per
target and point that both have, the change of each figure kept per round
(POINT_FIGURES' per_round: divsum's ns, floor's and their ratio), each with
its 95% bootstrap interval and Mann-Whitney p; and per target, the points a
verdict takes (n >= 10^8, or where a sweep has none its largest) together,
by the producer's own rule for points taken together. As one JSON-ready
dict, which bench/compare prints as tables or as it is, and reads back."""

from ..process import Refused
from . import stats
from .files import FIGURES
from .formats import POINT_FIGURES, newest, read_versioned
from .points import combined, median, verdict_points
from .produce import read_figures
from .shapes import TEXT, Either, Maybe, Optional, at_least_0, counts_from, number, positive

TOOL = "bench/compare"
MOVED = "no: the machine moved"
# What is judged: the loop against the floor, round by round; and the
# floor's own change, which is the machine's.
JUDGED, MACHINE = "ratio", "floor_ns"
# The figures compared: each that the figures keep per round, the judged last.
COMPARED = sorted((f for f in POINT_FIGURES if f.per_round), key=lambda f: f.per_round == JUDGED)
# The comparison --json writes, which --from-json reads back. A figure added
# to figures.json after its first format may be missing from a comparison
# saved before it came, and reads as null there.
CHANGE = {"ratio": Maybe(positive), "low": Maybe(positive), "high": Maybe(positive),
          "p": Maybe(lambda v: number(v) and 0 <= v <= 1), "significant": bool}
N = counts_from(1)
CHANGED = dict(CHANGE, old=Maybe(at_least_0), new=Maybe(at_least_0))
SHAPE = {"format": int, "old": TEXT, "new": TEXT, "targets": Maybe([TEXT]),
         "same_samples": bool,
         "per_point": [Either({"target": TEXT, "n": N, "judged": lambda v: v is False,
                               "why": TEXT},
                              {"target": TEXT, "n": N, "judged": lambda v: v is True,
                               **{f.per_round: Optional(CHANGED) if f.since > 1 else CHANGED
                                  for f in COMPARED},
                               "changed": TEXT}, key="judged")],
         "together": [{"target": TEXT, "points": [N], "chosen": TEXT, "ratio": CHANGE,
                       "changed": TEXT}],
         "only_in_old": [TEXT], "only_in_new": [TEXT]}


def read(path):
    """A comparison --json wrote, refused in one line where it is not one."""
    return read_versioned(path, "comparison", SHAPE, TOOL)


def runs_of(folder):
    """A run's figures per target, refused in one line where its
    figures.json does not hold what a comparison needs."""
    path = folder / FIGURES
    targets = read_figures(path)["targets"]
    lacking = sorted(t for t, figures in targets.items() if not any(
        p["round"] for p in figures["per_round"]))
    if lacking:
        raise Refused(f"{path} keeps no rounds for {', '.join(lacking)}: a run made before "
                      "bench/run kept its samples compares with none")
    return targets


def note(figures, n):
    return next(p["note"] for p in figures["points"] if p["n"] == n) or None


def per_round(figures, n):
    return next(p for p in figures["per_round"] if p["n"] == n)


def point(old, new, label, n):
    """One point of both runs: each figure's medians, and their changes."""
    why = note(old, n) or note(new, n)
    if why:
        # A figure finer than its clock would be noise printed as precision.
        return {"target": label, "n": n, "judged": False, "why": why}
    compared = {"target": label, "n": n, "judged": True}
    before, after = per_round(old, n), per_round(new, n)
    for figure in COMPARED:
        key = figure.per_round
        # (A figure added to the format since a run was made has no values.)
        old_values, new_values = before[key] or [], after[key] or []
        compared[key] = {"old": median(old_values) if old_values else None,
                         "new": median(new_values) if new_values else None,
                         **stats.change(old_values, new_values)}
    compared["changed"] = ("yes" if compared[JUDGED]["significant"] else
                           MOVED if compared[MACHINE]["significant"] else "no")
    return compared


def sweep_of(figures):
    return [p["n"] for p in figures["points"]]


def only(mine, theirs, pairs, side, picked):
    """What one run has and the other lacks, a line per target: a target
    (unless the targets to compare were picked), or its points."""
    lines = [] if picked else [f"target {t}" for t in sorted(set(mine) - {p[side] for p in pairs})]
    for pair in pairs:
        missing = [n for n in sweep_of(mine[pair[side]])
                   if n not in sweep_of(theirs[pair[1 - side]])]
        if missing:
            lines.append(f"{pair[side]} at n = {', '.join(map(str, missing))}")
    return lines


def compare(old, new, pairs=None):
    """old and new: the targets of two figures.json; pairs, the (OLD target,
    NEW target) to compare, by default each target both have, with itself.
    Refuses two runs that have no point in common."""
    picked = pairs is not None
    pairs = pairs or [(t, t) for t in sorted(set(old) & set(new))]
    labels = {pair: pair[0] if pair[0] == pair[1] else f"{pair[0]} → {pair[1]}" for pair in pairs}
    points, together = [], []
    for pair in pairs:
        a, b = old[pair[0]], new[pair[1]]
        common = sorted(set(sweep_of(a)) & set(sweep_of(b)))
        mine = [point(a, b, labels[pair], n) for n in common]
        points += mine
        chosen, kind = verdict_points({p["n"] for p in mine if p["judged"]})
        if chosen:
            change = stats.change(combined(a["per_round"], chosen),
                                  combined(b["per_round"], chosen))
            together.append({"target": labels[pair], "points": sorted(chosen), "chosen": kind,
                             "ratio": change, "changed": "a change of the loop"
                             if change["significant"] else "no change of the loop"})
    if not points:
        raise Refused("nothing to compare: the two runs have no target and point in common")
    if not together:
        whys = "; ".join(sorted({p["why"] for p in points}))
        raise Refused("nothing to compare: no point the two runs have in common can be "
                      f"judged: {whys if len(whys) < 60 else whys[:56] + ' …'}")
    same = (picked or set(old) == set(new)) and all(
        (old[a]["points"], old[a]["per_round"]) == (new[b]["points"], new[b]["per_round"])
        for a, b in pairs)
    return {"format": newest("comparison"), "same_samples": same, "per_point": points, "together": together,
            "only_in_old": only(old, new, pairs, 0, picked),
            "only_in_new": only(new, old, pairs, 1, picked)}


def slower(result):
    """The targets whose loop got slower against the floor, significantly,
    over the points taken together."""
    return [t["target"] for t in result["together"]
            if t["ratio"]["significant"] and t["ratio"]["ratio"] > 1]
