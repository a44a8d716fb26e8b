"""The figures of a run, from its samples and record alone: per target each
point's figures (points.py) and the target's own, each made by a row of
TARGET_FIGURES: its key in figures.json, its shape, how it is made, and how
the summary and the pages show it. of_run() gives them all as one
JSON-ready dict, figures.json, which every view reads: the summary, the
chart, the README's table and bench/compare. This is their one producer,
which needs nothing beyond the standard library.

A new figure of a target is one row here, with the function that makes it
and the lines that say it: the views and figures.json's shape are made from
the table."""

import math
from typing import Callable, NamedTuple

from . import stats
from .files import BILLION, HALF_BILLION
from ..process import Refused
from .formats import POINT_FIGURES, newest, per_round_shape, point_shape, read_versioned
from .points import (Runs, combined, core_clock, cycles, ns, point, totals, values,
                     verdict_points)
from .shapes import (NUMBER, TEXT, Either, Maybe, Since, at_least_0, counts_from, number,
                     positive, short)
from . import settle
from .stats import rank
from .verdict import QUICK_ADVICE, half_width, judge, reach, words
from .wording import bracket, clock_step, count, points_taken

# How narrow the interval at 10^9 should be, either side of its median.
PRECISE = 0.005


class Made:
    """What a target's figures are made from: its samples by point and round
    (runs), its points' rows and values per round, the points its verdict
    takes, its record and the run's, and its figures made so far."""

    def __init__(self, samples, target, recorded, record):
        self.runs = Runs(samples, target, recorded)
        self.per_round = [values(self.runs, n) for n in self.runs.sweep]
        self.rows = [point(self.runs, n, each, recorded)
                     for n, each in zip(self.runs.sweep, self.per_round)]
        self.resolved = {r["n"] for r in self.rows if not r["note"]}
        points, self.chosen = verdict_points(self.resolved)
        self.points = sorted(points)
        self.recorded, self.record = recorded, record
        self.figures = {}


class Cell(NamedTuple):
    """A figure of a target in a table of the pages: the table ("readme",
    "measured", "modelled" or "earlier"), its heading, its value from the
    figure's, and how it is written ("two": 2 places; "ranged": with its
    interval, to `digits`; "verdict", "verdict word"). In the README's table,
    a row per CPU, a cell is the native target's, or one for each target."""
    table: str
    title: str
    value: Callable
    show: str = "two"
    digits: int = 2
    each_target: bool = False


class TargetFigure(NamedTuple):
    """A figure of a target: its key in figures.json and its shape there,
    the function that makes it (of a Made, or None where it cannot be had),
    the summary's lines of it (of its value and the target's figures), its
    cells in the pages' tables, and the format of figures.json it came in."""
    key: str
    shape: object
    make: Callable
    lines: Callable = None
    cells: tuple = ()
    since: int = 1


def verdict(made):
    """The loop against the floor at the verdict's points, each round's
    ratio over them taken together: judged once at the rounds timed, with
    the chance it is wrong over every count of rounds it was judged at; or,
    for a run that settles, at every round from its first look on."""
    if not made.points:
        return {"verdict": "none", "points": [], "chosen": None, "ratio": None, "low": None,
                "high": None, "looks": [], "wrong_each_way": None, "settling": None,
                "text": "none: no point of the run spans enough ticks to tell"}
    record = made.record
    ratios = combined(made.per_round, made.points)
    if record["settle"]:
        return dict(settled(made, ratios), points=made.points, chosen=made.chosen)
    judged = judge(ratios, pinned=record.get("pinned_to") is not None,
                   advice=QUICK_ADVICE if record.get("quick") else None,
                   settle=settle.can_settle(record))
    looks = sorted({*record["looks"], len(ratios)})
    wrong = float(settle.each_way(settle.miss_chance(looks, rank)))
    judged.update(looks=looks, wrong_each_way=wrong, settling=None, points=made.points,
                  chosen=made.chosen)
    if len(looks) > 1:
        judged["text"] += (f"; judged at {counts(looks)} rounds: the chance of a wrong verdict "
                           f"is up to {wrong:.1%} each way, not "
                           f"{float(settle.each_way(settle.fixed_miss(looks[-1]))):.1%}")
    return judged


