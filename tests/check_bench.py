#!/usr/bin/env python3
"""Smoke test of bench/run: it runs, its six files are sound, and its results
and progress go to their streams.

    check_bench.py --python PY --out DIR -- BENCH_RUN_ARGUMENTS...

Runs bench/run with the given arguments (at least --quick) under PY, then
checks: both CSVs parse with the columns figures/files.py gives; samples.csv
has a divsum and a floor run per target, point and round, and a clock probe
run before each point and at the end of each round; results.csv has a row per target and point, which where both
medians span 100 ticks has its ratio and cycles within their intervals, a
floor that costs a possible time per division and a possible clock, and no
note, and elsewhere a note and no figures; the largest point resolves, and
there the loop does the floor's work;
the summary names each target with its verdict, its core clock and the
machine code of its three timed loops, and the CPU the runs were pinned to;
record.json names the machine, the commit and each target's compiler;
figures.json holds results.csv's rows and a verdict per target, and the
quick points are those the target's clock gives; the chart is a PNG image;
and --from-samples writes the same figures.json, results.csv and summary.md
again from samples.csv and record.json alone. Asserts nothing
about speed.
"""

import argparse
import csv
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import testkit

ROOT = Path(__file__).resolve().parent.parent
_files = testkit.module("figures.files")
FIGURES, PROBE, RECORD, SAMPLE_COLUMNS, cell = (
    _files.FIGURES, _files.PROBE, _files.RECORD, _files.SAMPLE_COLUMNS, _files.cell)
RESULT_COLUMNS = testkit.module("figures.formats").RESULT_COLUMNS
RESOLVED_TICKS = testkit.module("figures.points").RESOLVED_TICKS

# Physically possible costs of one 32-bit division, in ns and in cycles, and
# clocks of a core; and the envelope of divsum's loop over the floor's that
# only skipped or doubled work leaves.
DIVISION_NS = testkit.DIVISION_NS
DIVISION_CYCLES = (1, 200)
CORE_GHZ = (0.2, 10)
WORK_ENVELOPE = testkit.WORK_ENVELOPE
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def read_csv(path, columns):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        check(reader.fieldnames == columns, f"{path.name} columns {reader.fieldnames}")
        return list(reader)


def check_samples(samples, targets):
    for target in targets:
        mine = [s for s in samples if s["target"] == target]
        rounds = sorted({int(s["round"]) for s in mine})
        check(rounds == list(range(1, len(rounds) + 1)) and len(rounds) >= 6,
              f"{target}: rounds {rounds} in samples.csv")
        points = {int(s["n"]) for s in mine if s["program"] != PROBE}
        check(len(points) >= 2, f"{target}: points {sorted(points)} in samples.csv")
        probes = sorted((int(s["round"]), int(s["n"])) for s in mine if s["program"] == PROBE)
        check(probes == sorted((r, n) for r in rounds for n in points | {0}),
              f"{target}: not a clock probe run before each point and at each round's end")
        for n in points:
            for program in ("divsum", "floor"):
                runs = [s for s in mine if int(s["n"]) == n and s["program"] == program]
                check(sorted(int(s["round"]) for s in runs) == rounds,
                      f"{target} n={n} {program}: not one run per round")
        check_order(target, mine)
    for s in samples:
        check(int(s["ticks"]) >= 0 and float(s["cpu_s"]) >= 0 and float(s["wall_s"]) > 0
              and int(s["clocks_per_sec"]) > 0, f"sample {s}")


def check_order(target, mine):
    """Rows in the order they were timed: in each round, for each point, the
    probe, then divsum and floor, divsum first in odd rounds and floor first
    in even ones, so that a steady drift weighs on both; then the round's
    last probe."""
    points = sorted({int(s["n"]) for s in mine if s["program"] == "divsum"})
    for r in sorted({int(s["round"]) for s in mine}):
        order = [(s["program"], int(s["n"])) for s in mine if int(s["round"]) == r]
        pair = ["divsum", "floor"] if r % 2 else ["floor", "divsum"]
        wanted = [(program, n) for n in points for program in [PROBE] + pair] + [(PROBE, 0)]
        check(order == wanted, f"{target} round {r} ran {order}, not {wanted}")


