"""The figures of a run, from its samples and record alone: each point's
costs in ns and in cycles with their intervals and its loop/floor ratio; each
target's verdict with advice, core clock, cycles, fit, and the cost model's
prediction beside the measurement. of_run() gives them all as one JSON-ready
dict, figures.json, which the summary, the chart and the README's table
read; bench/compare's comparison works from the samples with the helpers
here. A figure that cannot be had is None, never NaN. A figure is given only
where its clock resolves it.

Cycles come from the clock probe, timed right before each point's pair of
runs and once more at the end of the round: its adds over its seconds is the
core's clock, so a program's cycles per candidate at a point are its ticks
over the mean ticks of the two probes around the point, times the probe's
adds over n. That assumes one cycle per dependent add, and a clock that moves
steadily, if at all, over the seconds between two probes.
"""

import numpy as np

from . import stats as benchstats
from .files import (BILLION, HALF_BILLION, PROBE, RESULT_COLUMNS, too_coarse,
                    verdict_points)

# A quick run is a smoke test: its few rounds often leave the verdict open on
# a shared machine, and rounds worked out from them would be noise.
QUICK_ADVICE = ("a quick run's few rounds seldom settle it: a full run (bench/run without "
                "--quick) does")


def runs_of(samples, target, n, program):
    """{round: sample} of one program at one point."""
    return {s["round"]: s for s in samples
            if s["target"] == target and s["program"] == program and s["n"] == n}


def median_ticks(samples, target, n, program):
    runs = runs_of(samples, target, n, program)
    return float(np.median([s["ticks"] for s in runs.values()])) if runs else None


def sweep_of(samples, target):
    return sorted({s["n"] for s in samples if s["target"] == target and s["program"] == "divsum"})


def why_unresolved(samples, target, n):
    """Why a point gets no figures, or None."""
    cps = next(s["clocks_per_sec"] for s in samples if s["target"] == target)
    ticks = {p: median_ticks(samples, target, n, p) for p in ("divsum", "floor")}
    missing = [p for p, median in ticks.items() if median is None]
    return f"no {missing[0]} runs" if missing else too_coarse(min(ticks.values()), cps)


def per_round(samples, target, points, value):
    """value(round's runs, points) for each round that gives one (value
    returns None for a round that lacks what it needs)."""
    rounds = {}
    for s in samples:
        if s["target"] == target:
            rounds.setdefault(s["round"], []).append(s)
    values = [value(rounds[r], points) for r in sorted(rounds)]
    return [v for v in values if v is not None]


def summed(runs, points, program):
    return sum(s["ticks"] for s in runs if s["program"] == program and s["n"] in points)


def has_all(runs, points):
    got = {(s["program"], s["n"]) for s in runs}
    return all((p, n) in got for n in points for p in ("divsum", "floor"))


def loop_over_floor(runs, points):
    floor = summed(runs, points, "floor")
    return summed(runs, points, "divsum") / floor if floor > 0 and has_all(runs, points) \
        else None


def around(runs, n):
    """The mean ticks of the probes just before and just after a point's pair
    of runs, in one round's runs, or None: the probe before a point has its n,
    and the one after it is the next point's, or the round's last (n 0)."""
    probes = {s["n"]: s["ticks"] for s in runs if s["program"] == PROBE and s["ticks"] > 0}
    order = sorted({s["n"] for s in runs if s["program"] == "divsum"}) + [0]
    if n not in order:
        return None
    ticks = [probes[k] for k in (n, order[order.index(n) + 1]) if k in probes]
    return sum(ticks) / len(ticks) if ticks else None


def cycles_of(program, adds):
    """A program's cycles per candidate or division over the points, in one
    round's runs (None without the probe)."""
    def cycles(runs, points):
        if not has_all(runs, points):
            return None
        total = 0
        for n in points:
            probe = around(runs, n)
            if probe is None:
                return None
            total += summed(runs, {n}, program) * adds / probe
        return total / sum(points)
    return cycles


def ns_of(runs, points):
    """divsum's ns per candidate over the points, in one round's runs."""
    if not has_all(runs, points):
        return None
    return summed(runs, points, "divsum") / runs[0]["clocks_per_sec"] * 1e9 / sum(points)


