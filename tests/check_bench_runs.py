#!/usr/bin/env python3
"""Every run committed under docs/runs/ is what its data gives: for a run
with its samples, bench/run --from-samples, on a copy of the folder, writes
figures.json, results.csv and summary.md byte for byte as committed; for a
run made before bench/run kept samples, its figures.json is what its
results.csv and record give.

    check_bench_runs.py PYTHON   (a Python with numpy, scipy and matplotlib)
"""

import concurrent.futures
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RUNS = ROOT / "docs" / "runs"
COMPARED = ("figures.json", "results.csv", "summary.md")

LEGACY = """
import csv, json, sys
sys.path.insert(0, sys.argv[1])
import figures, schema
from pathlib import Path
folder = Path(sys.argv[2])
with open(folder / "results.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
print(json.dumps(figures.of_results(rows, schema.read_record(folder / "record.json"))))
"""


def from_samples(python, run):
    """The names of the files --from-samples does not make again as committed."""
    with tempfile.TemporaryDirectory() as top:
        copy = Path(top) / run.name
        shutil.copytree(run, copy)
        for name in COMPARED:
            (copy / name).unlink(missing_ok=True)
        done = subprocess.run([python, str(ROOT / "bench" / "run"), "--out", str(copy),
                               "--from-samples"], stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            return [f"bench/run --from-samples: {done.stderr.strip()}"]
        return [f"{name} is not what its samples and record give: run bench/run "
                f"--from-samples --out docs/runs/{run.name}" for name in COMPARED
                if (copy / name).read_bytes() != (run / name).read_bytes()]


def from_results(python, run):
    done = subprocess.run([python, "-c", LEGACY, str(ROOT / "bench"), str(run)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return [f"its results.csv gives no figures: {done.stderr.strip()}"]
    wanted = json.loads(done.stdout)
    got = json.loads((run / "figures.json").read_text(encoding="utf-8"))
    return [] if got == wanted else ["figures.json is not what its results.csv and record give"]


def main():
    python = sys.argv[1]
    failures = []
    runs = sorted(p for p in RUNS.iterdir() if p.is_dir())
    if not runs:
        failures.append(f"no run under {RUNS}")
    def judge(run):
        missing = [n for n in ("record.json", "figures.json", "results.csv", "summary.md")
                   if not (run / n).is_file()]
        if missing:
            return [f"{run.name} has no {', '.join(missing)}"]
        sampled = (run / "samples.csv").is_file()
        wrong = from_samples(python, run) if sampled else from_results(python, run)
        if not wrong:
            print(f"{run.name}: " + (f"{', '.join(COMPARED)} made again from its samples"
                                     if sampled else "figures.json made again from results.csv"))
        return [f"{run.name}: {what}" for what in wrong]
    # Each run in processes of its own, side by side.
    with concurrent.futures.ThreadPoolExecutor(max(len(runs), 1)) as pool:
        failures += [failure for found in pool.map(judge, runs) for failure in found]
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
