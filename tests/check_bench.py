#!/usr/bin/env python3
"""Smoke test of bench/run --quick: it runs, and its three files are sound.

Asserts nothing about speed: only that the CSV parses with the documented
columns and one row per target and point, that the summary names each target,
and that the chart is a PNG image.
"""

import csv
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
    for target in targets:
        points = [int(r["n"]) for r in rows if r["target"] == target]
        assert points == QUICK_SWEEP, (target, points)
    for r in rows:
        assert int(r["repeats"]) >= 5, r
        for column in ("median_ticks", "clocks_per_sec", "ns_per_candidate",
                       "floor_median_ticks", "floor_ns_per_division", "cpu_s", "wall_s"):
            assert float(r[column]) >= 0, (column, r)
        if r["target"] == "native":
            assert 0 < float(r["figure_cpu_share"]), r

    summary = (out / "summary.md").read_text(encoding="utf-8")
    for target in targets:
        assert f"## {target}" in summary, target
    assert "R²" in summary and "## Machine" in summary

    assert (out / "chart.png").read_bytes()[:8] == PNG_SIGNATURE
    print(f"bench smoke: {len(rows)} rows for {', '.join(targets)}; summary and chart written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
