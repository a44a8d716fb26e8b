"""The files a bench/run run is kept in: their columns, and samples.csv,
record.json and figures.json read back. Shared by bench/run, bench/compare,
bench/results-table and the tests; needs nothing outside Python's standard
library.

samples.csv has a row per run of a program: divsum and floor at each point n
of the sweep, and the clock probe (whose count of adds the record holds)
before each point's pair of runs, with that point's n, and once at the end of
each round, with n 0. record.json holds what the run was: the machine, the
builds, the sweep, the machine code of the timed loops and the cost model's
prediction for them. figures.json holds every figure the run gives, made
from those two alone (bench/figures.py), as described at read_figures();
results.csv is its table of points.
"""

import csv
import io
import json

SAMPLE_COLUMNS = ["target", "n", "round", "program", "ticks", "clocks_per_sec",
                  "cpu_s", "wall_s"]
RESULT_COLUMNS = [
    "target", "n", "rounds", "median_ticks", "clocks_per_sec",
    "ns_per_candidate", "ns_low", "ns_high",
    "cycles_per_candidate", "cycles_low", "cycles_high",
    "floor_median_ticks", "floor_ns_per_division",
    "floor_cycles_per_division", "floor_cycles_low", "floor_cycles_high",
    "loop_floor_ratio", "ratio_low", "ratio_high",
    "cpu_s", "wall_s", "figure_cpu_share", "note",
]
RECORD = "record.json"
SAMPLES = "samples.csv"
FIGURES = "figures.json"
RESULTS = "results.csv"
SUMMARY = "summary.md"
CHART = "chart.png"
# A run's files: what it timed, then what is made of that. Any of them in a
# folder makes it a run's.
TIMED = (RECORD, SAMPLES)
MADE = (FIGURES, RESULTS, SUMMARY, CHART)
PROBE = "clock_probe"
PROGRAMS = ("divsum", "floor", PROBE)
# bench/clock_probe.cpp's adds each time round its loop.
PROBE_STEP = 16
# The largest n divsum takes, 2^31 - 1, which every sweep ends at.
LARGEST = 2**31 - 1
# Points a full sweep holds for the figures at them: the doubling from
# 5*10^8 to 10^9 shows whether the cost per candidate holds as n grows, and
# the interval at 10^9 how precise the rounds are.
HALF_BILLION, BILLION = 5 * 10**8, 10**9
# Under this many ticks one tick is over 1% of a figure: such a point gets no
# figure, interval or verdict.
RESOLVED_TICKS = 100
# The verdict is drawn from these points, where the loop is nearly all of a
# run and the clock's step is far below the figure; a sweep without any (a
# quick one) is judged at its largest resolved point.
VERDICT_FROM = 10**8


class Refused(Exception):
    """What a command cannot use, said in one line."""


def read_samples(path, runs_needed=True, data=None):
    """samples.csv as bench/run wrote it (or data, the bytes read of it),
    with its numbers as numbers; a file that is not one is refused naming the
    line that shows it. An interrupted run's may hold no runs yet."""
    rows = []
    try:
        if data is None:
            data = path.read_bytes()
        reader = csv.DictReader(io.StringIO(data.decode("utf-8"), newline=""))
        columns = reader.fieldnames
        if columns != SAMPLE_COLUMNS:
            raise Refused(f"{path} is not a bench/run samples.csv: "
                          + (f"its columns are {', '.join(columns)}" if columns
                             else "it is empty"))
        for row in reader:
            rows.append(sample(row, f"{path}, line {reader.line_num}"))
    except IsADirectoryError as e:
        raise Refused(f"{path} is a folder, not a samples.csv") from e
    except NotADirectoryError as e:
        raise Refused(f"{path.parent} is a file, not a bench/run folder") from e
    except OSError as e:
        raise Refused(f"cannot read {path}: {e.strerror}") from e
    except (UnicodeDecodeError, csv.Error) as e:
        raise Refused(f"{path} is not a bench/run samples.csv: it is not CSV text") from e
    if not rows and runs_needed:
        raise Refused(f"{path} holds no runs")
    return rows


def sample(row, where):
    """One row of samples.csv, its numbers as numbers."""
    extra = row.pop(None, [])
    given = sum(v is not None for v in row.values()) + len(extra)
    if given != len(SAMPLE_COLUMNS):
        raise Refused(f"{where}: {given} fields of {len(SAMPLE_COLUMNS)}: the file is cut "
                      "short or not bench/run's")
    try:
        for column in ("n", "round", "ticks", "clocks_per_sec"):
            row[column] = int(row[column])
        for column in ("cpu_s", "wall_s"):
            row[column] = float(row[column])
    except ValueError as e:
        raise Refused(f"{where}: not a bench/run sample: {e}") from e
    if row["program"] not in PROGRAMS:
        raise Refused(f"{where}: not a bench/run sample: a run of {row['program']!r}")
    return row


def verdict_points(resolved):
    """(the points a verdict or a combined comparison takes, and what they are):
    those at n >= 10^8, or else the largest one resolved."""
    large = {n for n in resolved if n >= VERDICT_FROM}
    if large:
        return large, "n ≥ 10^8"
    if resolved:
        return {max(resolved)}, f"n = {max(resolved)}, the largest"
    return set(), None


def clock_step(clocks_per_sec):
    """One tick of a clock, as a person writes it: 1 ms, 1 µs."""
    step = 1 / clocks_per_sec
    if step >= 1e-3:
        return f"{step * 1e3:g} ms"
    return f"{step * 1e6:g} µs" if step >= 1e-6 else f"{step * 1e9:g} ns"


