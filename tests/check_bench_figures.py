#!/usr/bin/env python3
"""bench/run's figures on made-up samples whose answers are known: probes
of 10^9 adds in 0.3 s before a point and 0.5 s after it give the point a
2.5 GHz clock, so divsum's 2.4 ns per candidate there are 6 cycles and
floor's 2.36 ns per division 5.9 (the probe before alone would make them 8,
the one after 4.8); a point of 3 ticks of 1 µs, 17 of 1 ms or 50 of 10 ms
gets no figures and says why, and the verdict and the fit take the resolved
points alone; the chart's error bars reach down to the low bound and up to
the high one; figures.json holds them, and says that the record has
no cost model's prediction; and no output holds an empty interval, a nan or
a figure of 0.000 ns. With --no-chart it draws no chart, and needs no
matplotlib. And a real run on a busy machine gets advice it can
take: a number of rounds where some would do, else a quiet machine, and an
idle CPU only where it was not pinned; as a quick run, always a full run.

    check_bench_figures.py PYTHON   (a Python with numpy, scipy and matplotlib)
"""

import concurrent.futures
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
import testkit  # noqa: E402

_files = testkit.module("figures.files")
RECORD_KEYS, SAMPLE_COLUMNS, TARGET_KEYS = _files.RECORD_KEYS, _files.SAMPLE_COLUMNS, _files.TARGET_KEYS

ROUNDS = 7
ADDS = 10**9
LARGEST = 2147483647
# target: (clocks per second, {n: probe ticks before that point; 0: after
# the last}, {n: (divsum ticks, floor ticks)})
RUNS = {
    "native": (10**6, {1000: 400000, 10**8: 300000, 0: 500000},
               {1000: (3, 3), 10**8: (240000, 236000)}),
    "windows-x86": (1000, {10**7: 400, 10**9: 300, 0: 500},
                    {10**7: (17, 17), 10**9: (2400, 2360)}),
    # A clock of 10 ms: 10^8's 50 ticks are too few, and its probes' 40 too.
    "coarse": (100, {10**8: 40, 10**9: 40, LARGEST: 40, 0: 40},
               {10**8: (50, 50), 10**9: (240, 236), LARGEST: (515, 507)}),
}
# (target, n): {column: what results.csv must hold}
EXPECTED = {
    ("native", 1000): {"note": "too few ticks: 3 of 1 µs", "ns_per_candidate": "",
                       "cycles_per_candidate": "", "loop_floor_ratio": ""},
    ("native", 10**8): {"ns_per_candidate": "2.400000", "cycles_per_candidate": "6.000000",
                        "floor_cycles_per_division": "5.900000", "note": ""},
    ("windows-x86", 10**7): {"note": "too few ticks: 17 of 1 ms", "ratio_low": ""},
    ("windows-x86", 10**9): {"ns_per_candidate": "2.400000", "cycles_per_candidate": "6.000000",
                             "floor_cycles_per_division": "5.900000"},
    ("coarse", 10**8): {"note": "too few ticks: 50 of 10 ms", "ns_per_candidate": ""},
    # The floor's figure from the floor's runs: 236 ticks of 10 ms over 10^9.
    ("coarse", 10**9): {"floor_ns_per_division": "2.360000", "cycles_per_candidate": "",
                        "loop_floor_ratio": f"{240 / 236:.6f}"},
}
# figures.json's per-target figures: (target, path of keys): what it must hold
TARGET_FIGURES = {
    ("native", "core_clock", "ghz"): 2.5, ("native", "core_clock", "low"): 2.0,
    ("native", "core_clock", "min"): 2.0, ("native", "cycles", "per_candidate", 0): 6.0,
    ("native", "cycles", "floor_per_division", 0): 5.9,
    ("native", "verdict", "points"): [10**8], ("native", "verdict", "verdict"): "above the floor",
    ("native", "largest"): 10**8,
    ("windows-x86", "cycles", "per_candidate", 0): 6.0,
    ("windows-x86", "verdict", "basis"): "n ≥ 10^8",
    ("windows-x86", "verdict", "points"): [10**9],
    # The resolved points at n ≥ 10^8 together: (240 + 515) / (236 + 507).
    ("coarse", "verdict", "points"): [10**9, LARGEST],
    ("coarse", "verdict", "ratio"): 755 / 743,
    ("coarse", "verdict", "verdict"): "above the floor",
    # The fit through the resolved points alone: 275 ticks of 10 ms over
    # 1147483647 more candidates; 10^8's 50 ticks would bend it.
    ("coarse", "fit", "ns_per_candidate"): 275e7 / 1147483647,
    ("coarse", "cycles"): None, ("coarse", "core_clock"): None,
    # No cost model in this record: it says so rather than guess.
    ("native", "model", "missing"): "the run has no cost model's prediction",
}
# The summary says what the figures hold.
SUMMARY_LINES = ["- core clock: 2.500 [2.000, 3.333] GHz, from 2.000 to 3.333 GHz over the "
                 "probe's runs (dependent adds, a cycle each)",
                 "- cycles at n ≥ 10^8: 6.000 [6.000, 6.000] per candidate; the floor's 5.900 "
                 "[5.900, 5.900] per division",
                 "| 1000 | - | - | - | - | - | too few ticks: 3 of 1 µs | - |"]
