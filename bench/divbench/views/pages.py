"""The generated blocks of the README, docs/benchmark.md and the man page,
and the picture of the model against the machine, from the committed runs'
figures.json and record.json alone."""

import json

from ..figures.files import Refused
from .docruns import latest_per_cpu, runs, short_cpu, target_name
from .text import points_taken, with_interval

PICTURE = "docs/model-vs-machine.png"


PICTURE_DATA = "docs/model-vs-machine.json"


EXAMPLE_N = 10**9


EXAMPLE_SUM = "2497558338"


FILES = ("summary.md", "figures.json", "results.csv", "samples.csv", "record.json", "chart.png")


def ranged(figure, digits=2):
    """A figure and its 95% interval."""
    return with_interval(figure, digits, " ({} – {})")


def cells(run, target):
    """The measured and modelled cells of one target of a run."""
    got = run.figures["targets"][target]
    cycles, model, clock = got["cycles"], got["model"], got["core_clock"]
    probe = run.record["targets"][target].get("probe_adds")
    none = "no clock probe in this run" if not probe else "-"
    predicted = "missing" not in model
    return {
        "cycles": ranged(cycles["per_candidate"]) if cycles else none,
        "floor": ranged(cycles["floor_per_division"]) if cycles else none,
        "model": f"{model['cycles_per_candidate']:.2f}" if predicted else "-",
        "floor_model": f"{model['floor_cycles_per_division']:.2f}" if predicted else "-",
        "ratio": f"{model['measured_over_predicted']:.2f}"
        if predicted and model["measured_over_predicted"] is not None else "-",
        "floor_ratio": f"{model['floor_measured_over_predicted']:.2f}"
        if predicted and model["floor_measured_over_predicted"] is not None else "-",
        "clock": ranged([clock["ghz"], clock["low"], clock["high"]]) if clock else "-",
        "verdict": verdict(got["verdict"]),
        "ns": f"{got['fit']['ns_per_candidate']:.2f}" if got["fit"] else "-",
    }


def verdict(said):
    taken = points_taken(said["chosen"], said["points"])
    if said["verdict"] == "none":
        ratio = f", loop/floor {said['ratio']:.3f} at {taken}" \
            if said.get("ratio") is not None else ""
        return said["text"].split(": ", 1)[1] + ratio
    interval = f", {said['low']:.3f} – {said['high']:.3f}" if said["low"] is not None else ""
    return f"{said['verdict']} ({said['ratio']:.3f}{interval}, {taken})"


def short_verdict(said):
    """(loop/floor with its interval, the verdict's word), for the README,
    whose text says the verdict is taken at n ≥ 10^8: another basis is named."""
    ratio = ranged([said["ratio"], said["low"], said["high"]], 3) \
        if said.get("ratio") is not None else "-"
    word = said["verdict"]
    if word != "none" and said["chosen"] != "large":
        word += f" ({points_taken(said['chosen'], said['points'])})"
    return ratio, word


MEASURED = ["cycles per candidate", "llvm-mca", "measured / llvm-mca",
            "floor, cycles per division", "llvm-mca", "measured / llvm-mca", "core clock, GHz",
            "verdict"]


MEASURED_KEYS = ["cycles", "model", "ratio", "floor", "floor_model", "floor_ratio", "clock",
                 "verdict"]


def table(rows_of, head):
    lines = ["| " + " | ".join(head + MEASURED) + " |",
             "|" + "---|" * len(head) + "---:|" * 7 + "---|"]
    for leading, got in rows_of:
        lines.append("| " + " | ".join(leading + [got[k] for k in MEASURED_KEYS]) + " |")
    return lines


from ..targets import NAMES as TARGETS


def readme_table(found):
    """The README's results, a row per CPU from its latest full run: the
    floor's cycles per division (the median), each target's verdict, what
    llvm-mca predicts for divsum's loop and the measured over it (the native
    target's), and the run; then which compilers the targets were, and the
    picture."""
    shown = latest_per_cpu(found)
    lines = ["| CPU | floor, cycles per division | " + " | ".join(TARGETS) +
             " | llvm-mca, cycles per candidate | measured / llvm-mca | run |",
             "|---|---:|" + "---|" * len(TARGETS) + "---:|---:|---|"]
    for run in shown:
        native = cells(run, "native") if "native" in run.figures["targets"] else {}
        # The median alone: the benchmark page gives its interval.
        native["floor"] = native.get("floor", "-").split(" (")[0]
        verdicts = [word_and_ratio(run.figures["targets"][t]["verdict"])
                    if t in run.figures["targets"] else "-" for t in TARGETS]
        lines.append(f"| {short_cpu(run)} | {native.get('floor', '-')} | {' | '.join(verdicts)} | "
                     f"{native.get('model', '-')} | {native.get('ratio', '-')} | "
                     f"`{run.folder.name}` |")
    compilers = {t: sorted({target_name(run, t).split(" (", 1)[1][:-1] for run in shown
                            if t in run.figures["targets"]}) for t in TARGETS}
    legend = "; ".join(f"{t}, {' or '.join(names)}" for t, names in compilers.items() if names)
    return lines + ["", f"The targets: {legend}.", "",
                    f"![Cycles per division, measured and as llvm-mca predicts]({PICTURE})"]


