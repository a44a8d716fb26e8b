#!/usr/bin/env python3
"""bench/compare on fixed samples with known answers, read from its --json:
a folder against itself changes nothing; a 5% or 3% slower divsum is a
change of the loop, of that sign and about that size; both programs 6%
faster is the machine moving, not the loop; a 0.2% change within 4% noise
is nothing; two real runs of one commit on two hosts show no change of the
loop, and Windows' points of 17 ticks are not judged; two quick runs of one
build compare on every point and show no change, and a quick run of a loop
with a 64-bit remainder shows one at each; what only one folder has is listed
as such; --targets compares two targets; a point that one run resolves and
the other does not is not judged, and the combined line leaves it out. Its
table for a terminal fits 80 columns and holds each point's verdict, and
--markdown gives the full one; --from-json shows what --json saved as the
comparison itself shows it.

    check_compare.py PYTHON   (a Python with numpy and scipy)
"""

import concurrent.futures
import csv
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "bench_fixtures"
ROOT = HERE.parent
COMPARE = ROOT / "bench" / "compare"
REAL = HERE.parent / "docs" / "runs" / "amd-epyc-zen4"
WIDTH = 80

NO, YES, MOVED = "no", "yes", "no: the machine moved"
SAME, CHANGED = "no change of the loop", "a change of the loop"
E8, E9 = 10**8, 10**9
# name, old, new, extra arguments,
# {(target, n): (expected verdict, the loop/floor change within ±1.5%, or None)},
# {target: expected combined verdict}, the "only in" lines expected
CASES = [
    ("itself", "steady", "steady", [], {("native", E8): (NO, 1.0), ("native", E9): (NO, 1.0)},
     {"native": SAME}, []),
    ("divsum_5_percent_slower", "steady", "slower", [],
     {("native", E8): (YES, 1.05), ("native", E9): (YES, 1.05)}, {"native": CHANGED},
     ["only in NEW: target native-clang", "only in NEW: native at n = 2147483647"]),
    ("divsum_5_percent_faster", "slower", "steady", [],
     {("native", E8): (YES, 1 / 1.05), ("native", E9): (YES, 1 / 1.05)}, {"native": CHANGED},
     ["only in OLD: target native-clang", "only in OLD: native at n = 2147483647"]),
    ("divsum_3_percent_slower", "steady", "divsum_slower", [],
     {("native", E8): (YES, 1.03), ("native", E9): (YES, 1.03)}, {"native": CHANGED}, []),
    ("machine_6_percent_faster", "steady", "machine_faster", [],
     {("native", E8): (MOVED, 1.0), ("native", E9): (MOVED, 1.0)}, {"native": SAME}, []),
    ("small_change_in_noise", "noisy", "noisy_faster", [],
     {("native", E8): (NO, None), ("native", E9): (NO, None)}, {"native": SAME}, []),
    # Both targets of "slower" are 5% above the floor.
    ("two_targets", "slower", "slower", ["--targets", "native,native-clang"],
     {("native-clang", E8): (NO, 1.0), ("native-clang", E9): (NO, 1.0)},
     {"native-clang": SAME}, ["only in OLD: native-clang at n = 2147483647"]),
    ("two_hosts_of_one_commit", REAL, "zen4_b", [],
     {("windows-x86", 10**7): ("not judged: too few ticks: 17 of 1 ms", None),
      # +0.00% [-1.11%, +0.00%]: an interval that holds no change.
      ("windows-x86", E8): (MOVED, 1.0)},
     {"native": SAME, "native-clang": SAME, "windows-x86": SAME}, []),
    ("two_quick_runs_of_one_build", "quick_a", "quick_b", [],
     {("native", 10**5): (None, None), ("native", 10**6): (None, None),
      ("native", 10**7): (None, None)}, {"native": SAME}, []),
    ("quick_run_of_a_64_bit_remainder", "quick_a", "quick_64_bit_remainder", [],
     {("native", 10**5): (YES, 1.17), ("native", 10**6): (YES, 1.17),
      ("native", 10**7): (YES, 1.17)}, {"native": CHANGED}, []),
]


def run(python, old, new, options):
    """bench/compare from the tree's root, so that its folders' names are short."""
    return subprocess.run([python, str(COMPARE), *(os.path.relpath(FIXTURES / folder, ROOT)
                                                   for folder in (old, new)), *options],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=ROOT)


# Each comparison --json writes, made once however many checks read it: the
# real runs' takes seconds.
SAVED, SAVING = {}, threading.Lock()


def run_json(python, old, new, options):
    key = (str(old), str(new), tuple(options))
    with SAVING:
        first = key not in SAVED
        made = SAVED.setdefault(key, concurrent.futures.Future())
    if first:
        made.set_result(run(python, old, new, options + ["--json"]))
    return made.result()


