#!/usr/bin/env python3
"""Every run committed under docs/runs/ is what its data gives: for a run
with its samples, bench/run --from-samples, on a copy of the folder, writes
figures.json, results.csv and summary.md byte for byte as committed; for a
run made before bench/run kept samples, its figures.json holds its
record's targets and results.csv's points and medians.

    check_bench_runs.py PYTHON   (a Python with numpy, scipy and matplotlib)
"""

import concurrent.futures
import csv
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RUNS = ROOT / "docs" / "runs"
COMPARED = ("figures.json", "results.csv", "summary.md")

def from_samples(python, run):
    """The names of the files --from-samples does not make again as committed."""
    with tempfile.TemporaryDirectory() as top:
        copy = Path(top) / run.name
        shutil.copytree(run, copy)
        for name in COMPARED:
            (copy / name).unlink(missing_ok=True)
        done = subprocess.run([python, str(ROOT / "bench" / "run"), "--out", str(copy),
                               "--from-samples", "--no-chart"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            return [f"bench/run --from-samples: {done.stderr.strip()}"]
        return [f"{name} is not what its samples and record give: run bench/run "
                f"--from-samples --out docs/runs/{run.name}" for name in COMPARED
                if (copy / name).read_bytes() != (run / name).read_bytes()]


def from_results(run):
    """A run made before bench/run kept its samples keeps the figures.json its
    results.csv gave: figures of its record's targets, each point's medians
    those of results.csv (read here as text, not by bench/)."""
    figures = json.loads((run / "figures.json").read_text(encoding="utf-8"))
    record = json.loads((run / "record.json").read_text(encoding="utf-8"))
    if sorted(figures.get("targets", {})) != sorted(record["targets"]):
        return [f"figures.json has targets {sorted(figures.get('targets', {}))}, the record "
                f"{sorted(record['targets'])}"]
    with open(run / "results.csv", newline="", encoding="utf-8") as f:
        rows = {(r["target"], int(r["n"])): r for r in csv.DictReader(f)}
    kept = {(t, p["n"]): p for t, about in figures["targets"].items() for p in about["points"]}
    if sorted(kept) != sorted(rows):
        return [f"figures.json's points {sorted(kept)} are not results.csv's {sorted(rows)}"]
    return [f"{key}: figures.json's {column} {kept[key][column]} is not results.csv's "
            f"{rows[key][column]}" for key in sorted(rows)
            for column in ("median_ticks", "floor_median_ticks")
            if float(kept[key][column]) != float(rows[key][column])]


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
        wrong = from_samples(python, run) if sampled else from_results(run)
        if not wrong:
            print(f"{run.name}: " + (f"{', '.join(COMPARED)} made again from its samples"
                                     if sampled else "figures.json holds results.csv's medians"))
        return [f"{run.name}: {what}" for what in wrong]
    # Each run in processes of its own, side by side.
    with concurrent.futures.ThreadPoolExecutor(max(len(runs), 1)) as pool:
        failures += [failure for found in pool.map(judge, runs) for failure in found]
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
