"""The files a bench/run run is kept in: their names, their columns, and
samples.csv, record.json and figures.json read back and written. Shared by
bench/run, bench/compare, bench/results-table and the tests; needs nothing
outside Python's standard library.

samples.csv has a row per run of a program: divsum and floor at each point n
of the sweep, and the clock probe (whose count of adds the record holds)
before each point's pair of runs, with that point's n, and once at the end of
each round, with n 0. record.json holds what the run was: the machine, the
builds, the sweep, the machine code of the timed loops and the cost model's
prediction for them. figures.json holds every figure the run gives, made
from those two alone (figures/produce.py), as FIGURES_SHAPE describes;
results.csv is its table of points, a column per figure of POINT_FIGURES.
"""

import contextlib
import csv
import io
import json
import math
import os
import re
import reprlib
from typing import NamedTuple

from ..cli import Refused


class RunFile(NamedTuple):
    name: str
    holds: str
    # Timed: kept as the run goes, and never made again; or made from those.
    timed: bool


# A run's files: what is made of what it timed, then that. Any of them in
# a folder makes it a run's.
RUN_FILES = (
    RunFile("figures.json", "every figure of the run, made from the samples and the record",
            False),
    RunFile("results.csv", "a row per target and point", False),
    RunFile("summary.md", "the figures for a person to read, with the machine and the timed "
            "loops' machine code", False),
    RunFile("chart.png", "the figures drawn", False),
    RunFile("record.json", "what was run, on what, before the timing began", True),
    RunFile("samples.csv", "every run of a program, a round at a time", True),
)
FIGURES, RESULTS, SUMMARY, CHART, RECORD, SAMPLES = (f.name for f in RUN_FILES)
TIMED = tuple(f.name for f in RUN_FILES if f.timed)
MADE = tuple(f.name for f in RUN_FILES if not f.timed)

PROBE = "clock_probe"
PROGRAMS = ("divsum", "floor", PROBE)
# The largest n divsum takes, 2^31 - 1, which every sweep ends at.
LARGEST = 2**31 - 1
# Points a full sweep holds for the figures at them: the doubling from
# 5*10^8 to 10^9 shows whether the cost per candidate holds as n grows, and
# the interval at 10^9 how precise the rounds are.
HALF_BILLION, BILLION = 5 * 10**8, 10**9

SAMPLE_COLUMNS = ["target", "n", "round", "program", "ticks", "clocks_per_sec",
                  "cpu_s", "wall_s"]


class Figure(NamedTuple):
    """A figure of each point: its column of results.csv (and key of
    figures.json's points), how it is shown, and what it means."""
    name: str
    title: str
    unit: str           # "ns", "cycles", "ratio", "ticks", "s", "share" or "count"
    digits: int
    means: str
    # The columns of its 95% interval's ends, where it has one.
    interval: tuple = ()
    # The key of its value in each round (figures.json's per_round), which
    # bench/compare judges it by; None for a figure compare leaves out.
    per_round: str = None
    # Whether the summary's table and bench/run's lines show it.
    summary: bool = False
    # Added to format 1 after files of it were written: such files lack it.
    added: bool = False