def within(row, middle, low, high):
    low, middle, high = (float(row[c]) for c in (low, middle, high))
    return 0 < low <= middle <= high


def check_results(rows, targets):
    for r in rows:
        if min(float(r["median_ticks"]), float(r["floor_median_ticks"])) < RESOLVED_TICKS:
            check(r["note"].startswith("too few ticks: ") and not r["ns_per_candidate"]
                  and not r["loop_floor_ratio"], f"figures finer than their clock in {r}")
            continue
        check(not r["note"], f"a note on a point its clock resolves: {r}")
        for column in ("median_ticks", "clocks_per_sec", "ns_per_candidate",
                       "floor_median_ticks", "floor_ns_per_division", "cpu_s", "wall_s"):
            check(float(r[column]) >= 0, f"{column} in {r}")
        if r["target"].startswith("native"):
            check(float(r["figure_cpu_share"]) > 0, f"figure_cpu_share in {r}")
        check(within(r, "loop_floor_ratio", "ratio_low", "ratio_high"),
              f"ratio outside its interval in {r}")
        for middle in ("ns_per_candidate", "cycles_per_candidate", "floor_cycles_per_division"):
            name = middle.replace("_per_candidate", "").replace("_per_division", "")
            check(within(r, middle, f"{name}_low", f"{name}_high"),
                  f"{middle} outside its interval in {r}")
        ns = float(r["floor_ns_per_division"])
        check(DIVISION_NS[0] <= ns <= DIVISION_NS[1],
              f"floor's {ns} ns per division is no division's cost in {r}")
        cycles = float(r["floor_cycles_per_division"])
        check(DIVISION_CYCLES[0] <= cycles <= DIVISION_CYCLES[1],
              f"floor's {cycles} cycles per division is no division's cost in {r}")
        ghz = cycles / ns
        check(CORE_GHZ[0] <= ghz <= CORE_GHZ[1], f"a core clock of {ghz} GHz in {r}")
    for target in targets:
        largest = [r for r in rows if r["target"] == target][-1]
        # The quick sweep is chosen from each target's clock to resolve it.
        check(not largest["note"], f"{target}: its largest quick point does not resolve: "
              f"{largest['note']}")
        ratio = float(largest["loop_floor_ratio"])
        check(WORK_ENVELOPE[0] <= ratio <= WORK_ENVELOPE[1],
              f"{target}: divsum's loop takes {ratio} times the floor's at the largest "
              f"point, outside {WORK_ENVELOPE}: it skips or repeats work")


def check_record(record, targets):
    # The commit is None in a build from a source archive.
    check(record.get("cpu", {}).get("model") and "commit" in record and record.get("date"),
          f"{RECORD} lacks the CPU, the commit or the date")
    if hasattr(os, "sched_getaffinity"):
        # By default the highest-numbered CPU this process may use.
        highest = max(os.sched_getaffinity(0))
        check(record.get("pinned_to") == highest,
              f"{RECORD}: pinned to {record.get('pinned_to')}, not CPU {highest}")
    for target in targets:
        about = record.get("targets", {}).get(target, {})
        check(about.get("compiler_version") and about.get("probe_adds"),
              f"{RECORD} lacks {target}'s compiler or probe")
        build = about.get("build") or {}
        check(build.get("build_type") == "Release" and build.get("flags")
              and build.get("linking") and about.get("build_dir"),
              f"{RECORD} does not say how {target} was built, and where: {build}")


def check_streams(stdout, stderr, targets, out, quick):
    """Results on standard output, as `bench/run > file` keeps them; progress
    on standard error."""
    for target in targets:
        check(re.search(rf"^{target}: (at|above|below|not resolved|none)\b", stdout, re.M),
              f"no verdict of {target} on standard output")
        check(re.search(rf"^{target} n=\d+: ", stdout, re.M), f"no point of {target} on "
              "standard output")
        check(not re.search(rf"^{target}( n=\d+)?: (at|above|below|not resolved|\d)", stderr,
                            re.M), f"{target}'s results on standard error")
    check(f"wrote {out.resolve()}/" in stdout, "no word on standard output of what it wrote")
    check(not quick or "a quick run: a smoke test" in stderr,
          "a quick run does not say up front that it is a smoke test")
    check(re.search(r"round 1 of \d+ done", stderr) and not re.search(r"round \d+ of", stdout),
          "progress not on standard error alone")


