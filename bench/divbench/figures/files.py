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
from those two alone (figures/produce.py), as FIGURES_SHAPE describes;
results.csv is its table of points.
"""

import contextlib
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
    with reading(path):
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
    """(the points a verdict or a combined comparison takes, and which they
    are: "large", those at n >= 10^8, or else "largest", the largest one
    resolved; None where none is)."""
    large = {n for n in resolved if n >= VERDICT_FROM}
    if large:
        return large, "large"
    if resolved:
        return {max(resolved)}, "largest"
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
    lists of numbers on one line each, and no NaN (a figure that cannot be
    had is null)."""
    path.write_text(dumps(data) + "\n", encoding="utf-8")


def dumps(value, level=0):
    """JSON indented by one space a level, but for a list of numbers, which
    stands on one line: figures.json's values per round."""
    inner, outer = " " * (level + 1), " " * level
    if isinstance(value, dict) and value:
        items = [f"{inner}{json.dumps(k, ensure_ascii=False)}: {dumps(v, level + 1)}"
                 for k, v in value.items()]
        return "{\n" + ",\n".join(items) + f"\n{outer}}}"
    if isinstance(value, list) and value and not all(number(v) or v is None for v in value):
        items = [f"{inner}{dumps(v, level + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + f"\n{outer}]"
    return json.dumps(value, ensure_ascii=False, allow_nan=False)


@contextlib.contextmanager
def reading(path):
    """A file of a run read in the block, refused in one line where it
    cannot be read."""
    try:
        yield
    except NotADirectoryError as e:
        raise Refused(f"{path.parent} is a file, not a bench/run folder") from e
    except OSError as e:
        raise Refused(f"cannot read {path}: {e.strerror}") from e


def read_json(path, what):
    """A JSON file of bench/run's, refused in one line when it is not one."""
    try:
        with reading(path):
            return json.loads(path.read_text(encoding="utf-8"))
    except UnicodeDecodeError as e:
        raise Refused(f"{path} is not a bench/run {what}: it is not UTF-8 text") from e
    except ValueError as e:
        raise Refused(f"{path} is not a bench/run {what}: {e}") from e


# The format of record.json and figures.json, which each carries as "format".
# A reader takes this one and refuses any other, naming it: a file another
# version of bench/run wrote is told from a broken one.
FORMAT = 1


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def whole(value, least=0):
    return isinstance(value, int) and not isinstance(value, bool) and value >= least


class Maybe:
    """A shape that may be null instead."""

    def __init__(self, shape):
        self.shape = shape


class Absent(Maybe):
    """A key added to a format after files of it were written: a file may
    lack it (a committed run whose samples, were it made again, would be
    missing), and it reads as null."""


class Either:
    """A value of one of these shapes."""

    def __init__(self, *shapes):
        self.shapes = shapes


def misfit(value, shape, where):
    """What keeps a value from its shape, as "where: what", or None. A shape
    is a type, a predicate, [shape] (a list of those), {key: shape} (a dict
    with at least those keys; "*" for each key of a dict of one kind), a
    Maybe, an Absent (which it puts in a dict that lacks it, as null) or an
    Either."""
    if isinstance(shape, Maybe):
        return None if value is None else misfit(value, shape.shape, where)
    if isinstance(shape, Either):
        wrong = [misfit(value, s, where) for s in shape.shapes]
        return None if None in wrong else wrong[0]
    if isinstance(shape, list):
        if not isinstance(value, list):
            return f"{where} is {value!r}, not a list"
        return next(filter(None, (misfit(v, shape[0], f"{where}[{k}]")
                                  for k, v in enumerate(value))), None)
    if isinstance(shape, dict):
        if not isinstance(value, dict):
            return f"{where} is {value!r}, not an object"
        if "*" in shape:
            return next(filter(None, (misfit(v, shape["*"], f"{where}.{k}")
                                      for k, v in value.items())), None)
        lacking = [key for key in shape if key not in value and not isinstance(shape[key], Absent)]
        if lacking:
            return f"{where} has no {', '.join(lacking)}"
        for key in shape:
            value.setdefault(key, None)
        return next(filter(None, (misfit(value[k], s, f"{where}.{k}")
                                  for k, s in shape.items())), None)
    if isinstance(shape, type):
        fits = isinstance(value, shape) and not (shape is int and isinstance(value, bool))
    else:
        fits = shape(value)
    return None if fits else f"{where} is {value!r}"


NUMBER, TEXT = number, str
INTERVAL = [Maybe(NUMBER)]
POINT = dict({column: Maybe(NUMBER) for column in RESULT_COLUMNS},
             target=TEXT, n=lambda v: whole(v, 1), note=TEXT)
