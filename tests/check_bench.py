#!/usr/bin/env python3
"""Smoke test of bench/run --quick: it runs, and its three files are sound.

Asserts nothing about speed: only that the CSV parses with the documented
columns and one row per target and point, that the summary names each target
with the machine code of both of its timed loops and the CPU the runs were
pinned to, and that the chart is a PNG image.
"""

import csv
import os
import platform
import shutil
import subprocess
import sys
from pathlib import Path

COLUMNS = [
    "target", "n", "repeats", "median_ticks", "clocks_per_sec", "ns_per_candidate",
    "floor_median_ticks", "floor_ns_per_division", "loop_floor_ratio",
    "cpu_s", "wall_s", "figure_cpu_share",
]
QUICK_SWEEP = [10**5, 10**6, 10**7]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def main():
    python, bench, out = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    for name in ("results.csv", "summary.md", "chart.png"):
        (out / name).unlink(missing_ok=True)
    subprocess.run([python, bench, "--quick", "--out", str(out)], check=True)

    with open(out / "results.csv", newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        assert reader.fieldnames == COLUMNS, reader.fieldnames
        rows = list(reader)
    targets = sorted({r["target"] for r in rows})
    assert "native" in targets, targets
    if shutil.which("clang++"):
        assert "native-clang" in targets, targets
    for target in targets:
        points = [int(r["n"]) for r in rows if r["target"] == target]
        assert points == QUICK_SWEEP, (target, points)
    for r in rows:
        assert int(r["repeats"]) >= 5, r
        for column in ("median_ticks", "clocks_per_sec", "ns_per_candidate",
                       "floor_median_ticks", "floor_ns_per_division", "cpu_s", "wall_s"):
            assert float(r[column]) >= 0, (column, r)
        if r["target"].startswith("native"):
            assert 0 < float(r["figure_cpu_share"]), r

    summary = (out / "summary.md").read_text(encoding="utf-8")
    sections = summary.split("\n## ")
    division = "idiv" if platform.machine().lower() in ("x86_64", "amd64") else "div"
    for target in targets:
        section = next((s for s in sections if s.startswith(target + "\n")), None)
        assert section is not None, target
        for program in ("divsum", "floor"):
            listing = section.split(f"Timed loop of {program},", 1)
            assert len(listing) == 2, (target, program)
            code = listing[1].split("```")[1]
            assert "clock" in code and division in code, (target, program, code)
    assert "R²" in summary and "## Machine" in summary
    if hasattr(os, "sched_setaffinity"):
        assert "- Pinned to: CPU " in summary, summary

    assert (out / "chart.png").read_bytes()[:8] == PNG_SIGNATURE
    print(f"bench smoke: {len(rows)} rows for {', '.join(targets)}; summary and chart written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
