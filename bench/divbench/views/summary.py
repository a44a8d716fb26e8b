"""The views of a run's figures.json, beside its record: results.csv,
summary.md and chart.png. Each reads the figures as bench/figures.py made
them, and nothing else of the run."""

from ..figures.files import (CHART, PROGRAMS, RESOLVED_TICKS, RESULT_COLUMNS, RESULTS, SUMMARY,
                             clock_step, write_csv)
from .text import fixed, share, with_interval

LOOP_TITLES = {"divsum": "divsum", "floor": "floor", "clock_probe": "the clock probe"}


def write(out, record, figures, chart=True):
    rows = [row for about in figures["targets"].values() for row in about["points"]]
    write_csv(out / RESULTS, RESULT_COLUMNS,
              [{k: row[k] for k in RESULT_COLUMNS} for row in rows])
    (out / SUMMARY).write_text("\n".join(summary(record, figures)), encoding="utf-8")
    if chart:
        write_chart(out / CHART, figures)


def bracket(figure, digits):
    """'m [low, high]' of a [median, low, high], or 'm (too few rounds for a 95%
    interval)'."""
    return with_interval(figure, digits, missing=" (too few rounds for a 95% interval)")


def point_line(target, row):
    """One line of progress for a point, as bench/run prints it."""
    if row["note"]:
        return f"{target} n={row['n']}: {row['note']}"
    cycles = (f", {row['cycles_per_candidate']:.2f} cycles"
              if row["cycles_per_candidate"] is not None else "")
    return (f"{target} n={row['n']}: {row['ns_per_candidate']:.3f} ns per candidate{cycles}, "
            f"floor {row['floor_ns_per_division']:.3f} ns, ratio "
            + bracket([row["loop_floor_ratio"], row["ratio_low"], row["ratio_high"]], 4))


def clock_lines(about):
    core, cycles, basis = about["core_clock"], about["cycles"], about["verdict"]["basis"]
    if not core:
        return ["- core clock: not measured (no clock probe in this run, or too few of its "
                "ticks)"]
    lines = [f"- core clock: {bracket([core['ghz'], core['low'], core['high']], 3)} GHz, from "
             f"{core['min']:.3f} to {core['max']:.3f} GHz over the probe's runs (dependent "
             "adds, a cycle each)"]
    if cycles:
        lines += [f"- cycles at {basis}: {bracket(cycles['per_candidate'], 3)} per candidate; "
                  f"the floor's {bracket(cycles['floor_per_division'], 3)} per division",
                  f"- spread over the rounds at {basis} (half the 95% interval's width): ns "
                  f"per candidate ±{share(cycles['spread_ns'])}, cycles per candidate "
                  f"±{share(cycles['spread_cycles'])}"]
    return lines


def model_text(about):
    """What the cost model predicted for a target's loops, beside the
    measurement, in a sentence."""
    model = about["model"]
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


def target_lines(target, about, recorded):
    rows = about["points"]
    verdict = about["verdict"]
    cps = about["clocks_per_sec"]
    lines = [f"## {target}", "",
             f"- verdict ({verdict['basis'] or 'no point'}): {verdict['text']}"]
    if len(verdict["points"]) > 1:
        lines.append("- the verdict's points are taken together: each round's ticks summed over "
                     "them, then the median over the rounds, which can lie outside the points' "
                     "own medians")
    lines.append(f"- CLOCKS_PER_SEC: {cps} (a tick is {clock_step(cps)})")
    lines += clock_lines(about)
    lines.append("- " + model_text(about))
    largest = next((r for r in rows if r["n"] == about["largest"]), None)
    if largest:
        lines.append(f"- loop/floor at n = {largest['n']}: " + bracket(
            [largest["loop_floor_ratio"], largest["ratio_low"], largest["ratio_high"]], 4))
    if about["fit"]:
        lines.append(f"- fit of ticks against n: {about['fit']['ns_per_candidate']:.4f} ns per "
                     f"candidate, R² = {about['fit']['r2']:.6f}")
    precision = about["precision"]
    if precision:
        reach = ("no 95% interval" if precision["low"] is None else
                 f"95% interval from {precision['low']:+.2%} to {precision['high']:+.2%} "
                 f"({precision['rounds']} rounds)")
        lines.append(f"- at n = {precision['n']}: {reach}; about "
                     f"{precision['rounds_for_half_percent']} rounds would bring it within ±0.5%")
    if about["doubling"]:
        lines.append(f"- t(10^9)/t(5·10^8): {about['doubling']['divsum']:.3f} for divsum, "
                     f"{about['doubling']['floor']:.3f} for the floor")
    if largest and largest["figure_cpu_share"] is not None:
        lines.append(f"- share of the process's CPU time in the figure at n = "
                     f"{largest['n']}: {largest['figure_cpu_share']:.2%}")
    lines += ["", "| n | ns per candidate | cycles per candidate | floor ns per division | "
                  "floor cycles per division | loop/floor | 95% interval | CPU share |",
              "|---:|---:|---:|---:|---:|---:|:---:|---:|"]
    for r in rows:
        if r["note"]:
            lines.append(f"| {r['n']} | - | - | - | - | - | {r['note']} | - |")
            continue
        interval = (f"{r['ratio_low']:.4f} – {r['ratio_high']:.4f}"
                    if r["ratio_low"] is not None else "too few rounds")
        lines.append(f"| {r['n']} | {fixed(r['ns_per_candidate'], 3)} | "
                     f"{fixed(r['cycles_per_candidate'], 2)} | "
                     f"{fixed(r['floor_ns_per_division'], 3)} | "
                     f"{fixed(r['floor_cycles_per_division'], 2)} | "
                     f"{fixed(r['loop_floor_ratio'], 4)} | {interval} | "
                     f"{share(r['figure_cpu_share'])} |")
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


