#!/usr/bin/env python3
"""The checks that judge the other checks, held to known answers of their
own: check_driver.py passes a driver's row only where the driver fails its
stub with the row's words and none it must not say; check_no_skips.py
reports a registered test of every label but the packages' that a report
left out; check_work.py fails a floor whose clock is not the runtime's, or
whose divisions take no possible time.

    DIVSUM_TEST_STUB=BENCH_STUB DIVSUM_TEST_FLOOR=FLOOR check_checkers.py
"""

import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

import testkit

HERE = testkit.SOURCE / "tests"
STUB, FLOOR = Path(testkit.setting("stub")), testkit.setting("floor")
LABELS = ["divsum", "large", "code", "work", "drivers", "bench", "docs", "configure", "wine",
          "package", "world"]


def driver_row(table, case):
    return testkit.run([sys.executable, HERE / "check_driver.py", "--table", table, "--case",
                        case["name"], "--floor", FLOOR, "--probe", FLOOR, "--targets", HERE,
                        "--clocks-per-sec", "1000000"])


class CheckDriver(testkit.TestCase):
    """Rows of check_no_skips on JUnit files, as the drivers' table has them,
    and what check_driver makes of each."""

    CASES = [
        # The driver fails the stub, with the words: the row passes.
        ("fails_with_the_words", {"stub": "junit_skipped.xml", "words": "was notrun"}, 0),
        # The driver passes the stub (every test ran): the row fails.
        ("driver_passes_its_stub", {"stub": "junit_one_ran.xml", "words": "was notrun"}, 1),
        # The driver fails it for another reason.
        ("fails_with_other_words", {"stub": "junit_skipped.xml", "words": "was disabled"}, 1),
        # And says what it must not.
        ("says_what_it_must_not", {"stub": "junit_skipped.xml", "words": "was notrun",
                                   "unsaid": "write_error_on_sum_alone"}, 1),
    ]

    def test_rows(self):
        with tempfile.TemporaryDirectory() as top:
            table = Path(top) / "table.json"
            for name, case, status in self.CASES:
                with self.subTest(name):
                    row = dict(case, name=name, driver="check_no_skips")
                    table.write_text(json.dumps({"cases": [row]}))
                    done = driver_row(table, row)
                    self.assertEqual(done.status, status, done)


class CheckNoSkips(testkit.TestCase):
    def test_every_label(self):
        """A test of each label registered, a report of none of them: each
        is named as left out by a filter, but the packages' test and the
        world's slow cells."""
        with tempfile.TemporaryDirectory() as top:
            registered = Path(top) / "registered.json"
            registered.write_text(json.dumps({"tests": [
                {"name": f"a_{label}_test", "properties": [{"name": "LABELS", "value": [label]}]}
                for label in LABELS] + [{"name": "ran", "properties": []}]}))
            report = Path(top) / "junit.xml"
            report.write_text('<testsuite><testcase name="ran" status="run"/></testsuite>')
            done = testkit.run([sys.executable, HERE / "check_no_skips.py", report, registered])
            self.assertEqual(done.status, 1, done)
            left_out = sorted(line.split()[1] for line in done.out.splitlines()
                              if "is registered but not in the report" in line)
            self.assertEqual(left_out, sorted(f"a_{label}_test" for label in LABELS
                                              if label not in ("package", "world")))
            report.write_text("<testsuite>" + "".join(
                f'<testcase name="a_{label}_test" status="run"/>' for label in LABELS)
                + '<testcase name="ran" status="run"/></testsuite>')
            done = testkit.run([sys.executable, HERE / "check_no_skips.py", report, registered])
            self.assertEqual(done.status, 0, done)


class CheckWork(testkit.TestCase):
    """check_work.py on a stand-in floor: one whose clock is not the
    runtime's, and one whose divisions take 0.01 ns, or 1 µs."""

    def work(self, **machine):
        with tempfile.TemporaryDirectory() as top:
            for name in ("divsum", "floor"):
                shutil.copy(STUB, Path(top) / name)
            return testkit.run([sys.executable, HERE / "check_work.py", "--program",
                                Path(top) / "divsum", "--floor", Path(top) / "floor",
                                "--clocks-per-sec", "1000000", "--seconds", "0.001",
                                "--rounds", "3"], env=dict(os.environ, **machine))

    def test_a_floor_of_another_clock(self):
        done = self.work(DIVSUM_STUB_CLOCKS_PER_SEC="1000")
        self.assertEqual(done.status, 1, done)
        self.assertIn("FAIL: floor --clocks-per-sec says 1000, the runtime's is 1000000", done.out)

    def test_a_floor_of_impossible_divisions(self):
        for ns in ("0.01", "1000"):
            with self.subTest(ns=ns):
                done = self.work(DIVSUM_STUB_FLOOR_NS=ns)
                self.assertEqual(done.status, 1, done)
                self.assertIn("is no division's cost: its clock or its loop is off", done.out)


if __name__ == "__main__":
    testkit.main()
