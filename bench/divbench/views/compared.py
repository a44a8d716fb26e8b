"""bench/compare's views of a comparison: tables for a terminal of 80
columns, the full table in Markdown, and a comparison that --json saved,
read back."""

import json
import textwrap

from .text import interval, signed


class Unreadable(Exception):
    """A saved comparison that cannot be shown, said in one line."""


COMBINED = ("Points together: each round's ticks summed over the points, then the median "
            "over the rounds, which can lie outside the points' own medians.")
MOVED_MEANS = ("\"no: the machine moved\": the floor changed and the loop/floor did not, so "
               "the machine's speed moved, not the loop's.")


def spread(change):
    """A change's 95% interval, as signed changes."""
    return interval(change["low"], change["high"], signed)


def p_value(p):
    return "-" if p is None else f"{p:.3g}"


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


def headline(result):
    """What a reader must know before the tables: a run against itself, or
    two runs of different points."""
    lines = []
    if result["same_samples"]:
        lines.append("OLD and NEW hold the same samples: a run compared with itself, which "
                     "changes nothing by construction.")
    if result["only_in_old"] or result["only_in_new"]:
        lines.append("OLD and NEW were not timed at the same targets and points: only those "
                     "both have are compared, and the rest are listed at the end.")
    return [line for sentence in lines for line in wrapped(sentence)] + [""] if lines else []


def terminal(result):
    loop = [["target", "n", "loop/floor", "95% interval", "change?"]]
    machine = [["target", "n", "divsum ns", "floor ns"]]
    for p in result["points"]:
        if not p["judged"]:
            loop.append([p["target"], str(p["n"]), f"not judged ({p['why']})"])
            continue
        loop.append([p["target"], str(p["n"]), signed(p["loop"]["ratio"]), spread(p["loop"]),
                     p["verdict"]])
        machine.append([p["target"], str(p["n"]), signed(p["divsum_ns"]["ratio"]),
                        signed(p["floor_ns"]["ratio"])])
    lines = aligned(loop, {1, 2}) + [""]
    if len(machine) > 1:
        lines += ["Each program's own change in ns, which the machine's speed moves:", ""]
        lines += aligned(machine, {1, 2, 3}) + [""]
    together = [["target", "points", "loop/floor", "95% interval", "p", "change?"]]
    together += [[t["target"], short_basis(t), signed(t["loop"]["ratio"]), spread(t["loop"]),
                  p_value(t["loop"]["p"]), "yes" if t["loop"]["significant"] else "no"]
                 for t in result["together"]]
    lines += aligned(together, {2, 4}) + [""] + wrapped(COMBINED)
    if moved(result):
        lines += wrapped(MOVED_MEANS)
    return lines + only(result)


def short_basis(together):
    points = together["points"]
    return together["basis"] if len(points) > 1 else f"n = {points[0]}"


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
    lines = row(columns) + ["|---|---:|---:|---:|---:|---:|---:|---:|---:|:---:|---:|:---:|"]
    for p in result["points"]:
        if not p["judged"]:
            cells = [p["target"], str(p["n"])] + ["-"] * 9 + [f"- ({p['why']})"]
        else:
            d, f, loop = p["divsum_ns"], p["floor_ns"], p["loop"]
            cells = [p["target"], str(p["n"]), f"{d['old']:.3f}", f"{d['new']:.3f}",
                     signed(d["ratio"]), p_value(d["p"]), signed(f["ratio"]), p_value(f["p"]),
                     signed(loop["ratio"]), spread(loop), p_value(loop["p"]), p["verdict"]]
        lines += row(cells)
    lines += ["", *row(["target", "points together", "loop/floor change", "95% interval", "p",
                        "verdict"]), "|---|---|---:|:---:|---:|---|"]
    for t in result["together"]:
        lines += row([t["target"], t["basis"], signed(t["loop"]["ratio"]), spread(t["loop"]),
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


# What --json writes, which --from-json reads back.
SAVED = ("old", "new", "targets", "same_samples", "points", "together", "only_in_old",
         "only_in_new")


def saved(path):
    """A comparison --json wrote: (its title lines, the comparison)."""
    try:
        data = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise Unreadable(f"cannot read {path}: {getattr(e, 'strerror', None) or e}") from None
    if not isinstance(data, dict) or any(key not in data for key in SAVED):
        raise Unreadable(f"{path} is not a comparison bench/compare --json wrote")
    names = data["targets"] or ["", ""]
    return ([f"OLD: {data['old']}" + (f", {names[0]}" if names[0] else ""),
             f"NEW: {data['new']}" + (f", {names[1]}" if names[1] else "")], data)


def show(title, result, markdown_table):
    if markdown_table:
        title = ["# divsum compared", "", *(f"- {line}" for line in title)]
    print("\n".join(title + [""]))
    print("\n".join(headline(result) + (markdown(result) if markdown_table
                                        else terminal(result))))
    return 0
