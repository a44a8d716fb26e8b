#!/usr/bin/env python3
"""Every run committed under docs/runs/ is what its data gives: for a run
with its samples, its figures.json, results.csv and summary.md come out
byte for byte as committed from its samples.csv and record.json, as
`bench/run --from-samples` writes them (here in process, on a copy); a run
made before bench/run kept samples is read as figures of format 1, which
keep no rounds.

    bench_runs.py   (under a Python with numpy)
"""

import shutil
import tempfile
from pathlib import Path

import testkit

# The CTest tests of this module: one.
NAME = "committed_runs_summarize_again"
COST = 1

lifecycle = testkit.module("running.lifecycle")
files = testkit.module("figures.files")
formats = testkit.module("figures.formats")
produce = testkit.module("figures.produce")
RUNS = testkit.SOURCE / "docs" / "runs"
MADE = ("figures.json", "results.csv", "summary.md")


class CommittedRuns(testkit.TestCase):
    def test_each_run(self):
        runs = sorted(p for p in RUNS.iterdir() if p.is_dir())
        self.assertTrue(runs, f"no run under {RUNS}")
        for run in runs:
            with self.subTest(run.name):
                found = produce.read_figures(run / "figures.json")
                about = formats.read_record(run / "record.json")
                self.assertEqual(sorted(found["targets"]), sorted(about["targets"]))
                if not (run / "samples.csv").is_file():
                    self.assertEqual([p["round"] for t in found["targets"].values()
                                      for p in t["per_round"] if p["round"]], [])
                    continue
                with tempfile.TemporaryDirectory() as top:
                    copy = Path(top) / run.name
                    shutil.copytree(run, copy)
                    for name in MADE:
                        (copy / name).unlink()
                    lifecycle.summarize(copy, formats.read_record(copy / "record.json"),
                                        files.read_samples(copy / "samples.csv"), chart=False)
                    for name in MADE:
                        self.assertEqual((copy / name).read_bytes(), (run / name).read_bytes(),
                                         f"{name} is not what its samples and record give: "
                                         f"bench/run --out docs/runs/{run.name} --from-samples")


if __name__ == "__main__":
    testkit.main()
