#!/usr/bin/env python3
"""Known answers for bench/results-table, on a tree of its own: the pages
copied from this checkout and, under docs/runs/, one committed run of a
known CPU (Ice Lake, family 6, model 106) added twice over.

- a full run and a later quick run of that CPU, whose figures are set apart
  (9.99 cycles per candidate): the README shows one row per target, from
  the full run, and no line over 160 characters;
- then a later full run (8.88): its rows replace the first run's;
- a run whose record names no family or model stands only among the earlier
  runs;
- what it changed, on standard output; --check exits 0 on what it wrote,
  and 1 once the picture's data is stale; the picture is drawn again only
  when its data changes.

    check_results_table.py PYTHON   (a Python with matplotlib)
"""

import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RUN = ROOT / "docs" / "runs" / "intel-xeon-icelake-sp"
TOOL = ROOT / "bench" / "results-table"
failures = []


def check(what, holds):
    print(("ok: " if holds else "FAIL: ") + what)
    if not holds:
        failures.append(what)


def add_run(root, name, date, cycles, **record_changes):
    """A copy of the Ice Lake run with its date, its native cycles per
    candidate and any other record fields changed."""
    folder = root / "docs" / "runs" / name
    shutil.copytree(RUN, folder)
    record = json.loads((folder / "record.json").read_text())
    record.update(date=date, **record_changes)
    (folder / "record.json").write_text(json.dumps(record))
    figures = json.loads((folder / "figures.json").read_text())
    figures["targets"]["native"]["cycles"]["per_candidate"] = [cycles, cycles - 0.01, cycles + 0.01]
    (folder / "figures.json").write_text(json.dumps(figures))


def results(root):
    text = (root / "README.md").read_text(encoding="utf-8")
    return text.split("<!-- results table -->\n")[1].split("<!-- end of results table -->")[0]


def run(python, root, *args):
    return subprocess.run([python, TOOL, "--root", root, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=False)


def main():
    python = sys.argv[1]
    with tempfile.TemporaryDirectory() as top:
        root = Path(top)
        (root / "docs" / "runs").mkdir(parents=True)
        for page in ("README.md", "docs/benchmark.md", "divsum.1.in"):
            shutil.copy(ROOT / page, root / page)
        add_run(root, "full", "2026-12-21 00:58 UTC", 7.77)
        add_run(root, "quick-later", "2026-12-22 00:00 UTC", 9.99, quick=True)
        done = run(python, root)
        check(f"it writes the pages (status {done.returncode}: {done.stderr.strip()})",
              done.returncode == 0)
        check("it says it changed the README", "README.md: + " in done.stdout)
        block = results(root)
        intel = [line for line in block.splitlines() if line.startswith("| Intel Xeon (6/106")]
        check(f"one CPU, three targets in each of two tables ({len(intel)} rows)", len(intel) == 6)
        check("the native row is the full run's (7.77), not the quick one's (9.99)",
              "| 7.77 (7.76 – 7.78) |" in block and "9.99" not in block)
        check("the rows name the full run", "run `full`" in block and "quick-later" not in block)
        check("no line of the block is over 160 characters",
              max(len(line) for line in block.splitlines()) <= 160)
        check("--check passes on what it wrote", run(python, root, "--check").returncode == 0)

        add_run(root, "full-later", "2026-12-23 00:00 UTC", 8.88)
        done = run(python, root)
        block = results(root)
        check("a later full run replaces the first's rows",
              "| 8.88 (8.87 – 8.89) |" in block and "7.77" not in block and "run `full-later`" in
              block)
        check("it says which rows went and came",
              "README.md: - | Intel Xeon" in done.stdout and "README.md: + | Intel Xeon" in done.stdout)
        benchmark = (root / "docs/benchmark.md").read_text(encoding="utf-8")
        earlier = benchmark.split("<!-- earlier results -->")[1].split("<!-- end of")[0]
        check("the first full run and the quick one stand among the earlier runs",
              "| full |" in earlier and "| quick-later |" in earlier)

        check("the picture is drawn", (root / "docs/model-vs-machine.png").is_file()
              and "wrote docs/model-vs-machine.png" in done.stdout)

        add_run(root, "unknown-cpu", "2026-12-24 00:00 UTC", 6.66,
                cpu={"model": "Intel(R) Xeon(R) Processor", "family": None, "model_number": None,
                     "logical_cores": 15, "hypervisor": None})
        data = root / "docs/model-vs-machine.json"
        before = data.read_bytes()
        (root / "docs/model-vs-machine.png").write_bytes(b"the picture as it was")
        done = run(python, root)
        check("a run whose CPU has no family or model is not in the README's table",
              "6.66" not in results(root))
        check("the picture is not drawn again while its data stays the same",
              data.read_bytes() == before and "model-vs-machine" not in done.stdout
              and (root / "docs/model-vs-machine.png").read_bytes() == b"the picture as it was")

        data.write_text(data.read_text().replace("8.88", "1.23"))
        check("--check fails when the picture's data is stale",
              run(python, root, "--check").returncode == 1)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
