"""bench/compare's views of a comparison: tables for a terminal of 80
columns, and the full table in Markdown. Both show every fact the
comparison holds that a reader acts on: each point's verdict, its change and
interval, each program's own change, each combined line, the notes that
explain them, and what only one run has; Markdown adds the medians and the
p-values of each point."""

import textwrap

from .text import interval, points_taken, signed

COMBINED = ("Points together: each round's ticks summed over the points, then the median "
            "over the rounds, which can lie outside the points' own medians.")
MOVED_MEANS = ("\"no: the machine moved\": the floor changed and the loop/floor did not, so "
               "the machine's speed moved, not the loop's.")
ITSELF = ("OLD and NEW hold the same samples: a run compared with itself, which changes "
          "nothing by construction.")
APART = ("OLD and NEW were not timed at the same targets and points: only those both have "
         "are compared, and the rest are listed at the end.")


def reach(change):
    """A change's 95% interval, as signed changes."""
    return interval(change["low"], change["high"], signed)


def p_value(p):
    """A p-value to three places, or under 0.001 said so; none as '-'."""
    if p is None:
        return "-"
    return "<0.001" if p < 0.0005 else f"{p:.3f}"


def aligned(rows, right):
    """Rows of cells as columns two spaces apart, those in `right` aligned
    right; a row with fewer cells than the first ends in one that spans the
    rest, and sets no column's width."""
    columns = len(rows[0])
    widths = [max(len(row[k]) for row in rows if len(row) == columns) for k in range(columns)]
    lines = []
    for row in rows:
        cells = [cell.rjust(widths[k]) if k in right and (k < len(row) - 1 or len(row) == columns)
                 else cell.ljust(widths[k]) if k < len(row) - 1 or len(row) == columns else cell
                 for k, cell in enumerate(row)]
        lines.append("  ".join(cells).rstrip())
    return lines


def notes(result):
    """What a reader must know before the tables: a run against itself, or
    two runs of different points."""
    said = [ITSELF] if result["same_samples"] else []
    return said + ([APART] if result["only_in_old"] or result["only_in_new"] else [])


def taken(together, short=False):
    points = together["points"]
    if short and len(points) == 1:
        return f"n = {points[0]}"
    return points_taken(together["chosen"], points)


def terminal(result):
    loop = [["target", "n", "loop/floor", "95% interval", "change?"]]
    machine = [["target", "n", "divsum ns", "floor ns"]]
    for p in result["points"]:
        if not p["judged"]:
            loop.append([p["target"], str(p["n"]), f"not judged ({p['why']})"])
            continue
        loop.append([p["target"], str(p["n"]), signed(p["loop"]["ratio"]), reach(p["loop"]),
                     p["verdict"]])
        machine.append([p["target"], str(p["n"]), signed(p["divsum_ns"]["ratio"]),
                        signed(p["floor_ns"]["ratio"])])
    lines = [line for sentence in notes(result) for line in wrapped(sentence)]
    lines += [""] * bool(lines) + aligned(loop, {1, 2}) + [""]
    if len(machine) > 1:
        lines += ["Each program's own change in ns, which the machine's speed moves:", ""]
        lines += aligned(machine, {1, 2, 3}) + [""]
    together = [["target", "points", "loop/floor", "95% interval", "p", "change?"]]
    together += [[t["target"], taken(t, short=True), signed(t["loop"]["ratio"]), reach(t["loop"]),
                  p_value(t["loop"]["p"]), "yes" if t["loop"]["significant"] else "no"]
                 for t in result["together"]]
    lines += aligned(together, {2, 4}) + [""] + wrapped(COMBINED)
    if moved(result):
        lines += wrapped(MOVED_MEANS)
    return lines + only(result)


def wrapped(sentence, width=80):
    return textwrap.wrap(sentence, width)


def moved(result):
    """Whether a point's verdict is the machine's move, which wants a word:
    the floor changed and the loop/floor did not."""
    return any(p["judged"] and p["floor_ns"]["significant"] and not p["loop"]["significant"]
               for p in result["points"])


def markdown(result):
    columns = ["target", "n", "OLD ns", "NEW ns", "ns change", "ns p", "floor change",
               "floor p", "loop/floor change", "95% interval", "p", "significant"]
    lines = list(notes(result))
    lines += [""] * bool(lines)
    lines += row(columns) + ["|---|---:|---:|---:|---:|---:|---:|---:|---:|:---:|---:|:---:|"]
    for p in result["points"]:
        if not p["judged"]:
            cells = [p["target"], str(p["n"])] + ["-"] * 9 + [f"- ({p['why']})"]
        else:
            d, f, loop = p["divsum_ns"], p["floor_ns"], p["loop"]
            cells = [p["target"], str(p["n"]), f"{d['old']:.3f}", f"{d['new']:.3f}",
                     signed(d["ratio"]), p_value(d["p"]), signed(f["ratio"]), p_value(f["p"]),
                     signed(loop["ratio"]), reach(loop), p_value(loop["p"]), p["verdict"]]
        lines += row(cells)
    lines += ["", *row(["target", "points together", "loop/floor change", "95% interval", "p",
                        "verdict"]), "|---|---|---:|:---:|---:|---|"]
    for t in result["together"]:
        lines += row([t["target"], taken(t), signed(t["loop"]["ratio"]), reach(t["loop"]),
                      p_value(t["loop"]["p"]), t["verdict"]])
    lines += ["", COMBINED]
    if moved(result):
        lines += ["", MOVED_MEANS]
    return lines + ([""] + only(result) if only(result) else [])


def row(cells):
    return ["| " + " | ".join(cells) + " |"]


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
