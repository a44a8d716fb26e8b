"""The formats of the files the bench tools write and read back, each with
its history: every number it has had and what that one added. A file
carries its number as "format"; a reader takes every number of the
history, the older ones through their loaders, and refuses a file newer
than the tools in one line naming both numbers, so that a file another
version of bench/run wrote is told from a broken one.

Here too: the record's shape, and the table of each point's figures, which
results.csv's columns, figures.json's points and every view of them are
made from."""

from typing import Callable, NamedTuple

from ..process import Refused
from .settle import MOST_ROUNDS
from .shapes import (TEXT, Either, Maybe, Optional, Since, at_least_0, counts_from, is_count,
                     misfit, number, positive, read_json, short)


class Format(NamedTuple):
    number: int
    added: str
    # The older file, of the format before this one, brought to this one's
    # shape (None: the shape alone, whose Since keys read as null).
    upgrade: Callable = None


def renamed(keys):
    """An upgrade that gives keys new names, wherever they stand."""
    def upgrade(value):
        if isinstance(value, dict):
            return {keys.get(k, k): upgrade(v) for k, v in value.items()}
        if isinstance(value, list):
            return [upgrade(v) for v in value]
        return value
    return upgrade


HISTORY = {
    "record.json": (
        Format(1, "what was run, on what: the machine, the builds and their programs' "
                  "SHA-256, the sweep, the rounds, the machine code of the timed loops and "
                  "the cost model's prediction for them (of files made later, the code the "
                  "model was given and what it books for the division)"),
        Format(2, "settle, how a run that goes on until its verdicts settle does so (its "
                  "first look, its cap, the error it spends and how), or null; looks, the "
                  "rounds a run taken further was judged at before; and the model's code and "
                  "booking in every file"),
    ),
    "figures.json": (
        Format(1, "per target: each point's figures with their intervals and their values "
                  "in each round, the verdict, the core clock, cycles, fit, doubling, "
                  "precision and the cost model beside the measurement (of files made later, "
                  "the verdict's ratio and interval)"),
        Format(2, "the verdict's looks, and the chance its verdict is wrong either way over "
                  "them; settling, where and why a settling run's rounds stopped, with its "
                  "sequential interval, or null; the verdict's ratio and interval in every "
                  "file"),
    ),
    "comparison": (
        Format(1, "points, each with its changes and verdict, and together's verdicts"),
        Format(2, "each point's and together's verdict named changed, and the points "
                  "per_point", renamed({"points": "per_point", "verdict": "changed"})),
    ),
}


def newest(name):
    return HISTORY[name][-1].number


def read_versioned(path, name, shape, writer="bench/run"):
    """A file a bench tool (the writer) wrote, of a format its history
    holds, whose every value a reader takes is of its kind, brought to the
    newest format; refused in one line otherwise."""
    history = HISTORY[name]
    numbers = [f.number for f in history]
    data = read_json(path, name, writer)
    if not isinstance(data, dict):
        raise Refused(f"{path} is not a {writer} {name}: it holds {type(data).__name__}")
    if "format" not in data:
        raise Refused(f"{path} has no format number: {writer} wrote it before format "
                      f"{numbers[0]}, the first the bench tools read")
    number = data["format"]
    if not is_count(number):
        raise Refused(f"{path} is not a {writer} {name}: its format is {short(number)}, not "
                      "a format number")
    if number not in numbers:
        newer = number > numbers[-1]
        raise Refused(f"{path} is a {name} of format {number}"
                      + (", newer than these tools" if newer else "")
                      + f"; the bench tools read format{'s' * (len(numbers) > 1)} "
                      + (f"{numbers[0]} to {numbers[-1]}" if len(numbers) > 1 else
                         f"{numbers[0]}"))
    for format in history[numbers.index(number) + 1:]:
        if format.upgrade:
            data = format.upgrade(data)
    problem = misfit(data, shape, name, version=number)
    if problem:
        raise Refused(f"{path} is not a {writer} {name}: {problem}")
    return data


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
    # The format of figures.json it came in: files of the ones before lack it.
    since: int = 1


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
FIGURE_SHAPES = {"ratio": positive, "ns": positive, "cycles": positive, "ticks": at_least_0,
                 "s": at_least_0, "share": at_least_0, "count": counts_from(1)}


def point_shape():
    """A point's row in figures.json: results.csv's columns."""
    return {"target": TEXT, "n": counts_from(1), "rounds": counts_from(0),
            **{column: Since(f.since, FIGURE_SHAPES[f.unit])
               for f in POINT_FIGURES for column in (f.name, *f.interval)},
            "note": TEXT}


def per_round_shape():
    """A point's values in each round; a round's value can be 0 where a point
    is too short for its clock."""
    return {"n": counts_from(1), "round": [counts_from(1)],
            **{f.per_round: Since(f.since, [at_least_0]) if f.since > 1 else [at_least_0]
               for f in POINT_FIGURES if f.per_round}}


# The cost model's prediction a record keeps: why there is none, or the
# figures of each loop and what it books for the division.
LOOP_MODEL = {"cycles_per_iteration": positive, "code": Since(2, [TEXT])}
MODEL = Either({"missing": TEXT},
               {"tool": TEXT, "mcpu": TEXT, "loops": {"divsum": LOOP_MODEL, "floor": LOOP_MODEL},
                "division": Since(2, {"instruction": TEXT, "uops": counts_from(0),
                                      "latency": at_least_0, "rthroughput": at_least_0})})
# record.json: what was run, on what, and the values the figures are made
# from; anything else of it is shown as it is.
SETTLE = {"first": counts_from(1), "cap": counts_from(1),
          "alpha": lambda v: number(v) and 0 < v < 1, "spending": TEXT}
RECORD_SHAPE = {"format": int, "date": Maybe(TEXT), "commit": Maybe(TEXT), "quick": bool,
                "cpu": {"model": Maybe(TEXT)}, "system": TEXT,
                "pinned_to": Maybe(counts_from(0)), "rounds": counts_from(1),
                "settle": Since(2, SETTLE), "looks": Since(2, [counts_from(1)]),
                "targets": {"*": {
                    # Where a resumed run finds its builds, and what they held
                    # (a run recorded before runs were resumed has neither).
                    "build_dir": Optional(TEXT), "programs": Optional({"*": TEXT}),
                    "compiler": Maybe(TEXT), "compiler_version": Maybe(TEXT),
                    "runs_under": Maybe(TEXT), "clocks_per_sec": counts_from(1),
                    "cpu_clock": bool, "sweep": [counts_from(1)],
                    "probe_adds": Maybe(counts_from(1)), "processor": Maybe(TEXT),
                    "loops": {"*": [TEXT]}, "model": MODEL}}}


def read_record(path):
    record = read_versioned(path, "record.json", RECORD_SHAPE)
    record["looks"] = record["looks"] or []
    problem = settle_problem(record)
    if problem:
        raise Refused(f"{path} is not a bench/run record.json: {problem}")
    return record


def settle_problem(record):
    """What keeps a settling run's plan from holding together, or None."""
    plan = record["settle"]
    if plan is None:
        return None
    if not plan["first"] <= plan["cap"] <= MOST_ROUNDS:
        return f"record.json.settle's cap is {short(plan['cap'])}, not {plan['first']} to " \
            f"{MOST_ROUNDS}"
    if plan["first"] != record["rounds"]:
        return "record.json.settle's first look is not its rounds"
    return None


