#!/usr/bin/env python3
"""The bench tools at their command lines: whatever they cannot use, they
refuse in one line on standard error with status 2, nothing on standard
output, no traceback, and every file of the folders they were given left as
it was: bad arguments, folders and files that are missing, empty, not text,
of another tool, of another format or with values of the wrong kind, builds
bench/run does not time, a Python without numpy. A reader gone from a pipe
ends a tool quietly. A partial run's figures say so; compare's JSON, its
--from-json views and its exit status for CI; bench/predict's prediction on
standard output, with a stand-in llvm-mca whose answers are known.

    bench_tools.py   (under a Python with numpy, scipy and matplotlib)
"""

import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import testkit

# The CTest tests of this module: one a class, by its COST.
NAME = "bench_tools"

RUN, COMPARE, PREDICT, TABLE = "bench/run", "bench/compare", "bench/predict", "bench/results-table"
HEADER = testkit.module("figures.files").SAMPLES_HEADER.encode()
formats = testkit.module("figures.formats")
NEWER = formats.newest("figures.json") + 1


def read(name):
    """The formats of a file the tools read, as a refusal names them."""
    numbers = [f.number for f in formats.HISTORY[name]]
    return (f"format {numbers[0]}" if len(numbers) == 1 else
            f"formats {numbers[0]} to {numbers[-1]}")
ROW = b"native,10,1,divsum,5,1000000,0.1,0.1\n"
# An ELF machine that is not this one: AArch64's, or on AArch64 x86-64's.
FOREIGN = 62 if platform.machine() in ("aarch64", "arm64") else 183
HOST = 183 if FOREIGN == 62 else 62
PROGRAMS = ("divsum", "bench/floor", "bench/clock_probe")
STAND_INS = testkit.STUBS / "llvm_mca"


def elf(machine):
    """The first bytes of a 64-bit little-endian ELF program for e_machine."""
    head = bytearray(64)
    head[:6] = b"\x7fELF\x02\x01"
    head[18:20] = machine.to_bytes(2, "little")
    return bytes(head)


def record(**changes):
    """A record of the newest format of one target, with values of the kinds
    a run writes, and the changes given (target's fields under "target")."""
    target = dict({"probe_adds": None}, **changes.pop("target", {}))
    return json.dumps(testkit.record({changes.pop("name", "native"): target},
                                     **dict({"rounds": 31}, **changes))).encode()


def figures(**target):
    """A figures.json of the newest format with one target, native, changed so."""
    samples, made = testkit.made_run({"native": {"points": {10**8: (2 * 10**5, 2 * 10**5)}}})
    found = testkit.module("figures.produce").of_run(samples, made)
    found["targets"]["native"].update(target)
    return json.dumps(found).encode()


FOLDERS = {
    "foreign_build": {p: elf(FOREIGN) for p in PROGRAMS},
    "not_a_windows_build": {"divsum.exe": b"MZ not a program", "bench/floor.exe": b"MZ",
                            "bench/clock_probe.exe": b"MZ"},
    "no_floor": {"divsum": elf(HOST)},
    "debug_build": {**{p: elf(HOST) for p in PROGRAMS},
                    "build-info.json": b'{"build_type": "Debug", "flags": "-g"}'},
    "sanitized_build": {**{p: elf(HOST) for p in PROGRAMS},
                        "build-info.json": b'{"build_type": "Release", "flags": '
                                           b'"-O3 -fsanitize=address,undefined"}'},
    "no_build_info": {p: elf(HOST) for p in PROGRAMS},
    "cut_short": {"samples.csv": HEADER + ROW + b"native,10,1,floor,5,10\n"},
    "nothing": {},
    "empty_samples": {"samples.csv": b""},
    "foreign_samples": {"samples.csv": b"name,value\na,1\n"},
    "bad_numbers": {"samples.csv": HEADER + b"native,ten,1,divsum,5,1000000,0.1,0.1\n"},
    "a_round_named_twice": {"samples.csv": HEADER + ROW + b"native,10,1,floor,5,1000000,0.1,0.1\n"
                            + ROW, "record.json": record()},
    "binary_samples": {"samples.csv": b"\xff\xfe\x00\x01"},
    "a_file": {"file": b"not a folder"},
    "record_is_a_folder": {"record.json/kept": b"a folder where the record goes"},
    "empty_figures": {"figures.json": b""},
    "figures_cut_short": {"figures.json": b'{"format": 1, "targets": {"native": {"points": ['},
    "foreign_figures": {"figures.json": b'{"name": 1}'},
    "binary_figures": {"figures.json": b"\xff\xfe\x00\x01"},
    "figures_of_no_format": {"figures.json": b'{"targets": {}}'},
    "figures_of_a_newer_format": {"figures.json": b'{"format": %d, "targets": {}}' % NEWER},
    "no_targets": {"figures.json": b'{"format": 1, "targets": {}}'},
    "rounds_as_words": {"figures.json": figures(rounds="eleven")},
    "ratios_as_words": {"figures.json": figures(per_round=[
        {"n": 10**8, "round": [1], "divsum_ns": [2.0], "floor_ns": [2.0], "ratio": ["one"]}])},
    "no_floor_figures": {"figures.json": figures(points=[dict(json.loads(figures())["targets"][
        "native"]["points"][0], note="no floor runs")])},
    "a_run": {"record.json": record(), "samples.csv": HEADER},
    "no_record": {"samples.csv": HEADER + ROW},
    "record_of_another_target": {"samples.csv": HEADER + ROW,
                                 "record.json": record(name="windows-x86")},
    "record_with_a_clock_as_text": {"samples.csv": HEADER + ROW,
                                    "record.json": record(target={"clocks_per_sec": "1000000"})},
    "record_of_no_rounds": {"samples.csv": HEADER + ROW, "record.json": record(rounds=0)},
    "record_lacking_keys": {"samples.csv": HEADER + ROW,
                            "record.json": b'{"format": 1, "targets": {"native": {}}}'},
    "record_of_no_format": {"samples.csv": HEADER + ROW,
                            "record.json": json.dumps({k: v for k, v in json.loads(record())
                                                       .items() if k != "format"}).encode()},
    "record_of_format_0": {"samples.csv": HEADER + ROW, "record.json": record(format=0)},
    "comparison_of_no_format": {"saved.json": b'{"old": "A"}'},
}