def from_json(python, done, options):
    """bench/compare --from-json on what a --json run printed."""
    with tempfile.NamedTemporaryFile("w", suffix=".json") as saved:
        saved.write(done.stdout)
        saved.flush()
        return subprocess.run([python, str(COMPARE), "--from-json", saved.name, *options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def check_case(python, name, old, new, options, expected, together, only):
    done = run_json(python, old, new, options)
    if done.returncode != 0:
        return [f"{name}: exit status {done.returncode}: {done.stderr.strip()}"]
    result = json.loads(done.stdout)
    points = {(p["target"], p["n"]): p for p in result["points"]}
    failures, said = [], []
    for key, (verdict, size) in expected.items():
        p = points.get(key)
        if p is None:
            failures.append(f"{name}: no point {key}")
            continue
        got = p["verdict"] if p["judged"] else f"not judged: {p['why']}"
        said.append(f"{name} {key}: {got}, loop/floor {p.get('loop', {}).get('ratio')}")
        if verdict is not None and got != verdict:
            failures.append(f"{name} at {key}: {got!r}, expected {verdict!r}")
        if verdict is None and not p["judged"]:
            failures.append(f"{name} at {key}: not judged ({p['why']})")
        if size is not None and abs(p["loop"]["ratio"] / size - 1) > 0.015:
            failures.append(f"{name} at {key}: a change of {p['loop']['ratio'] - 1:+.2%}, "
                            f"expected about {size - 1:+.2%}")
    combined = {t["target"]: t["verdict"] for t in result["together"]}
    if combined != together:
        failures.append(f"{name}: combined verdicts {combined}, expected {together}")
    # The combined change goes the way, and about as far, as its points do.
    for t in result["together"]:
        sizes = [size for (target, _), (_, size) in expected.items()
                 if target == t["target"] and size is not None]
        if sizes and abs(t["loop"]["ratio"] / sizes[0] - 1) > 0.015:
            failures.append(f"{name}: {t['target']}'s combined change "
                            f"{t['loop']['ratio'] - 1:+.2%}, expected about {sizes[0] - 1:+.2%}")
    listed = [f"only in OLD: {w}" for w in result["only_in_old"]] + \
        [f"only in NEW: {w}" for w in result["only_in_new"]]
    if sorted(listed) != sorted(only):
        failures.append(f"{name}: {listed}, expected {only}")
    if options:
        # The targets compared stay in what --json saved, and in its title.
        shown, again = run(python, old, new, options).stdout, from_json(python, done, []).stdout
        if again != shown:
            failures.append(f"{name}: --from-json shows {again!r}, the comparison showed "
                            f"{shown!r}")
    print("\n".join(said))
    return failures


def check_tables(python):
    """The terminal's tables fit 80 columns and hold each point's verdict;
    --markdown is Markdown throughout, with every column and row."""
    failures = []
    # As --json wrote it, shown again without comparing again.
    saved = run_json(python, REAL, "zen4_b", [])
    terminal = from_json(python, saved, []).stdout.splitlines()
    failures += [f"a terminal line of {len(line)} columns: {line!r}" for line in terminal
                 if len(line) > WIDTH]
    # Known from the JSON rows above: these points and verdicts, in this table.
    for row in ("native         100000000      -0.11%  [-0.34%, +0.53%]  no: the machine moved",
                "native-clang  2147483647      +0.75%  [+0.03%, +1.29%]  yes",
                "windows-x86     10000000  not judged (too few ticks: 17 of 1 ms)",
                "native-clang   100000000     +2.71%    +2.64%",
                "native-clang  n ≥ 10^8      +0.39%  [-0.05%, +0.67%]  0.0761  no"):
        if row not in terminal:
            failures.append(f"the terminal's tables lack the line {row!r}")
    markdown = from_json(python, saved, ["--markdown"]).stdout.splitlines()
    tables = [line for line in markdown if line.startswith("|")]
    if not tables or tables[0].count("|") != 13 or len(tables) != 2 + 27 + 2 + 3:
        failures.append(f"--markdown gives {len(tables)} table lines, the first {tables[:1]}")
    if "| native-clang | n ≥ 10^8 | +0.39% | [-0.05%, +0.67%] | 0.0761 | no change of the " \
            "loop |" not in tables:
        failures.append("--markdown's combined table lacks native-clang's row")
    # Markdown: a heading, table rows, list items, paragraphs; no text laid
    # out in columns of spaces, which Markdown runs together.
    loose = [line for line in markdown if "  " in line and not line.startswith("|")]
    failures += [f"--markdown has a line laid out with spaces: {line!r}" for line in loose]
    return failures


COMBINED = ("Points together: each round's ticks summed over the points, then the median "
            "over the rounds")


def check_fixtures():
    """Each fixture's figures.json holds its samples.csv's rounds and ticks,
    and a note exactly where a median spans under 100 ticks (read here from
    the CSV, not by bench/): the figures compare reads are its samples'."""
    failures = []
    for folder in sorted(p for p in FIXTURES.iterdir() if (p / "figures.json").is_file()):
        runs = {}
        with open(folder / "samples.csv", newline="") as f:
            for row in csv.DictReader(f):
                if row["program"] in ("divsum", "floor"):
                    runs.setdefault((row["target"], int(row["n"])), {}).setdefault(
                        row["program"], {})[int(row["round"])] = int(row["ticks"])
        figures = json.loads((folder / "figures.json").read_text())["targets"]
        for (target, n), programs in sorted(runs.items()):
            both = sorted(set(programs["divsum"]) & set(programs.get("floor", {})))
            kept = next((r for r in figures[target]["rounds"] if r["n"] == n), None)
            wanted = {"n": n, "rounds": both,
                      "divsum_ticks": [programs["divsum"][r] for r in both],
                      "floor_ticks": [programs["floor"][r] for r in both]}
            if kept != wanted:
                failures.append(f"{folder.name}: {target} at {n}: figures.json's rounds are "
                                "not its samples'")
            medians = [statistics.median(programs[p].values()) for p in ("divsum", "floor")]
            note = next(p["note"] for p in figures[target]["points"] if p["n"] == n)
            if bool(note) != (min(medians) < 100):
                failures.append(f"{folder.name}: {target} at {n}: note {note!r} for medians "
                                f"{medians}")
    return failures


def check_figures_alone(python, top):
    """Two run folders that hold only their figures.json and record.json
    compare as the whole folders, samples and all, do: bench/compare reads
    nothing else."""
    for name in ("steady", "slower"):
        (top / f"alone_{name}").mkdir()
        for kept in ("figures.json", "record.json"):
            shutil.copy(FIXTURES / name / kept, top / f"alone_{name}")
    whole = run_json(python, "steady", "slower", [])
    alone = run_anywhere(python, [top / "alone_steady", top / "alone_slower"])
    if whole.returncode or alone.returncode:
        return [f"figures alone: status {whole.returncode} and {alone.returncode}: "
                f"{whole.stderr}{alone.stderr}"]
    strip = lambda out: {k: v for k, v in json.loads(out).items() if k not in ("old", "new")}
    return [] if strip(whole.stdout) == strip(alone.stdout) else [
        "two folders of figures.json and record.json alone compare otherwise than the whole runs"]


def run_anywhere(python, folders):
    return subprocess.run([python, str(COMPARE), *map(str, folders), "--json"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def check_one_side_unresolved(python):
    """A point that NEW times too briefly for its clock is not judged, though
    OLD resolves it, and the combined line takes the other point alone."""
    done = run_json(python, "steady", "brief_at_10_8", [])
    if done.returncode:
        return [f"one side unresolved: status {done.returncode}, {done.stderr}"]
    result = json.loads(done.stdout)
    points = {p["n"]: p for p in result["points"]}
    failures = []
    if points[10**8]["judged"] or points[10**8]["why"] != "too few ticks: 40 of 1 µs":
        failures.append(f"one side unresolved: 10^8 is {points[10**8]}")
    if not points[10**9]["judged"]:
        failures.append("one side unresolved: 10^9 is not judged")
    taken = [t["points"] for t in result["together"]]
    if taken != [[10**9]]:
        failures.append(f"one side unresolved: the combined line takes {taken}, not [[10^9]]")
    return failures


def check_words(python, top):
    """What a reader is told: a run against itself, runs of different
    points, how a combined figure is made, and never -0.00%."""
    failures = []
    shutil.copytree(FIXTURES / "steady", top / "steady_copy")
    itself, other_points = "a run compared with itself", "not timed at the same targets and points"
    moved = "the floor changed and the loop/floor did not, so the machine's speed moved"
    for name, old, new, said, unsaid in (
            ("itself", "steady", "steady", [itself], [other_points, moved]),
            ("a copy of itself", "steady", top / "steady_copy", [itself], [other_points, moved]),
            ("other points", "steady", "slower", [other_points], [itself, moved]),
            # divsum a tick faster in each run of 200000 or so: -0.0005%, shown as 0.00%.
            ("a tick faster", "steady", "barely_faster", [" 0.00% "],
             [itself, other_points, moved]),
            ("the machine moved", "steady", "machine_faster", [moved], [itself, other_points]),
    ):
        saved = run_json(python, old, new, [])
        for options in ([], ["--markdown"]):
            # Shown from what --json saved; one case's Markdown also as the
            # comparison itself shows it, which must be the same (two_targets
            # holds the terminal's to that).
            out = from_json(python, saved, options).stdout
            if name == "other points" and options:
                live = run(python, old, new, options).stdout
                if live != out:
                    failures.append(f"{name} {options}: --from-json shows {out!r}, the "
                                    f"comparison showed {live!r}")
            words = " ".join(out.split())
            failures += [f"{name} {options}: no {w!r} in {out!r}" for w in said + [COMBINED]
                         if w not in words]
            failures += [f"{name} {options}: {w!r} in {out!r}" for w in unsaid + ["-0.00%"]
                         if w in words]
    return failures


def main():
    python = sys.argv[1]
    # Each check runs bench/compare in processes of its own: side by side.
    with tempfile.TemporaryDirectory() as top, \
            concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        jobs = [pool.submit(check_case, python, *case) for case in CASES]
        jobs += [pool.submit(check_tables, python), pool.submit(check_words, python, Path(top)),
                 pool.submit(check_one_side_unresolved, python),
                 pool.submit(check_figures_alone, python, Path(top)),
                 pool.submit(check_fixtures)]
        failures = [failure for job in jobs for failure in job.result()]
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
