"""The figures of a run, from its samples: each point's costs in ns and in
cycles with their intervals and its loop/floor ratio, and each target's
verdict and core clock. A figure is given only where its clock resolves it.

Cycles come from the clock probe, timed right before each point's pair of
runs and once more at the end of the round: its adds over its seconds is the
core's clock, so a program's cycles per candidate at a point are its ticks
over the mean ticks of the two probes around the point, times the probe's
adds over n. That assumes one cycle per dependent add, and a clock that moves
steadily, if at all, over the seconds between two probes.
"""

import math

import benchstats
import numpy as np
from scipy import stats
from schema import PROBE, too_coarse
from targets import progress

# The verdict is drawn from these points, where the loop is nearly all of a
# run and the clock's step is far below the figure.
VERDICT_FROM = 10**8


def runs_of(samples, target, n, program):
    """{round: sample} of one program at one point."""
    return {s["round"]: s for s in samples
            if s["target"] == target and s["program"] == program and s["n"] == n}


def median_ticks(samples, target, n, program):
    runs = runs_of(samples, target, n, program)
    return float(np.median([s["ticks"] for s in runs.values()])) if runs else math.nan


def sweep_of(samples, target):
    return sorted({s["n"] for s in samples if s["target"] == target and s["program"] == "divsum"})


def why_unresolved(samples, target, n):
    """Why a point gets no figures, or None."""
    cps = next(s["clocks_per_sec"] for s in samples if s["target"] == target)
    ticks = {p: median_ticks(samples, target, n, p) for p in ("divsum", "floor")}
    missing = [p for p, median in ticks.items() if median != median]
    return f"no {missing[0]} runs" if missing else too_coarse(min(ticks.values()), cps)


def resolved_points(samples, target, at_least=0):
    return {n for n in sweep_of(samples, target)
            if n >= at_least and not why_unresolved(samples, target, n)}


def per_round(samples, target, points, value):
    """value(round's runs) for each round that has every program at the
    points, where value gives a number (None for none)."""
    mine = [s for s in samples if s["target"] == target]
    values = []
    for r in sorted({s["round"] for s in mine}):
        runs = [s for s in mine if s["round"] == r]
        got = value(runs, points)
        if got is not None:
            values.append(got)
    return values


def summed(runs, points, program):
    return sum(s["ticks"] for s in runs if s["program"] == program and s["n"] in points)


def loop_over_floor(runs, points):
    floor = summed(runs, points, "floor")
    return summed(runs, points, "divsum") / floor if floor > 0 else None


def around(runs, n):
    """The mean ticks of the probes just before and just after a point's pair
    of runs, in one round's runs, or None: the probe before a point has its n,
    and the one after it is the next point's, or the round's last (n 0)."""
    probes = {s["n"]: s["ticks"] for s in runs if s["program"] == PROBE and s["ticks"] > 0}
    order = sorted({s["n"] for s in runs if s["program"] == "divsum"}) + [0]
    ticks = [probes[k] for k in (n, order[order.index(n) + 1]) if k in probes]
    return sum(ticks) / len(ticks) if ticks else None


def cycles_of(program, adds):
    """A program's cycles per candidate or division over the points, in one
    round's runs (None without the probe)."""
    def cycles(runs, points):
        total = 0
        for n in points:
            probe = around(runs, n)
            if probe is None:
                return None
            total += summed(runs, {n}, program) * adds / probe
        return total / sum(points)
    return cycles


def ns_of(runs, points):
    cps = runs[0]["clocks_per_sec"]
    return summed(runs, points, "divsum") / cps * 1e9 / sum(points)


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
    """(median, low, high) of value over the rounds."""
    return benchstats.median_interval(per_round(samples, target, points, value))