def word_and_ratio(said):
    """A verdict in a table cell: its word and loop/floor; the points it took
    where they are not n ≥ 10^8."""
    ratio, word = short_verdict(said)
    return word if ratio == "-" else f"{word}, {ratio.split(' (')[0]}"


def per_target_tables(found):
    """The benchmark page's rows of the README's runs, a target each, with
    their intervals: measured, then modelled, then where each CPU's rows
    come from."""
    shown = latest_per_cpu(found)
    rows = [(run, target, cells(run, target)) for run in shown for target in run.figures["targets"]]
    measured = ["| CPU | target | cycles per candidate | floor, cycles per division | "
                "loop / floor | verdict |", "|---|---|---:|---:|---:|---|"]
    modelled = ["| CPU | target | core clock, GHz | llvm-mca, per candidate | measured / llvm-mca "
                "| llvm-mca, floor | measured / llvm-mca |", "|---|---|---:|---:|---:|---:|---:|"]
    for run, target, got in rows:
        lead = f"| {short_cpu(run)} | {target_name(run, target)} | "
        measured.append(lead + " | ".join([got["cycles"], got["floor"],
                                           *short_verdict(run.figures["targets"][target]
                                                          ["verdict"])]) + " |")
        modelled.append(lead + " | ".join([got["clock"], got["model"], got["ratio"],
                                           got["floor_model"], got["floor_ratio"]]) + " |")
    sources = [f"- {short_cpu(run)}: {run.record['cpu']['model']}, {run.cores()}; "
               f"run `{run.folder.name}`, {run.when()}" for run in shown]
    return measured + [""] + modelled + [""] + sources


def earlier_table(found):
    shown = {id(run) for run in latest_per_cpu(found)}
    earlier = [run for run in sorted(found, key=lambda r: r.order, reverse=True)
               if id(run) not in shown]
    rows = [([run.folder.name, run.machine(), target_name(run, target), got["ns"]], got)
             for run in earlier for target in run.figures["targets"]
             for got in [cells(run, target)]]
    return table(rows, ["run", "machine", "target", "ns per candidate"]) if rows else \
        ["No earlier runs."]


def runs_list(found):
    lines = ["| run | machine | when | what | files |", "|---|---|---|---|---|"]
    for run in sorted(found, key=lambda r: r.order, reverse=True):
        what = run.record.get("about") or f"{run.record.get('rounds')} rounds"
        files = ", ".join(f"[{name.split('.')[0]}](runs/{run.folder.name}/{name})"
                          for name in FILES if (run.folder / name).is_file())
        lines.append(f"| {run.folder.name} | {run.machine()} | {run.when()} | {what} | "
                     f"{files} |")
    return lines


def example_ticks(found):
    """The latest run's median native ticks at 10^9."""
    for run in sorted(found, key=lambda r: r.order, reverse=True):
        native = run.figures["targets"].get("native")
        row = next((r for r in (native or {}).get("points", []) if r["n"] == EXAMPLE_N), None)
        if row and row["median_ticks"] is not None:
            return round(row["median_ticks"])
    raise Refused(f"no run has a native point at n = {EXAMPLE_N}")


def example(found):
    """The Quick start's output."""
    return ["```", str(example_ticks(found)), EXAMPLE_SUM, "```"]


def man_example(found):
    """The man page's example, in roff."""
    return [".nf", f"$ echo {EXAMPLE_N} | divsum; echo", str(example_ticks(found)), EXAMPLE_SUM,
            ".fi"]


def with_block(text, page, name, lines):
    """text with the lines between <!-- name --> and <!-- end of name --> (in a
    man page, the comments .\\" name and .\\" end of name) replaced."""
    if page.suffix == ".in":
        begin, end = f'.\\" {name}', f'.\\" end of {name}'
    else:
        begin, end = f"<!-- {name} -->", f"<!-- end of {name} -->"
    if text.count(begin) != 1 or text.count(end) != 1:
        raise Refused(f"{page.name} has not one {begin} line and one {end} line")
    head, rest = text.split(begin + "\n", 1)
    _, tail = rest.split(end, 1)
    return head + begin + "\n" + "\n".join(lines) + "\n" + end + tail