def settled(made, ratios):
    """A settling run's verdict: where its rounds stop, the interval of that
    look, and the fixed-count interval of those rounds beside it, to read
    it by."""
    plan = settle.Plan.of_record(made.record["settle"])
    later = settle.later_sweep(made.recorded["sweep"])
    stopped = settle.stop(ratios, plan) if set(made.points) <= set(later) else None
    if stopped is None:
        why = (f"{len(ratios)} of the {plan.first} rounds before the first look"
               if set(made.points) <= set(later) else
               f"the rounds after the first look time {counts(later)}, not the points it takes")
        ratio, low, high = stats.median_interval(ratios)
        return {"verdict": "not resolved", "ratio": ratio, "low": low, "high": high,
                "rounds": len(ratios), "rounds_needed": None, "advice": None, "looks": [],
                "wrong_each_way": settle.each_way(plan.alpha), "settling": None,
                "text": f"not resolved yet: {why}"}
    ratio, low, high = stats.median_interval(ratios[:stopped.round])
    sequential = (f"sequential 95% interval [{stopped.low:.4f}, {stopped.high:.4f}]"
                  if stopped.low is not None else "no sequential 95% interval")
    if stopped.why == "settled":
        text = (f"{words(stopped.verdict, stopped.ratio, sequential)}; settled at round "
                f"{stopped.round} of at most {plan.cap}")
    else:
        text = (f"not resolved: {stopped.ratio:.4f}, {sequential}; "
                f"{unsettled(stopped.round, stopped.why or 'going on', stopped.ratio, plan.cap)}")
    return {"verdict": stopped.verdict, "ratio": stopped.ratio, "low": low, "high": high,
            "rounds": stopped.round, "rounds_needed": None, "advice": None,
            "looks": [plan.first, stopped.round], "wrong_each_way": settle.each_way(plan.alpha),
            "settling": {"first": plan.first, "cap": plan.cap, "round": stopped.round,
                         "low": stopped.low, "high": stopped.high,
                         "why": stopped.why or "going on"},
            "text": text}


def unsettled(at, why, ratio, cap):
    """Where an unsettled target's rounds stand at round `at`, in words:
    stopped as futile or at the cap, or going on."""
    distance, boundary = nearest(ratio)
    return {"futile": f"stopped at round {at}: its median lies {distance:.2%} "
                      f"from {boundary}; {cap} rounds would not settle it",
            "cap": f"stopped at round {at}, the most it takes: its median lies "
                   f"{distance:.2%} from {boundary}",
            "going on": f"round {at} of at most {cap}, going on "
                        "(bench/run --resume takes it on)"}[why]


def nearest(ratio):
    """How far a median lies from the boundary nearest it, and which."""
    below, above, boundary = reach(ratio)
    return min(below, above), boundary


def counts(numbers):
    """Counts as a list in words: 31 and 93; 31, 62 and 124."""
    shown = [str(n) for n in numbers]
    return shown[0] if len(shown) == 1 else ", ".join(shown[:-1]) + " and " + shown[-1]


def verdict_lines(judged, figures):
    taken = points_taken(judged["chosen"], judged["points"])
    lines = [f"verdict ({taken or 'no point'}): {judged['text']}"]
    if len(judged["points"]) > 1:
        lines.append("the verdict's points are taken together: each round's ticks summed over "
                     "them, then the median over the rounds, which can lie outside the points' "
                     "own medians")
    settling = judged.get("settling")
    if settling:
        lines.append(f"judged after every round from round {settling['first']} to round "
                     f"{settling['round']}, by a sequential 95% interval: the chance of a "
                     f"wrong verdict is at most {judged['wrong_each_way']:.1%} either way, "
                     "however many rounds it took")
    elif len(judged.get("looks") or []) == 1 and judged.get("low") is not None:
        # (Judged at more than one count of rounds, the verdict says so.)
        lines.append(f"judged once, at {judged['looks'][0]} rounds: the chance of a wrong "
                     f"verdict is at most {judged['wrong_each_way']:.1%} either way")
    return lines


def rounds_lines(rounds, figures):
    if rounds["timed"] < rounds["planned"]:
        return [f"rounds: {rounds['timed']} of the {rounds['planned']} planned: a partial run, "
                "whose figures and intervals are those its rounds give (bench/run --resume, "
                "with --out this run's folder, times the rest)"]
    return [f"rounds: {rounds['timed']}"]


def core(made):
    clock = core_clock(made.runs)
    if not clock:
        return None
    ghz, low, high = stats.median_interval(clock)
    return {"ghz": ghz, "low": low, "high": high, "min": min(clock), "max": max(clock)}


def core_lines(clock, figures):
    if not clock:
        return ["core clock: not measured (no clock probe in this run, or too few of its "
                "ticks)"]
    return [f"core clock: {bracket([clock['ghz'], clock['low'], clock['high']], 3)} GHz, from "
            f"{clock['min']:.3f} to {clock['max']:.3f} GHz over the probe's runs (dependent "
            "adds, a cycle each)"]


