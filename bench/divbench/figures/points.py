"""Each point's figures, from a target's samples: its costs in ns and in
cycles with their intervals, its loop/floor ratio, and the values of each
round they are the medians of; and the one rule for a ratio over points
taken together. A figure that cannot be had is None, never NaN, and a
figure is given only where its clock resolves it.

Cycles come from the clock probe, timed right before each point's pair of
runs and once more at the end of the round: its adds over its seconds is the
core's clock, so a program's cycles per candidate at a point are its ticks
over the mean ticks of the two probes around the point, times the probe's
adds over n. That assumes one cycle per dependent add, and a clock that moves
steadily, if at all, over the seconds between two probes.
"""

import statistics

from . import stats
from .files import PROBE
from .formats import POINT_FIGURES, RESULT_COLUMNS
from .wording import VERDICT_FROM, clock_step

# Under this many ticks one tick is over 1% of a figure: such a point gets no
# figure, interval or verdict.
RESOLVED_TICKS = 100


def median(values):
    return float(statistics.median(values))


def ns(ticks, clocks_per_sec, n):
    """Ticks of a clock, in ns per candidate (or per division) of n."""
    return ticks / clocks_per_sec * 1e9 / n


def verdict_points(resolved):
    """(the points a verdict or a combined comparison takes, and which they
    are: "large", those at n >= 10^8, or else "largest", the largest one
    resolved; None where none is)."""
    large = {n for n in resolved if n >= VERDICT_FROM}
    if large:
        return large, "large"
    if resolved:
        return {max(resolved)}, "largest"
    return set(), None


def too_coarse(median_ticks, clocks_per_sec):
    """Why a median of that many ticks tells nothing finer, or None."""
    if median_ticks >= RESOLVED_TICKS:
        return None
    return f"too few ticks: {median_ticks:g} of {clock_step(clocks_per_sec)}"


class Runs:
    """One target's samples, by program and point, and by round."""

    def __init__(self, samples, target, recorded):
        self.target = target
        self.cps = recorded["clocks_per_sec"]
        self.adds = recorded["probe_adds"]
        self.at = {}
        self.rounds = {}
        for s in samples:
            if s["target"] == target:
                self.at.setdefault((s["program"], s["n"]), {})[s["round"]] = s
                self.rounds.setdefault(s["round"], []).append(s)
        self.sweep = sorted(n for program, n in self.at if program == "divsum")

    def of(self, program, n):
        """{round: sample} of one program at one point."""
        return self.at.get((program, n), {})

    def median_ticks(self, program, n):
        runs = self.of(program, n)
        return median([s["ticks"] for s in runs.values()]) if runs else None


def values(runs, n):
    """A point's values in each round that ran both programs there: divsum's
    ns per candidate, floor's ns per division and their ratio."""
    divsum, floor = runs.of("divsum", n), runs.of("floor", n)
    both = sorted(set(divsum) & set(floor))
    each = {"n": n, "round": both,
            "divsum_ns": [ns(divsum[r]["ticks"], runs.cps, n) for r in both],
            "floor_ns": [ns(floor[r]["ticks"], runs.cps, n) for r in both]}
    each["ratio"] = combined([each], {n})
    return each


def totals(per_round, points):
    """(divsum's time, floor's) in ns summed over the points, in each round
    that has them all, each point's ns times its n; [] where a point has no
    values."""
    at = {p["n"]: p for p in per_round if p["n"] in points}
    if len(at) < len(points):
        return []
    common = sorted(set.intersection(*(set(p["round"]) for p in at.values())))
    sums = []
    for r in common:
        divsum = floor = 0.0
        for n, p in at.items():
            k = p["round"].index(r)
            divsum += p["divsum_ns"][k] * n
            floor += p["floor_ns"][k] * n
        sums.append((divsum, floor))
    return sums


def combined(per_round, points):
    """Loop/floor over the points taken together, in each round that has them
    all: divsum's time summed over them over floor's (totals()). The one rule
    for a ratio: a point's own, the verdict's, and bench/compare's over the
    points two runs both judge."""
    return [divsum / floor for divsum, floor in totals(per_round, points) if floor > 0]


def why_unresolved(runs, n):
    """Why a point gets no figures, or None."""
    ticks = {p: runs.median_ticks(p, n) for p in ("divsum", "floor")}
    missing = [p for p, median in ticks.items() if median is None]
    return f"no {missing[0]} runs" if missing else too_coarse(min(ticks.values()), runs.cps)