def picture_data(found):
    """What the picture plots, per CPU and target: the measured cycles per
    division of divsum's loop (one division per candidate) with its 95%
    interval, and what llvm-mca predicts for the same loop."""
    bars = []
    for run in latest_per_cpu(found):
        for target in run.figures["targets"]:
            got = run.figures["targets"][target]
            if not got["cycles"] or "missing" in got["model"]:
                continue
            median, low, high = got["cycles"]["per_candidate"]
            bars.append({"cpu": short_cpu(run), "target": target, "run": run.folder.name,
                         "measured": median, "low": low, "high": high,
                         "llvm_mca": got["model"]["cycles_per_candidate"]})
    return {"what": "cycles per division of divsum's loop: measured, with its 95% interval, "
                    "and as llvm-mca predicts", "bars": bars}


def draw(data, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    bars = data["bars"]
    labels = [f"{b['cpu']}\n{b['target']}" for b in bars]
    y = range(len(bars))
    fig, ax = plt.subplots(figsize=(9, 0.55 * len(bars) + 1.6))
    measured = [b["measured"] for b in bars]
    # Error bars run from the interval's low end to its high end.
    below = [b["measured"] - b["low"] if b["low"] is not None else 0 for b in bars]
    above = [b["high"] - b["measured"] if b["high"] is not None else 0 for b in bars]
    ax.barh([k + 0.2 for k in y], measured, height=0.4, xerr=[below, above], capsize=3,
            label="measured (95% interval)", color="#4878a8")
    ax.barh([k - 0.2 for k in y], [b["llvm_mca"] for b in bars], height=0.4,
            label="llvm-mca predicts", color="#d08c3c")
    ax.set_yticks(list(y))
    ax.set_yticklabels(labels, fontsize=7)
    ax.invert_yaxis()
    ax.set_xlabel("core clock cycles per division (per candidate)")
    ax.set_title("divsum's loop: the machine against LLVM's cost model")
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110, metadata={"Software": None})
    plt.close(fig)


def bookings(found):
    """What the model books for the loop's 32-bit division alone, on each CPU
    model it was asked about, beside the floor measured on that CPU."""
    lines = ["| llvm-mca -mcpu | instruction | tool | micro-ops | latency, cycles | "
             "reciprocal throughput, cycles | measured floor, cycles per division (run) |",
             "|---|---|---|---:|---:|---:|---|"]
    seen = {}
    for run in sorted(found, key=lambda r: r.order, reverse=True):
        for target, recorded in run.record["targets"].items():
            division = (recorded.get("model") or {}).get("division")
            if not division or target != "native":
                continue
            key = (recorded["model"]["mcpu"], division["instruction"])
            if key in seen:
                continue
            cycles = run.figures["targets"][target]["cycles"]
            seen[key] = True
            floor = f"{ranged(cycles['floor_per_division'])} ({run.folder.name})" if cycles else "-"
            lines.append(f"| {key[0]} | `{key[1]}` | {recorded['model']['tool'].split(':')[0]} | "
                         f"{division['uops']} | {division['latency']} | "
                         f"{division['rthroughput']:.2f} | {floor} |")
    return lines if seen else ["No run records what the model books for the division."]


def page(path):
    """A page's text, refused in one line where there is none."""
    try:
        return path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as e:
        raise Refused(f"cannot read {path}: {getattr(e, 'strerror', None) or e}") from None


def pages(root):
    """{page: its text as the runs give it}, and the picture's data."""
    found = runs(root)
    readme_path, benchmark_path, manual_path = (root / "README.md", root / "docs/benchmark.md",
                                                root / "divsum.1.in")
    readme = page(readme_path)
    readme = with_block(readme, readme_path, "results table", readme_table(found))
    readme = with_block(readme, readme_path, "example output", example(found))
    benchmark = page(benchmark_path)
    benchmark = with_block(benchmark, benchmark_path, "runs", runs_list(found))
    benchmark = with_block(benchmark, benchmark_path, "per target", per_target_tables(found))
    benchmark = with_block(benchmark, benchmark_path, "earlier results", earlier_table(found))
    benchmark = with_block(benchmark, benchmark_path, "model bookings", bookings(found))
    manual = with_block(page(manual_path), manual_path, "example output",
                        man_example(found))
    data = json.dumps(picture_data(found), indent=1) + "\n"
    return {readme_path: readme, benchmark_path: benchmark, manual_path: manual,
            root / PICTURE_DATA: data}
