#!/usr/bin/env python3
"""Known answers for bench/results-table, on a tree of its own: the pages
copied from this checkout and, under docs/runs/, one committed run of a
known CPU (Ice Lake, family 6, model 106) added over and over:

- a full run and a later quick run of that CPU, whose figures are set apart
  (9.99 cycles): the README shows that CPU from the full run
  alone, in lines of at most 160 characters;
- then a later full run (8.88): its figures replace the first run's;
- a later full run without a clock probe, and one whose record names no
  family or model: neither stands in the README, both among the earlier runs;
- each target's verdict in a cell of its own in the CPU's row, and on the
  benchmark page each target's row with its own cycles and interval;
- what it changed, on standard output; --check passes on what it wrote, and
  fails when any block it makes, the picture's data or the picture is
  missing or stale; the picture is drawn again only when its data changes.

    bench_pages.py   (under a Python with matplotlib)
"""

import json
import shutil
import tempfile
from pathlib import Path

import testkit

# The CTest tests of this module: one.
NAME = "results_table_shows_each_cpu_once_from_its_full_run"
COST = 2.5

RUN = testkit.SOURCE / "docs" / "runs" / "intel-xeon-icelake-sp"
TABLE = "bench/results-table"
PAGES = testkit.PAGES


def add_run(root, name, date, cycles, **record_changes):
    """A copy of the Ice Lake run with its date, its native cycles (per
    division at the floor, as the README's table shows them, and one more per
    candidate, as the picture does) and any other record fields changed."""
    folder = root / "docs" / "runs" / name
    shutil.copytree(RUN, folder)
    record = json.loads((folder / "record.json").read_text())
    record.update(date=date, **record_changes)
    (folder / "record.json").write_text(json.dumps(record))
    figures = json.loads((folder / "figures.json").read_text())
    measured = figures["targets"]["native"]["cycles"]
    measured["floor_per_division"] = [cycles, cycles - 0.01, cycles + 0.01]
    measured["per_candidate"] = [cycles + 1, cycles + 0.99, cycles + 1.01]
    (folder / "figures.json").write_text(json.dumps(figures))


def block(text, name):
    """What stands between a page's markers of a block: <!-- NAME --> and
    <!-- end of NAME -->, or in the man page the comments .\\" NAME and
    .\\" end of NAME."""
    begin, end = ((f'.\\" {name}\n', f'.\\" end of {name}') if text.startswith(".TH")
                  else (f"<!-- {name} -->\n", f"<!-- end of {name} -->"))
    return text.split(begin)[1].split(end)[0]