# figures.json, the contract between figures/produce.py, its one
# producer, and every view of a run (the summary, results.csv, the chart, the
# README's and the benchmark page's tables, bench/compare). Per target:
#   clocks_per_sec, cpu_clock    its clock() and whether it counts CPU time
#   rounds     the rounds timed, and the rounds the run was to time
#   points     a row per n of the sweep, results.csv's columns (RESULT_COLUMNS);
#              note says why a point has no figures, or is ""
#   per_round  per n, the rounds that ran divsum and floor there and, in each,
#              divsum's ns per candidate, floor's ns per division and their
#              ratio: the values a point's figures are the medians of, and
#              what bench/compare judges
#   verdict    {verdict, text, points, chosen, and where it was judged ratio,
#              low, high, rounds, rounds_needed, advice}: the loop against the
#              floor at verdict_points() (chosen "large" or "largest")
#   core_clock {ghz, low, high, min, max} from the clock probe, or null
#   cycles     {per_candidate, floor_per_division: [median, low, high],
#              spread_ns, spread_cycles} at the verdict's points, or null
#   largest    the largest resolved n, or null
#   fit        {ns_per_candidate, r2} of ticks against n, or null
#   doubling   {divsum, floor}: ticks at 10^9 over ticks at 5*10^8, or null
#   precision  {n, rounds, low, high, rounds_for_half_percent} at 10^9, or null
#   model      the cost model's cycles beside the measured ones, or {missing}
# A figure that cannot be had is null, never NaN. A figure added to format 1
# is Absent(...), so that the runs made before it, which have no samples to
# make it from, still read.
FIGURES_SHAPE = {"format": int, "targets": {"*": {
    "clocks_per_sec": lambda v: whole(v, 1), "cpu_clock": bool,
    "rounds": {"timed": lambda v: whole(v), "planned": lambda v: whole(v, 1)},
    "points": [POINT],
    "per_round": [{"n": lambda v: whole(v, 1), "round": [int], "divsum_ns": [NUMBER],
                   "floor_ns": [NUMBER], "ratio": [NUMBER]}],
    "verdict": {"verdict": TEXT, "text": TEXT, "points": [int], "chosen": Maybe(TEXT)},
    "core_clock": Maybe({key: Maybe(NUMBER) for key in ("ghz", "low", "high", "min", "max")}),
    "cycles": Maybe({"per_candidate": INTERVAL, "floor_per_division": INTERVAL,
                     "spread_ns": Maybe(NUMBER), "spread_cycles": Maybe(NUMBER)}),
    "largest": Maybe(int), "fit": Maybe({"ns_per_candidate": NUMBER, "r2": NUMBER}),
    "doubling": Maybe({"divsum": NUMBER, "floor": NUMBER}),
    "precision": Maybe({"n": int, "rounds": int, "low": Maybe(NUMBER), "high": Maybe(NUMBER),
                        "rounds_for_half_percent": Maybe(int)}),
    "model": Either({"missing": TEXT},
                    {"tool": TEXT, "mcpu": TEXT, "cycles_per_candidate": NUMBER,
                     "floor_cycles_per_division": NUMBER,
                     "measured_over_predicted": Maybe(NUMBER),
                     "floor_measured_over_predicted": Maybe(NUMBER)})}}}
# record.json: what was run, on what, and the values the figures are made
# from; anything else of it is shown as it is.
RECORD_SHAPE = {"format": int, "date": Maybe(TEXT), "commit": Maybe(TEXT), "quick": bool,
                "cpu": {"model": Maybe(TEXT)}, "system": TEXT,
                "pinned_to": Maybe(lambda v: whole(v)), "rounds": lambda v: whole(v, 1),
                "targets": {"*": {
                    "compiler": Maybe(TEXT), "compiler_version": Maybe(TEXT),
                    "runs_under": Maybe(TEXT), "clocks_per_sec": lambda v: whole(v, 1),
                    "cpu_clock": bool, "sweep": [lambda v: whole(v, 1)],
                    "probe_adds": Maybe(lambda v: whole(v, 1)), "processor": Maybe(TEXT),
                    "loops": {"*": [TEXT]}, "model": dict}}}


def read_versioned(path, what, shape):
    """A record.json or figures.json of this format, whose every value a
    reader takes is of its kind; refused in one line otherwise."""
    data = read_json(path, what)
    if not isinstance(data, dict):
        raise Refused(f"{path} is not a bench/run {what}: it holds {type(data).__name__}")
    if "format" not in data:
        raise Refused(f"{path} has no format number: bench/run wrote it before format "
                      f"{FORMAT}, which this one reads")
    if data["format"] != FORMAT:
        raise Refused(f"{path} is of format {data['format']!r}; this bench/run reads format "
                      f"{FORMAT}")
    problem = misfit(data, shape, what)
    if problem:
        raise Refused(f"{path} is not a bench/run {what}: {problem}")
    return data


def read_figures(path):
    return read_versioned(path, "figures.json", FIGURES_SHAPE)


def read_record(path):
    return read_versioned(path, "record.json", RECORD_SHAPE)
