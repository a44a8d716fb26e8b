"""The figures of a run, from its samples and record alone: each point's
costs in ns and in cycles with their intervals, its loop/floor ratio, and
the values of each round they are the medians of; each target's verdict
with advice, core clock, cycles, fit, and the cost model's prediction beside
the measurement. of_run() gives them all as one JSON-ready dict, figures.json,
which every view reads: the summary, the chart, the README's table and
bench/compare. This is their one producer, which needs nothing beyond the
standard library. A figure that cannot be had is None, never NaN, and a
figure is given only where its clock resolves it.

Cycles come from the clock probe, timed right before each point's pair of
runs and once more at the end of the round: its adds over its seconds is the
core's clock, so a program's cycles per candidate at a point are its ticks
over the mean ticks of the two probes around the point, times the probe's
adds over n. That assumes one cycle per dependent add, and a clock that moves
steadily, if at all, over the seconds between two probes.
"""

import math
import statistics

from . import stats
from .files import BILLION, FORMAT, HALF_BILLION, POINT_FIGURES, PROBE, RESULT_COLUMNS

# Under this many ticks one tick is over 1% of a figure: such a point gets no
# figure, interval or verdict.
RESOLVED_TICKS = 100
# The verdict is drawn from these points, where the loop is nearly all of a
# run and the clock's step is far below the figure; a sweep without any (a
# quick one) is judged at its largest resolved point.
VERDICT_FROM = 10**8

# Within this of 1.00 the loop costs what its divisions cost.
FLOOR_TOLERANCE = 0.01
# Advice never asks for more rounds than this: past it, a quieter machine
# narrows an interval sooner than patience does.
MOST_ROUNDS = 300
# A median this close to a boundary is on it, for any number of rounds.
ON_THE_BOUNDARY = 0.001
# How narrow the interval at 10^9 should be, either side of its median.
PRECISE = 0.005
# A quick run is a smoke test: its few rounds often leave the verdict open on
# a shared machine, and rounds worked out from them would be noise.
QUICK_ADVICE = ("a quick run's few rounds seldom settle it: a full run (bench/run without "
                "--quick) has the rounds to")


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


def clock_step(clocks_per_sec):
    """One tick of a clock, as a person writes it: 1 ms, 1 µs."""
    step = 1 / clocks_per_sec
    if step >= 1e-3:
        return f"{step * 1e3:g} ms"
    return f"{step * 1e6:g} µs" if step >= 1e-6 else f"{step * 1e9:g} ns"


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


def interval(values_):
    """[median, low, high] of the values."""
    return list(stats.median_interval(values_))


def point(runs, n, each_round, recorded):
    """results.csv's row for one point; each_round is its values per round, and
    recorded the target's record: whether its clock() counts the process's
    CPU time, whose share of it the figure is. A figure with values per
    round is their median, with its interval where it has one."""
    divsum = runs.of("divsum", n).values()
    row = dict.fromkeys(RESULT_COLUMNS)
    row.update({"target": runs.target, "n": n, "rounds": len(divsum),
                "median_ticks": runs.median_ticks("divsum", n), "clocks_per_sec": runs.cps,
                "floor_median_ticks": runs.median_ticks("floor", n),
                "cpu_s": median([s["cpu_s"] for s in divsum]),
                "wall_s": median([s["wall_s"] for s in divsum]), "note": ""})
    shares = [s["ticks"] / runs.cps / s["cpu_s"] for s in divsum if s["cpu_s"] > 0]
    row["figure_cpu_share"] = median(shares) if shares and recorded["cpu_clock"] \
        else None
    why = why_unresolved(runs, n)
    if why:
        row["note"] = why
        return row
    each = dict(each_round)
    if core_clock(runs):
        each["cycles_per_candidate"] = cycles(runs, "divsum", [n])
        each["floor_cycles_per_division"] = cycles(runs, "floor", [n])
    for figure in POINT_FIGURES:
        values = each.get(figure.per_round or figure.name)
        if values:
            row[figure.name], low, high = stats.median_interval(values)
            if figure.interval:
                row[figure.interval[0]], row[figure.interval[1]] = low, high
    return row


