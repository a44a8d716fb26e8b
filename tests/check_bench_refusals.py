#!/usr/bin/env python3
"""bench/run and bench/compare refuse what they cannot use in one line on
standard error and exit status 2, never with a traceback or an empty answer:
folders and files that are missing, empty, not text, of another tool, or of
a build bench/run does not time; an output folder that is a file or cannot
be made; a Python without numpy (python -S: none of Debian's packages);
runs with nothing in common.

    check_bench_refusals.py PYTHON   (a Python with numpy, scipy and matplotlib)
"""

import concurrent.futures
import json
import os
import platform
import subprocess
import sys
import tempfile
from pathlib import Path

import testkit

RECORD_KEYS = testkit.module("figures.files").RECORD_KEYS
TARGET_KEYS = testkit.module("figures.files").TARGET_KEYS

ROOT = Path(__file__).resolve().parent.parent
RUN, COMPARE = ROOT / "bench" / "run", ROOT / "bench" / "compare"
STEADY = ROOT / "tests" / "bench_fixtures" / "steady"
LEGACY = ROOT / "docs" / "runs" / "intel-xeon-icelake"
# An ELF machine that is not this one: AArch64's, or on AArch64 x86-64's.
FOREIGN = 62 if platform.machine() in ("aarch64", "arm64") else 183
HOST = 183 if FOREIGN == 62 else 62
PROGRAMS = ("divsum", "bench/floor", "bench/clock_probe")
PREDICT, TABLE = ROOT / "bench" / "predict", ROOT / "bench" / "results-table"


HEADER = b"target,n,round,program,ticks,clocks_per_sec,cpu_s,wall_s\n"


def a_record(**target):
    """A record of one target, with values of the kinds a run writes, and
    those given."""
    about = dict(dict.fromkeys(TARGET_KEYS), clocks_per_sec=1000, cpu_clock=False,
                 sweep=[10**9], probe_adds=None)
    name = target.pop("name", "windows-x86")
    rounds = target.pop("rounds", 31)
    return json.dumps(dict(dict.fromkeys(RECORD_KEYS), rounds=rounds,
                           targets={name: dict(about, **target)})).encode()


RECORD_OF_WINDOWS = a_record()


def elf(machine):
    """The first bytes of a 64-bit little-endian ELF program for e_machine."""
    head = bytearray(64)
    head[:6] = b"\x7fELF\x02\x01"
    head[18:20] = machine.to_bytes(2, "little")
    return bytes(head)


def folders(top):
    """The fixture folders, made under top; {name: path}."""
    made = {}
    for name, files in {
        "foreign_build": {"divsum": elf(FOREIGN), "bench/floor": elf(FOREIGN),
                          "bench/clock_probe": elf(FOREIGN)},
        "not_a_windows_build": {"divsum.exe": b"MZ not a program", "bench/floor.exe": b"MZ",
                                "bench/clock_probe.exe": b"MZ"},
        "no_floor": {"divsum": elf(62)},
        "debug_build": {**{p: elf(HOST) for p in PROGRAMS},
                        "build-info.json": b'{"build_type": "Debug", "flags": "-g"}'},
        "sanitized_build": {**{p: elf(HOST) for p in PROGRAMS},
                            "build-info.json": b'{"build_type": "Release", "flags": '
                                               b'"-O3 -fsanitize=address,undefined"}'},
        "no_build_info": {p: elf(HOST) for p in PROGRAMS},
        "cut_short": {"samples.csv": HEADER + b"native,10,1,divsum,5,1000000,0.1,0.1\n"
                                              b"native,10,1,floor,5,10\n"},
        "nothing": {},
        "empty_samples": {"samples.csv": b""},
        "foreign_samples": {"samples.csv": b"name,value\na,1\n"},
        "bad_numbers": {"samples.csv": b"target,n,round,program,ticks,clocks_per_sec,cpu_s,"
                                       b"wall_s\nnative,ten,1,divsum,5,1000000,0.1,0.1\n"},
        "binary_samples": {"samples.csv": b"\xff\xfe\x00\x01"},
        "header_only": {"samples.csv": HEADER},
        "no_floor_rows": {"samples.csv": HEADER + b"".join(
            b"native,100000000,%d,divsum,200000,1000000,0.2,0.2\n" % r for r in range(1, 8))},
        "a_file": {"file": b"not a folder"},
        "record_is_a_folder": {"record.json/kept": b"a folder where the record goes"},
        "empty_figures": {"figures.json": b""},
        "figures_cut_short": {"figures.json": b'{"targets": {"native": {"points": ['},
        "foreign_figures": {"figures.json": b'{"name": 1}'},
        "binary_figures": {"figures.json": b"\xff\xfe\x00\x01"},
        "no_targets": {"figures.json": b'{"targets": {}}'},
        "no_floor_figures": {"figures.json": json.dumps({"targets": {"native": {
            "clocks_per_sec": 10**6, "verdict": {},
            "points": [{"n": 10**8, "note": "no floor runs"}],
            "rounds": [{"n": 10**8, "rounds": [], "divsum_ticks": [], "floor_ticks": []}]}}
        }).encode()},
        "a_run": {"record.json": b"{}\n", "samples.csv": HEADER},
        "no_record": {"samples.csv": HEADER + b"native,10,1,divsum,5,1000000,0.1,0.1\n"},
        "record_of_another_target": {
            "samples.csv": HEADER + b"native,10,1,divsum,5,1000000,0.1,0.1\n",
            "record.json": RECORD_OF_WINDOWS},
        "record_with_a_clock_as_text": {
            "samples.csv": HEADER + b"native,10,1,divsum,5,1000000,0.1,0.1\n",
            "record.json": a_record(name="native", clocks_per_sec="1000000")},
        "record_of_no_rounds": {
            "samples.csv": HEADER + b"native,10,1,divsum,5,1000000,0.1,0.1\n",
            "record.json": a_record(name="native", rounds=0)},
        "record_lacking_keys": {
            "samples.csv": HEADER + b"native,10,1,divsum,5,1000000,0.1,0.1\n",
            "record.json": b'{"targets": {"native": {}}}'},
    }.items():
        folder = top / name
        folder.mkdir()
        for path, data in files.items():
            (folder / path).parent.mkdir(parents=True, exist_ok=True)
            (folder / path).write_bytes(data)
        made[name] = folder
    made["missing"] = top / "missing"
    return made