# name, tool, arguments (fixture names in braces), words the one line must
# hold; and the interpreter's own options, if any
CASES = [
    ("target_named_twice", RUN, ["--quick", "--targets", "native,native", "--out",
                                 "{nothing}/twice"], "target native named twice"),
    ("empty_output_folder", RUN, ["--quick", "--targets", "native", "--out", ""],
     "--out is empty"),
    ("too_few_rounds_for_an_interval", RUN, ["--rounds", "5", "--targets", "native", "--out",
                                             "{nothing}/five"], "needs at least 6 rounds"),
    ("folder_that_holds_a_run", RUN, ["--quick", "--targets", "native", "--out", "{a_run}"],
     "already holds a run"),
    ("unknown_option_in_one_line", RUN, ["--no-such-option"],
     "bench/run: unrecognized arguments: --no-such-option"),
    ("output_folder_is_a_file", RUN, ["--quick", "--targets", "native", "--out",
                                      "{a_file}/file"], "is a file, not a folder"),
    ("record_is_a_folder", RUN, ["--quick", "--targets", "native", "--out",
                                 "{record_is_a_folder}"],
     "record.json is a folder, where the run's file of that name goes"),
    ("output_folder_cannot_be_made", RUN, ["--quick", "--targets", "native", "--out",
                                           "/proc/divsum-bench"], "cannot make the output folder"),
    ("run_without_matplotlib", RUN, ["--quick", "--targets", "native", "--out", "{nothing}"],
     "no matplotlib in", ["-S"]),
    ("summary_without_matplotlib", RUN, ["--out", "{nothing}", "--from-samples"],
     "no matplotlib in", ["-S"]),
    ("compare_without_numpy", COMPARE, ["{a_run}", "{a_run}"], "no numpy or scipy in", ["-S"]),
    ("compare_without_floor_runs", COMPARE, ["{no_floor_figures}", "{no_floor_figures}"],
     "nothing to compare"),
    ("compare_an_unknown_target", COMPARE, ["{no_floor_figures}", "{no_floor_figures}",
                                            "--targets", "nope,native"], "has no target nope"),
    ("cross_build_refused", RUN, ["--quick", "--build-dir", "{foreign_build}"], "which no target is on this"),
    ("windows_folder_without_windows_program", RUN, ["--quick", "--build-dir",
                                                     "{not_a_windows_build}"],
     "divsum.exe is no program bench/run knows: neither ELF nor PE"),
    ("build_without_floor", RUN, ["--quick", "--build-dir", "{no_floor}"], "DIVSUM_BUILD_BENCH"),
    ("missing_build_folder", RUN, ["--quick", "--build-dir", "{missing}"], "no folder"),
    ("no_samples_to_summarize", RUN, ["--out", "{nothing}", "--from-samples"], "cannot read"),
    ("empty_samples", RUN, ["--out", "{empty_samples}", "--from-samples"],
     "not a bench/run samples.csv"),
    ("foreign_samples", RUN, ["--out", "{foreign_samples}", "--from-samples"],
     "not a bench/run samples.csv"),
    ("samples_with_bad_numbers", RUN, ["--out", "{bad_numbers}", "--from-samples"],
     "line 2: n is 'ten', not a whole number"),
    ("samples_of_a_round_named_twice", RUN, ["--out", "{a_round_named_twice}", "--from-samples",
                                             "--no-chart"],
     "samples.csv, line 4: a second run of 'divsum' at n = 10 in round 1 of 'native'"),
    ("samples_cut_short", RUN, ["--out", "{cut_short}", "--from-samples"],
     "samples.csv, line 3: 6 fields of 8: the file is cut short"),
    ("compare_figures_cut_short", COMPARE, ["{no_floor_figures}", "{figures_cut_short}"],
     "figures.json is not a bench/run figures.json"),
    ("compare_a_run_that_kept_no_rounds", COMPARE, [testkit.SOURCE / "docs/runs/intel-xeon-icelake",
                                                    "{no_floor_figures}"],
     "keeps no rounds for native, windows-x86"),
    ("debug_build_refused", RUN, ["--quick", "--build-dir", "{debug_build}"],
     "is a Debug build: bench/run times Release builds"),
    ("sanitized_build_refused", RUN, ["--quick", "--build-dir", "{sanitized_build}"],
     "is a sanitized build (-fsanitize=address,undefined)"),
    ("build_without_build_info", RUN, ["--quick", "--build-dir", "{no_build_info}"],
     "no build-info.json in"),
    ("build_folder_is_a_file", RUN, ["--quick", "--build-dir", "{a_file}/file"],
     "is a file, not a folder"),
    ("compare_a_file_as_a_folder", COMPARE, ["{a_file}/file", "{no_floor_figures}"],
     "file is a file, not a bench/run folder"),
    ("predict_a_file_as_a_folder", PREDICT, ["{a_file}/file", "--no-chart"],
     "file is a file, not a folder"),
    ("output_folder_under_a_file", RUN, ["--quick", "--targets", "native", "--out",
                                         "{a_file}/file/run"], "file is a file, not a folder"),
    ("empty_target_list", RUN, ["--quick", "--targets", "", "--out", "{nothing}/none"],
     "no target '' (targets: "),
    ("resume_without_a_run", RUN, ["--resume", "--out", "{nothing}"],
     "holds no run to resume (no record.json)"),
    ("compare_argument_errors_in_one_line", COMPARE, ["--no-such-option"],
     "bench/compare: unrecognized arguments: --no-such-option"),
    ("compare_without_folders", COMPARE, [], "bench/compare: the OLD and NEW folders are required"),
    ("predict_names_an_unknown_option", PREDICT, ["{nothing}", "--bogus"],
     "bench/predict: unrecognized arguments: --bogus"),
    ("predict_without_a_folder", PREDICT, [],
     "bench/predict: the following arguments are required: out"),
    ("results_table_argument_errors_in_one_line", TABLE, ["--no-such-option"],
     "bench/results-table: unrecognized arguments: --no-such-option"),
    ("results_table_of_no_tree", TABLE, ["--check", "--root", "{missing}"],
     "bench/results-table: --root {missing}: no such folder"),
    ("results_table_of_a_file", TABLE, ["--root", "{a_file}/file"],
     "bench/results-table: --root {a_file}/file: not a folder"),
    ("binary_samples", RUN, ["--out", "{binary_samples}", "--from-samples"], "not CSV text"),
    ("compare_missing_folder", COMPARE, ["{missing}", "{no_floor_figures}"], "cannot read"),
    ("no_record_to_summarize", RUN, ["--out", "{no_record}", "--from-samples"], "cannot read"),
    ("record_of_another_target", RUN, ["--out", "{record_of_another_target}", "--from-samples"],
     "samples.csv has runs of 'native', a target"),
    ("record_with_a_value_it_does_not_know", RUN, ["--out", "{record_with_a_clock_as_text}",
                                                   "--from-samples"],
     "record.json is not a bench/run record.json: record.json.targets.native.clocks_per_sec is "
     "'1000000'"),
    ("record_of_no_rounds", RUN, ["--out", "{record_of_no_rounds}", "--from-samples"],
     "record.json.rounds is 0"),
    ("record_lacking_keys", RUN, ["--out", "{record_lacking_keys}", "--from-samples"],
     "record.json has no date, commit, quick, cpu, system, pinned_to, rounds"),
    ("record_of_no_format", RUN, ["--out", "{record_of_no_format}", "--from-samples"],
     "record.json has no format number: bench/run wrote it before format 1"),
    ("record_of_another_format", RUN, ["--out", "{record_of_format_0}", "--from-samples"],
     f"record.json is a record.json of format 0; the bench tools read {read('record.json')}"),
    ("compare_empty_figures", COMPARE, ["{empty_figures}", "{no_floor_figures}"],
     "not a bench/run figures.json"),
    ("compare_figures_of_no_format", COMPARE, ["{figures_of_no_format}", "{no_floor_figures}"],
     "figures.json has no format number"),
    ("compare_figures_of_a_newer_format", COMPARE, ["{figures_of_a_newer_format}",
                                                   "{no_floor_figures}"],
     f"figures.json is a figures.json of format {NEWER}, newer than these tools; the bench "
     f"tools read {read('figures.json')}"),
    ("compare_figures_without_targets", COMPARE, ["{no_targets}", "{no_floor_figures}"],
     "no target and point in common"),
    ("compare_foreign_figures", COMPARE, ["{no_floor_figures}", "{foreign_figures}"],
     "has no format number"),
    ("compare_binary_figures", COMPARE, ["{no_floor_figures}", "{binary_figures}"],
     "not UTF-8 text"),
    ("compare_rounds_as_words", COMPARE, ["{no_floor_figures}", "{rounds_as_words}"],
     "figures.json.targets.native.rounds is 'eleven', not an object"),
    ("compare_ratios_as_words", COMPARE, ["{no_floor_figures}", "{ratios_as_words}"],
     "figures.json.targets.native.per_round[0].ratio[0] is 'one'"),
    ("compare_from_json_of_a_record", COMPARE, ["--from-json", "{a_run}/record.json"],
     "record.json is not a bench/compare comparison: comparison has no old, new"),
    ("compare_from_json_of_no_format", COMPARE, ["--from-json", "{comparison_of_no_format}/saved.json"],
     "saved.json has no format number"),
    ("compare_from_json_of_nothing", COMPARE, ["--from-json", "{nothing}/comparison.json"],
     "cannot read"),
    ("compare_from_json_and_folders", COMPARE, ["--from-json", "{a_run}/record.json", "{a_run}"],
     "takes no folders"),
    ("points_below_1", RUN, ["--points", "0,100", "--out", "{nothing}/p"],
     "--points 0,100: '0' is no n from 1 to 2147483647"),
    ("points_past_the_largest", RUN, ["--points", "2147483648", "--out", "{nothing}/p"],
     "'2147483648' is no n from 1 to 2147483647"),
    ("points_not_whole", RUN, ["--points", "1e9,10.5", "--out", "{nothing}/p"],
     "'1e9', '10.5' are no n"),
    ("points_empty", RUN, ["--points", "", "--out", "{nothing}/p"], "'' is no n"),
    ("points_twice", RUN, ["--points", "100,1000,100", "--out", "{nothing}/p"],
     "100 named twice"),
    ("points_and_quick", RUN, ["--points", "100", "--quick", "--out", "{nothing}/p"],
     "--points and --quick do not go together"),
    # Whole numbers in ASCII digits alone, each in its range.
    ("rounds_past_the_most", RUN, ["--rounds", "99999999999999999999", "--out", "{nothing}/p"],
     "argument --rounds: '99999999999999999999' is no whole number from 1 to 1800"),
    ("rounds_with_an_underscore", RUN, ["--rounds", "1_0", "--out", "{nothing}/p"],
     "argument --rounds: '1_0' is no whole number from 1 to 1800"),
    ("rounds_in_other_digits", RUN, ["--rounds", "\u0661\u0660", "--out", "{nothing}/p"],
     "'\u0661\u0660' is no whole number"),
    ("rounds_of_5001_digits", RUN, ["--rounds", "9" * 5001, "--out", "{nothing}/p"],
     "'99999999999999999999…' is no whole number from 1 to 1800"),
    ("rounds_with_a_blank", RUN, ["--rounds", " 10", "--out", "{nothing}/p"],
     "' 10' is no whole number"),
    ("cpu_in_other_digits", RUN, ["--cpu", "\u0661", "--out", "{nothing}/p"],
     "argument --cpu: '\u0661' is no whole number from 0 to 1023"),
    ("cpu_past_the_highest", RUN, ["--cpu", "1024", "--out", "{nothing}/p"],
     "'1024' is no whole number from 0 to 1023"),
    # Each option at its range's ends: the ends taken (the one line then the
    # next refusal, of a target there is none of), one past them refused.
    ("rounds_at_the_most", RUN, ["--rounds", "1800", "--targets", "nope", "--out", "{nothing}/p"],
     "no target 'nope'"),
    ("rounds_one_past_the_most", RUN, ["--rounds", "1801", "--out", "{nothing}/p"],
     "'1801' is no whole number from 1 to 1800"),
    ("rounds_at_the_fewest_an_interval_takes", RUN, ["--rounds", "6", "--targets", "nope",
                                                     "--out", "{nothing}/p"], "no target 'nope'"),
    ("cpu_at_the_highest", RUN, ["--cpu", "1023", "--targets", "nope", "--out", "{nothing}/p"],
     "no target 'nope'"),
    ("cpu_at_the_lowest", RUN, ["--cpu", "0", "--targets", "nope", "--out", "{nothing}/p"],
     "no target 'nope'"),
    ("points_at_both_ends", RUN, ["--points", "1,2147483647", "--targets", "nope", "--out",
                                  "{nothing}/p"], "no target 'nope'"),
    ("points_one_past_an_end_among_good_ones", RUN, ["--points", "1,2147483648,5", "--out",
                                                     "{nothing}/p"],
     "'2147483648' is no n from 1 to 2147483647"),
    ("points_of_an_empty_one_between", RUN, ["--points", "1,,5", "--out", "{nothing}/p"],
     "'' is no n from 1 to 2147483647"),
    ("points_in_other_digits", RUN, ["--points", "\u0661\u0660\u0660", "--out", "{nothing}/p"],
     "is no n from 1 to 2147483647"),
    ("points_of_5001_digits", RUN, ["--points", "9" * 5001, "--out", "{nothing}/p"],
     "is no n from 1 to 2147483647"),
]