def judge(ratios, pinned=False, advice=None):
    """What the loop/floor ratios (one per round) say about the loop: at the
    floor, above or below it, or not resolved, with advice a person can take
    (never to pin a run that was pinned; or the advice given). A dict:
    verdict, ratio, low, high (None without an interval), rounds,
    rounds_needed and advice (for a verdict not resolved), and text, one
    line that says it all."""
    ratio, low, high = stats.median_interval(ratios)
    tolerance = FLOOR_TOLERANCE
    judged = {"ratio": ratio, "low": low, "high": high, "rounds": len(ratios),
              "rounds_needed": None, "advice": None}
    interval = "no 95% interval" if low is None else f"95% interval [{low:.4f}, {high:.4f}]"
    if low is not None and low >= 1 - tolerance and high <= 1 + tolerance:
        return dict(judged, verdict="at the floor", text=f"at the floor: {ratio:.4f}, {interval}")
    if low is not None and low > 1 + tolerance:
        return dict(judged, verdict="above the floor",
                    text=f"above the floor by {ratio - 1:.1%}: {ratio:.4f}, {interval}")
    if low is not None and high < 1 - tolerance:
        return dict(judged, verdict="below the floor",
                    text=f"below the floor by {1 - ratio:.1%}: {ratio:.4f}, {interval} "
                         "(the floor program is the slower)")
    # The interval that would settle it: inside the band, or wholly past it.
    lower, upper = f"−{tolerance:.0%}", f"+{tolerance:.0%}"
    if abs(ratio - 1) < tolerance:
        below, above = ratio - (1 - tolerance), (1 + tolerance) - ratio
        boundary = lower if below < above else upper
    elif ratio > 1:
        below, above, boundary = ratio - (1 + tolerance), math.inf, upper
    else:
        below, above, boundary = math.inf, (1 - tolerance) - ratio, lower
    needed = None if advice else stats.rounds_for(ratios, below, above)
    # Rounds are advised only past those timed, and no more than a few hundred.
    needed = needed if needed and len(ratios) < needed <= MOST_ROUNDS else None
    advice = advice or settle(ratio, low, high, min(below, above), boundary, needed, pinned)
    return dict(judged, verdict="not resolved", rounds_needed=needed, advice=advice,
                text=f"not resolved: {ratio:.4f}, {interval}; {advice}")


def settle(ratio, low, high, distance, boundary, needed, pinned):
    """What would resolve a verdict whose interval straddles a boundary that
    lies `distance` from its median: more rounds where a few hundred would do,
    and otherwise what would help instead."""
    idle = "" if pinned else ", pinned to an idle CPU (--cpu N)"
    if needed is not None:
        return (f"about {needed} rounds would resolve it (--resume --rounds {needed} takes the "
                "run on to them)")
    reasons = []
    if distance < ON_THE_BOUNDARY:
        reasons.append(f"its median lies {distance:.2%} from the {boundary} boundary, within "
                       "noise of it: no number of rounds would settle which side the loop is on")
    spread = half_width([ratio, low, high])
    if spread is not None and spread > FLOOR_TOLERANCE:
        reasons.append(f"its rounds spread by ±{spread:.1%}, more than the "
                       f"±{FLOOR_TOLERANCE:.0%} it is judged "
                       f"by: time it again on a quiet machine{idle}")
    if not reasons:
        reasons.append(f"it would take over {MOST_ROUNDS} rounds: a quieter machine"
                       + (" would" if pinned else ", or an idle CPU to pin to (--cpu N), would")
                       + " narrow the interval sooner")
    return "; ".join(reasons)


def fit(rows):
    """Least squares of median ticks against n over the resolved points."""
    rows = [r for r in rows if not r["note"]]
    if len(rows) < 2:
        return None
    n, ticks = [r["n"] for r in rows], [r["median_ticks"] for r in rows]
    slope = statistics.linear_regression(n, ticks).slope
    return {"ns_per_candidate": ns(slope, rows[0]["clocks_per_sec"], 1),
            "r2": statistics.correlation(n, ticks) ** 2}


def doubling(rows):
    """Ticks at 10^9 over ticks at 5*10^8, for both programs: 2.00 when the
    cost per candidate holds."""
    at = {r["n"]: r for r in rows if not r["note"]}
    if HALF_BILLION not in at or BILLION not in at:
        return None
    return {program: at[BILLION][column] / at[HALF_BILLION][column]
            for program, column in (("divsum", "median_ticks"), ("floor", "floor_median_ticks"))}