def measured_cycles(made):
    """The cycles at the verdict's points, where the run has a clock probe."""
    if not made.figures["core_clock"] or not made.points:
        return None
    divsum = list(stats.median_interval(cycles(made.runs, "divsum", made.points)))
    floor = list(stats.median_interval(cycles(made.runs, "floor", made.points)))
    each = [total / sum(made.points) for total, _ in totals(made.per_round, made.points)]
    return {"per_candidate": divsum, "floor_per_division": floor,
            "spread_ns": half_width(stats.median_interval(each)),
            "spread_cycles": half_width(divsum)}


def cycles_lines(measured, figures):
    if not measured:
        return []
    judged = figures["verdict"]
    taken = points_taken(judged["chosen"], judged["points"])
    timed = count(figures["rounds"]["timed"], "round")

    def plus_minus(value):
        return f"±{value:.2%}" if value is not None else f"none (no 95% interval from {timed})"

    return [f"cycles at {taken}: {bracket(measured['per_candidate'], 3)} per candidate; the "
            f"floor's {bracket(measured['floor_per_division'], 3)} per division",
            f"spread over the rounds at {taken} (half the 95% interval's width): ns per "
            f"candidate {plus_minus(measured['spread_ns'])}, cycles per candidate "
            f"{plus_minus(measured['spread_cycles'])}"]


def cost_model(made):
    """What the cost model predicted for the timed loops, beside what was
    measured, from the record: {missing: why} where it has no prediction."""
    predicted = made.recorded.get("model")
    if not predicted:
        return {"missing": "the run has no cost model's prediction"}
    if "missing" in predicted:
        return {"missing": predicted["missing"]}
    loops, measured = predicted["loops"], made.figures["cycles"]
    beside = {key: predicted.get(key) for key in ("tool", "mcpu", "mcpu_from", "triple")}
    beside["cycles_per_candidate"] = loops["divsum"]["cycles_per_iteration"]
    beside["floor_cycles_per_division"] = loops["floor"]["cycles_per_iteration"]
    beside["measured_over_predicted"] = beside["floor_measured_over_predicted"] = None
    if measured:
        beside["measured_over_predicted"] = measured["per_candidate"][0] / \
            beside["cycles_per_candidate"]
        beside["floor_measured_over_predicted"] = measured["floor_per_division"][0] / \
            beside["floor_cycles_per_division"]
    return beside


def cost_model_text(model):
    """What the cost model predicted for a target's loops, beside the
    measurement, in a sentence."""
    if "missing" in model:
        return f"cost model: none ({model['missing']})"
    line = (f"cost model ({model['tool']}, -mcpu={model['mcpu']}"
            f"{'' if model['mcpu_from'] == 'host' else ', given'}): "
            f"{model['cycles_per_candidate']:.2f} cycles per candidate, the floor's "
            f"{model['floor_cycles_per_division']:.2f} per division")
    if model["measured_over_predicted"] is not None:
        line += (f"; measured over predicted {model['measured_over_predicted']:.2f} and "
                 f"{model['floor_measured_over_predicted']:.2f}")
    return line


def largest_lines(largest, figures):
    row = next((r for r in figures["points"] if r["n"] == largest), None)
    if not row:
        return []
    lines = [f"loop/floor at n = {largest}: " + bracket(
        [row["loop_floor_ratio"], row["ratio_low"], row["ratio_high"]], 4)]
    if row["figure_cpu_share"] is not None:
        lines.append(f"share of the process's CPU time in the figure at n = {largest}: "
                     f"{row['figure_cpu_share']:.2%}")
    return lines


def fit(made):
    """Least squares of median ticks against n over the resolved points (as
    Python 3.10's statistics.linear_regression and correlation reckon it)."""
    rows = [r for r in made.rows if not r["note"]]
    if len(rows) < 2:
        return None
    x, y = [r["n"] for r in rows], [r["median_ticks"] for r in rows]
    xbar, ybar = math.fsum(x) / len(x), math.fsum(y) / len(y)
    sxy = math.fsum((a - xbar) * (b - ybar) for a, b in zip(x, y))
    sxx = math.fsum((a - xbar) ** 2 for a in x)
    syy = math.fsum((b - ybar) ** 2 for b in y)
    return {"ns_per_candidate": ns(sxy / sxx, rows[0]["clocks_per_sec"], 1),
            "r2": (sxy / math.sqrt(sxx * syy)) ** 2 if syy else None}