# name, script, arguments (fixture names in braces), words the one line must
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
    ("run_without_numpy", RUN, ["--quick", "--targets", "native", "--out", "{nothing}"],
     "no numpy, scipy or matplotlib in", ["-S"]),
    ("summary_without_numpy", RUN, ["--out", "{nothing}", "--from-samples"],
     "no numpy, scipy or matplotlib in", ["-S"]),
    ("compare_without_numpy", COMPARE, [str(STEADY), str(STEADY)], "no numpy or scipy in",
     ["-S"]),
    ("compare_without_floor_runs", COMPARE, ["{no_floor_figures}", "{no_floor_figures}"],
     "nothing to compare"),
    ("compare_an_unknown_target", COMPARE, [str(STEADY), str(STEADY), "--targets",
                                            "nope,native"], "has no target nope"),
    ("cross_build_refused", RUN, ["--quick", "--build-dir", "{foreign_build}"], "not for this"),
    ("windows_folder_without_windows_program", RUN, ["--quick", "--build-dir",
                                                     "{not_a_windows_build}"],
     "no 32-bit x86 Windows program"),
    ("build_without_floor", RUN, ["--quick", "--build-dir", "{no_floor}"], "DIVSUM_BUILD_BENCH"),
    ("missing_build_folder", RUN, ["--quick", "--build-dir", "{missing}"], "no folder"),
    ("no_samples_to_summarize", RUN, ["--out", "{nothing}", "--from-samples"], "cannot read"),
    ("empty_samples", RUN, ["--out", "{empty_samples}", "--from-samples"],
     "not a bench/run samples.csv"),
    ("foreign_samples", RUN, ["--out", "{foreign_samples}", "--from-samples"],
     "not a bench/run samples.csv"),
    ("samples_with_bad_numbers", RUN, ["--out", "{bad_numbers}", "--from-samples"],
     "line 2: not a bench/run sample"),
    ("samples_cut_short", RUN, ["--out", "{cut_short}", "--from-samples"],
     "samples.csv, line 3: 6 fields of 8: the file is cut short"),
    ("compare_figures_cut_short", COMPARE, [str(STEADY), "{figures_cut_short}"],
     "figures.json is not a bench/run figures.json"),
    ("compare_a_run_made_before_rounds_were_kept", COMPARE, [str(LEGACY), str(LEGACY)],
     "keeps no rounds for native"),
    ("debug_build_refused", RUN, ["--quick", "--build-dir", "{debug_build}"],
     "is a Debug build: bench/run times Release builds"),
    ("sanitized_build_refused", RUN, ["--quick", "--build-dir", "{sanitized_build}"],
     "is a sanitized build (-fsanitize=address,undefined)"),
    ("build_without_build_info", RUN, ["--quick", "--build-dir", "{no_build_info}"],
     "no build-info.json in"),
    ("build_folder_is_a_file", RUN, ["--quick", "--build-dir", "{a_file}/file"],
     "is a file, not a folder"),
    ("compare_a_file_as_a_folder", COMPARE, ["{a_file}/file", str(STEADY)],
     "file is a file, not a bench/run folder"),
    ("predict_a_file_as_a_folder", PREDICT, ["{a_file}/file"],
     "file is a file, not a bench/run folder"),
    ("output_folder_under_a_file", RUN, ["--quick", "--targets", "native", "--out",
                                         "{a_file}/file/run"], "file is a file, not a folder"),
    ("empty_target_list", RUN, ["--quick", "--targets", "", "--out", "{nothing}/none"],
     "no target '' (targets: "),
    ("resume_without_a_run", RUN, ["--resume", "--out", "{nothing}"],
     "holds no run to resume (no record.json or samples.csv)"),
    ("resume_takes_the_run_as_begun", RUN, ["--resume", "--quick", "--out", "{a_run}"],
     "--resume takes the run as it was begun, not --quick"),
    ("resume_is_not_force", RUN, ["--resume", "--force", "--out", "{a_run}"],
     "not --force"),
    ("compare_argument_errors_in_one_line", COMPARE, ["--no-such-option"],
     "bench/compare: unrecognized arguments: --no-such-option"),
    ("compare_without_folders", COMPARE, [], "bench/compare: the OLD and NEW folders are required"),
    ("predict_argument_errors_in_one_line", PREDICT, ["--no-such-option"],
     "bench/predict: the following arguments are required"),
    ("results_table_argument_errors_in_one_line", TABLE, ["--no-such-option"],
     "bench/results-table: unrecognized arguments: --no-such-option"),
    ("binary_samples", RUN, ["--out", "{binary_samples}", "--from-samples"], "not CSV text"),
    ("compare_missing_folder", COMPARE, ["{missing}", str(STEADY)], "cannot read"),
    ("no_record_to_summarize", RUN, ["--out", "{no_record}", "--from-samples"],
     "cannot read"),
    ("record_of_another_target", RUN, ["--out", "{record_of_another_target}",
                                       "--from-samples"], "does not describe target native"),
    ("record_with_a_value_it_does_not_know", RUN, ["--out", "{record_with_a_clock_as_text}",
                                                   "--from-samples"],
     "not a bench/run record: native's clocks_per_sec '1000000'"),
    ("record_of_no_rounds", RUN, ["--out", "{record_of_no_rounds}", "--from-samples"],
     "not a bench/run record: rounds 0"),
    ("record_lacking_keys", RUN, ["--out", "{record_lacking_keys}", "--from-samples"],
     "it has no date"),
    ("compare_empty_figures", COMPARE, ["{empty_figures}", str(STEADY)],
     "not a bench/run figures.json"),
    ("compare_figures_without_targets", COMPARE, ["{no_targets}", str(STEADY)],
     "no target and point in common"),
    ("compare_foreign_figures", COMPARE, [str(STEADY), "{foreign_figures}"],
     "it has no targets"),
    ("compare_binary_figures", COMPARE, [str(STEADY), "{binary_figures}"], "not UTF-8 text"),
    ("compare_from_json_of_a_record", COMPARE, ["--from-json", str(STEADY / "record.json")],
     "is not a comparison bench/compare --json wrote"),
    ("compare_from_json_of_nothing", COMPARE, ["--from-json", "{nothing}/comparison.json"],
     "cannot read"),
    ("compare_from_json_and_folders", COMPARE, ["--from-json", str(STEADY / "record.json"),
                                                str(STEADY)], "takes no folders"),
]