class Refusals(testkit.TestCase):
    COST = 1

    def test_one_line_and_no_change(self):
        with tempfile.TemporaryDirectory() as top:
            made = {}
            for name, kept in FOLDERS.items():
                folder = Path(top) / name
                folder.mkdir()
                for path, data in kept.items():
                    (folder / path).parent.mkdir(parents=True, exist_ok=True)
                    (folder / path).write_bytes(data)
                made[name] = str(folder)
            made["missing"] = str(Path(top) / "missing")
            # Where each command runs: a run that wrote into the current
            # folder (--out "") would leave something here.
            here = Path(top) / "here"
            here.mkdir()
            before = testkit.snapshot(top)

            for name, tool, arguments, words, *flags in CASES:
                arguments = [str(a).format(**made) for a in arguments]
                with self.subTest(name):
                    # Each in process, but those that need an interpreter's own options.
                    done = testkit.run([sys.executable, *flags[0], testkit.SOURCE / tool,
                                        *arguments], cwd=here) if flags else \
                        testkit.command(tool, *arguments, cwd=here)
                    self.assertRefused(done, words.format(**made))
            self.assertUnchanged(before, top)


class Pipes(testkit.TestCase):
    """A reader that goes away ends a tool as it ends cat: quietly, by
    SIGPIPE, where Python would print a traceback; in a user's shell, where
    PYTHONUNBUFFERED is unset (bench_world's Pipes, which CI runs, go on
    with it set, --version and past the pipe's buffer)."""
    COST = 1

    def test_a_closed_pipe(self):
        with tempfile.TemporaryDirectory() as top:
            run = testkit.write_run(Path(top) / "run", *testkit.made_run(
                {"native": {"points": {10**8: (2 * 10**5, 2 * 10**5)}}}))
            saved = Path(top) / "saved.json"
            found = testkit.module("figures.produce").of_run(
                *testkit.made_run({"native": {"points": {10**8: (2 * 10**5, 2 * 10**5)}}}))
            result = testkit.module("figures.comparison").compare(found["targets"],
                                                                  found["targets"])
            saved.write_text(json.dumps(dict(old="A", new="A", targets=None, **result)))
            env = {k: v for k, v in os.environ.items() if k != "PYTHONUNBUFFERED"}
            for tool, args in ((COMPARE, ["--from-json", saved]),
                               (COMPARE, ["--from-json", saved, "--markdown"]),
                               (RUN, ["--out", run, "--from-samples", "--no-chart"]),
                               *((tool, ["--help"]) for tool in (RUN, COMPARE, PREDICT, TABLE))):
                with self.subTest(tool=tool, args=args[-1]):
                    reader, writer = os.pipe()
                    os.close(reader)
                    done = subprocess.run([sys.executable, testkit.SOURCE / tool, *args],
                                          stdout=writer, stderr=subprocess.PIPE, text=True,
                                          env=env)
                    os.close(writer)
                    self.assertEqual((done.returncode, done.stderr), (-signal.SIGPIPE, ""))


