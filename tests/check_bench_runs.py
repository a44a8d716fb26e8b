#!/usr/bin/env python3
"""Every run committed under docs/runs/ with its samples is what its files
say: bench/run --from-samples, on a copy of the folder, writes results.csv
and summary.md byte for byte as committed.

    check_bench_runs.py PYTHON   (a Python with numpy, scipy and matplotlib)
"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RUNS = ROOT / "docs" / "runs"
COMPARED = ("results.csv", "summary.md")


def main():
    python = sys.argv[1]
    failures, runs = [], sorted(p.parent for p in RUNS.glob("*/samples.csv"))
    if not runs:
        failures.append(f"no run under {RUNS} has its samples")
    for run in runs:
        with tempfile.TemporaryDirectory() as top:
            copy = Path(top) / run.name
            shutil.copytree(run, copy)
            for name in COMPARED:
                (copy / name).unlink(missing_ok=True)
            done = subprocess.run([python, str(ROOT / "bench" / "run"), "--out", str(copy),
                                   "--from-samples"], stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                failures.append(f"{run.name}: bench/run --from-samples: {done.stderr.strip()}")
                continue
            differ = [name for name in COMPARED
                      if (copy / name).read_bytes() != (run / name).read_bytes()]
        failures += [f"{run.name}/{name} is not what its samples and record give: run "
                     f"bench/run --from-samples --out docs/runs/{run.name}" for name in differ]
        if not differ:
            print(f"{run.name}: {' and '.join(COMPARED)} made again as committed")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
