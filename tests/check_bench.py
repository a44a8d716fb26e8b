#!/usr/bin/env python3
"""Smoke test of bench/run: it runs, and its four files are sound.

    check_bench.py --python PY --out DIR -- BENCH_RUN_ARGUMENTS...

Runs bench/run with the given arguments (at least --quick) under PY, then
checks: both CSVs parse with the documented columns; samples.csv has a divsum
and a floor run per target, point and round, and results.csv a row per target
and point whose ratio lies within its interval, whose floor costs a possible
time per division, and whose loop does the floor's work at the largest point
(where both programs' medians span enough ticks to tell); the summary names each target
with its verdict and the machine code of both of its timed loops, and the CPU
the runs were pinned to; the chart is a PNG image; and --from-samples
computes the same results.csv again from samples.csv alone. Asserts nothing
about speed.
"""

import argparse
import csv
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

SAMPLE_COLUMNS = ["target", "n", "round", "program", "ticks", "clocks_per_sec",
                  "cpu_s", "wall_s"]
COLUMNS = [
    "target", "n", "rounds", "median_ticks", "clocks_per_sec", "ns_per_candidate",
    "floor_median_ticks", "floor_ns_per_division", "loop_floor_ratio",
    "ratio_low", "ratio_high", "cpu_s", "wall_s", "figure_cpu_share",
]
QUICK_SWEEP = [10**5, 10**6, 10**7]
# A point's figures are held to what they claim only where both medians span
# this many ticks: under Wine's 1 ms clock the quick points get 0 to 20, where
# one tick more or less moves a ratio by 5% or more.
RESOLVED_TICKS = 100
# Physically possible costs of one 32-bit division, in ns, and the envelope of
# divsum's loop over the floor's that only skipped or doubled work leaves.
DIVISION_NS = (0.1, 100)
WORK_ENVELOPE = (0.67, 1.5)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def read_csv(path, columns):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        check(reader.fieldnames == columns, f"{path.name} columns {reader.fieldnames}")
        return list(reader)


def check_samples(samples, targets):
    for target in targets:
        mine = [s for s in samples if s["target"] == target]
        rounds = sorted({int(s["round"]) for s in mine})
        check(rounds == list(range(1, len(rounds) + 1)) and len(rounds) >= 6,
              f"{target}: rounds {rounds} in samples.csv")
        for n in QUICK_SWEEP:
            for program in ("divsum", "floor"):
                runs = [s for s in mine if int(s["n"]) == n and s["program"] == program]
                check(sorted(int(s["round"]) for s in runs) == rounds,
                      f"{target} n={n} {program}: not one run per round")
    for s in samples:
        check(int(s["ticks"]) >= 0 and float(s["cpu_s"]) >= 0 and float(s["wall_s"]) > 0
              and int(s["clocks_per_sec"]) > 0, f"sample {s}")


def check_results(rows, targets):
    for target in targets:
        points = [int(r["n"]) for r in rows if r["target"] == target]
        check(points == QUICK_SWEEP, f"{target}: points {points} in results.csv")
    for r in rows:
        for column in ("median_ticks", "clocks_per_sec", "ns_per_candidate",
                       "floor_median_ticks", "floor_ns_per_division", "cpu_s", "wall_s"):
            check(float(r[column]) >= 0, f"{column} in {r}")
        if r["target"].startswith("native"):
            check(float(r["figure_cpu_share"]) > 0, f"figure_cpu_share in {r}")
        if min(float(r["median_ticks"]), float(r["floor_median_ticks"])) < RESOLVED_TICKS:
            continue
        low, ratio, high = (float(r[c]) for c in ("ratio_low", "loop_floor_ratio", "ratio_high"))
        check(0 < low <= ratio <= high, f"ratio outside its interval in {r}")
        ns = float(r["floor_ns_per_division"])
        check(DIVISION_NS[0] <= ns <= DIVISION_NS[1],
              f"floor's {ns} ns per division is no division's cost in {r}")
    for target in targets:
        resolved = [r for r in rows if r["target"] == target and
                    min(float(r["median_ticks"]), float(r["floor_median_ticks"])) >= RESOLVED_TICKS]
        if resolved:
            ratio = float(resolved[-1]["loop_floor_ratio"])
            check(WORK_ENVELOPE[0] <= ratio <= WORK_ENVELOPE[1],
                  f"{target}: divsum's loop takes {ratio} times the floor's at the largest "
                  f"point, outside {WORK_ENVELOPE}: it skips or repeats work")


def check_summary(summary, targets):
    sections = summary.split("\n## ")
    for target in targets:
        section = next((s for s in sections if s.startswith(target + "\n")), None)
        check(section is not None, f"summary has no section {target}")
        check("- verdict (n ≥ 10^8): " in section, f"{target}: no verdict line")
        for program in ("divsum", "floor"):
            listing = section.split(f"Timed loop of {program},", 1)
            check(len(listing) == 2, f"{target}: no timed loop of {program}")
            code = listing[1].split("```")[1]
            check("clock" in code and "div" in code, f"{target} {program}: loop {code!r}")
    check("R²" in summary and "## Machine" in summary, "summary lacks its fit or machine")
    if hasattr(os, "sched_setaffinity"):
        check("- Pinned to: CPU " in summary, "summary does not say where it was pinned")


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--python", required=True, help="Python with numpy, scipy, matplotlib")
    p.add_argument("--out", type=Path, required=True, help="bench/run's output folder")
    p.add_argument("bench_args", nargs="*", help="bench/run's own arguments")
    args = p.parse_args()
    for name in ("samples.csv", "results.csv", "summary.md", "chart.png"):
        (args.out / name).unlink(missing_ok=True)
    subprocess.run([args.python, str(ROOT / "bench" / "run"), "--out", str(args.out),
                    *args.bench_args], check=True)
    try:
        samples = read_csv(args.out / "samples.csv", SAMPLE_COLUMNS)
        rows = read_csv(args.out / "results.csv", COLUMNS)
        targets = sorted({r["target"] for r in rows})
        check(targets, "results.csv has no rows")
        check(sorted({s["target"] for s in samples}) == targets, "targets differ between CSVs")
        check_samples(samples, targets)
        check_results(rows, targets)
        check_summary((args.out / "summary.md").read_text(encoding="utf-8"), targets)
        check((args.out / "chart.png").read_bytes()[:8] == PNG_SIGNATURE, "chart is no PNG")
        results = (args.out / "results.csv").read_bytes()
        subprocess.run([args.python, str(ROOT / "bench" / "run"), "--out", str(args.out),
                        "--from-samples"], check=True)
        check((args.out / "results.csv").read_bytes() == results,
              "results.csv made again from samples.csv differs")
    except Failed as e:
        print(f"FAIL: {e}")
        return 1
    print(f"bench smoke: {len(samples)} runs, {len(rows)} points for {', '.join(targets)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
