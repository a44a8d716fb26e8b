"""bench/compare's views of a comparison: tables for a terminal of 80
columns, and the full table in Markdown. Both show every fact the
comparison holds that a reader acts on: each point's verdict, its change and
interval, each program's own change, each combined line, the notes that
explain them, and what only one run has; Markdown adds each side's medians
and the p-values of each point."""

import textwrap

from ..figures.comparison import COMPARED, JUDGED, MACHINE, MOVED
from .table import Column, Table
from ..figures.wording import fixed, interval, points_taken, signed

COMBINED = ("Points together: each round's ticks summed over the points, then the median "
            "over the rounds, which can lie outside the points' own medians.")
MOVED_MEANS = (f"\"{MOVED}\": the floor changed and the loop/floor did not, so "
               "the machine's speed moved, not the loop's.")
ITSELF = ("OLD and NEW hold the same samples: a run compared with itself, which changes "
          "nothing by construction.")
APART = ("OLD and NEW were not timed at the same targets and points: only those both have "
         "are compared, and the rest are listed at the end.")
JUDGED_FIGURE = next(f for f in COMPARED if f.per_round == JUDGED)
OWN = [f for f in COMPARED if f.per_round != JUDGED]


def reach(change):
    """A change's 95% interval, as signed changes."""
    return interval(change["low"], change["high"], signed)


def p_value(p):
    """A p-value to three places, or under 0.001 said so; none as '-'."""
    if p is None:
        return "-"
    return "<0.001" if p < 0.0005 else f"{p:.3f}"


def notes(result):
    """What a reader must know before the tables: a run against itself, or
    two runs of different points."""
    first = [ITSELF] if result["same_samples"] else []
    return first + ([APART] if result["only_in_old"] or result["only_in_new"] else [])


def moved(result):
    """Whether a point's verdict is the machine's move, which wants a word:
    the floor changed and the loop/floor did not."""
    return any(p["judged"] and p[MACHINE]["significant"] and not p[JUDGED]["significant"]
               for p in result["per_point"])


def taken(together, short=False):
    points = together["points"]
    if short and len(points) == 1:
        return f"n = {points[0]}"
    return points_taken(together["chosen"], points)


CHANGE, REACH = Column("", "right", signed), Column("95% interval", "centre", reach)
TARGET, N = Column("target"), Column("n", "right")
LOOP = Table(TARGET, N, CHANGE._replace(title=JUDGED_FIGURE.title), REACH, Column("change?"))
# On a terminal each figure is headed by its short name, its key per round
# (divsum_ns: "divsum ns"), so that the table fits 80 columns.
MACHINE_TABLE = Table(TARGET, N, *(CHANGE._replace(title=f.per_round.replace("_", " "))
                                   for f in OWN))
TOGETHER = Table(TARGET, Column("points"), CHANGE._replace(title=JUDGED_FIGURE.title), REACH,
                 Column("p", "right", p_value), Column("change?"))


def terminal(result):
    """The tables for a terminal of 80 columns. Two targets compared with
    each other are named once, above the tables, whose rows would not fit
    with them (windows-x86 → native-clang, beside "no: the machine moved")."""
    points = result["per_point"]
    lines = [line for sentence in notes(result) for line in wrapped(sentence)]
    labels = {p["target"] for p in points}
    paired = len(labels) == 1 and "→" in next(iter(labels))
    if paired:
        lines += [""] * bool(lines) + [f"{next(iter(labels))}: OLD's target against NEW's"]

    def table(kind, rows):
        if not paired:
            return kind.terminal(rows)
        return Table(*kind.columns[1:]).terminal(row[1:] for row in rows)

    lines += [""] * bool(lines) + table(LOOP, (
        [p["target"], p["n"], p[JUDGED]["ratio"], p[JUDGED], p["changed"]] if p["judged"]
        else [p["target"], p["n"], f"not judged ({p['why']})"] for p in points)) + [""]
    judged = [p for p in points if p["judged"]]
    if judged:
        lines += ["Each program's own change, which the machine's speed moves:", ""]
        lines += table(MACHINE_TABLE, (
            [p["target"], p["n"], *(p[f.per_round]["ratio"] for f in OWN)] for p in judged))
        lines += [""]
    lines += table(TOGETHER, (
        [t["target"], taken(t, short=True), t["ratio"]["ratio"], t["ratio"], t["ratio"]["p"],
         "yes" if t["ratio"]["significant"] else "no"] for t in result["together"]))
    lines += [""] + wrapped(COMBINED)
    if moved(result):
        lines += wrapped(MOVED_MEANS)
    return lines + only(result)


def wrapped(sentence, width=80):
    return textwrap.wrap(sentence, width)


def side_columns(figure):
    """A compared figure's columns in Markdown: each side's median, the
    change, its interval for the judged figure, and the p-value."""
    return [Column(f"OLD {figure.title}", "right", lambda v, f=figure: fixed(v, f.digits)),
            Column(f"NEW {figure.title}", "right", lambda v, f=figure: fixed(v, f.digits)),
            CHANGE._replace(title=f"{figure.title} change")] + (
        [REACH] if figure is JUDGED_FIGURE else []) + [
        Column(f"{figure.title} p", "right", p_value)]


FULL = Table(TARGET, N, *(c for f in COMPARED for c in side_columns(f)), Column("verdict"))
FULL_TOGETHER = Table(TARGET, Column("points together"),
                      CHANGE._replace(title=f"{JUDGED_FIGURE.title} change"), REACH,
                      Column("p", "right", p_value), Column("verdict"))


def sides(change, judged):
    return [change["old"], change["new"], change["ratio"]] + ([change] if judged else []) + [
        change["p"]]


def markdown(result):
    lines = list(notes(result))
    lines += [""] * bool(lines)
    lines += FULL.markdown(
        [p["target"], p["n"], *(v for f in COMPARED for v in sides(p[f.per_round],
                                                                    f is JUDGED_FIGURE)),
         p["changed"]] if p["judged"] else [p["target"], p["n"], f"not judged ({p['why']})"]
        for p in result["per_point"])
    lines += [""] + FULL_TOGETHER.markdown(
        [t["target"], taken(t), t["ratio"]["ratio"], t["ratio"], t["ratio"]["p"], t["changed"]]
        for t in result["together"])
    lines += ["", COMBINED]
    if moved(result):
        lines += ["", MOVED_MEANS]
    return lines + ([""] + only(result) if only(result) else [])


def only(result):
    """What only one run has, as a list."""
    return ([f"- only in OLD: {what}" for what in result["only_in_old"]]
            + [f"- only in NEW: {what}" for what in result["only_in_new"]])


def title(saved):
    """The lines that name the two runs compared."""
    names = saved["targets"] or ["", ""]
    return [f"OLD: {saved['old']}" + (f", {names[0]}" if names[0] else ""),
            f"NEW: {saved['new']}" + (f", {names[1]}" if names[1] else "")]


def show(saved, markdown_table):
    """A comparison, with the two runs it names, as either table."""
    head = title(saved)
    if markdown_table:
        head = ["# divsum compared", "", *(f"- {line}" for line in head)]
    return "\n".join(head + [""] + (markdown(saved) if markdown_table else terminal(saved)))