def fit_lines(got, figures):
    if not got:
        return []
    r2 = f"{got['r2']:.6f}" if got["r2"] is not None else "none (every point alike)"
    return [f"fit of ticks against n: {got['ns_per_candidate']:.4f} ns per candidate, "
            f"R² = {r2}"]


def precision(made):
    """The interval's reach at 10^9, and the rounds for ±0.5% there."""
    if BILLION not in made.resolved:
        return None
    ratios = combined(made.per_round, {BILLION})
    ratio, low, high = stats.median_interval(ratios)
    return {"n": BILLION, "rounds": len(ratios),
            "low": low / ratio - 1 if low is not None else None,
            "high": high / ratio - 1 if high is not None else None,
            "rounds_for_half_percent": stats.rounds_for(ratios, PRECISE * ratio, PRECISE * ratio)}


def precision_lines(got, figures):
    if not got:
        return []
    reach = ("no 95% interval" if got["low"] is None else
             f"95% interval from {got['low']:+.2%} to {got['high']:+.2%}")
    return [f"at n = {got['n']}: {reach} ({got['rounds']} rounds); about "
            f"{got['rounds_for_half_percent']} rounds would bring it within ±{PRECISE:.1%}"]


def doubling(made):
    """Ticks at 10^9 over ticks at 5*10^8, for both programs: 2.00 when the
    cost per candidate holds."""
    at = {r["n"]: r for r in made.rows if not r["note"]}
    if HALF_BILLION not in at or BILLION not in at:
        return None
    return {program: at[BILLION][column] / at[HALF_BILLION][column]
            for program, column in (("divsum", "median_ticks"), ("floor", "floor_median_ticks"))}


def doubling_lines(got, figures):
    return [f"t(10^9)/t(5·10^8): {got['divsum']:.3f} for divsum, {got['floor']:.3f} for the "
            "floor"] if got else []


def ranged_of(key):
    """A cell's (median, low, high) of a [median, low, high] in the figure."""
    return lambda got: tuple(got[key]) if got else None


def median_of(key):
    return lambda got: got[key][0] if got else None


def modelled(key):
    return lambda got: None if "missing" in got else got.get(key)


