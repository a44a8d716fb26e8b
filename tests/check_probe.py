#!/usr/bin/env python3
"""Whether the clock probe runs the adds it is asked for, no fewer, no more.

    check_probe.py --program CLOCK_PROBE [--valgrind VALGRIND]

bench/run takes the probe's adds over its seconds for the core's clock, so a
probe that ran half of them would report a clock of half the speed. Its code
is checked elsewhere; this counts what it does: valgrind's callgrind counts
the instructions a run retires, whatever the machine's load, and two runs
whose adds differ by D must differ by D * (S + 2) / S instructions, where a
step is the S adds the probe says it holds (--adds-per-step), the count's
step and its branch, within 1%. Exits 77 (skipped) where valgrind is
missing.
"""

import argparse
import os
import re
import subprocess
import sys
import testkit

ADDS = (2**20, 2**21)
TOLERANCE = 0.01


def instructions(valgrind, program, adds):
    # Children too: a program may be a script that runs another.
    done = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           "--trace-children=yes",
                           program, str(adds)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, check=False)
    # One count for each process.
    counted = re.findall(r"^==\d+== Collected : (\d+)$", done.stderr, re.M)
    if done.returncode != 0 or not counted:
        sys.exit(f"FAIL: valgrind {program} {adds} exited {done.returncode}: {done.stderr}")
    return sum(map(int, counted))


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--program", required=True)
    p.add_argument("--valgrind", default="valgrind")
    args = p.parse_args()
    try:
        valgrind = testkit.need(args.valgrind, f"no {args.valgrind} (Debian's valgrind) to "
                                               "count instructions with")
    except testkit.Skipped as e:
        return testkit.skipped(e)
    if not os.path.isfile(args.program):
        print(f"FAIL: no program {args.program} to count the adds of")
        return 1
    step = int(subprocess.run([args.program, "--adds-per-step"], stdout=subprocess.PIPE,
                              text=True, check=True).stdout)
    few, many = (instructions(valgrind, args.program, adds) for adds in ADDS)
    per_add = (many - few) / (ADDS[1] - ADDS[0])
    # Each step retires its adds, the count and the branch.
    expected = (step + 2) / step
    print(f"{ADDS[0]} adds: {few} instructions; {ADDS[1]} adds: {many}; "
          f"{per_add:.4f} per add asked for, {expected:.4f} expected")
    if abs(per_add / expected - 1) > TOLERANCE:
        print(f"FAIL: the probe retires {per_add:.4f} instructions per add it is asked for, "
              f"not {expected:.4f}: it runs {per_add / expected:.2f} times the adds it reports")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