class Interrupted(testkit.TestCase):
    """Stopped midway by a signal: no file half made, and the status the
    tool says, whatever comes after."""
    COST = 0.5

    def test_no_file_half_made(self):
        """Interrupted as it makes the file beside the old one, or as it
        writes it: the old file as it was, and nothing beside it."""
        files = testkit.module("figures.files")
        real_open, real_fsync = os.open, os.fsync

        def made_then_stopped(*args, **kwargs):
            real_open(*args, **kwargs)
            raise KeyboardInterrupt

        def stopped(*args):
            raise KeyboardInterrupt

        for name, patched in (("os.open", made_then_stopped), ("os.fsync", stopped)):
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                old = Path(top) / "figures.json"
                old.write_text("old\n")
                setattr(os, name.split(".")[1], patched)
                try:
                    with self.assertRaises(KeyboardInterrupt):
                        files.write_all({old: "new\n", Path(top) / "results.csv": "new\n"})
                finally:
                    os.open, os.fsync = real_open, real_fsync
                self.assertEqual([p.name for p in Path(top).iterdir()], ["figures.json"])
                self.assertEqual(old.read_text(), "old\n")

    def test_a_signal_at_every_step_of_a_command_s_files(self):
        """SIGINT at each call write_all makes (its files' opening, syncing,
        linking, renaming, unlinking), as a tool catches it: the files all
        new or all old, and nothing left beside them. Once the renames
        begin, the signal waits for their end."""
        files = testkit.module("figures.files")
        process = testkit.module("process")
        calls = ("open", "fsync", "link", "replace", "unlink")
        real = {name: getattr(os, name) for name in calls}
        handlers = {s: signal.getsignal(s) for s in process.STOPPING}
        step, seen = [0], []

        def counted(name):
            def call(*args, **kwargs):
                step[0] += 1
                if step[0] == stop_at:
                    seen.append(name)
                    os.kill(os.getpid(), signal.SIGINT)
                return real[name](*args, **kwargs)
            return call

        stop_at, results = 0, set()
        while True:
            stop_at, step[0] = stop_at + 1, 0
            with tempfile.TemporaryDirectory() as top:
                made = {Path(top) / name: "new\n" for name in ("figures.json", "results.csv",
                                                               "summary.md")}
                for path in list(made)[:2]:
                    path.write_text("old\n")
                process.catch_signals()
                for name in calls:
                    setattr(os, name, counted(name))
                try:
                    files.write_all(made)
                    stopped = False
                except process.Signalled:
                    stopped = True
                finally:
                    for name in calls:
                        setattr(os, name, real[name])
                    for s, handler in handlers.items():
                        signal.signal(s, handler)
                if step[0] < stop_at:
                    break
                with self.subTest(step=stop_at, call=seen[-1]):
                    self.assertTrue(stopped)
                    now = {p.name: p.read_text() if p.exists() else None for p in made}
                    self.assertIn(now, ({"figures.json": "new\n", "results.csv": "new\n",
                                         "summary.md": "new\n"},
                                        {"figures.json": "old\n", "results.csv": "old\n",
                                         "summary.md": None}))
                    self.assertEqual(sorted(p.name for p in Path(top).iterdir()),
                                     sorted(p.name for p in made if now[p.name]))
                    results.add(now["summary.md"])
        # Both ends were reached: signals before the renames and during them.
        self.assertEqual(results, {None, "new\n"}, seen)
        self.assertIn("replace", seen)

    def test_a_place_that_cannot_be_taken_puts_back_the_others(self):
        """The second of three renames fails: the first file is put back as
        it was, the third never moved, and the failure names its file."""
        files = testkit.module("figures.files")
        real = os.replace
        count = [0]

        def replace(source, target):
            count[0] += 1
            if count[0] == 2:
                raise OSError(5, "Input/output error")
            return real(source, target)

        with tempfile.TemporaryDirectory() as top:
            made = {Path(top) / name: "new\n" for name in ("a", "b", "c")}
            for path in made:
                path.write_text("old\n")
            os.replace = replace
            try:
                with self.assertRaises(OSError) as caught:
                    files.write_all(made)
            finally:
                os.replace = real
            self.assertEqual(caught.exception.filename, str(Path(top) / "b"))
            self.assertEqual({p.name: p.read_text() for p in Path(top).iterdir()},
                             {"a": "old\n", "b": "old\n", "c": "old\n"})

    def test_the_signal_again_as_it_ends(self):
        """Ctrl-C again as the tool ends, once it stopped on one: its line,
        and status 130, not a traceback or death by the signal."""
        snippet = ("import os, signal, sys\n"
                   f"sys.path.insert(0, {str(testkit.BENCH)!r})\n"
                   "from divbench import cli\n"
                   "def main():\n"
                   "    raise KeyboardInterrupt\n"
                   "status = cli.run('bench/tool', main)\n"
                   "os.kill(os.getpid(), signal.SIGINT)\n"
                   "sys.exit(status)\n")
        done = subprocess.run([sys.executable, "-c", snippet], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (130, "", "bench/tool: interrupted\n"))


