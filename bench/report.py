"""What a run writes from its samples and record: results.csv, summary.md
and chart.png."""

import figures
from figures import fmt
from record import machine_lines
from schema import RESOLVED_TICKS, RESULT_COLUMNS, clock_step, write_csv
from targets import PROGRAMS

LOOP_TITLES = {"divsum": "divsum", "floor": "floor", "clock_probe": "the clock probe"}


def summarize(out, record, samples):
    """Write results.csv, summary.md and chart.png for the record's targets."""
    rows = [figures.point(target, n, samples, about)
            for target, about in record["targets"].items()
            for n in figures.sweep_of(samples, target)]
    write_csv(out / "results.csv", RESULT_COLUMNS, rows)
    (out / "summary.md").write_text("\n".join(summary(record, rows, samples)), encoding="utf-8")
    write_chart(out / "chart.png", list(record["targets"]), rows)


def cell(row, key, digits):
    return fmt(row.get(key), digits)


def target_lines(target, about, rows, samples):
    resolved = [r for r in rows if not r["note"]]
    largest = resolved[-1] if resolved else None
    slope, r2 = figures.fit(rows)
    cps = about["clocks_per_sec"]
    lines = [f"## {target}", "",
             f"- verdict (n ≥ 10^8): {figures.target_verdict(samples, target)}",
             f"- CLOCKS_PER_SEC: {cps} (a tick is {clock_step(cps)})"]
    lines += figures.cycle_lines(samples, target, about["probe_adds"])
    if largest:
        lines.append(f"- loop/floor at n = {largest['n']}: {fmt(largest['loop_floor_ratio'], 4)}"
                     + (f", 95% interval [{fmt(largest['ratio_low'], 4)}, "
                        f"{fmt(largest['ratio_high'], 4)}]"
                        if largest["ratio_low"] == largest["ratio_low"] else
                        " (too few rounds for a 95% interval)"))
    if slope is not None:
        lines.append(f"- fit of ticks against n: {fmt(slope, 4)} ns per candidate, "
                     f"R² = {fmt(r2, 6)}")
    if 10**9 in figures.sweep_of(samples, target):
        lines.append(figures.precision_line(samples, target, 10**9))
    ratio, floor_ratio = figures.doubling(rows, "median_ticks"), \
        figures.doubling(rows, "floor_median_ticks")
    if ratio is not None:
        lines.append(f"- t(10^9)/t(5·10^8): {ratio:.3f} for divsum, "
                     f"{fmt(floor_ratio, 3)} for the floor")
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
        share = r["figure_cpu_share"]
        interval = (f"{fmt(r['ratio_low'], 4)} – {fmt(r['ratio_high'], 4)}"
                    if r["ratio_low"] == r["ratio_low"] else "too few rounds")
        lines.append(f"| {r['n']} | {cell(r, 'ns_per_candidate', 3)} | "
                     f"{cell(r, 'cycles_per_candidate', 2)} | "
                     f"{cell(r, 'floor_ns_per_division', 3)} | "
                     f"{cell(r, 'floor_cycles_per_division', 2)} | "
                     f"{cell(r, 'loop_floor_ratio', 4)} | {interval} | "
                     f"{f'{share:.2%}' if share is not None else '-'} |")
    for program in PROGRAMS:
        listing = about.get("loops", {}).get(program)
        if listing is None:
            continue
        lines += ["", f"Timed loop of {LOOP_TITLES[program]}, from the first clock() call to "
                      "the second:", "", "```", *listing, "```"]
    return lines + [""]


def summary(record, rows, samples):
    lines = ["# divsum benchmark", ""]
    for target, about in record["targets"].items():
        lines += target_lines(target, about, [r for r in rows if r["target"] == target], samples)
    return lines + ["## Machine", ""] + machine_lines(record) + [""]


def write_chart(path, targets, rows):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (speed, cycles, ratio) = plt.subplots(3, 1, figsize=(8, 10), sharex=True,
                                               gridspec_kw={"height_ratios": [3, 3, 2]})
    for target, colour in zip(targets, ["tab:blue", "tab:orange", "tab:green"]):
        shown = [r for r in rows if r["target"] == target and not r["note"]]
        ns = [r["n"] for r in shown]
        speed.plot(ns, [r["ns_per_candidate"] for r in shown], "o-", color=colour,
                   label=f"divsum, {target}")
        speed.plot(ns, [r["floor_ns_per_division"] for r in shown], "--", color=colour,
                   label=f"division floor, {target}")
        counted = [r for r in shown if r.get("cycles_per_candidate") is not None]
        for key, style, what in (("cycles", "o-", "divsum"), ("floor_cycles", "--", "floor")):
            middle = [r[f"{key}_per_{'candidate' if what == 'divsum' else 'division'}"]
                      for r in counted]
            low = [m - r[f"{key}_low"] if r[f"{key}_low"] == r[f"{key}_low"] else 0
                   for m, r in zip(middle, counted)]
            high = [r[f"{key}_high"] - m if r[f"{key}_high"] == r[f"{key}_high"] else 0
                    for m, r in zip(middle, counted)]
            if counted:
                cycles.errorbar([r["n"] for r in counted], middle, yerr=[low, high], fmt=style,
                                color=colour, capsize=3, label=f"{what}, {target}")
        middle = [r["loop_floor_ratio"] for r in shown]
        below = [m - r["ratio_low"] if r["ratio_low"] == r["ratio_low"] else 0
                 for m, r in zip(middle, shown)]
        above = [r["ratio_high"] - m if r["ratio_high"] == r["ratio_high"] else 0
                 for m, r in zip(middle, shown)]
        ratio.errorbar(ns, middle, yerr=[below, above], fmt="o-", color=colour, capsize=3,
                       label=target)
    speed.set_xscale("log")
    speed.set_ylabel("ns per candidate")
    speed.set_ylim(bottom=0)
    speed.set_title("divsum's loop against a loop of bare 32-bit divisions\n"
                    f"(points under {RESOLVED_TICKS} clock ticks left out)", fontsize=11)
    cycles.set_ylabel("cycles per candidate, 95% interval")
    cycles.set_ylim(bottom=0)
    ratio.axhspan(0.99, 1.01, color="grey", alpha=0.15, label="within ±1%")
    ratio.axhline(1.0, color="grey", linewidth=0.8)
    ratio.set_xlabel("n")
    ratio.set_ylabel("loop/floor, 95% interval")
    for axes in (speed, cycles, ratio):
        axes.grid(True, which="both", alpha=0.3)
        if axes.get_legend_handles_labels()[0]:
            axes.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
