"""The views of a run's figures.json, beside its record: results.csv,
summary.md and chart.png (drawn from chart_data(), which says what each
series plots). Each reads the figures as the producer made them, and
nothing else of the run but the record's machine and machine code."""

import io

from ..figures import wording
from ..figures.files import CHART, PROGRAMS, RESULTS, SUMMARY, csv_rows
from ..figures.formats import POINT_FIGURES, RESULT_COLUMNS
from ..figures.points import RESOLVED_TICKS
from ..figures.produce import TARGET_FIGURES
from ..figures.verdict import FLOOR_TOLERANCE
from .table import Column, Table

# The figures of each point that the summary's table and bench/run's lines show.
SHOWN = [f for f in POINT_FIGURES if f.summary]
POINTS = Table(Column("n", "right"),
               *(Column(f.title, "right", lambda v, f=f: wording.figure(f, v)) for f in SHOWN))

LOOP_TITLES = {"divsum": "divsum", "floor": "floor", "clock_probe": "the clock probe"}


def views(out, record, figures, chart=True):
    """The views a run's folder keeps, {path: text or bytes}: results.csv,
    summary.md and chart.png."""
    rows = [row for target in figures["targets"].values() for row in target["points"]]
    kept = {out / RESULTS: csv_rows(RESULT_COLUMNS, rows),
            out / SUMMARY: "\n".join(summary(record, figures))}
    if chart:
        kept[out / CHART] = draw_chart(chart_data(figures))
    return kept


def point_line(target, row):
    """One line of results for a point, as bench/run prints it."""
    if row["note"]:
        return f"{target} n={row['n']}: {row['note']}"
    return f"{target} n={row['n']}: " + ", ".join(
        f"{f.title} {wording.figure(f, wording.of_point(f, row))}" for f in SHOWN)


def target_lines(target, figures, recorded):
    """A target's section: a line for each of its figures, as the figure's
    row of the table says it, then its points, then the machine code of its
    timed loops and what the cost model was given of them."""
    lines = [f"## {target}", ""]
    for figure in TARGET_FIGURES:
        if figure.lines:
            lines += [f"- {line}" for line in figure.lines(figures[figure.key], figures)]
    lines += [""] + POINTS.markdown(
        [r["n"], r["note"]] if r["note"] else [r["n"], *(wording.of_point(f, r) for f in SHOWN)]
        for r in figures["points"])
    listings = recorded.get("loops") or {}
    for program in PROGRAMS:
        listing = listings.get(program)
        if listing is None:
            continue
        lines += ["", f"Timed loop of {LOOP_TITLES[program]}, from the first clock() call to "
                      "the second:", "", "```", *listing, "```"]
    given = (recorded.get("model") or {}).get("loops") or {}
    for program in ("divsum", "floor"):
        code = given.get(program, {}).get("code")
        if code:
            way = (" (the way round for a candidate that does not divide n)"
                   if program == "divsum" else "")
            lines += ["", f"What the cost model was given for {LOOP_TITLES[program]}'s "
                          f"loop{way}:", "", "```", *code, "```"]
    return lines + [""]


def summary(record, run):
    lines = ["# divsum benchmark", ""]
    for target, figures in run["targets"].items():
        lines += target_lines(target, figures, record["targets"][target])
    return lines + ["## Machine", ""] + machine_lines(record) + [""]


def series(target, label, rows, middle, low=None, high=None, style="o-"):
    """One line of a chart: its target, its points' n, the median each plots
    and, where it has one, the ends of its 95% interval."""
    return {"target": target, "label": label, "style": style, "n": [r["n"] for r in rows],
            "y": [r[middle] for r in rows],
            "low": [r[low] for r in rows] if low else None,
            "high": [r[high] for r in rows] if high else None}


def chart_data(run):
    """What chart.png plots, panel by panel: per target the ns per candidate
    and the floor's ns per division; the cycles of both with their
    intervals; loop/floor with its interval, beside the band within which it
    is at the floor. Points under RESOLVED_TICKS ticks are left out."""
    speed, cycles, ratio = [], [], []
    for target, figures in run["targets"].items():
        shown = [r for r in figures["points"] if not r["note"]]
        counted = [r for r in shown if r["cycles_per_candidate"] is not None]
        speed += [series(target, f"divsum, {target}", shown, "ns_per_candidate"),
                  series(target, f"division floor, {target}", shown, "floor_ns_per_division",
                         style="--")]
        if counted:
            cycles += [series(target, f"divsum, {target}", counted, "cycles_per_candidate",
                              "cycles_low", "cycles_high"),
                       series(target, f"floor, {target}", counted, "floor_cycles_per_division",
                              "floor_cycles_low", "floor_cycles_high", "--")]
        ratio.append(series(target, target, shown, "loop_floor_ratio", "ratio_low",
                            "ratio_high"))
    band = [1 - FLOOR_TOLERANCE, 1 + FLOOR_TOLERANCE]
    return {"targets": list(run["targets"]),
            "title": "divsum's loop against a loop of bare 32-bit divisions\n"
                     f"(points under {RESOLVED_TICKS} clock ticks left out)",
            "band": band,
            "panels": [{"ylabel": "ns per candidate", "series": speed,
                        "limits": limits(speed, from_zero=True)},
                       {"ylabel": "cycles per candidate, 95% interval", "series": cycles,
                        "limits": limits(cycles, from_zero=True)},
                       {"ylabel": "loop/floor, 95% interval", "series": ratio,
                        "limits": limits(ratio, also=band)}]}