def paired_ratios(samples, target, points):
    """Per round, divsum's ticks over floor's, summed over the given points."""
    return per_round(samples, target, points, loop_over_floor)


def core_clock(samples, target, adds):
    """The core clock in GHz by each of the probe's runs, or [] where their
    median does not resolve (or the run had none)."""
    probes = [s for s in samples if s["target"] == target and s["program"] == PROBE]
    if not probes or not adds or too_coarse(float(np.median([s["ticks"] for s in probes])),
                                            probes[0]["clocks_per_sec"]):
        return []
    return [adds * s["clocks_per_sec"] / s["ticks"] / 1e9 for s in probes if s["ticks"] > 0]


def interval(samples, target, points, value):
    """[median, low, high] of value over the rounds."""
    return list(benchstats.median_interval(per_round(samples, target, points, value)))


def point(samples, target, n, about):
    """results.csv's row for one target and point; about is the target's
    record: whether its clock() counts the process's CPU time, whose share
    of it the figure is, and the probe's adds."""
    divsum = runs_of(samples, target, n, "divsum").values()
    cps = about["clocks_per_sec"]
    row = dict.fromkeys(("ns_per_candidate", "ns_low", "ns_high", "cycles_per_candidate",
                         "cycles_low", "cycles_high", "floor_ns_per_division",
                         "floor_cycles_per_division", "floor_cycles_low", "floor_cycles_high",
                         "loop_floor_ratio", "ratio_low", "ratio_high"))
    row.update({"target": target, "n": n, "rounds": len(divsum),
                "median_ticks": median_ticks(samples, target, n, "divsum"),
                "clocks_per_sec": cps,
                "floor_median_ticks": median_ticks(samples, target, n, "floor"),
                "cpu_s": float(np.median([s["cpu_s"] for s in divsum])),
                "wall_s": float(np.median([s["wall_s"] for s in divsum])), "note": ""})
    shares = [s["ticks"] / cps / s["cpu_s"] for s in divsum if s["cpu_s"] > 0]
    row["figure_cpu_share"] = float(np.median(shares)) if shares and about["cpu_clock"] \
        else None
    why = why_unresolved(samples, target, n)
    if why:
        row["note"] = why
        return ordered(row)
    points, adds = {n}, about["probe_adds"]
    row["ns_per_candidate"], row["ns_low"], row["ns_high"] = interval(samples, target, points,
                                                                      ns_of)
    row["floor_ns_per_division"] = row["floor_median_ticks"] / cps * 1e9 / n
    row["loop_floor_ratio"], row["ratio_low"], row["ratio_high"] = interval(
        samples, target, points, loop_over_floor)
    if core_clock(samples, target, adds):
        row["cycles_per_candidate"], row["cycles_low"], row["cycles_high"] = interval(
            samples, target, points, cycles_of("divsum", adds))
        row["floor_cycles_per_division"], row["floor_cycles_low"], row["floor_cycles_high"] = \
            interval(samples, target, points, cycles_of("floor", adds))
    return ordered(row)


def ordered(row):
    """A point's figures in results.csv's order."""
    return {column: row[column] for column in RESULT_COLUMNS}


def fit(rows):
    """Least squares of median ticks against n over the resolved points."""
    rows = [r for r in rows if not r["note"]]
    if len(rows) < 2:
        return None
    n, ticks = [r["n"] for r in rows], [r["median_ticks"] for r in rows]
    slope = float(np.polyfit(n, ticks, 1)[0])
    return {"ns_per_candidate": slope / rows[0]["clocks_per_sec"] * 1e9,
            "r2": float(np.corrcoef(n, ticks)[0, 1]) ** 2}


def doubling(rows):
    """Ticks at 10^9 over ticks at 5*10^8, for both programs: 2.00 when the
    cost per candidate holds."""
    at = {r["n"]: r for r in rows if not r["note"]}
    if HALF_BILLION not in at or BILLION not in at:
        return None
    return {program: at[BILLION][column] / at[HALF_BILLION][column]
            for program, column in (("divsum", "median_ticks"), ("floor", "floor_median_ticks"))}


def spread(figure):
    """Half a [median, low, high]'s interval over its median, or None."""
    median, low, high = figure
    return (high - low) / 2 / median if low is not None else None