NEVER = ["nan", "NaN", "[, ]", " 0.000 ns", "| 0.000 |"]


def made_up(folder):
    rows, record = [], dict(dict.fromkeys(RECORD_KEYS), cpu={"model": "made up"}, rounds=ROUNDS,
                            system="none", targets={})
    for target, (cps, probes, points) in RUNS.items():
        for r in range(1, ROUNDS + 1):
            for n, ticks in probes.items():
                rows.append([target, n, r, "clock_probe", ticks, cps, ticks / cps, ticks / cps])
            for n, (divsum, floor) in points.items():
                rows.append([target, n, r, "divsum", divsum, cps, divsum / cps, divsum / cps])
                rows.append([target, n, r, "floor", floor, cps, floor / cps, floor / cps])
        record["targets"][target] = dict(dict.fromkeys(TARGET_KEYS), clocks_per_sec=cps,
                                         cpu_clock=cps == 10**6, sweep=list(points),
                                         probe_adds=ADDS, loops={})
    with open(folder / "samples.csv", "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(SAMPLE_COLUMNS)
        writer.writerows(rows)
    (folder / "record.json").write_text(json.dumps(record), encoding="utf-8")


# A Python that cannot import matplotlib: its sitecustomize hides it.
WITHOUT_MATPLOTLIB = dict(os.environ, PYTHONPATH=str(ROOT / "tests" / "stubs" / "no_matplotlib"))


# Points of a figure with its interval, and with none: the bars reach 0.1
# below the first and 0.2 above it, and nowhere from the second.
ERROR_ROWS = [{"m": 1.0, "low": 0.9, "high": 1.2}, {"m": 2.0, "low": None, "high": None}]
ERROR_BARS = ([1.0, 2.0], [[0.1, 0], [0.2, 0]])


# The quick sweep's points for a clock of 1 µs and one of 1 ms: the same on
# every machine, so that two quick runs compare at every point.
QUICK_POINTS = {10**6: [10**5, 10**6, 10**7], 1000: [10**8, 2 * 10**8]}


# A real run on a busy machine, pinned to CPU 14: each verdict's advice, in
# words it must hold; then the same samples as though the run had not been
# pinned, and as though it had been a quick one.
BUSY = ROOT / "tests" / "bench_fixtures" / "zen5_busy"
BUSY_ADVICE = {"native": "rounds would resolve it (--rounds ",
               "native-clang": "time it again on a quiet machine",
               "windows-x86": "time it again on a quiet machine"}
QUICK_ADVICE = "a quick run's few rounds seldom settle it: a full run (bench/run without " \
    "--quick) does"
BUSY_AS = [
    ("pinned", {}, BUSY_ADVICE, ["--cpu"]),
    ("unpinned", {"pinned_to": None},
     dict(BUSY_ADVICE, **{t: "on a quiet machine, pinned to an idle CPU (--cpu N)"
                          for t in ("native-clang", "windows-x86")}), []),
    ("quick", {"quick": True}, dict.fromkeys(BUSY_ADVICE, QUICK_ADVICE), ["--cpu", "--rounds"]),
]


def busy(python):
    """The busy run's verdicts, made again from its samples, as it was and
    as another kind of run: each in a process of its own, side by side."""
    with concurrent.futures.ThreadPoolExecutor(len(BUSY_AS)) as pool:
        return [failure for found in pool.map(lambda kind: busy_as(python, *kind), BUSY_AS)
                for failure in found]


def busy_as(python, kind, changes, advice, never):
    with tempfile.TemporaryDirectory() as top:
        folder = Path(top)
        shutil.copy(BUSY / "samples.csv", folder / "samples.csv")
        record = json.loads((BUSY / "record.json").read_text(encoding="utf-8"))
        (folder / "record.json").write_text(json.dumps(dict(record, **changes)),
                                            encoding="utf-8")
        done = subprocess.run([python, str(ROOT / "bench" / "run"), "--out", str(folder),
                               "--from-samples", "--no-chart"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            return [f"the busy run, {kind}: bench/run --from-samples: {done.stderr}"]
        figures = json.loads((folder / "figures.json").read_text(encoding="utf-8"))
    failures, said = [], []
    for target, words in advice.items():
        verdict = figures["targets"][target]["verdict"]
        said.append(f"the busy run, {kind}, {target}: {verdict['text']}")
        if verdict["verdict"] != "not resolved" or words not in (verdict["advice"] or "") \
                or any(word in verdict["advice"] for word in never):
            failures.append(f"the busy run, {kind}, {target}: {verdict['text']!r}, expected "
                            f"advice with {words!r} and none of {never}")
    print("\n".join(said))
    return failures


def main():
    python = sys.argv[1]
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        busy_failures = pool.submit(busy, python)
        failures = made_up_figures(python)
    failures = busy_failures.result() + failures
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


def made_up_figures(python):
    """The made-up run's figures and the quick points, as they must be."""
    failures = []
    done = subprocess.run([python, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                           "import json, testkit; sweep = testkit.module('running.sweep'); "
                           "print(json.dumps({c: sweep.quick_sweep(c) "
                           "for c in map(int, sys.argv[2:])}))", str(ROOT / "tests"),
                           *map(str, QUICK_POINTS)], stdout=subprocess.PIPE, text=True)
    quick = {int(k): v for k, v in json.loads(done.stdout or "{}").items()}
    if quick != QUICK_POINTS:
        failures.append(f"quick points {quick}, not {QUICK_POINTS}")
    # The chart's error bars: matplotlib's yerr is [below, above] the median.
    done = subprocess.run([python, "-c", "import sys, json; sys.path.insert(0, sys.argv[1]); "
                           "import testkit; report = testkit.module('views.summary'); "
                           "print(json.dumps(report.errors(json.loads("
                           "sys.argv[2]), 'm', 'low', 'high')))", str(ROOT / "tests"),
                           json.dumps(ERROR_ROWS)], stdout=subprocess.PIPE, text=True)
    middle, (below, above) = json.loads(done.stdout or "[[], [[], []]]")
    if middle != ERROR_BARS[0] or any(abs(got - wanted) > 1e-12 for got, wanted in zip(
            below + above, ERROR_BARS[1][0] + ERROR_BARS[1][1])) or len(below) != 2:
        failures.append(f"the chart's bars {middle}, {below}, {above}, not {ERROR_BARS}")
    with tempfile.TemporaryDirectory() as top:
        folder = Path(top)
        made_up(folder)
        # Without a chart, under a Python that cannot import matplotlib.
        done = subprocess.run([python, str(ROOT / "bench" / "run"),
                               "--out", str(folder), "--from-samples", "--no-chart"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=WITHOUT_MATPLOTLIB)
        if done.returncode != 0:
            return failures + [f"bench/run --from-samples --no-chart: {done.stderr}"]
        if (folder / "chart.png").exists() or "chart" in done.stdout:
            failures.append(f"--no-chart drew a chart, or said it did: {done.stdout!r}")
        with open(folder / "results.csv", newline="", encoding="utf-8") as f:
            rows = {(r["target"], int(r["n"])): r for r in csv.DictReader(f)}
        for key, cells in EXPECTED.items():
            for column, wanted in cells.items():
                got = rows.get(key, {}).get(column)
                if got != wanted:
                    failures.append(f"results.csv at {key}: {column} {got!r}, not {wanted!r}")
        figures = json.loads((folder / "figures.json").read_text(encoding="utf-8"))
        for path, wanted in TARGET_FIGURES.items():
            got = figures["targets"]
            for key in path:
                got = got[key] if isinstance(got, (dict, list)) and got is not None else None
            if got != wanted and not (isinstance(wanted, float) and got is not None
                                      and abs(got - wanted) < 1e-9):
                failures.append(f"figures.json at {path}: {got!r}, not {wanted!r}")
        rows = {(r["target"], r["n"]): r for t in figures["targets"].values()
                for r in t["points"]}
        if rows[("native", 1000)]["ns_per_candidate"] is not None:
            failures.append("figures.json gives a point of 3 ticks a figure")
        summary = (folder / "summary.md").read_text(encoding="utf-8")
        lines = summary.splitlines()
        failures += [f"summary.md has no line {line!r}" for line in SUMMARY_LINES
                     if line not in lines]
        for name, text in (("summary.md", summary), ("progress", done.stderr),
                           ("results.csv", (folder / "results.csv").read_text()),
                           ("figures.json", (folder / "figures.json").read_text())):
            failures += [f"{name} holds {word!r}" for word in NEVER if word in text]
        print(summary)
    return failures


if __name__ == "__main__":
    sys.exit(main())