def limits(lines, from_zero=False, also=(), margin=0.08):
    """A panel's lower and upper bounds: every value and end of an interval
    of its lines (and the values also given) inside them, a margin from each
    edge; from 0 for figures that cannot be less; None for an empty panel."""
    values = [v for line in lines for key in ("y", "low", "high") for v in line[key] or []
              if v is not None] + list(also)
    if not values:
        return None
    low, high = (0 if from_zero else min(values)), max(values)
    room = (high - low) * margin or abs(high) * margin or 1
    return [low if from_zero else low - room, high + room]


def errors(line):
    """Matplotlib's yerr of a series: how far below and above each median its
    interval reaches (0 where it has none)."""
    below = [m - low if low is not None else 0 for m, low in zip(line["y"], line["low"])]
    above = [high - m if high is not None else 0 for m, high in zip(line["y"], line["high"])]
    return [below, above]


def draw_chart(data):
    """chart.png's bytes."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(3, 1, figsize=(11, 10), sharex=True,
                             gridspec_kw={"height_ratios": [3, 3, 2]})
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red"]
    for panel, plot in zip(data["panels"], axes):
        for line in panel["series"]:
            colour = colours[data["targets"].index(line["target"]) % len(colours)]
            if line["low"] is None:
                plot.plot(line["n"], line["y"], line["style"], color=colour, label=line["label"])
            else:
                plot.errorbar(line["n"], line["y"], yerr=errors(line), fmt=line["style"],
                              color=colour, capsize=3, label=line["label"])
        plot.set_ylabel(panel["ylabel"])
        plot.grid(True, which="both", alpha=0.3)
        if panel["limits"]:
            plot.set_ylim(*panel["limits"])
    speed, cycles, ratio = axes
    speed.set_xscale("log")
    # At the top of the plot, where matplotlib would put it: set there, it is
    # not placed again from the tick labels' extents, which is slow.
    speed.set_title(data["title"], fontsize=11, y=1.0)
    low, high = data["band"]
    ratio.axhspan(low, high, color="grey", alpha=0.15,
                  label=f"within ±{FLOOR_TOLERANCE:.0%}")
    ratio.axhline(1.0, color="grey", linewidth=0.8)
    ratio.set_xlabel("n")
    for plot in axes:
        if plot.get_legend_handles_labels()[0]:
            # Beside the plot, where it covers none of the points.
            plot.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1), borderaxespad=0)
    # Fixed margins, the right one for the legends: as tight_layout() would
    # leave them for these labels, at a fraction of its cost.
    fig.subplots_adjust(left=0.07, right=0.76, bottom=0.06, top=0.93, hspace=0.08)
    drawn = io.BytesIO()
    fig.savefig(drawn, format="png")
    plt.close(fig)
    return drawn.getvalue()


def machine_lines(record):
    """The summary's Machine section."""
    cpu = record["cpu"]
    name = cpu.get("model") or "not recorded"
    if cpu.get("family") and cpu.get("model_number"):
        name += f" (family {cpu['family']}, model {cpu['model_number']})"
    pinned = record["pinned_to"]
    cores = cpu.get("logical_cores")
    lines = [f"- CPU: {name}" + (f", {cores} logical cores" if cores else ""),
             f"- Hypervisor: {cpu.get('hypervisor') or 'none seen'}",
             f"- Pinned to: {f'CPU {pinned}' if pinned is not None else 'no CPU, or not said'}",
             f"- System: {record['system']}"]
    for target, recorded in record["targets"].items():
        lines.append(f"- {target} compiler: {recorded['compiler_version'] or 'unknown'} "
                     f"({recorded['compiler'] or 'not recorded'})")
        if recorded.get("runs_under"):
            lines.append(f"- {target} runs under: {recorded['runs_under']}")
    lines.append(f"- rounds planned: {record['rounds']} (medians; loop/floor is the median of "
                 "each round's paired ratio, with its 95% order-statistic interval)")
    if record["quick"]:
        lines.append("- a quick run (--quick): a smoke test of the builds and the tools, with "
                     "the quick sweep and rounds, whose verdict a full run settles; the README's "
                     "table of machines never shows it")
    lines.append(f"- run at: {record.get('date') or 'not recorded'}, commit "
                 f"{record.get('commit') or 'not recorded'}")
    return lines