def main():
    python = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as top:
        made = {name: str(path) for name, path in folders(Path(top)).items()}
        # Where each command runs: a run that wrote into the current folder
        # (--out "") would leave something here.
        here = Path(top) / "here"
        here.mkdir()
        def refused(case):
            name, script, arguments, words, *flags = case
            return subprocess.run([python, *(flags[0] if flags else []), str(script),
                                   *(a.format(**made) for a in arguments)], cwd=here,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Side by side: each one a process of its own, refused before it does anything.
        with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
            answers = list(pool.map(refused, CASES))
        for (name, script, arguments, words, *flags), done in zip(CASES, answers):
            lines = done.stderr.splitlines()
            print(f"{name}: status {done.returncode}, {done.stderr.strip()!r}")
            if done.returncode != 2 or len(lines) != 1 or words not in done.stderr \
                    or done.stdout:
                failures.append(f"{name}: status {done.returncode}, {lines} and {done.stdout!r} "
                                f"on standard output, expected status 2 and one line with "
                                f"{words!r}")
        # Refused before anything is made, and the earlier run left as it was.
        for folder in ("nothing", "here"):
            left = sorted(p.name for p in Path(top, folder).iterdir())
            if left:
                failures.append(f"refused runs made {left} in {folder}")
        if (Path(made["a_run"]) / "samples.csv").read_bytes() != HEADER or \
                sorted(p.name for p in Path(made["a_run"]).iterdir()) != ["record.json",
                                                                           "samples.csv"]:
            failures.append("the refused run changed the folder that held a run")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