def clock_and_cycles(samples, target, adds, points):
    """The core clock over the probe's runs, and the cycles at the verdict's
    points; None for either that the run cannot give."""
    clock = core_clock(samples, target, adds)
    if not clock:
        return None, None
    ghz, low, high = benchstats.median_interval(clock)
    core = {"ghz": ghz, "low": low, "high": high, "min": min(clock), "max": max(clock)}
    if not points:
        return core, None
    cycles = interval(samples, target, points, cycles_of("divsum", adds))
    floor = interval(samples, target, points, cycles_of("floor", adds))
    ns = interval(samples, target, points, ns_of)
    return core, {"per_candidate": cycles, "floor_per_division": floor,
                  "spread_ns": spread(ns), "spread_cycles": spread(cycles)}


def precision(samples, target, n):
    """The interval's reach at one point, and the rounds for ±0.5% there."""
    if why_unresolved(samples, target, n):
        return None
    ratios = paired_ratios(samples, target, {n})
    ratio, low, high = benchstats.median_interval(ratios)
    return {"n": n, "rounds": len(ratios),
            "low": low / ratio - 1 if low is not None else None,
            "high": high / ratio - 1 if high is not None else None,
            "rounds_for_half_percent": benchstats.rounds_for(ratios, 0.005 * ratio,
                                                             0.005 * ratio)}


def model(about, cycles):
    """What the cost model predicted for the timed loops, beside what was
    measured, from the record: {missing: why} where it has no prediction."""
    predicted = about.get("model")
    if not predicted:
        return {"missing": "the run has no cost model's prediction"}
    if "missing" in predicted:
        return {"missing": predicted["missing"]}
    loops = predicted["loops"]
    said = {key: predicted.get(key) for key in ("tool", "mcpu", "mcpu_from", "triple")}
    said["cycles_per_candidate"] = loops["divsum"]["cycles_per_iteration"]
    said["floor_cycles_per_division"] = loops["floor"]["cycles_per_iteration"]
    said["measured_over_predicted"] = said["floor_measured_over_predicted"] = None
    if cycles:
        said["measured_over_predicted"] = cycles["per_candidate"][0] / \
            said["cycles_per_candidate"]
        said["floor_measured_over_predicted"] = cycles["floor_per_division"][0] / \
            said["floor_cycles_per_division"]
    return said


def rounds_of(samples, target):
    """Per point, the rounds that ran both programs there and their ticks in
    each: what bench/compare needs of a run."""
    said = []
    for n in sweep_of(samples, target):
        divsum, floor = (runs_of(samples, target, n, p) for p in ("divsum", "floor"))
        both = sorted(set(divsum) & set(floor))
        said.append({"n": n, "rounds": both, "divsum_ticks": [divsum[r]["ticks"] for r in both],
                     "floor_ticks": [floor[r]["ticks"] for r in both]})
    return said


def of_target(samples, target, about, run):
    """A target's figures; about is its record, and run the whole record."""
    rows = [point(samples, target, n, about) for n in sweep_of(samples, target)]
    resolved = {r["n"] for r in rows if not r["note"]}
    points, basis = verdict_points(resolved)
    if points:
        verdict = dict(benchstats.verdict(paired_ratios(samples, target, points),
                                          pinned=run.get("pinned_to") is not None,
                                          advice=QUICK_ADVICE if run.get("quick") else None),
                       points=sorted(points), basis=basis)
    else:
        verdict = {"verdict": "none", "points": [], "basis": None,
                   "text": "none: no point of the sweep spans enough ticks to tell"}
    core, cycles = clock_and_cycles(samples, target, about["probe_adds"], points)
    largest = max(resolved) if resolved else None
    return {"clocks_per_sec": about["clocks_per_sec"], "cpu_clock": about["cpu_clock"],
            "points": rows, "rounds": rounds_of(samples, target), "verdict": verdict,
            "core_clock": core, "cycles": cycles,
            "largest": largest, "fit": fit(rows), "doubling": doubling(rows),
            "precision": precision(samples, target, BILLION)
            if BILLION in sweep_of(samples, target) else None,
            "model": model(about, cycles)}


def of_run(samples, record):
    """Every figure of a run, per target, as one JSON-ready dict."""
    return {"targets": {target: of_target(samples, target, about, record)
                        for target, about in record["targets"].items()}}