class Figures(testkit.TestCase):
    COST = 1

    def test_a_partial_run_says_so(self):
        """A run cut after 2 of its 11 rounds: its figures and summary say it."""
        with tempfile.TemporaryDirectory() as top:
            out = testkit.write_run(Path(top) / "cut", *testkit.made_run(
                {"native": {"points": {10**8: (2 * 10**5, 2 * 10**5)}}}, rounds=2, planned=11))
            done = testkit.command(RUN, "--out", out, "--from-samples", "--no-chart")
            self.assertEqual(done.status, 0, done)
            said = json.loads((out / "figures.json").read_text())["targets"]["native"]["rounds"]
            self.assertEqual(said, {"timed": 2, "planned": 11})
            self.assertIn("- rounds: 2 of the 11 planned: a partial run",
                          (out / "summary.md").read_text())

    def test_without_matplotlib(self):
        """--no-chart draws no chart and needs no matplotlib; without it, a
        chart is refused in one line."""
        hidden = dict(os.environ, PYTHONPATH=str(testkit.STUBS / "no_matplotlib"))
        with tempfile.TemporaryDirectory() as top:
            out = testkit.write_run(Path(top) / "run", *testkit.made_run(
                {"native": {"points": {10**8: (2 * 10**5, 2 * 10**5)}}}))
            before = testkit.snapshot(out)
            self.assertRefused(testkit.tool(RUN, "--out", out, "--from-samples", env=hidden),
                               "cannot summarize: no matplotlib in")
            self.assertUnchanged(before, out)
            done = testkit.tool(RUN, "--out", out, "--from-samples", "--no-chart", env=hidden)
            self.assertEqual(done.status, 0, done)
            self.assertFalse((out / "chart.png").exists())
            self.assertNotIn("chart", done.out)