def point(target, n, samples, about):
    """results.csv's row for one target and point; about is the target's
    record: whether its clock() counts the process's CPU time, whose share
    of it the figure is, and the probe's adds."""
    divsum = runs_of(samples, target, n, "divsum").values()
    cps = next(iter(divsum))["clocks_per_sec"]
    row = {"target": target, "n": n, "rounds": len(divsum),
           "median_ticks": median_ticks(samples, target, n, "divsum"), "clocks_per_sec": cps,
           "floor_median_ticks": median_ticks(samples, target, n, "floor"),
           "cpu_s": float(np.median([s["cpu_s"] for s in divsum])),
           "wall_s": float(np.median([s["wall_s"] for s in divsum])), "note": ""}
    shares = [s["ticks"] / cps / s["cpu_s"] for s in divsum if s["cpu_s"] > 0]
    row["figure_cpu_share"] = float(np.median(shares)) if shares and about["cpu_clock"] \
        else None
    adds = about["probe_adds"]
    why = why_unresolved(samples, target, n)
    if why:
        row["note"] = why
        progress(f"{target} n={n}: {why}")
        return row
    points = {n}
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
    cycles = (f", {fmt(row.get('cycles_per_candidate'), 2)} cycles"
              if row.get("cycles_per_candidate") else "")
    progress(f"{target} n={n}: {row['ns_per_candidate']:.3f} ns per candidate{cycles}, floor "
             f"{row['floor_ns_per_division']:.3f} ns, ratio {fmt(row['loop_floor_ratio'], 4)}"
             f"{bounds(row['ratio_low'], row['ratio_high'], 4)}")
    return row


def fmt(value, digits):
    if isinstance(value, float):
        return "-" if value != value else f"{value:.{digits}f}"
    return "-" if value is None else str(value)


def bounds(low, high, digits):
    """' [low, high]', or ' (too few rounds for an interval)'."""
    if low is None or low != low:
        return " (too few rounds for a 95% interval)"
    return f" [{low:.{digits}f}, {high:.{digits}f}]"


def fit(rows):
    """Least squares of median ticks against n over the resolved points:
    (slope in ns per candidate, R²)."""
    rows = [r for r in rows if not r["note"]]
    if len(rows) < 2:
        return None, None
    line = stats.linregress([r["n"] for r in rows], [r["median_ticks"] for r in rows])
    return line.slope / rows[0]["clocks_per_sec"] * 1e9, line.rvalue ** 2


def doubling(rows, column):
    """Ticks at 10^9 over ticks at 5*10^8: 2.00 when the cost per candidate holds."""
    at = {r["n"]: r[column] for r in rows if not r["note"]}
    if at.get(5 * 10**8) and 10**9 in at:
        return at[10**9] / at[5 * 10**8]
    return None


def target_verdict(samples, target):
    """One line on the loop's cost against the floor, from the resolved
    points at n >= 10^8 together: each round's ratio of summed ticks."""
    points = resolved_points(samples, target, VERDICT_FROM)
    if not points:
        return "none: no point at n ≥ 10^8 spans enough ticks to tell"
    return benchstats.verdict(paired_ratios(samples, target, points))


def spread(low, median, high):
    return f"{(high - low) / 2 / median:.2%}" if low == low else "-"


def cycle_lines(samples, target, adds):
    """The summary's lines on the core clock and the cycles at n >= 10^8."""
    clock = core_clock(samples, target, adds)
    if not clock:
        return ["- core clock: not measured (no clock probe in this run, or too few of its "
                "ticks)"]
    ghz, low, high = benchstats.median_interval(clock)
    lines = [f"- core clock: {ghz:.3f} GHz{bounds(low, high, 3)}, from {min(clock):.3f} to "
             f"{max(clock):.3f} GHz over the probe's runs (dependent adds, a cycle each)"]
    points = resolved_points(samples, target, VERDICT_FROM)
    if not points:
        return lines
    cycles = interval(samples, target, points, cycles_of("divsum", adds))
    floor = interval(samples, target, points, cycles_of("floor", adds))
    ns = interval(samples, target, points, ns_of)
    lines += [f"- cycles at n ≥ 10^8: {cycles[0]:.3f} per candidate{bounds(*cycles[1:], 3)}; "
              f"the floor's {floor[0]:.3f} per division{bounds(*floor[1:], 3)}",
              f"- spread over the rounds at n ≥ 10^8 (half the 95% interval's width): "
              f"ns per candidate ±{spread(ns[1], ns[0], ns[2])}, cycles per candidate "
              f"±{spread(cycles[1], cycles[0], cycles[2])}"]
    return lines


def precision_line(samples, target, n):
    """The interval's reach at one point, and the rounds for ±0.5% there."""
    why = why_unresolved(samples, target, n)
    if why:
        return f"- at n = {n}: no interval ({why})"
    ratios = paired_ratios(samples, target, {n})
    ratio, low, high = benchstats.median_interval(ratios)
    needed = benchstats.rounds_for(ratios, 0.005 * ratio, 0.005 * ratio)
    reach = "no 95% interval" if low != low else \
        f"95% interval from {low / ratio - 1:+.2%} to {high / ratio - 1:+.2%} ({len(ratios)} rounds)"
    return f"- at n = {n}: {reach}; about {needed} rounds would bring it within ±0.5%"