def around(round_runs, n):
    """The mean ticks of the probes just before and just after a point's pair
    of runs, in one round's runs, or None: the probe before a point has its n,
    and the one after it is the next point's, or the round's last (n 0)."""
    probes = {s["n"]: s["ticks"] for s in round_runs if s["program"] == PROBE and s["ticks"] > 0}
    order = sorted({s["n"] for s in round_runs if s["program"] == "divsum"}) + [0]
    if n not in order:
        return None
    ticks = [probes[k] for k in (n, order[order.index(n) + 1]) if k in probes]
    return sum(ticks) / len(ticks) if ticks else None


def cycles(runs, program, points):
    """Per round, a program's cycles per candidate or division over the
    points, in the rounds that ran both programs at them all with a probe."""
    each = []
    for r in sorted(runs.rounds):
        got = {(s["program"], s["n"]): s["ticks"] for s in runs.rounds[r]}
        if not all((p, n) in got for n in points for p in ("divsum", "floor")):
            continue
        probes = [around(runs.rounds[r], n) for n in points]
        if None in probes:
            continue
        total = sum(got[(program, n)] * runs.adds / probe for n, probe in zip(points, probes))
        each.append(total / sum(points))
    return each


def core_clock(runs):
    """The core clock in GHz by each of the probe's runs, or [] where their
    median does not resolve (or the run had none)."""
    probes = [s for s in (s for rs in runs.rounds.values() for s in rs) if s["program"] == PROBE]
    if not probes or not runs.adds or too_coarse(median([s["ticks"] for s in probes]),
                                                 runs.cps):
        return []
    return [runs.adds * runs.cps / s["ticks"] / 1e9 for s in probes if s["ticks"] > 0]


def raw(runs, n, cpu_clock):
    """A point's figures that are not medians of values per round: each
    program's median ticks, the clock, the process's seconds, and the share
    of its CPU time that the figure is, where its clock() counts CPU time."""
    divsum = runs.of("divsum", n).values()
    shares = [s["ticks"] / runs.cps / s["cpu_s"] for s in divsum if s["cpu_s"] > 0]
    return {"median_ticks": runs.median_ticks("divsum", n), "clocks_per_sec": runs.cps,
            "floor_median_ticks": runs.median_ticks("floor", n),
            "cpu_s": median([s["cpu_s"] for s in divsum]),
            "wall_s": median([s["wall_s"] for s in divsum]),
            "figure_cpu_share": median(shares) if shares and cpu_clock else None}


def per_round_values(runs, n, each_round):
    """The values in each round that a point's figures with an interval are
    the medians of: those its table row names per_round, and the cycles
    where the run has a clock probe that resolves."""
    each = {f.name: each_round[f.per_round] for f in POINT_FIGURES if f.per_round}
    if core_clock(runs):
        each["cycles_per_candidate"] = cycles(runs, "divsum", [n])
        each["floor_cycles_per_division"] = cycles(runs, "floor", [n])
    return each


# Where each of a point's figures comes from: raw(), or the median of its
# values per round, per_round_values(). A figure of the table that neither
# makes would be a column of "-": refused here, as the package is loaded.
RAW = ("median_ticks", "clocks_per_sec", "floor_median_ticks", "cpu_s", "wall_s",
       "figure_cpu_share")
MEDIANS = tuple(f.name for f in POINT_FIGURES if f.per_round) + (
    "cycles_per_candidate", "floor_cycles_per_division")
_unmade = [f.name for f in POINT_FIGURES if f.name not in RAW + MEDIANS]
if _unmade:
    raise ImportError(f"no producer of the point figures {', '.join(_unmade)}: add one to "
                      "points.raw() or points.per_round_values()")


def point(runs, n, each_round, recorded):
    """results.csv's row for one point; each_round is its values per round, and
    recorded the target's record: whether its clock() counts the process's
    CPU time, whose share of it the figure is. A figure with values per
    round is their median, with its interval where it has one."""
    row = dict.fromkeys(RESULT_COLUMNS)
    row.update({"target": runs.target, "n": n, "rounds": len(runs.of("divsum", n)), "note": ""})
    row.update(raw(runs, n, recorded["cpu_clock"]))
    why = why_unresolved(runs, n)
    if why:
        row["note"] = why
        return row
    each = per_round_values(runs, n, each_round)
    for figure in POINT_FIGURES:
        if figure.name in MEDIANS and each.get(figure.name):
            row[figure.name], low, high = stats.median_interval(each[figure.name])
            if figure.interval:
                row[figure.interval[0]], row[figure.interval[1]] = low, high
    return row