def too_coarse(median_ticks, clocks_per_sec):
    """Why a median of that many ticks tells nothing finer, or None."""
    if median_ticks >= RESOLVED_TICKS:
        return None
    return f"too few ticks: {median_ticks:g} of {clock_step(clocks_per_sec)}"


def text(value, digits=6):
    """A figure as the files write it: floats to `digits` places, none as ''."""
    if value is None:
        return ""
    if isinstance(value, float):
        return f"{value:.{digits}f}"
    return str(value)


def write_csv(path, columns, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, fieldnames=columns, lineterminator="\n")
        writer.writeheader()
        for row in rows:
            writer.writerow({k: text(v) for k, v in row.items()})


def write_json(path, data):
    """record.json and figures.json: indented, UTF-8, keys in the order given,
    and no NaN (a figure that cannot be had is null)."""
    path.write_text(json.dumps(data, indent=1, ensure_ascii=False, allow_nan=False) + "\n",
                    encoding="utf-8")



def read_json(path, what):
    """A JSON file of bench/run's, refused in one line when it is not one."""
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except NotADirectoryError as e:
        raise Refused(f"{path.parent} is a file, not a bench/run folder") from e
    except OSError as e:
        raise Refused(f"cannot read {path}: {e.strerror}") from e
    except UnicodeDecodeError as e:
        raise Refused(f"{path} is not a bench/run {what}: it is not UTF-8 text") from e
    except ValueError as e:
        raise Refused(f"{path} is not a bench/run {what}: {e}") from e


# figures.json, the contract between bench/figures.py, its one producer, and
# every view of a run (the summary, results.csv, the chart, the README's and
# the benchmark page's tables, bench/compare). {"targets": {NAME: {...}}}, per
# target:
#   clocks_per_sec, cpu_clock    its clock() and whether it counts CPU time
#   points     a row per n of the sweep, results.csv's columns (RESULT_COLUMNS);
#              note says why a point has no figures, or is ""
#   rounds     per n, the rounds that ran divsum and floor there and the ticks
#              of each: {n, rounds, divsum_ticks, floor_ticks}, what compare
#              judges (absent from runs made before samples were kept)
#   verdict    {verdict, ratio, low, high, rounds, rounds_needed, advice, text,
#              points, basis}: the loop against the floor at verdict_points()
#   core_clock {ghz, low, high, min, max} from the clock probe, or null
#   cycles     {per_candidate, floor_per_division: [median, low, high],
#              spread_ns, spread_cycles} at the verdict's points, or null
#   largest    the largest resolved n, or null
#   fit        {ns_per_candidate, r2} of ticks against n, or null
#   doubling   {divsum, floor}: ticks at 10^9 over ticks at 5*10^8, or null
#   precision  {n, rounds, low, high, rounds_for_half_percent} at 10^9, or null
#   model      the cost model's cycles beside the measured ones, or {missing}
# A figure that cannot be had is null, never NaN.
FIGURE_KEYS = ("clocks_per_sec", "points", "verdict")


def read_figures(path):
    """A run's figures.json, as bench/figures.py made it; refused where it
    has no targets, or a target lacks its points or verdict."""
    figures = read_json(path, "figures.json")
    if not isinstance(figures, dict) or not isinstance(figures.get("targets"), dict):
        raise Refused(f"{path} is not a bench/run figures.json: it has no targets")
    lacking = [f"{target}'s {key}" for target, about in figures["targets"].items()
               for key in FIGURE_KEYS if not isinstance(about, dict) or key not in about]
    if lacking:
        raise Refused(f"{path} is not a bench/run figures.json: it has no {', '.join(lacking)}")
    return figures


RECORD_KEYS = ("date", "commit", "cpu", "system", "pinned_to", "rounds", "targets")
TARGET_KEYS = ("compiler", "compiler_version", "runs_under", "clocks_per_sec", "cpu_clock",
               "sweep", "probe_adds", "loops")


def read_record(path):
    record = read_json(path, "record")
    lacking = [key for key in RECORD_KEYS if not isinstance(record, dict) or key not in record]
    if not lacking:
        lacking = [f"{target}'s {key}" for target, about in record["targets"].items()
                   for key in TARGET_KEYS if not isinstance(about, dict) or key not in about]
    if lacking:
        raise Refused(f"{path} is not a bench/run record: it has no {', '.join(lacking)}")
    wrong = [f"{key} {record[key]!r}" for key, fits in RECORD_VALUES.items()
             if key in record and not fits(record[key])]
    wrong += [f"{target}'s {key} {about[key]!r}" for target, about in record["targets"].items()
              for key, fits in TARGET_VALUES.items() if not fits(about[key])]
    if wrong:
        raise Refused(f"{path} is not a bench/run record: {', '.join(wrong)}")
    return record


def whole(value, least=0):
    return isinstance(value, int) and not isinstance(value, bool) and value >= least


# What each value a figure is made from may be; anything else is refused.
RECORD_VALUES = {"rounds": lambda v: whole(v, 1),
                 "pinned_to": lambda v: v is None or whole(v),
                 "quick": lambda v: isinstance(v, bool)}
TARGET_VALUES = {"clocks_per_sec": lambda v: whole(v, 1),
                 "cpu_clock": lambda v: isinstance(v, bool),
                 "sweep": lambda v: isinstance(v, list) and all(whole(n, 1) for n in v),
                 "probe_adds": lambda v: v is None or whole(v, 1)}
