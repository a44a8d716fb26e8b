#!/usr/bin/env python3
"""Each bench tool's --version names the divsum version and commit CMake
gave this build (and whether the checkout has changes not committed, as
git says), on standard output, with status 0.

    check_versions.py VERSION COMMIT   (CMake's DIVSUM_VERSION and DIVSUM_COMMIT)
"""

import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TOOLS = ("bench/run", "bench/compare", "bench/predict", "bench/results-table")


def uncommitted():
    done = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain",
                           "--untracked-files=no"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    return done.returncode == 0 and bool(done.stdout.strip())


def main():
    version, commit = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""
    said = version
    if commit:
        said += f", commit {commit[:12]}" + (" with changes not committed" if uncommitted()
                                             else "")
    failures = []
    for tool in TOOLS:
        done = subprocess.run([sys.executable, str(ROOT / tool), "--version"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        print(f"{tool} --version: status {done.returncode}, {done.stdout.strip()!r}")
        if (done.returncode, done.stdout, done.stderr) != (0, f"{tool} {said}\n", ""):
            failures.append(f"{tool} --version: status {done.returncode}, {done.stdout!r} "
                            f"{done.stderr!r}, expected {tool} {said!r} (the version CMake "
                            "made; after a commit, build again)")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
