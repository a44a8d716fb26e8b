"""The files a bench/run run is kept in: their names, samples.csv read
back, and how every file a tool makes is written, whole and together.
Shared by bench/run, bench/compare, bench/results-table and the tests;
needs nothing outside Python's standard library.

samples.csv has a row per run of a program: divsum and floor at each point n
of the sweep, and the clock probe (whose count of adds the record holds)
before each point's pair of runs, with that point's n, and once at the end of
each round, with n 0. record.json holds what the run was: the machine, the
builds, the sweep, the machine code of the timed loops and the cost model's
prediction for them. figures.json holds every figure the run gives, made
from those two alone (figures/produce.py); formats.py says what each holds.
"""

import csv
import io
import json
import math
import os
import re
import shutil
from typing import NamedTuple

from .. import process
from ..process import Refused
from .shapes import reading, short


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
SAMPLES_HEADER = ",".join(SAMPLE_COLUMNS) + "\n"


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
            seen = set()
            for row in reader:
                where = f"{path}, line {reader.line_num}"
                rows.append(sample(row, where))
                run = tuple(rows[-1][key] for key in ("target", "round", "program", "n"))
                if run in seen:
                    raise Refused(f"{where}: a second run of {short(run[2])} at n = {run[3]} in "
                                  f"round {run[1]} of {short(run[0])}, which a round times once")
                seen.add(run)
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


def cell(value, digits=6):
    """A figure as the CSV files write it: floats to `digits` places, none as ''."""
    if value is None:
        return ""
    if isinstance(value, float):
        return f"{value:.{digits}f}"
    return str(value)


def csv_rows(columns, rows, header=True):
    out = io.StringIO()
    writer = csv.DictWriter(out, fieldnames=columns, lineterminator="\n")
    if header:
        writer.writeheader()
    for row in rows:
        writer.writerow({k: cell(v) for k, v in row.items()})
    return out.getvalue()


def json_text(data):
    """record.json and figures.json: indented, UTF-8, keys in the order given,
    lists of numbers on one line each, and no NaN (a figure that cannot be
    had is null)."""
    return dumps(data) + "\n"


def dumps(value, level=0):
    """JSON indented by one space a level, but for a list of numbers, which
    stands on one line: figures.json's values per round. A file name's
    bytes that are not text stand as JSON escapes of Python's surrogates,
    which read back as the same bytes."""
    inner, outer = " " * (level + 1), " " * level
    if isinstance(value, dict) and value:
        items = [f"{inner}{dumps(k)}: {dumps(v, level + 1)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + f"\n{outer}}}"
    if isinstance(value, list) and value and not all(plain(v) for v in value):
        items = [f"{inner}{dumps(v, level + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + f"\n{outer}]"
    text = json.dumps(value, ensure_ascii=False, allow_nan=False)
    return SURROGATE.sub(lambda m: f"\\u{ord(m.group()):04x}", text)


SURROGATE = re.compile("[\ud800-\udfff]")


def plain(value):
    """A value a list of them stands on one line with: a number or null."""
    return value is None or (isinstance(value, (int, float)) and not isinstance(value, bool))


def write_whole(path, data):
    """A file written whole or not at all (write_all)."""
    write_all({path: data})


def write_json(path, data):
    write_whole(path, json_text(data))


def beside(path, what):
    """The file next to path that a write keeps as `what` ("new", "old")."""
    path = os.fspath(path)
    return os.path.join(os.path.dirname(path), f".{os.path.basename(path)}.{what}")


def write_all(files):
    """Files ({path: text or bytes}) written whole or not at all: each
    written beside its place (as .NAME.new) and on disk; then, once all are,
    put in their places in one step that a signal does not cut short, where
    a place that cannot be taken puts back the files already replaced. So a
    failed write never leaves half of one where a good one stood, and a
    command's files are all new or all as they were. A failure names its
    file."""
    made = []
    try:
        for path, data in files.items():
            # Counted before it is made: an interruption as it is made leaves none.
            made.append(beside(path, "new"))
            try:
                descriptor = os.open(made[-1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC
                                     | os.O_NOFOLLOW, 0o644)
                with open(descriptor, "wb") as f:
                    f.write(data.encode("utf-8", "surrogateescape") if isinstance(data, str)
                            else data)
                    f.flush()
                    os.fsync(f.fileno())
            except OSError as e:
                raise OSError(e.errno, e.strerror, os.fspath(path)) from None
        with process.held():
            put_in_place(list(files))
        made.clear()
    finally:
        for temporary in made:
            try:
                os.unlink(temporary)
            except OSError:
                pass


def put_in_place(paths):
    """Each path's new file (.NAME.new) put in its place; on a failure, the
    ones replaced so far back as they were, and the failure raised."""
    replaced = []
    try:
        for path in paths:
            old = keep_old(path)
            try:
                os.replace(beside(path, "new"), path)
            except OSError as e:
                if old:
                    os.unlink(old)
                raise OSError(e.errno, e.strerror, os.fspath(path)) from None
            replaced.append((path, old))
    except BaseException:
        for path, old in reversed(replaced):
            if old:
                os.replace(old, path)
            else:
                os.unlink(path)
        raise
    for _, old in replaced:
        if old:
            os.unlink(old)


def keep_old(path):
    """The file now at path kept beside it as .NAME.old (a second link to
    it, or a copy where the file system has no links), to put back; or None
    where there is none."""
    if not os.path.isfile(path):
        return None
    old = beside(path, "old")
    try:
        os.unlink(old)
    except FileNotFoundError:
        pass
    try:
        os.link(path, old)
    except OSError:
        shutil.copyfile(path, old)
    return old