def half_width(figure):
    """Half a [median, low, high]'s interval over its median, or None."""
    median, low, high = figure
    return (high - low) / 2 / median if low is not None else None


def clock_and_cycles(runs, points, per_round):
    """The core clock over the probe's runs, and the cycles at the verdict's
    points; None for either that the run cannot give."""
    clock = core_clock(runs)
    if not clock:
        return None, None
    ghz, low, high = stats.median_interval(clock)
    core = {"ghz": ghz, "low": low, "high": high, "min": min(clock), "max": max(clock)}
    if not points:
        return core, None
    points = sorted(points)
    divsum = interval(cycles(runs, "divsum", points))
    floor = interval(cycles(runs, "floor", points))
    ns = [divsum / sum(points) for divsum, _ in totals(per_round, points)]
    return core, {"per_candidate": divsum, "floor_per_division": floor,
                  "spread_ns": half_width(interval(ns)), "spread_cycles": half_width(divsum)}


def precision(per_round, n):
    """The interval's reach at one point, and the rounds for ±0.5% there."""
    ratios = combined(per_round, {n})
    ratio, low, high = stats.median_interval(ratios)
    return {"n": n, "rounds": len(ratios),
            "low": low / ratio - 1 if low is not None else None,
            "high": high / ratio - 1 if high is not None else None,
            "rounds_for_half_percent": stats.rounds_for(ratios, PRECISE * ratio, PRECISE * ratio)}


def cost_model(recorded, measured):
    """What the cost model predicted for the timed loops, beside what was
    measured, from the record: {missing: why} where it has no prediction."""
    predicted = recorded.get("model")
    if not predicted:
        return {"missing": "the run has no cost model's prediction"}
    if "missing" in predicted:
        return {"missing": predicted["missing"]}
    loops = predicted["loops"]
    beside = {key: predicted.get(key) for key in ("tool", "mcpu", "mcpu_from", "triple")}
    beside["cycles_per_candidate"] = loops["divsum"]["cycles_per_iteration"]
    beside["floor_cycles_per_division"] = loops["floor"]["cycles_per_iteration"]
    beside["measured_over_predicted"] = beside["floor_measured_over_predicted"] = None
    if measured:
        beside["measured_over_predicted"] = measured["per_candidate"][0] / \
            beside["cycles_per_candidate"]
        beside["floor_measured_over_predicted"] = measured["floor_per_division"][0] / \
            beside["floor_cycles_per_division"]
    return beside


def of_target(samples, target, recorded, record):
    """A target's figures; recorded is its record, and record the whole one."""
    runs = Runs(samples, target, recorded)
    per_round = [values(runs, n) for n in runs.sweep]
    rows = [point(runs, n, each, recorded) for n, each in zip(runs.sweep, per_round)]
    resolved = {r["n"] for r in rows if not r["note"]}
    points, chosen = verdict_points(resolved)
    if points:
        verdict = dict(judge(combined(per_round, points),
                             pinned=record.get("pinned_to") is not None,
                             advice=QUICK_ADVICE if record.get("quick") else None),
                       points=sorted(points), chosen=chosen)
    else:
        verdict = {"verdict": "none", "points": [], "chosen": None,
                   "text": "none: no point of the run spans enough ticks to tell"}
    core, measured = clock_and_cycles(runs, points, per_round)
    return {"clocks_per_sec": runs.cps, "cpu_clock": recorded["cpu_clock"],
            "rounds": {"timed": len(runs.rounds), "planned": record["rounds"]},
            "points": rows, "per_round": per_round, "verdict": verdict,
            "core_clock": core, "cycles": measured,
            "largest": max(resolved) if resolved else None, "fit": fit(rows),
            "doubling": doubling(rows),
            "precision": precision(per_round, BILLION) if BILLION in resolved else None,
            "model": cost_model(recorded, measured)}


def of_run(samples, record):
    """Every figure of a run, per target, as one JSON-ready dict."""
    return {"format": FORMAT,
            "targets": {target: of_target(samples, target, recorded, record)
                        for target, recorded in record["targets"].items()}}