def check_figures(figures, rows, record):
    """figures.json is what results.csv tabulates, and a quick sweep's points
    are the ones its clock gives, whatever the machine's speed."""
    timing = testkit.module("running.timing")
    check(sorted(figures["targets"]) == sorted({r["target"] for r in rows}),
          f"{FIGURES} has targets {sorted(figures['targets'])}")
    for target, about in figures["targets"].items():
        mine = [r for r in rows if r["target"] == target]
        check([{k: cell(v) for k, v in p.items()} for p in about["points"]] == mine,
              f"{target}: {FIGURES}'s points are not results.csv's rows")
        check(about["verdict"]["text"] and about["verdict"]["points"],
              f"{target}: {FIGURES} has no verdict")
        advice = about["verdict"].get("advice")
        check(advice is None or "a full run" in advice and "--cpu" not in advice,
              f"{target}: a quick run's advice {advice!r}")
        cps = record["targets"][target]["clocks_per_sec"]
        check(record["targets"][target]["sweep"] == timing.quick_sweep(cps),
              f"{target}: its quick points {record['targets'][target]['sweep']} are not its "
              f"clock's {timing.quick_sweep(cps)}")


def check_summary(summary, targets):
    sections = summary.split("\n## ")
    for target in targets:
        section = next((s for s in sections if s.startswith(target + "\n")), None)
        check(section is not None, f"summary has no section {target}")
        check("\n- verdict (" in section, f"{target}: no verdict line")
        check("- core clock: " in section and " GHz" in section, f"{target}: no core clock")
        for program, work in (("divsum", "div"), ("floor", "div"), ("the clock probe", "add")):
            listing = section.split(f"Timed loop of {program},", 1)
            check(len(listing) == 2, f"{target}: no timed loop of {program}")
            code = listing[1].split("```")[1]
            check("clock" in code and work in code, f"{target} {program}: loop {code!r}")
    check("R²" in summary and "## Machine" in summary, "summary lacks its fit or machine")
    if hasattr(os, "sched_setaffinity"):
        check("- Pinned to: CPU " in summary, "summary does not say where it was pinned")


# How a terminal stops a job: Ctrl-C pressed three times, 0.2 s apart (the
# second as the run stops Wine's server, whose registry it writes as it
# ends); or the terminal closed, SIGHUP once.
STOPS = {"interrupt": (signal.SIGINT, 3, 0.2), "hang-up": (signal.SIGHUP, 1, 0)}


