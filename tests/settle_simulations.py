#!/usr/bin/env python3
"""How often each way of judging the verdict is right and wrong, by seeded
simulations through the real code, for loops whose true loop/floor median
is 1.000, 1.005, 1.008, 1.010 (the edge), 1.012 and 1.015: a fixed run of
31 rounds judged once; one that follows the advice of a verdict not
resolved, taken on to the rounds it names and judged again, as long as it
names more (as bench/run --resume --rounds did); and one that settles
(bench/run --settle). Rounds are drawn from Student's t, and resampled
from committed runs' own rounds (bench_settle.py says how). The shares go
to docs/settle-simulations.json, from which bench/results-table writes the
table of docs/benchmark.md.

    settle_simulations.py           # write docs/settle-simulations.json
    settle_simulations.py --check   # exit 1 where it is not what this gives
"""

import json
import random
import sys

import testkit
from bench_settle import pool_of, resampled, student

settle = testkit.module("figures.settle")
verdicts = testkit.module("figures.verdict")
DATA = testkit.SOURCE / "docs" / "settle-simulations.json"
RUNS = 1000
MEDIANS = (1.000, 1.005, 1.008, 1.010, 1.012, 1.015)
SOURCES = {
    "Student's t of 3 degrees, a scale of 0.4%": lambda: student,
    "rounds of amd-epyc-zen3-93-rounds, native (Zen 3, a noisy machine)":
        lambda: resampler("amd-epyc-zen3-93-rounds"),
    "rounds of amd-epyc-zen5-cycles, native (Zen 5)": lambda: resampler("amd-epyc-zen5-cycles"),
}


def resampler(run):
    """Rounds drawn from a committed run's native rounds."""
    pool = pool_of(run, "native")
    return lambda centre, rng, n: resampled(pool, centre, rng, n)


def fixed(ratios, plan):
    judged = verdicts.judge(ratios[:plan.first])
    return judged["verdict"], plan.first


def advised(ratios, plan):
    """Judged at 31 rounds, then at each count the advice names, as long as
    it names more."""
    rounds = plan.first
    while True:
        judged = verdicts.judge(ratios[:rounds])
        wanted = judged["rounds_needed"]
        if judged["verdict"] != "not resolved" or not wanted or wanted <= rounds:
            return judged["verdict"], rounds
        rounds = wanted


def settling(ratios, plan):
    stopped = settle.stop(ratios, plan)
    return stopped.verdict, stopped.round


WAYS = {"a fixed run of 31 rounds": fixed, "following the advice": advised,
        "settling (--settle)": settling}


def right(centre):
    """The verdict right for a true median; None at the edge, where both are
    false."""
    if abs(centre - 1) < 0.01 - 1e-9:
        return "at the floor"
    return "above the floor" if centre > 1.01 + 1e-9 else None


def simulate():
    plan = settle.Plan()
    rows = []
    for source, make in SOURCES.items():
        draw = make()
        for centre in MEDIANS:
            rng = random.Random(f"{source} {centre}")
            said = {way: [] for way in WAYS}
            for _ in range(RUNS):
                ratios = draw(centre, rng, plan.cap)
                for way, judge in WAYS.items():
                    said[way].append(judge(ratios, plan))
            for way, got in said.items():
                verdict = [v for v, _ in got]
                rows.append({"source": source, "median": centre, "way": way,
                             "right": verdict.count(right(centre)) / RUNS if right(centre)
                             else 0.0,
                             "false at the floor": verdict.count("at the floor") / RUNS
                             if right(centre) != "at the floor" else 0.0,
                             "false above the floor": verdict.count("above the floor") / RUNS
                             if right(centre) != "above the floor" else 0.0,
                             "mean rounds": sum(n for _, n in got) / RUNS})
    return {"what": "the share of runs right and wrong either way, and their mean rounds, "
                    "by tests/settle_simulations.py", "runs": RUNS, "cap": plan.cap,
            "rows": rows}


def main():
    data = json.dumps(simulate(), indent=1) + "\n"
    if sys.argv[1:] == ["--check"]:
        if DATA.read_text(encoding="utf-8") != data:
            print(f"FAIL: {DATA.relative_to(testkit.SOURCE)} is not what the simulations give: "
                  "run tests/settle_simulations.py, then bench/results-table")
            return 1
        print(f"{DATA.relative_to(testkit.SOURCE)} is what the simulations give")
        return 0
    DATA.write_text(data, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