class Compare(testkit.TestCase):
    COST = 2

    @classmethod
    def setUpClass(cls):
        cls.top = Path(tempfile.mkdtemp(prefix="bench-compare-"))
        noise = testkit.spread(1.0, 0.01, 11)
        for name, slower in (("old", 1.0), ("new", 1.05)):
            points = {n: ([n / 500 * slower * v for v in noise], [n / 500 * v for v in noise[::-1]])
                      for n in (10**8, 10**9)}
            folder = testkit.write_run(cls.top / name, *testkit.made_run(
                {"native": {"points": points}, "native-clang": {"points": points}}))
            lifecycle = testkit.module("running.lifecycle")
            files = testkit.module("figures.files")
            lifecycle.summarize(folder, testkit.module("figures.formats").read_record(
                folder / "record.json"),
                                files.read_samples(folder / "samples.csv"), chart=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top)

    def compare(self, *args):
        return testkit.command(COMPARE, *args, cwd=self.top)

    def test_json_and_views_of_it(self):
        """--json is the comparison, with its format and the folders'
        names; --from-json shows it as the views show it."""
        compared = testkit.module("views.compared")
        done = self.compare("old", "new", "--json")
        self.assertEqual(done.status, 0, done)
        saved = json.loads(done.out)
        self.assertEqual((saved["format"], saved["old"], saved["new"], saved["targets"]),
                         (2, "old", "new", None))
        (self.top / "saved.json").write_text(done.out)
        for markdown in (False, True):
            shown = self.compare("--from-json", "saved.json", *["--markdown"] * markdown)
            self.assertEqual(shown.out, compared.show(saved, markdown) + "\n")

    def test_targets_label_both(self):
        done = self.compare("old", "old", "--targets", "native,native-clang", "--json")
        saved = json.loads(done.out)
        self.assertEqual(saved["targets"], ["native", "native-clang"])
        self.assertEqual({p["target"] for p in saved["per_point"]}, {"native → native-clang"})
        (self.top / "paired.json").write_text(done.out)
        terminal = self.compare("--from-json", "paired.json").out
        self.assertIn("OLD: old, native\nNEW: old, native-clang", terminal)

    def test_fail_if_slower(self):
        """For CI: status 1, naming the targets, where the loop got slower
        against the floor over its points together; 0 where it got faster,
        or a change is none (here in saved comparisons made by hand)."""
        done = self.compare("old", "new", "--fail-if-slower")
        self.assertEqual(done.status, 1, done)
        self.assertEqual(done.err, "bench/compare: the loop got slower against the floor: "
                                   "native, native-clang\n")
        for ratio, significant, status in ((1.05, True, 1), (0.95, True, 0), (1.05, False, 0)):
            with self.subTest(ratio=ratio, significant=significant):
                change = {"ratio": ratio, "low": ratio - 0.01, "high": ratio + 0.01,
                          "p": 0.001 if significant else 0.5, "significant": significant}
                (self.top / "saved.json").write_text(json.dumps({
                    "format": 2, "old": "old", "new": "new", "targets": None,
                    "same_samples": False, "per_point": [], "only_in_old": [], "only_in_new": [],
                    "together": [{"target": "native", "points": [10**8], "chosen": "large",
                                  "ratio": change, "changed": "a change of the loop"}]}))
                done = self.compare("--from-json", "saved.json", "--fail-if-slower")
                self.assertEqual(done.status, status, done)
                self.assertEqual(done.err, "bench/compare: the loop got slower against the "
                                           "floor: native\n" if status else "")


