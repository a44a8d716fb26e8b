#!/usr/bin/env python3
"""Known answers for what bench/run says while it works: a span as a person
says it, and the time left on work of a known size, which takes as long per
unit as what is done took (worked out here by hand, on a clock the check
moves itself).

    check_progress.py
"""

import sys
from pathlib import Path

import testkit

progress = testkit.module("running.progress")

# seconds: as said
DURATIONS = {0: "0 s", 0.4: "0 s", 40: "40 s", 89.4: "89 s", 90: "2 min", 149: "2 min",
             151: "3 min", 89 * 60: "89 min", 90 * 60: "1 h 30 min", 5 * 3600 + 7 * 60: "5 h 7 min",
             -3: "0 s"}
# (total, [(clock, amount advanced)]): the line after each step. 100 units; 25
# done in 50 s leaves 75 at 2 s each, 150 s; then 75 done in 120 s leaves 25
# at 1.6 s each, 40 s.
ESTIMATES = [
    (100, [(0, 0, "0 s so far"), (50, 25, "50 s so far, about 2 min left"),
           (120, 50, "2 min so far, about 40 s left"), (130, 25, "2 min so far, about 0 s left")]),
    # Work done past its estimate leaves nothing, never a negative time.
    (10, [(30, 20, "30 s so far, about 0 s left")]),
]


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def main():
    failures = []
    for seconds, said in DURATIONS.items():
        got = progress.duration(seconds)
        print(f"duration({seconds}) = {got!r}")
        if got != said:
            failures.append(f"duration({seconds}) is {got!r}, not {said!r}")
    for total, steps in ESTIMATES:
        clock = Clock()
        estimate = progress.Estimate(total, clock)
        for now, amount, said in steps:
            clock.now = now
            estimate.advance(amount)
            got = estimate.line()
            print(f"{total} units, at {now} s: {got!r}")
            if got != said:
                failures.append(f"{total} units at {now} s: {got!r}, not {said!r}")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