def summary(record, figures):
    lines = ["# divsum benchmark", ""]
    for target, about in figures["targets"].items():
        lines += target_lines(target, about, record["targets"][target])
    return lines + ["## Machine", ""] + machine_lines(record) + [""]


def errors(figure_rows, key, low_key, high_key):
    """Matplotlib's yerr from rows' medians and bounds (0 where a bound is
    missing)."""
    middle = [r[key] for r in figure_rows]
    below = [m - r[low_key] if r[low_key] is not None else 0 for m, r in zip(middle, figure_rows)]
    above = [r[high_key] - m if r[high_key] is not None else 0 for m, r in zip(middle, figure_rows)]
    return middle, [below, above]


def write_chart(path, figures):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (speed, cycles, ratio) = plt.subplots(3, 1, figsize=(11, 10), sharex=True,
                                               gridspec_kw={"height_ratios": [3, 3, 2]})
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red"]
    for (target, about), colour in zip(figures["targets"].items(), colours):
        shown = [r for r in about["points"] if not r["note"]]
        ns = [r["n"] for r in shown]
        speed.plot(ns, [r["ns_per_candidate"] for r in shown], "o-", color=colour,
                   label=f"divsum, {target}")
        speed.plot(ns, [r["floor_ns_per_division"] for r in shown], "--", color=colour,
                   label=f"division floor, {target}")
        counted = [r for r in shown if r["cycles_per_candidate"] is not None]
        if counted:
            for key, low, high, style, what in (
                    ("cycles_per_candidate", "cycles_low", "cycles_high", "o-", "divsum"),
                    ("floor_cycles_per_division", "floor_cycles_low", "floor_cycles_high", "--",
                     "floor")):
                middle, yerr = errors(counted, key, low, high)
                cycles.errorbar([r["n"] for r in counted], middle, yerr=yerr, fmt=style,
                                color=colour, capsize=3, label=f"{what}, {target}")
        middle, yerr = errors(shown, "loop_floor_ratio", "ratio_low", "ratio_high")
        ratio.errorbar(ns, middle, yerr=yerr, fmt="o-", color=colour, capsize=3, label=target)
    speed.set_xscale("log")
    speed.set_ylabel("ns per candidate")
    speed.set_ylim(bottom=0)
    # At the top of the plot, where matplotlib would put it: set there, it is
    # not placed again from the tick labels' extents, which is slow.
    speed.set_title("divsum's loop against a loop of bare 32-bit divisions\n"
                    f"(points under {RESOLVED_TICKS} clock ticks left out)", fontsize=11, y=1.0)
    cycles.set_ylabel("cycles per candidate, 95% interval")
    cycles.set_ylim(bottom=0)
    ratio.axhspan(0.99, 1.01, color="grey", alpha=0.15, label="within ±1%")
    ratio.axhline(1.0, color="grey", linewidth=0.8)
    ratio.set_xlabel("n")
    ratio.set_ylabel("loop/floor, 95% interval")
    for axes in (speed, cycles, ratio):
        axes.grid(True, which="both", alpha=0.3)
        if axes.get_legend_handles_labels()[0]:
            # Beside the plot, where it covers none of the points.
            axes.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1),
                        borderaxespad=0)
    # Fixed margins, the right one for the legends: as tight_layout() would
    # leave them for these labels, at a fraction of its cost.
    fig.subplots_adjust(left=0.07, right=0.76, bottom=0.06, top=0.93, hspace=0.08)
    fig.savefig(path)
    plt.close(fig)


def machine_lines(record):
    """The summary's Machine section."""
    cpu = record["cpu"] if isinstance(record["cpu"], dict) else {}
    name = cpu.get("model") or "not recorded"
    if cpu.get("family") and cpu.get("model_number"):
        name += f" (family {cpu['family']}, model {cpu['model_number']})"
    pinned = record.get("pinned_to")
    cores = cpu.get("logical_cores")
    lines = [f"- CPU: {name}" + (f", {cores} logical cores" if cores else ""),
             f"- Hypervisor: {cpu.get('hypervisor') or 'none seen'}",
             f"- Pinned to: {f'CPU {pinned}' if pinned is not None else 'no CPU, or not said'}",
             f"- System: {record['system']}"]
    for target, about in record["targets"].items():
        lines.append(f"- {target} compiler: {about['compiler_version'] or 'unknown'} "
                     f"({about['compiler'] or 'not recorded'})")
        if about.get("runs_under"):
            lines.append(f"- {target} runs under: {about['runs_under']}")
    lines.append(f"- rounds: {record['rounds']} (medians; loop/floor is the median of each "
                 "round's paired ratio, with its 95% order-statistic interval)")
    if record.get("quick"):
        lines.append("- a quick run (--quick): a smoke test of the builds and the tools, with "
                     "the quick sweep and rounds, whose verdict a full run settles; the README's "
                     "table of machines never shows it")
    lines.append(f"- run at: {record.get('date') or 'not recorded'}, commit "
                 f"{record.get('commit') or 'not recorded'}")
    return lines
