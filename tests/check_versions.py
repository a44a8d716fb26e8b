#!/usr/bin/env python3
"""Each bench tool's --version names the divsum version and commit that
CMake gave this build, on standard output, with status 0.

    check_versions.py VERSION COMMIT   (CMake's DIVSUM_VERSION and DIVSUM_COMMIT)
"""

import sys

import testkit

VERSION, COMMIT = (sys.argv[1:] + [""])[:2]
del sys.argv[1:]
TOOLS = ("bench/run", "bench/compare", "bench/predict", "bench/results-table")


class Versions(testkit.TestCase):
    def test_each_tool(self):
        said = VERSION + (f", commit {COMMIT[:12]}" if COMMIT else "")
        for tool in TOOLS:
            with self.subTest(tool):
                done = testkit.command(tool, "--version")
                self.assertEqual((done.status, done.out, done.err), (0, f"{tool} {said}\n", ""),
                                 "the version CMake made; after a commit, configure again")


if __name__ == "__main__":
    testkit.main()