class ResultsTable(testkit.TestCase):
    def setUp(self):
        self.root = testkit.pages_tree(Path(tempfile.mkdtemp(prefix="bench-pages-")), runs=())
        self.addCleanup(shutil.rmtree, self.root)

    def table(self, *args):
        return testkit.command(TABLE, "--root", self.root, *args)

    def results(self):
        return block((self.root / "README.md").read_text(encoding="utf-8"), "results table")

    def test_each_cpu_once_from_its_latest_full_run(self):
        add_run(self.root, "full", "2026-12-21 00:58 UTC", 7.77)
        add_run(self.root, "quick-later", "2026-12-22 00:00 UTC", 9.99, quick=True)
        done = self.table()
        self.assertEqual(done.status, 0, done)
        self.assertIn("README.md: + ", done.out)
        shown = self.results()
        self.assertIn("7.77", shown)
        self.assertNotIn("9.99", shown)
        self.assertIn("| `full` |", shown)
        self.assertNotIn("quick-later", shown)
        self.assertLessEqual(max(len(line) for line in shown.splitlines()), 160)
        self.assertEqual(self.table("--check").status, 0)
        self.assertTrue((self.root / "docs/model-vs-machine.png").is_file())
        self.assertIn("wrote docs/model-vs-machine.png", done.out)

        add_run(self.root, "full-later", "2026-12-23 00:00 UTC", 8.88)
        drawn = (self.root / "docs/model-vs-machine.png").read_bytes()
        done = self.table()
        # The picture's data changed with the run shown: it is drawn again.
        self.assertIn("docs/model-vs-machine.json: the picture's data, made again", done.out)
        self.assertIn("wrote docs/model-vs-machine.png", done.out)
        self.assertNotEqual((self.root / "docs/model-vs-machine.png").read_bytes(), drawn)
        shown = self.results()
        self.assertTrue("8.88" in shown and "7.77" not in shown and "| `full-later` |" in shown)
        self.assertIn("README.md: - ", done.out)
        earlier = block((self.root / "docs/benchmark.md").read_text(), "earlier results")
        self.assertIn("| full |", earlier)
        self.assertIn("| quick-later |", earlier)

        # Later still: a full run without a clock probe, and one of a CPU not known.
        add_run(self.root, "no-probe", "2026-12-24 00:00 UTC", 6.55)
        about = json.loads((self.root / "docs/runs/no-probe/record.json").read_text())
        for target in about["targets"].values():
            target["probe_adds"] = None
        (self.root / "docs/runs/no-probe/record.json").write_text(json.dumps(about))
        add_run(self.root, "unknown-cpu", "2026-12-25 00:00 UTC", 6.66,
                cpu={"model": "Intel(R) Xeon(R) Processor", "family": None, "model_number": None,
                     "logical_cores": 15, "hypervisor": None})
        data = self.root / "docs/model-vs-machine.json"
        before = data.read_bytes()
        (self.root / "docs/model-vs-machine.png").write_bytes(b"the picture as it was")
        done = self.table()
        self.assertEqual(done.status, 0, done)
        shown = self.results()
        self.assertTrue("8.88" in shown and "6.55" not in shown and "6.66" not in shown, shown)
        earlier = block((self.root / "docs/benchmark.md").read_text(), "earlier results")
        self.assertIn("| no-probe |", earlier)
        self.assertIn("| unknown-cpu |", earlier)
        self.assertEqual(data.read_bytes(), before)
        self.assertNotIn("model-vs-machine", done.out)
        self.assertEqual((self.root / "docs/model-vs-machine.png").read_bytes(),
                         b"the picture as it was")

    def settling_run(self, name, date, stops):
        """A copy of the Ice Lake run as a settling run whose targets
        stopped where stops says: [(round, why)] in the targets' order."""
        add_run(self.root, name, date, 7.77,
                settle={"first": 31, "cap": 300, "alpha": 0.05, "spending": "logarithmic"})
        path = self.root / "docs/runs" / name / "figures.json"
        figures = json.loads(path.read_text())
        for target, (round_, why) in zip(figures["targets"].values(), stops):
            target["verdict"]["settling"] = {"first": 31, "cap": 300, "round": round_,
                                             "low": None, "high": None, "why": why}
        path.write_text(json.dumps(figures))
        return figures

    def test_where_a_settling_run_stopped(self):
        """The runs list names a fixed run by its rounds, a settling one by
        its cap and each target's stop; the README's cells a target's round
        where it settled past its first look or stopped, and none where it
        settled at its first look, as a fixed run of 31 rounds says."""
        add_run(self.root, "fixed", "2026-12-21 00:58 UTC", 7.77)
        figures = self.settling_run("settling", "2026-12-22 00:00 UTC",
                                    [(58, "settled"), (71, "futile"), (300, "cap")])
        self.assertEqual(self.table().status, 0)
        listed = block((self.root / "docs/benchmark.md").read_text(), "runs")
        self.assertIn("| 2026-12-21, commit 29c8084 | 31 rounds |", listed)
        self.assertIn("| until each verdict settled, at most 300 rounds: native settled at round "
                      "58, native-clang stopped at round 71, windows-x86 at the cap, round 300 |",
                      listed)
        cells = [f"{t['verdict']['verdict']}, {t['verdict']['ratio']:.3f}"
                 for t in figures["targets"].values()]
        row = next(line for line in self.results().splitlines() if "`settling`" in line)
        for cell, stop in zip(cells, ["settled at 58", "stopped at 71", "stopped at 300"]):
            self.assertIn(f"| {cell} ({stop}) |", row)
        self.settling_run("at-the-first-look", "2026-12-23 00:00 UTC", [(31, "settled")] * 3)
        self.assertEqual(self.table().status, 0)
        row = next(line for line in self.results().splitlines() if "`at-the-first-look`" in line)
        for cell in cells:
            self.assertIn(f"| {cell} |", row)

    def test_each_target_in_its_own_cell_and_row(self):
        add_run(self.root, "full", "2026-12-21 00:58 UTC", 7.77)
        self.assertEqual(self.table().status, 0)
        targets = json.loads((self.root / "docs/runs/full/figures.json").read_text())["targets"]
        # In the table's order of targets, those the run has.
        verdicts = [f"{targets[t]['verdict']['verdict']}, {targets[t]['verdict']['ratio']:.3f}"
                    for t in testkit.module("targets").NAMES if t in targets]
        row, = [line for line in self.results().splitlines() if "`full`" in line]
        self.assertIn(" | ".join(verdicts), row)
        self.assertIn("| 7.77 |", row)
        measured = block((self.root / "docs/benchmark.md").read_text(), "per target")
        rows = measured.split("\n\n")[0].splitlines()
        for target, values in targets.items():
            with self.subTest(target=target):
                low, high = (values["verdict"][side] for side in ("low", "high"))
                row, = [line for line in rows if f"| {target} (" in line]
                cycles = "{:.2f} ({:.2f} – {:.2f})".format(*values["cycles"]["per_candidate"])
                self.assertIn(f"| {cycles} |", row)
                self.assertIn(f"| {values['verdict']['ratio']:.3f} ({low:.3f} – {high:.3f}) |", row)

    def test_this_readme_fits(self):
        """The README's own results, as bench/results-table made them from
        the committed runs (readme_results_table_is_current holds that),
        in lines of at most 160 characters."""
        shown = block((testkit.SOURCE / "README.md").read_text(encoding="utf-8"),
                      "results table")
        self.assertEqual([line for line in shown.splitlines() if len(line) > 160], [])

    def test_markers_each_once(self):
        """A page whose block lacks its end marker, or has its start twice,
        is refused in one line, and no page is written."""
        add_run(self.root, "full", "2026-12-21 00:58 UTC", 7.77)
        for page, change in (
                ("README.md", lambda text: text.replace("<!-- end of results table -->", "")),
                ("docs/benchmark.md", lambda text: text.replace("<!-- runs -->",
                                                                "<!-- runs -->\n<!-- runs -->")),
                ("divsum.1.in", lambda text: text.replace('.\\" end of example output', ""))):
            with self.subTest(page=page):
                path = self.root / page
                kept = path.read_bytes()
                path.write_text(change(kept.decode()), encoding="utf-8")
                before = testkit.snapshot(self.root)
                for args in ([], ["--check"]):
                    self.assertRefused(self.table(*args), f"{path.name} has not one ")
                    self.assertUnchanged(before, self.root)
                path.write_bytes(kept)

    def test_check_fails_on_anything_missing_or_stale(self):
        add_run(self.root, "full", "2026-12-21 00:58 UTC", 7.77)
        self.assertEqual(self.table().status, 0)
        self.assertEqual(self.table("--check").status, 0)
        made = [("README.md", "results table"), ("README.md", "example output"),
                ("docs/benchmark.md", "runs"), ("docs/benchmark.md", "per target"),
                ("docs/benchmark.md", "earlier results"), ("docs/benchmark.md", "model bookings"),
                ("divsum.1.in", "example output")]
        cases = [(page, lambda text, name=name: text.replace(block(text, name), ""))
                 for page, name in made]
        cases += [("docs/model-vs-machine.json", lambda text: text.replace("8.77", "1.23")),
                  ("docs/model-vs-machine.json", None), ("docs/model-vs-machine.png", None)]
        for page, change in cases:
            with self.subTest(page=page, removed=change is None):
                path = self.root / page
                kept = path.read_bytes()
                if change is None:
                    path.unlink()
                else:
                    path.write_text(change(kept.decode()), encoding="utf-8")
                before = testkit.snapshot(self.root)
                done = self.table("--check")
                self.assertEqual(done.status, 1, done)
                self.assertUnchanged(before, self.root)
                path.write_bytes(kept)
        self.assertEqual(self.table("--check").status, 0)


if __name__ == "__main__":
    testkit.main()