POINT_FIGURES = (
    Figure("median_ticks", "divsum's median ticks", "ticks", 1,
           "`divsum`'s median first field"),
    Figure("clocks_per_sec", "ticks per second", "count", 0, "the unit of the ticks"),
    Figure("ns_per_candidate", "ns per candidate", "ns", 3,
           "the median over rounds of `divsum`'s figure in nanoseconds, divided by n",
           ("ns_low", "ns_high"), "divsum_ns", True),
    Figure("cycles_per_candidate", "cycles per candidate", "cycles", 2,
           "the same in cycles of the core clock the probes around the point read",
           ("cycles_low", "cycles_high"), summary=True),
    Figure("floor_median_ticks", "floor's median ticks", "ticks", 1,
           "`floor`'s median first field"),
    Figure("floor_ns_per_division", "floor ns per division", "ns", 3,
           "`floor`'s median in nanoseconds, divided by n", per_round="floor_ns", summary=True),
    Figure("floor_cycles_per_division", "floor cycles per division", "cycles", 2,
           "`floor`'s cycles per division", ("floor_cycles_low", "floor_cycles_high"),
           summary=True),
    Figure("loop_floor_ratio", "loop/floor", "ratio", 4,
           "the median over rounds of `divsum`'s ticks over `floor`'s in the same round",
           ("ratio_low", "ratio_high"), "ratio", True),
    Figure("cpu_s", "CPU seconds", "s", 6, "median CPU time of the whole `divsum` process"),
    Figure("wall_s", "wall seconds", "s", 6, "median wall time of the whole `divsum` process"),
    Figure("figure_cpu_share", "CPU share", "share", 2,
           "Linux targets: the figure over the process's CPU time; the rest is start-up, "
           "reading and writing", summary=True),
)
# results.csv: a point's target, n and rounds, its figures, and why it has
# none (note), or "".
RESULT_COLUMNS = ["target", "n", "rounds",
                  *(c for f in POINT_FIGURES for c in (f.name, *f.interval)), "note"]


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
                              + (f"its columns are {short(', '.join(columns))}" if columns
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
    for column, kind, least in (("n", int, 0), ("round", int, 1), ("ticks", int, 0),
                                ("clocks_per_sec", int, 1), ("cpu_s", float, 0),
                                ("wall_s", float, 0)):
        value = row[column]
        if not (WHOLE if kind is int else DECIMAL).fullmatch(value):
            raise Refused(f"{where}: {column} is {short(value)}, not a "
                          f"{'whole ' * (kind is int)}number as bench/run writes one")
        row[column] = kind(value)
        if not (math.isfinite(row[column]) and row[column] >= least):
            raise Refused(f"{where}: {column} is {short(value)}, not one of at least {least}")
    if row["program"] not in PROGRAMS:
        raise Refused(f"{where}: not a bench/run sample: a run of {short(row['program'])}")
    if row["n"] < 1 and row["program"] != PROBE:
        raise Refused(f"{where}: a run of {row['program']} at n = 0, which no run times")
    return row


# Numbers as bench/run writes them: ASCII digits, and a point and more for
# a float.
WHOLE = re.compile(r"[0-9]{1,20}")
DECIMAL = re.compile(r"[0-9]{1,20}(\.[0-9]{1,20})?([eE][-+]?[0-9]{1,3})?")


SHORT = reprlib.Repr()
SHORT.maxlevel, SHORT.maxstring, SHORT.maxother, SHORT.maxlong = 2, 40, 40, 24


def short(value, most=60):
    """A value as a refusal names it: its repr, of at most `most` characters
    however long or deep the value."""
    text = SHORT.repr(value)
    return text if len(text) <= most else text[:most - 5] + "…" + text[-4:]


def text(value, digits=6):
    """A figure as the files write it: floats to `digits` places, none as ''."""
    if value is None:
        return ""
    if isinstance(value, float):
        return f"{value:.{digits}f}"
    return str(value)


def write_whole(path, data):
    """A file written whole or not at all (write_all)."""
    write_all({path: data})


def write_all(files):
    """Files ({path: text or bytes}) written whole or not at all: each
    written beside its place (as .NAME.new), then, once all are, each put in
    its place, so that a failed write never leaves half of one where a good
    one stood, nor some files of a command's new and others old. A failure
    names its file."""
    beside = {os.fspath(path): os.path.join(os.path.dirname(os.fspath(path)),
                                            f".{os.path.basename(os.fspath(path))}.new")
              for path in files}
    written = []
    try:
        for path, data in files.items():
            path = os.fspath(path)
            # Counted before it is made: an interruption as it is made leaves none.
            written.append(beside[path])
            try:
                descriptor = os.open(beside[path], os.O_WRONLY | os.O_CREAT | os.O_TRUNC
                                     | os.O_NOFOLLOW, 0o644)
                with open(descriptor, "wb") as f:
                    f.write(data.encode("utf-8") if isinstance(data, str) else data)
                    f.flush()
                    os.fsync(f.fileno())
            except OSError as e:
                raise OSError(e.errno, e.strerror, path) from None
        for path, temporary in beside.items():
            try:
                os.replace(temporary, path)
            except OSError as e:
                raise OSError(e.errno, e.strerror, path) from None
            written.remove(temporary)
    finally:
        for temporary in written:
            with contextlib.suppress(OSError):
                os.unlink(temporary)


def csv_text(columns, rows):
    out = io.StringIO()
    writer = csv.DictWriter(out, fieldnames=columns, lineterminator="\n")
    writer.writeheader()
    for row in rows:
        writer.writerow({k: text(v) for k, v in row.items()})
    return out.getvalue()


def json_text(data):
    """record.json and figures.json: indented, UTF-8, keys in the order given,
    lists of numbers on one line each, and no NaN (a figure that cannot be
    had is null)."""
    return dumps(data) + "\n"


def write_json(path, data):
    write_whole(path, json_text(data))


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


def read_json(path, what, writer):
    """A JSON file a bench tool wrote, refused in one line when it is not one:
    not UTF-8, not JSON, NaN or infinity, or nested past any a tool writes."""
    def no_constant(word):
        raise ValueError(f"{word} is no number JSON has")

    def finite(word):
        value = float(word)
        if not math.isfinite(value):
            raise ValueError(f"{short(word)} is no number of a finite size")
        return value

    def whole_number(word):
        if len(word) > 20:
            raise ValueError(f"{short(word)} has more digits than any number a run holds")
        return int(word)

    try:
        with reading(path):
            data = path.read_bytes()
        return json.loads(data.decode("utf-8"), parse_constant=no_constant, parse_float=finite,
                          parse_int=whole_number)
    except UnicodeDecodeError as e:
        raise Refused(f"{path} is not a {writer} {what}: it is not UTF-8 text") from e
    except RecursionError as e:
        raise Refused(f"{path} is not a {writer} {what}: it is nested too deep") from e
    except ValueError as e:
        said = str(e) if len(str(e)) <= 120 else str(e)[:117] + "…"
        raise Refused(f"{path} is not a {writer} {what}: {said}") from e


def number(value):
    """A finite number (not a truth value), of a size a float holds."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    return abs(value) < 1e300


def positive(value):
    return number(value) and value > 0


def at_least_0(value):
    return number(value) and value >= 0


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
    """A value of one of these shapes; of those whose `key` fits the value's,
    where a key tells them apart."""

    def __init__(self, *shapes, key=None):
        self.shapes, self.key = shapes, key


def misfit(value, shape, where):
    """What keeps a value from its shape, as "where: what", or None. A shape
    is a type, a predicate, [shape] (a list of those), {key: shape} (a dict
    with at least those keys; "*" for each key of a dict of one kind), a
    Maybe, an Absent (which it puts in a dict that lacks it, as null) or an
    Either."""
    if isinstance(shape, Maybe):
        return None if value is None else misfit(value, shape.shape, where)
    if isinstance(shape, Either):
        shapes = [s for s in shape.shapes if not shape.key or not isinstance(value, dict)
                  or shape.key not in value
                  or misfit(value[shape.key], s[shape.key], where) is None] or shape.shapes
        wrong = [misfit(value, s, where) for s in shapes]
        # The shape it misses by a value, rather than by a key it lacks.
        return None if None in wrong else min(wrong, key=lambda m: f"{where} has no " in m)
    if isinstance(shape, list):
        if not isinstance(value, list):
            return f"{where} is {short(value)}, not a list"
        return next(filter(None, (misfit(v, shape[0], f"{where}[{k}]")
                                  for k, v in enumerate(value))), None)
    if isinstance(shape, dict):
        if not isinstance(value, dict):
            return f"{where} is {short(value)}, not an object"
        if "*" in shape:
            return next(filter(None, (misfit(v, shape["*"], f"{where}.{short(k, 40)[1:-1]}")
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
    return None if fits else f"{where} is {short(value)}"


NUMBER, TEXT = number, str
INTERVAL = [Maybe(positive)]
FIGURE_SHAPES = {"ratio": positive, "ns": positive, "cycles": positive, "ticks": at_least_0,
                 "s": at_least_0, "share": at_least_0, "count": lambda v: whole(v, 1)}


def figure_shape(figure, shape):
    return Absent(shape) if figure.added else Maybe(shape)


POINT = {"target": TEXT, "n": lambda v: whole(v, 1), "rounds": lambda v: whole(v),
         **{column: figure_shape(f, FIGURE_SHAPES[f.unit])
            for f in POINT_FIGURES for column in (f.name, *f.interval)},
         "note": TEXT}
# A round's value can be 0 where a point is too short for its clock.
PER_ROUND = {"n": lambda v: whole(v, 1), "round": [lambda v: whole(v, 1)],
             **{f.per_round: Absent([at_least_0]) if f.added else [at_least_0]
                for f in POINT_FIGURES if f.per_round}}
# figures.json, the contract between figures/produce.py, its one
# producer, and every view of a run (the summary, results.csv, the chart, the
# README's and the benchmark page's tables, bench/compare). Per target:
#   clocks_per_sec, cpu_clock    its clock() and whether it counts CPU time
#   rounds     the rounds timed, and the rounds the run was to time
#   points     a row per n of the sweep, results.csv's columns (RESULT_COLUMNS);
#              note says why a point has no figures, or is ""
#   per_round  per n, the rounds that ran divsum and floor there and, in each,
#              the value of each figure of POINT_FIGURES that has one: the
#              values a point's figures are the medians of, and what
#              bench/compare judges
#   verdict    {verdict, text, points, chosen, and where it was judged ratio,
#              low, high, rounds, rounds_needed, advice}: the loop against the
#              floor at the verdict's points (chosen "large" or "largest")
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
    "per_round": [PER_ROUND],
    "verdict": {"verdict": TEXT, "text": TEXT, "points": [lambda v: whole(v, 1)],
                "chosen": Maybe(TEXT), "ratio": Absent(positive), "low": Absent(positive),
                "high": Absent(positive)},
    "core_clock": Maybe({key: Maybe(positive) for key in ("ghz", "low", "high", "min", "max")}),
    "cycles": Maybe({"per_candidate": INTERVAL, "floor_per_division": INTERVAL,
                     "spread_ns": Maybe(at_least_0), "spread_cycles": Maybe(at_least_0)}),
    "largest": Maybe(lambda v: whole(v, 1)),
    "fit": Maybe({"ns_per_candidate": NUMBER, "r2": NUMBER}),
    "doubling": Maybe({"divsum": positive, "floor": positive}),
    "precision": Maybe({"n": int, "rounds": int, "low": Maybe(NUMBER), "high": Maybe(NUMBER),
                        "rounds_for_half_percent": Maybe(int)}),
    "model": Either({"missing": TEXT},
                    {"tool": TEXT, "mcpu": TEXT, "cycles_per_candidate": positive,
                     "floor_cycles_per_division": positive,
                     "measured_over_predicted": Maybe(positive),
                     "floor_measured_over_predicted": Maybe(positive)})}}}
# The cost model's prediction a record keeps: why there is none, or the
# figures of each loop and what it books for the division.
LOOP_MODEL = {"cycles_per_iteration": positive, "code": Absent([TEXT])}
MODEL = Either({"missing": TEXT},
               {"tool": TEXT, "mcpu": TEXT, "loops": {"divsum": LOOP_MODEL, "floor": LOOP_MODEL},
                "division": Absent({"instruction": TEXT, "uops": lambda v: whole(v),
                                    "latency": at_least_0, "rthroughput": at_least_0})})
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
                    "loops": {"*": [TEXT]}, "model": MODEL}}}
# The format of record.json and figures.json, which each carries as "format".
# A reader takes this one and refuses any other, naming it: a file another
# version of bench/run wrote is told from a broken one.
FORMAT = 1


def read_versioned(path, what, shape, format=FORMAT, writer="bench/run"):
    """A file a bench tool (the writer) wrote, of this format, whose every
    value a reader takes is of its kind; refused in one line otherwise."""
    data = read_json(path, what, writer)
    if not isinstance(data, dict):
        raise Refused(f"{path} is not a {writer} {what}: it holds {type(data).__name__}")
    if "format" not in data:
        raise Refused(f"{path} has no format number: {writer} wrote it before format "
                      f"{format}, the one read here")
    if not whole(data["format"]):
        raise Refused(f"{path} is not a {writer} {what}: its format is "
                      f"{short(data['format'])}, not a format number")
    if data["format"] != format:
        raise Refused(f"{path} is a {what} of format {data['format']}; the bench tools read "
                      f"format {format}")
    problem = misfit(data, shape, what)
    if problem:
        raise Refused(f"{path} is not a {writer} {what}: {problem}")
    return data


def read_figures(path):
    figures = read_versioned(path, "figures.json", FIGURES_SHAPE)
    problem = next(filter(None, (unaligned(f"figures.json.targets.{short(name, 40)[1:-1]}", target)
                                 for name, target in figures["targets"].items())), None)
    if problem:
        raise Refused(f"{path} is not a bench/run figures.json: {problem}")
    return figures


def unaligned(where, target):
    """What keeps a target's figures from holding together, or None: a point
    named twice, values per round of points it has not, lists of values that
    are not one per round, rounds out of order, a verdict at points it has
    not."""
    sweep = [p["n"] for p in target["points"]]
    if len(set(sweep)) < len(sweep):
        return f"{where}.points names a point twice"
    if sorted(p["n"] for p in target["per_round"]) != sorted(sweep):
        return f"{where}.per_round is not of the points {short(sweep)}"
    for k, each in enumerate(target["per_round"]):
        rounds = each["round"]
        if rounds != sorted(set(rounds)) or len(rounds) > target["rounds"]["timed"]:
            return f"{where}.per_round[{k}].round is {short(rounds)}, not the rounds timed"
        for f in POINT_FIGURES:
            values = each.get(f.per_round) if f.per_round else None
            if values is None:
                continue
            # A round whose floor took no tick has no ratio.
            fits = len(values) <= len(rounds) if f.per_round == "ratio" else \
                len(values) == len(rounds)
            if not fits:
                return (f"{where}.per_round[{k}].{f.per_round} holds {len(values)} values for "
                        f"{len(rounds)} rounds")
    if not set(target["verdict"]["points"]) <= set(sweep) or (
            target["largest"] is not None and target["largest"] not in sweep):
        return f"{where}.verdict is of points the run has not"
    return None


def read_record(path):
    return read_versioned(path, "record.json", RECORD_SHAPE)
