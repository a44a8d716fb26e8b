#!/usr/bin/env python3
"""bench/compare on fixed samples: a folder against itself changes nothing;
a 5% or 3% slower divsum is a change of the loop; both programs 6% faster is
the machine moving, not the loop; a 0.2% change within 4% noise is nothing;
two real runs of one commit on two hosts show no change of the loop, and
Windows' points of 17 ticks are not judged; what
only one folder has is listed as such; --targets compares two targets.

    check_compare.py PYTHON   (a Python with numpy and scipy)
"""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "bench_fixtures"
COMPARE = HERE.parent / "bench" / "compare"
REAL = HERE.parent / "docs" / "runs" / "amd-epyc-zen4"

NO, YES, MOVED = "no", "yes", "no (the machine moved)"
SAME, CHANGED = "no change of the loop", "a change of the loop"
# name, old, new, extra arguments, {(target, n): expected "significant"},
# {target: expected combined line's end}, lines expected after the table
CASES = [
    ("itself", "steady", "steady", [], {("native", 10**8): NO, ("native", 10**9): NO},
     {"native": SAME}, []),
    ("divsum_5_percent_slower", "steady", "slower", [],
     {("native", 10**8): YES, ("native", 10**9): YES}, {"native": CHANGED},
     ["- only in NEW: target native-clang", "- only in NEW: native at n = 2147483647"]),
    ("divsum_3_percent_slower", "steady", "divsum_slower", [],
     {("native", 10**8): YES, ("native", 10**9): YES}, {"native": CHANGED}, []),
    ("machine_6_percent_faster", "steady", "machine_faster", [],
     {("native", 10**8): MOVED, ("native", 10**9): MOVED}, {"native": SAME}, []),
    ("small_change_in_noise", "noisy", "noisy_faster", [],
     {("native", 10**8): NO, ("native", 10**9): NO}, {"native": SAME}, []),
    # Both targets of "slower" are 5% above the floor.
    ("two_targets", "slower", "slower", ["--targets", "native,native-clang"],
     {("native-clang vs native", 10**8): NO, ("native-clang vs native", 10**9): NO},
     {"native-clang vs native": SAME},
     ["- only in OLD: native-clang vs native at n = 2147483647"]),
    ("two_hosts_of_one_commit", REAL, "zen4_b", [],
     {("windows-x86", 10**7): "- (too few ticks: 17 of 1 ms)"},
     {"native": SAME, "native-clang": SAME, "windows-x86": SAME}, []),
]


def table(output):
    """{(target, n): {column: cell}} of bench/compare's table, read by its header."""
    lines = [line for line in output.splitlines() if line.startswith("|")]
    header = [c.strip() for c in lines[0].strip("|").split("|")]
    rows = {}
    for line in lines[2:]:
        cells = dict(zip(header, (c.strip() for c in line.strip("|").split("|"))))
        rows[(cells["target"], int(cells["n"]))] = cells
    return rows


def main():
    python = sys.argv[1]
    failures = []
    for name, old, new, options, expected, together, extra in CASES:
        done = subprocess.run([python, str(COMPARE), str(FIXTURES / old), str(FIXTURES / new),
                               *options], stdout=subprocess.PIPE, text=True)
        print(done.stdout)
        if done.returncode != 0:
            failures.append(f"{name}: exit status {done.returncode}")
            continue
        rows = table(done.stdout)
        for key, significant in expected.items():
            got = rows.get(key, {}).get("significant")
            if got != significant:
                failures.append(f"{name} at {key}: significant {got!r}, expected {significant!r}")
        lines = done.stdout.splitlines()
        for target, verdict in together.items():
            mine = [line for line in lines if line.startswith(f"- {target}, the ")]
            if len(mine) != 1 or not mine[0].endswith(f": {verdict}"):
                failures.append(f"{name}: {target}'s combined line {mine}, expected {verdict!r}")
        for line in extra:
            if line not in lines:
                failures.append(f"{name}: no line {line!r}")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
