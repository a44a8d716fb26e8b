#!/usr/bin/env python3
"""DIVSUM_STATIC where no static C library is installed (a default Fedora),
faked by tests/no_static_cxx: the default links dynamically and says so;
an explicit ON stops, as does a value that is none of AUTO, ON and OFF.

    check_configure.py CMAKE CXX
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
FALLBACK = ("-- Linking dynamically instead of statically: a static C++ program does not "
            "link here (no static C or C++ library)")
# value, whether the configure succeeds, a line or text its output must hold
CASES = [
    ("AUTO", True, FALLBACK),
    ("ON", False, "DIVSUM_STATIC=ON, but a static C++ program does not link"),
    ("bogus", False, "DIVSUM_STATIC is 'bogus': it takes AUTO, ON or OFF"),
]


def main():
    cmake, cxx = sys.argv[1:3]
    env = dict(os.environ, CXX=str(HERE / "no_static_cxx"), DIVSUM_REAL_CXX=cxx)
    failures = 0
    for value, succeeds, text in CASES:
        with tempfile.TemporaryDirectory() as build:
            done = subprocess.run(
                [cmake, "-S", SOURCE, "-B", build, f"-DDIVSUM_STATIC={value}",
                 "-DDIVSUM_BUILD_TESTS=OFF", "-DDIVSUM_BUILD_BENCH=OFF"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env, check=False)
        output = " ".join(done.stdout.split())
        problems = []
        if (done.returncode == 0) != succeeds:
            problems.append(f"configure {'failed' if succeeds else 'succeeded'}")
        if " ".join(text.split()) not in output:
            problems.append(f"its output lacks {text!r}")
        if problems:
            failures += 1
            print(done.stdout)
            print(f"FAIL: DIVSUM_STATIC={value}: {'; '.join(problems)}", file=sys.stderr)
        else:
            print(f"ok: DIVSUM_STATIC={value}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