INTERVAL = [Maybe(positive)]
TARGET_FIGURES = (
    TargetFigure("points", [point_shape()], lambda made: made.rows),
    TargetFigure("per_round", [per_round_shape()], lambda made: made.per_round),
    TargetFigure(
        "verdict", {"verdict": TEXT, "text": TEXT, "points": [counts_from(1)],
                    "chosen": Maybe(TEXT), "ratio": Since(2, positive), "low": Since(2, positive),
                    "high": Since(2, positive), "looks": Since(2, [counts_from(1)]),
                    "wrong_each_way": Since(2, lambda v: number(v) and 0 <= v <= 0.5),
                    "settling": Since(2, {"first": counts_from(1), "cap": counts_from(1),
                                          "round": counts_from(1), "low": Maybe(positive),
                                          "high": Maybe(positive), "why": TEXT})},
        verdict, verdict_lines,
        cells=(Cell("readme", "verdict", lambda got: got, "verdict", each_target=True),
               Cell("measured", "loop / floor", lambda got: (got.get("ratio"), got.get("low"),
                                                             got.get("high")), "ranged", 3),
               Cell("measured", "verdict", lambda got: got, "verdict word"),
               Cell("earlier", "verdict", lambda got: got, "verdict"))),
    TargetFigure("rounds", {"timed": counts_from(0), "planned": counts_from(1)},
                 lambda made: {"timed": len(made.runs.rounds), "planned": made.record["rounds"]},
                 rounds_lines),
    TargetFigure("clocks_per_sec", counts_from(1), lambda made: made.runs.cps,
                 lambda cps, figures: [f"CLOCKS_PER_SEC: {cps} (a tick is {clock_step(cps)})"]),
    TargetFigure("cpu_clock", bool, lambda made: made.recorded["cpu_clock"]),
    TargetFigure(
        "core_clock", Maybe({key: Maybe(positive) for key in ("ghz", "low", "high", "min",
                                                               "max")}),
        core, core_lines,
        cells=(Cell("modelled", "core clock, GHz",
                    lambda got: (got["ghz"], got["low"], got["high"]) if got else None,
                    "ranged"),
               Cell("earlier", "core clock, GHz",
                    lambda got: (got["ghz"], got["low"], got["high"]) if got else None,
                    "ranged"))),
    TargetFigure(
        "cycles", Maybe({"per_candidate": INTERVAL, "floor_per_division": INTERVAL,
                         "spread_ns": Maybe(at_least_0), "spread_cycles": Maybe(at_least_0)}),
        measured_cycles, cycles_lines,
        cells=(Cell("readme", "floor, cycles per division", median_of("floor_per_division")),
               Cell("measured", "cycles per candidate", ranged_of("per_candidate"), "ranged"),
               Cell("measured", "floor, cycles per division", ranged_of("floor_per_division"),
                    "ranged"),
               Cell("earlier", "cycles per candidate", ranged_of("per_candidate"), "ranged"),
               Cell("earlier", "floor, cycles per division", ranged_of("floor_per_division"),
                    "ranged"))),
    TargetFigure(
        "model", Either({"missing": TEXT},
                        {"tool": TEXT, "mcpu": TEXT, "cycles_per_candidate": positive,
                         "floor_cycles_per_division": positive,
                         "measured_over_predicted": Maybe(positive),
                         "floor_measured_over_predicted": Maybe(positive)}),
        cost_model, lambda model, figures: [cost_model_text(model)],
        cells=(Cell("readme", "llvm-mca, cycles per candidate", modelled("cycles_per_candidate")),
               Cell("readme", "measured / llvm-mca", modelled("measured_over_predicted")),
               Cell("modelled", "llvm-mca, per candidate", modelled("cycles_per_candidate")),
               Cell("modelled", "measured / llvm-mca", modelled("measured_over_predicted")),
               Cell("modelled", "llvm-mca, floor", modelled("floor_cycles_per_division")),
               Cell("modelled", "measured / llvm-mca", modelled("floor_measured_over_predicted")),
               Cell("earlier", "llvm-mca", modelled("cycles_per_candidate")),
               Cell("earlier", "measured / llvm-mca", modelled("measured_over_predicted")),
               Cell("earlier", "llvm-mca", modelled("floor_cycles_per_division")),
               Cell("earlier", "measured / llvm-mca", modelled("floor_measured_over_predicted")))),
    TargetFigure("largest", Maybe(counts_from(1)),
                 lambda made: max(made.resolved) if made.resolved else None, largest_lines),
    TargetFigure("fit", Maybe({"ns_per_candidate": NUMBER, "r2": Maybe(NUMBER)}), fit, fit_lines,
                 cells=(Cell("earlier", "ns per candidate",
                             lambda got: got["ns_per_candidate"] if got else None),)),
    TargetFigure("precision", Maybe({"n": int, "rounds": int, "low": Maybe(NUMBER),
                                     "high": Maybe(NUMBER),
                                     "rounds_for_half_percent": Maybe(int)}),
                 precision, precision_lines),
    TargetFigure("doubling", Maybe({"divsum": positive, "floor": positive}), doubling,
                 doubling_lines),
)


def of_target(samples, target, recorded, record):
    """A target's figures, each by its row of the table, in its order;
    recorded is its record, and record the whole one."""
    made = Made(samples, target, recorded, record)
    for figure in TARGET_FIGURES:
        made.figures[figure.key] = figure.make(made)
    return made.figures


def of_run(samples, record):
    """Every figure of a run, per target, as one JSON-ready dict."""
    return {"format": newest("figures.json"),
            "targets": {target: of_target(samples, target, recorded, record)
                        for target, recorded in record["targets"].items()}}


# figures.json, the contract between this, its one producer, and every view
# of a run: per target, a key per row of TARGET_FIGURES. A figure that
# cannot be had is null, never NaN.
FIGURES_SHAPE = {"format": int, "targets": {"*": {
    f.key: Since(f.since, f.shape) if f.since > 1 else f.shape for f in TARGET_FIGURES}}}


def read_figures(path):
    figures = read_versioned(path, "figures.json", FIGURES_SHAPE)
    problem = next(filter(None, (unaligned(f"figures.json.targets.{short(name, 40)[1:-1]}",
                                           target)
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
            kept = each.get(f.per_round) if f.per_round else None
            if kept is None:
                continue
            # A round whose floor took no tick has no ratio.
            fits = len(kept) <= len(rounds) if f.per_round == "ratio" else \
                len(kept) == len(rounds)
            if not fits:
                return (f"{where}.per_round[{k}].{f.per_round} holds {len(kept)} values for "
                        f"{len(rounds)} rounds")
    if not set(target["verdict"]["points"]) <= set(sweep) or (
            target["largest"] is not None and target["largest"] not in sweep):
        return f"{where}.verdict is of points the run has not"
    return None