def interrupted(args, stop):
    """bench/run stopped as a terminal stops it once a round is kept: the
    status of the signal, one line of the rounds truly kept, each whole in
    samples.csv, nothing of the run left in TMPDIR (a Wine prefix, Wine's
    own files) or running; then --resume goes on to the end."""
    sig, times, apart = STOPS[stop]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TMPDIR=tmp)
        run = subprocess.Popen([args.python, str(ROOT / "bench" / "run"), "--out", str(args.out),
                                *args.bench_args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=env, start_new_session=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        samples = args.out / "samples.csv"
        # A round kept (a quick round is 7 or 10 runs of a target), and more.
        while run.poll() is None and not (samples.exists()
                                          and len(samples.read_text().splitlines()) > 12):
            time.sleep(0.05)
        for k in range(times):
            os.killpg(run.pid, sig)
            time.sleep(apart)
        _, err = run.communicate(timeout=300)
        sys.stderr.write(err)
        said = re.fullmatch(r"bench/run: interrupted( \(the terminal closed\))? after (\d+) of "
                            r"(\d+) rounds; the samples are in .*; `\S*run --out .* --resume` "
                            r"goes on", err.splitlines()[-1])
        check(run.returncode == 128 + sig and said, f"stopped, bench/run exited "
              f"{run.returncode}: {err.splitlines()[-1:]}")
        check(os.listdir(tmp) == [], f"bench/run left {os.listdir(tmp)} in TMPDIR")
        running = testkit.running_in(tmp)
        check(not running, f"bench/run left running: {running}")
        kept = int(said.group(2))
        rows = read_csv(samples, SAMPLE_COLUMNS)
        rounds = {(s["target"], s["round"]) for s in rows}
        sweep = {t: {s["n"] for s in rows if s["target"] == t and s["program"] == "divsum"}
                 for t, _ in rounds}
        check(len(rounds) == kept and len(rows) == sum(3 * len(sweep[t]) + 1 for t, _ in rounds),
              f"samples.csv holds {len(rows)} rows of {len(rounds)} rounds, not the {kept} "
              "whole rounds said")
        done = subprocess.run([args.python, str(ROOT / "bench" / "run"), "--out", str(args.out),
                               "--resume"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, env=env)
        check(done.returncode == 0, f"--resume exited {done.returncode}: {done.stderr[-500:]}")
        check(os.listdir(tmp) == [], f"the resumed run left {os.listdir(tmp)} in TMPDIR")
        rows = read_csv(samples, SAMPLE_COLUMNS)
        check_samples(rows, sorted({s["target"] for s in rows}))
    print(f"bench interrupted: {kept} rounds kept, and resumed to {len(rows)} runs")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--python", required=True, help="Python with numpy, scipy, matplotlib")
    p.add_argument("--out", type=Path, required=True, help="bench/run's output folder")
    p.add_argument("--interrupt", action="store_const", const="interrupt", dest="stop",
                   help="stop the run with Ctrl-C pressed three times, then resume it")
    p.add_argument("--hang-up", action="store_const", const="hang-up", dest="stop",
                   help="stop the run as its terminal closes (SIGHUP), then resume it")
    p.add_argument("bench_args", nargs="*", help="bench/run's own arguments")
    args = p.parse_args()
    for name in (RECORD, FIGURES, "samples.csv", "results.csv", "summary.md", "chart.png"):
        (args.out / name).unlink(missing_ok=True)
    if args.stop:
        try:
            return interrupted(args, args.stop)
        except Failed as e:
            print(f"FAIL: {e}")
            return 1
    done = subprocess.run([args.python, str(ROOT / "bench" / "run"), "--out", str(args.out),
                           *args.bench_args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    sys.stderr.write(done.stderr)
    print(done.stdout, end="")
    if done.returncode:
        print(f"FAIL: bench/run exit status {done.returncode}")
        return 1
    try:
        samples = read_csv(args.out / "samples.csv", SAMPLE_COLUMNS)
        rows = read_csv(args.out / "results.csv", RESULT_COLUMNS)
        targets = sorted({r["target"] for r in rows})
        check(targets, "results.csv has no rows")
        check(sorted({s["target"] for s in samples}) == targets, "targets differ between CSVs")
        check_samples(samples, targets)
        check_results(rows, targets)
        record = json.loads((args.out / RECORD).read_text(encoding="utf-8"))
        check_record(record, targets)
        check_streams(done.stdout, done.stderr, targets, args.out, "--quick" in args.bench_args)
        check_figures(json.loads((args.out / FIGURES).read_text(encoding="utf-8")), rows,
                      record)
        check_summary((args.out / "summary.md").read_text(encoding="utf-8"), targets)
        check((args.out / "chart.png").read_bytes()[:8] == PNG_SIGNATURE, "chart is no PNG")
        # Without a chart: what stands for one stays as it was (a chart drawn
        # again would be the same bytes).
        (args.out / "chart.png").write_bytes(b"no chart drawn")
        written = {name: (args.out / name).read_bytes()
                   for name in (FIGURES, "results.csv", "summary.md", "chart.png")}
        again = subprocess.run([args.python, str(ROOT / "bench" / "run"), "--out", str(args.out),
                                "--from-samples", "--no-chart"], stdout=subprocess.PIPE,
                               text=True, check=True)
        for name, before in written.items():
            check((args.out / name).read_bytes() == before,
                  f"{name} made again from samples.csv and {RECORD} differs")
        said = f"wrote {args.out.resolve()}/figures.json, results.csv and summary.md from"
        check(again.stdout.startswith(said), f"--no-chart said {again.stdout!r}")
    except Failed as e:
        print(f"FAIL: {e}")
        return 1
    print(f"bench smoke: {len(samples)} runs, {len(rows)} points for {', '.join(targets)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
