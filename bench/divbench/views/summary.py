"""The views of a run's figures.json, beside its record: results.csv,
summary.md and chart.png (drawn from chart_data(), which says what each
series plots). Each reads the figures as the producer made them, and
nothing else of the run but the record's machine and machine code."""

import io

from ..figures.files import (CHART, POINT_FIGURES, PROGRAMS, RESULT_COLUMNS, RESULTS, SUMMARY,
                             csv_text)
from ..figures.produce import FLOOR_TOLERANCE, PRECISE, RESOLVED_TICKS, clock_step
from . import text
from .table import Column, Table
from .text import points_taken, share, with_interval

# The figures of each point that the summary's table and bench/run's lines show.
SHOWN = [f for f in POINT_FIGURES if f.summary]
POINTS = Table(Column("n", "right"),
               *(Column(f.title, "right", lambda v, f=f: text.figure(f, v)) for f in SHOWN))

LOOP_TITLES = {"divsum": "divsum", "floor": "floor", "clock_probe": "the clock probe"}


def made(out, record, figures, chart=True):
    """The views a run's folder keeps, {path: text or bytes}: results.csv,
    summary.md and chart.png."""
    rows = [row for target in figures["targets"].values() for row in target["points"]]
    views = {out / RESULTS: csv_text(RESULT_COLUMNS, rows),
             out / SUMMARY: "\n".join(summary(record, figures))}
    if chart:
        views[out / CHART] = draw_chart(chart_data(figures))
    return views


def bracket(figure, digits):
    """'m [low, high]' of a [median, low, high], or 'm (too few rounds for a 95%
    interval)'."""
    return with_interval(figure, digits, missing=" (too few rounds for a 95% interval)")


def plus_minus(value, rounds):
    """Half an interval's width over its median, as ±x%, or why there is none."""
    return f"±{share(value)}" if value is not None else f"none (no 95% interval from {rounds})"


def point_line(target, row):
    """One line of results for a point, as bench/run prints it."""
    if row["note"]:
        return f"{target} n={row['n']}: {row['note']}"
    return f"{target} n={row['n']}: " + ", ".join(
        f"{f.title} {text.figure(f, text.of_point(f, row))}" for f in SHOWN)


def rounds_line(figures):
    rounds = figures["rounds"]
    if rounds["timed"] < rounds["planned"]:
        return (f"- rounds: {rounds['timed']} of the {rounds['planned']} planned: a partial "
                "run, whose figures and intervals are those its rounds give "
                "(bench/run --resume, with --out this run's folder, times the rest)")
    return f"- rounds: {rounds['timed']}"


def clock_lines(figures):
    core, cycles = figures["core_clock"], figures["cycles"]
    taken = points_taken(figures["verdict"]["chosen"], figures["verdict"]["points"])
    if not core:
        return ["- core clock: not measured (no clock probe in this run, or too few of its "
                "ticks)"]
    lines = [f"- core clock: {bracket([core['ghz'], core['low'], core['high']], 3)} GHz, from "
             f"{core['min']:.3f} to {core['max']:.3f} GHz over the probe's runs (dependent "
             "adds, a cycle each)"]
    if cycles:
        timed = figures["rounds"]["timed"]
        timed = f"{timed} round{'s' * (timed != 1)}"
        lines += [f"- cycles at {taken}: {bracket(cycles['per_candidate'], 3)} per candidate; "
                  f"the floor's {bracket(cycles['floor_per_division'], 3)} per division",
                  f"- spread over the rounds at {taken} (half the 95% interval's width): ns "
                  f"per candidate {plus_minus(cycles['spread_ns'], timed)}, cycles per candidate "
                  f"{plus_minus(cycles['spread_cycles'], timed)}"]
    return lines


def cost_model_text(figures):
    """What the cost model predicted for a target's loops, beside the
    measurement, in a sentence."""
    model = figures["model"]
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


def target_lines(target, figures, recorded):
    rows = figures["points"]
    verdict = figures["verdict"]
    cps = figures["clocks_per_sec"]
    taken = points_taken(verdict["chosen"], verdict["points"])
    lines = [f"## {target}", "", f"- verdict ({taken or 'no point'}): {verdict['text']}"]
    if len(verdict["points"]) > 1:
        lines.append("- the verdict's points are taken together: each round's ticks summed over "
                     "them, then the median over the rounds, which can lie outside the points' "
                     "own medians")
    lines.append(rounds_line(figures))
    lines.append(f"- CLOCKS_PER_SEC: {cps} (a tick is {clock_step(cps)})")
    lines += clock_lines(figures)
    lines.append("- " + cost_model_text(figures))
    largest = next((r for r in rows if r["n"] == figures["largest"]), None)
    if largest:
        lines.append(f"- loop/floor at n = {largest['n']}: " + bracket(
            [largest["loop_floor_ratio"], largest["ratio_low"], largest["ratio_high"]], 4))
    if figures["fit"]:
        lines.append(f"- fit of ticks against n: {figures['fit']['ns_per_candidate']:.4f} ns "
                     f"per candidate, R² = {figures['fit']['r2']:.6f}")
    precision = figures["precision"]
    if precision:
        reach = ("no 95% interval" if precision["low"] is None else
                 f"95% interval from {precision['low']:+.2%} to {precision['high']:+.2%}")
        lines.append(f"- at n = {precision['n']}: {reach} ({precision['rounds']} rounds); "
                     f"about {precision['rounds_for_half_percent']} rounds would bring it "
                     f"within ±{PRECISE:.1%}")
    if figures["doubling"]:
        lines.append(f"- t(10^9)/t(5·10^8): {figures['doubling']['divsum']:.3f} for divsum, "
                     f"{figures['doubling']['floor']:.3f} for the floor")
    if largest and largest["figure_cpu_share"] is not None:
        lines.append(f"- share of the process's CPU time in the figure at n = "
                     f"{largest['n']}: {largest['figure_cpu_share']:.2%}")
    lines += [""] + POINTS.markdown(
        [r["n"], r["note"]] if r["note"] else [r["n"], *(text.of_point(f, r) for f in SHOWN)]
        for r in rows)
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
