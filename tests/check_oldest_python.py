#!/usr/bin/env python3
"""The benchmark's rows under the oldest Python the tools take (3.9, Debian
11's and Ubuntu 20.04's), where one is installed here or beyond /usr/bin
(pyenv's, /usr/local, /opt): each row below that needs nothing but the
standard library (no numpy, scipy or matplotlib, which such a Python seldom
has), run under it as the tools would be. Where none is installed, it skips
saying so, once it has held every module of bench/ to that version's
syntax.

    DIVSUM_TEST_STUB=BENCH_STUB check_oldest_python.py
"""

import ast
import subprocess
import sys

import testkit

# Each module, and the classes of it that need the standard library alone.
ROWS = {"bench_life.py": [],
        "bench_world.py": ["OneAtATime", "Replacing", "Folders", "Builds"],
        "bench_places.py": ["Streams", "Commands", "Names", "Terminals", "Resumes"]}


def syntax(version):
    """The modules of bench/ whose syntax is newer than version's, as ast
    reads it."""
    newer = []
    for path in sorted([*testkit.BENCH.glob("divbench/**/*.py"),
                        *(p for p in testkit.BENCH.iterdir() if p.is_file()
                          and p.read_bytes().startswith(b"#!/usr/bin/python3"))]):
        try:
            ast.parse(path.read_text(encoding="utf-8"), str(path), feature_version=version)
        except SyntaxError as e:
            newer.append(f"{path.relative_to(testkit.SOURCE)}:{e.lineno}: {e.msg}")
    return newer


def main():
    oldest = testkit.oldest_python()
    newer = syntax(oldest)
    if newer:
        print(f"FAIL: syntax newer than Python {oldest[0]}.{oldest[1]}'s:\n  " + "\n  ".join(newer))
        return 1
    python = testkit.pythons().get(oldest)
    if not python:
        return testkit.skipped(f"no Python {oldest[0]}.{oldest[1]} here to run the rows under "
                               "(pyenv install 3.9, or Debian 11's python3); every module "
                               "of bench/ parses as its syntax")
    failed = []
    for module, classes in ROWS.items():
        done = subprocess.run([python, str(testkit.SOURCE / "tests" / module), *classes],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(done.stdout[-3000:])
        if done.returncode:
            failed.append(module)
    if failed:
        print(f"FAIL: under {python}: {', '.join(failed)}")
        return 1
    print(f"the rows of {', '.join(ROWS)} pass under {python}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
