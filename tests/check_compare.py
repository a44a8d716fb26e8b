#!/usr/bin/env python3
"""bench/compare on fixed samples: a folder against itself changes nothing, a
5% slower divsum is significant, a 0.2% change within 4% noise is not, and
what only one folder has is listed as such; --targets compares two targets.

    check_compare.py PYTHON   (a Python with numpy and scipy)
"""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "bench_fixtures"
COMPARE = HERE.parent / "bench" / "compare"

# old, new, extra arguments, the table's target, {n: expected "significant"
# column}, lines expected after the table
CASES = [
    ("steady", "steady", [], "native", {10**8: "no", 10**9: "no"}, []),
    ("steady", "slower", [], "native", {10**8: "yes", 10**9: "yes"},
     ["- only in NEW: target native-clang", "- only in NEW: native at n = 2147483647"]),
    ("noisy", "noisy_faster", [], "native", {10**8: "no", 10**9: "no"}, []),
    # Both targets of "slower" are 5% above the floor.
    ("slower", "slower", ["--targets", "native,native-clang"], "native-clang vs native",
     {10**8: "no", 10**9: "no"}, ["- only in OLD: native-clang vs native at n = 2147483647"]),
]


def table(output, target):
    """{n: row cells} of one target's rows of bench/compare's table."""
    rows = {}
    for line in output.splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if line.startswith(f"| {target} |"):
            rows[int(cells[1])] = cells
    return rows


def main():
    python = sys.argv[1]
    failures = []
    for old, new, options, target, expected, extra in CASES:
        done = subprocess.run([python, str(COMPARE), str(FIXTURES / old), str(FIXTURES / new),
                               *options], stdout=subprocess.PIPE, text=True)
        print(done.stdout)
        if done.returncode != 0:
            failures.append(f"{old} against {new}: exit status {done.returncode}")
            continue
        rows = table(done.stdout, target)
        if sorted(rows) != sorted(expected):
            failures.append(f"{old} against {new}: points {sorted(rows)}")
            continue
        for n, significant in expected.items():
            if rows[n][7] != significant:
                failures.append(f"{old} against {new} at n = {n}: significant {rows[n][7]!r}, "
                                f"expected {significant!r}")
        for line in extra:
            if line not in done.stdout.splitlines():
                failures.append(f"{old} against {new}: no line {line!r}")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
