#!/usr/bin/env python3
"""Whether divsum's timed loop does the work of n divisions, no less, no more.

    check_work.py --program DIVSUM --floor FLOOR [--emulator=W ...] --clocks-per-sec C
                  [--seconds S] [--rounds R]

First checks that floor reports the runtime's CLOCKS_PER_SEC, C. Then picks n
so that floor's loop takes some S seconds (default 0.05), and runs divsum and
floor at that n R times each (default 9), taking turns to go first. The
median over those pairs of divsum's ticks over floor's must lie within 0.67
to 1.5, and floor's fastest time per division within 0.1 to 100 ns; where it
does not, R more pairs are added, and it fails when all of them together are
still off.
That is no speed target: a loop that tests half the candidates, or each
twice, lands far outside it, while a loop off the floor by a few percent or
a busy machine stays well within.
"""

import argparse
import os
import statistics
import subprocess
import sys

import testkit

LOW, HIGH = testkit.WORK_ENVELOPE
DIVISION_NS = testkit.DIVISION_NS
SECONDS = 0.05
ROUNDS = 9
# On a crowded machine the pairs can be uneven for a while; a loop that skips
# or repeats work is off in every one.
ATTEMPTS = 2
LARGEST = 2**31 - 1


def ticks(command, stdin=None):
    done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, check=True)
    return int(done.stdout.split()[0])


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--program", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--emulator", action="append", default=[])
    p.add_argument("--clocks-per-sec", type=int, required=True)
    p.add_argument("--seconds", type=float, default=SECONDS,
                   help=f"floor's time at the chosen n (default {SECONDS})")
    p.add_argument("--rounds", type=int, default=ROUNDS,
                   help=f"runs of each program per measurement (default {ROUNDS})")
    args = p.parse_args()
    missing = [path for path in (args.program, args.floor) if not os.path.isfile(path)]
    if missing:
        print(f"FAIL: no program {' or '.join(missing)} to time")
        return 1
    divsum = args.emulator + [args.program]
    floor = args.emulator + [args.floor]

    reported = ticks(floor + ["--clocks-per-sec"])
    if reported != args.clocks_per_sec:
        print(f"FAIL: floor --clocks-per-sec says {reported}, the runtime's is "
              f"{args.clocks_per_sec}")
        return 1

    n, floor_ticks = 10**5, 0
    wanted = args.seconds * args.clocks_per_sec
    while floor_ticks < wanted and n < LARGEST:
        n = min(LARGEST, n * 10 if floor_ticks < wanted / 10 else n * 2)
        floor_ticks = ticks(floor + [str(n)])
    mine, its = [], []
    for _ in range(ATTEMPTS):
        ratio, floor_ns = measure(divsum, floor, n, args.clocks_per_sec, args.rounds, mine, its)
        if not DIVISION_NS[0] <= floor_ns <= DIVISION_NS[1]:
            print(f"FAIL: floor's {floor_ns:.3g} ns per division is no division's cost: its "
                  "clock or its loop is off")
            return 1
        if LOW <= ratio <= HIGH:
            return 0
    print(f"FAIL: divsum's loop does {ratio:.2f} times the floor's work of n divisions, "
          f"outside {LOW} to {HIGH} over {len(mine)} runs of each: it tests too few "
          "or too many candidates")
    return 1


def measure(divsum, floor, n, clocks_per_sec, rounds, mine, its):
    """That many more pairs of runs, taking turns to go first, added to the
    ticks of those before (mine, its, in the order run); then the median of
    each pair's divsum ticks over floor's, and floor's fastest time per
    division in ns. Kept, not started again: a core whose twin thread
    divides too runs at half speed for a while."""
    for k in range(rounds):
        runs = [lambda: mine.append(ticks(divsum, f"{n}\n".encode())),
                lambda: its.append(ticks(floor + [str(n)]))]
        for run in runs if k % 2 == 0 else runs[::-1]:
            run()
    # The two runs of a pair meet the same machine: a crowded one (where
    # Windows' clock counts wall time) slows both, and one run's luck or
    # bad luck moves one pair of many. Each program's fastest alone is not
    # that: on a machine whose every CPU is busy, one lucky run of divsum
    # against none of floor's reads as half the work.
    ratio = statistics.median(m / max(f, 1) for m, f in zip(mine, its))
    floor_ns = min(its) / clocks_per_sec * 1e9 / n
    print(f"n = {n}, {len(mine)} runs each: divsum's ticks {mine}, floor's {its}; the "
          f"median pair's ratio {ratio:.3f}; floor {floor_ns:.3f} ns per division")
    return ratio, floor_ns


if __name__ == "__main__":
    sys.exit(main())