MODEL = {"tool": "llvm-mca-19: LLVM version 19.1.7", "mcpu": "znver5", "mcpu_from": "host"}


class Predict(testkit.TestCase):
    """bench/predict and the record's model with a stand-in llvm-mca, which
    books 13.25 cycles for divsum's loop and 13.00 for the floor's on any
    CPU it knows, and says the host it runs on is DIVSUM_MCA_HOST."""
    COST = 2

    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="bench-predict-"))
        self.addCleanup(shutil.rmtree, self.top)
        self.run_ = testkit.copy_run(testkit.SOURCE / "docs/runs/intel-xeon-icelake-sp",
                                     self.top / "run")
        self.env = dict(os.environ, PATH=f"{STAND_INS}{os.pathsep}{os.environ['PATH']}")

    def recorded(self):
        return json.loads((self.run_ / "record.json").read_text())["targets"]["native"]["model"]

    def predict(self, *args, host="generic"):
        return testkit.command(PREDICT, self.run_, "--no-chart", *args,
                               env={"PATH": self.env["PATH"], "DIVSUM_MCA_HOST": host})

    def test_prediction_on_standard_output(self):
        done = self.predict("--mcpu", "znver5")
        self.assertEqual(done.status, 0, done)
        self.assertIn("native: 13.25 cycles per candidate, the floor's 13.00 per division",
                      done.out.splitlines())
        self.assertEqual(done.err, "")
        self.assertEqual((self.recorded()["mcpu"], self.recorded()["mcpu_from"]),
                         ("znver5", "given"))
        summary = (self.run_ / "summary.md").read_text()
        self.assertIn("-mcpu=znver5, given): 13.25 cycles per candidate", summary)
        figures = json.loads((self.run_ / "figures.json").read_text())["targets"]["native"]
        self.assertEqual((figures["model"]["cycles_per_candidate"], figures["model"]["mcpu"]),
                         (13.25, "znver5"))

    def test_the_record_s_cpu_again(self):
        """Without --mcpu, or with the record's own, the record's CPU and how
        it was found stay."""
        for args in ([], ["--mcpu", "icelake-server"]):
            with self.subTest(args=args):
                done = self.predict(*args)
                self.assertEqual(done.status, 0, done)
                self.assertEqual((self.recorded()["mcpu"], self.recorded()["mcpu_from"]),
                                 ("icelake-server", "host"))

    def test_a_cpu_it_knows_no_model_of(self):
        before = testkit.snapshot(self.run_)
        self.assertRefused(self.predict("--mcpu", "nope"),
                           "llvm-mca-99 knows no model of the CPU nope")
        self.assertUnchanged(before, self.run_)

    def test_a_host_it_calls_generic(self):
        """A record that names no CPU, and an llvm-mca whose host detection
        says only "generic": no prediction, said so, and nothing changed."""
        about = json.loads((self.run_ / "record.json").read_text())
        for target in about["targets"].values():
            target["model"] = {"missing": "no llvm-mca on PATH"}
        (self.run_ / "record.json").write_text(json.dumps(about))
        before = testkit.snapshot(self.run_)
        self.assertRefused(self.predict(), "names no CPU for native: give --mcpu")
        self.assertUnchanged(before, self.run_)
        cost_model = testkit.module("machinecode.cost_model")
        old = os.environ["PATH"]
        os.environ["PATH"] = self.env["PATH"]
        os.environ["DIVSUM_MCA_HOST"] = "generic"
        try:
            said = cost_model.predict({}, "x86-64")
        finally:
            os.environ["PATH"] = old
        self.assertEqual(said, {"missing": "llvm-mca-99 does not detect this host's CPU"})


if __name__ == "__main__":
    testkit.main()
