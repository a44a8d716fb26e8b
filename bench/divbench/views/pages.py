"""The generated blocks of the README, docs/benchmark.md and the man page,
and the picture of the model against the machine, from the committed runs'
figures.json and record.json alone; and the pages written, or checked,
with them."""

import difflib
import io
import json

from ..figures.files import RUN_FILES, write_all
from ..figures.formats import POINT_FIGURES
from ..figures.produce import TARGET_FIGURES
from ..figures.wording import fixed, points_taken, with_interval
from ..process import Refused
from ..targets import ALWAYS, BY_NAME, TARGETS, WHEN_ASKED, when
from .docruns import compilers, latest_per_cpu, runs, short_cpu, target_name
from .table import Column, Table

PICTURE = "docs/model-vs-machine.png"
PICTURE_DATA = "docs/model-vs-machine.json"
# The simulations of the verdict's ways, which tests/settle_simulations.py writes.
SIMULATIONS = "docs/settle-simulations.json"
EXAMPLE_N = 10**9
EXAMPLE_SUM = "2497558338"
# Where the README's and the pages' verdicts are taken, which their text says.
NAMED_POINTS = "large"


def ranged(figure, digits=2):
    """A figure and its 95% interval, or "-"; words as they are."""
    if isinstance(figure, str):
        return figure
    return "-" if figure is None or figure[0] is None else with_interval(figure, digits,
                                                                         " ({} – {})")


def two(value):
    return fixed(value, 2)


def verdict(judged):
    """A verdict in a cell: its word and loop/floor, and the points it took
    where they are not n ≥ 10^8."""
    if judged is None:
        return "-"
    if judged["verdict"] == "none":
        return judged["text"] + (f"; loop/floor {judged['ratio']:.3f}"
                                 if judged.get("ratio") else "")
    word = judged["verdict"]
    if judged["chosen"] and judged["chosen"] != NAMED_POINTS:
        word += f" ({points_taken(judged['chosen'], judged['points'])})"
    word = word if judged.get("ratio") is None else f"{word}, {judged['ratio']:.3f}"
    # Of a settling run, the round it settled or stopped at; one settled at
    # its first look says what a fixed run of those rounds says.
    settling = judged.get("settling")
    if settling and (settling["why"] != "settled" or settling["round"] > settling["first"]):
        word += f" ({'settled' if settling['why'] == 'settled' else 'stopped'} at " \
                f"{settling['round']})"
    return word


def verdict_word(judged):
    """A verdict's word alone, and the points it took where they are not
    n ≥ 10^8."""
    return judged["verdict"] + (f" ({points_taken(judged['chosen'], judged['points'])})"
                                if judged["chosen"] not in (None, NAMED_POINTS) else "")


SHOW = {"two": lambda cell: two, "ranged": lambda cell: lambda v: ranged(v, cell.digits),
        "verdict": lambda cell: verdict, "verdict word": lambda cell: verdict_word}


def cells(table):
    """The cells of the target figures a table shows, in the figures' order:
    (figure, cell)."""
    return [(figure, cell) for figure in TARGET_FIGURES for cell in figure.cells
            if cell.table == table]


def columns(table, title=None):
    """A table's columns of target figures."""
    return [Column(title(cell) if title else cell.title,
                   "left" if cell.show.startswith("verdict") else "right", SHOW[cell.show](cell))
            for _, cell in cells(table)]


def values(run, target, table, each_target=None):
    """A target's values in a table's cells (those for each target, or the
    others, where each_target says which)."""
    got = run.figures["targets"][target]
    return [cell.value(got[figure.key]) for figure, cell in cells(table)
            if each_target is None or cell.each_target == each_target]


def shown_targets(shown):
    """The targets some shown run has, in the table's order."""
    return [t.name for t in TARGETS if any(t.name in run.figures["targets"] for run in shown)]


def readme_table(committed):
    """The README's results, a row per CPU from its latest full run: each
    target's cells (its verdict and loop/floor) and the native target's (the
    floor's cycles per division, the median, whose interval the benchmark
    page gives; what llvm-mca predicts for divsum's loop and the measured
    over it), and the run; then the targets, and the picture."""
    shown = latest_per_cpu(committed)
    names = shown_targets(shown)
    each = [c for _, c in cells("readme") if c.each_target]
    native = [c for _, c in cells("readme") if not c.each_target]
    table = Table(Column("CPU"),
                  *(Column(name if len(each) == 1 else f"{name}, {c.title}", show=SHOW[c.show](c))
                    for name in names for c in each),
                  *(Column(c.title, "right", SHOW[c.show](c)) for c in native),
                  Column("run", show="`{}`".format))
    rows = []
    for run in shown:
        targets = run.figures["targets"]
        rows.append([short_cpu(run),
                     *(v for name in names for v in (values(run, name, "readme", True)
                                                     if name in targets else [None] * len(each))),
                     *(values(run, "native", "readme", False) if "native" in targets
                       else [None] * len(native)),
                     run.folder.name])
    return table.markdown(rows) + ["", f"The targets: {legend(shown, names)}.", "",
                                   f"![Cycles per division, measured and as llvm-mca "
                                   f"predicts]({PICTURE})"]


def legend(shown, names):
    """What each target shown is: what built it and with which flags, and
    what it ran under, from the runs' records and the table of targets."""
    parts = []
    for name in names:
        flags = " ".join(BY_NAME[name].flags)
        built = sorted({compilers(run, name, flags) for run in shown
                        if name in run.figures["targets"]})
        parts.append(f"{name}, {' or '.join(built)}")
    return "; ".join(parts)


LEAD = [Column("CPU"), Column("target")]


def per_target_tables(committed):
    """The benchmark page's rows of the README's runs, a target each, with
    their intervals: measured, then modelled, then where each CPU's rows
    come from."""
    shown = latest_per_cpu(committed)
    rows = [(run, target) for run in shown for target in run.figures["targets"]]
    lines = []
    for table in ("measured", "modelled"):
        lines += Table(*LEAD, *columns(table)).markdown(
            [short_cpu(run), target_name(run, target), *values(run, target, table)]
            for run, target in rows) + [""]
    return lines + [f"- {short_cpu(run)}: {run.record['cpu']['model']}, {run.cores()}; "
                    f"run `{run.folder.name}`, {run.when()}" for run in shown]


def earlier_table(committed):
    shown = {id(run) for run in latest_per_cpu(committed)}
    earlier = [run for run in sorted(committed, key=lambda r: r.order, reverse=True)
               if id(run) not in shown]
    if not earlier:
        return ["No earlier runs."]
    table = Table(Column("run"), Column("machine"), Column("target"), *columns("earlier"))
    rows = []
    for run in earlier:
        for target in run.figures["targets"]:
            # The cycles, which the clock probe gives, where the run had none.
            probed = run.record["targets"][target].get("probe_adds")
            got = [value if value is not None or probed or figure.key != "cycles"
                   else "no clock probe in this run"
                   for value, (figure, _) in zip(values(run, target, "earlier"),
                                                 cells("earlier"))]
            rows.append([run.folder.name, run.machine(), target_name(run, target), *got])
    return table.markdown(rows)


RUNS = Table(Column("run"), Column("machine"), Column("when"), Column("what"), Column("files"))


# Where a settling run's target stopped, as the runs list says it.
STOPPED_WORDS = {"settled": "settled at round", "futile": "stopped at round",
                 "cap": "at the cap, round", "going on": "cut at round"}


def what_was_run(run):
    """What a run timed, in a few words: its record's own, its rounds, or
    for a settling run where each target stopped."""
    record = run.record
    if record.get("about"):
        return record["about"]
    if not record.get("settle"):
        return f"{record.get('rounds')} rounds"
    stops = [f"{name} {STOPPED_WORDS[where['why']]} {where['round']}"
             for name, figures in run.figures["targets"].items()
             for where in [figures["verdict"].get("settling")] if where]
    return (f"until each verdict settled, at most {record['settle']['cap']} rounds: "
            + ", ".join(stops))


def runs_list(committed):
    rows = []
    for run in sorted(committed, key=lambda r: r.order, reverse=True):
        what = what_was_run(run)
        files = ", ".join(f"[{f.name.split('.')[0]}](runs/{run.folder.name}/{f.name})"
                          for f in RUN_FILES if (run.folder / f.name).is_file())
        rows.append([run.folder.name, run.machine(), run.when(), what, files])
    return RUNS.markdown(rows)


SIMULATED = Table(Column("true loop / floor", "right", lambda v: f"{v:.3f}"), Column("judged by"),
                  Column("right", "right", lambda v: "-" if v is None else f"{v:.1%}"),
                  Column("wrong: at the floor", "right", lambda v: f"{v:.1%}"),
                  Column("wrong: above the floor", "right", lambda v: f"{v:.1%}"),
                  Column("rounds, mean", "right", lambda v: f"{v:.0f}"))


def simulations(root):
    """The shares of simulated runs right and wrong either way, by each way
    of judging the verdict, a table for each source of rounds."""
    path = root / SIMULATIONS
    try:
        data = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        raise Refused(f"cannot read {path}: {getattr(e, 'strerror', None) or e}") from None
    lines = [f"Over {data['runs']} seeded runs of each, at most {data['cap']} rounds:"]
    for source in dict.fromkeys(row["source"] for row in data["rows"]):
        rows = [row for row in data["rows"] if row["source"] == source]
        lines += ["", f"Rounds of {source}:" if not source.startswith("rounds") else
                  f"{source[0].upper()}{source[1:]}:", ""]
        lines += SIMULATED.markdown(
            [row["median"], row["way"], row["right"] if abs(row["median"] - 1.01) > 1e-9
             else None, row["false at the floor"], row["false above the floor"],
             row["mean rounds"]] for row in rows)
    return lines


TARGETS_TABLE = Table(Column("target", show="`{}`".format), Column("built with"),
                      Column("its flags", show="`{}`".format), Column("timed without --targets"))


def targets_table():
    """The targets, from their table: what builds each, with which flags,
    and when it is timed."""
    rows = []
    for target in TARGETS:
        chain = target.toolchain
        built = (f"`{chain.compiler}`" + (f" (or `${chain.compiler_from}`)" if chain.compiler_from
                                          else "")
                 + (f", run under {' '.join(chain.emulator)}" if chain.emulator else ""))
        timed = ("always" if target.chosen == ALWAYS else "only when named"
                 if target.chosen == WHEN_ASKED else "where " + when(target).split(" where ")[1])
        rows.append([target.name, built, " ".join(target.flags), timed])
    return TARGETS_TABLE.markdown(rows)


COLUMNS = Table(Column("column"), Column("meaning"))


def columns_list():
    """results.csv's columns, a row per figure, from the table of figures."""
    return COLUMNS.markdown(
        [["`target`, `n`", "the point"], ["`rounds`", "the runs of each program at this point"]]
        + [[", ".join(f"`{c}`" for c in (f.name, *f.interval)),
            f.means + (", and its 95% interval" if f.interval else "")] for f in POINT_FIGURES]
        + [["`note`", "why a point has no figures, or empty"]])


def example_ticks(committed):
    """The latest run's median native ticks at 10^9."""
    for run in sorted(committed, key=lambda r: r.order, reverse=True):
        native = run.figures["targets"].get("native")
        row = next((r for r in (native or {}).get("points", []) if r["n"] == EXAMPLE_N), None)
        if row and row["median_ticks"] is not None:
            return round(row["median_ticks"])
    raise Refused(f"no run has a native point at n = {EXAMPLE_N}")


def example(committed):
    """The Quick start's output."""
    return ["```", str(example_ticks(committed)), EXAMPLE_SUM, "```"]


def man_example(committed):
    """The man page's example, in roff."""
    return [".nf", f"$ echo {EXAMPLE_N} | divsum; echo", str(example_ticks(committed)),
            EXAMPLE_SUM, ".fi"]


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


def picture_data(committed):
    """What the picture plots, per CPU and target: the measured cycles per
    division of divsum's loop (one division per candidate) with its 95%
    interval, and what llvm-mca predicts for the same loop."""
    bars = []
    for run in latest_per_cpu(committed):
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


def draw(data):
    """The picture's bytes."""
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
    drawn = io.BytesIO()
    fig.savefig(drawn, format="png", dpi=110, metadata={"Software": None})
    plt.close(fig)
    return drawn.getvalue()


BOOKINGS = Table(Column("llvm-mca -mcpu"), Column("instruction", show="`{}`".format),
                 Column("tool"), Column("micro-ops", "right"),
                 Column("latency, cycles", "right"),
                 Column("reciprocal throughput, cycles", "right", two),
                 Column("measured floor, cycles per division (run)"))


def bookings(committed):
    """What the model books for the loop's 32-bit division alone, on each CPU
    model it was asked about, beside the floor measured on that CPU."""
    rows, seen = [], set()
    for run in sorted(committed, key=lambda r: r.order, reverse=True):
        for target, recorded in run.record["targets"].items():
            division = (recorded.get("model") or {}).get("division")
            if not division or target != "native":
                continue
            key = (recorded["model"]["mcpu"], division["instruction"])
            if key in seen:
                continue
            seen.add(key)
            measured = run.figures["targets"][target]["cycles"]
            floor = measured and measured["floor_per_division"]
            rows.append([*key, recorded["model"]["tool"].split(":")[0], division["uops"],
                         division["latency"], division["rthroughput"],
                         f"{ranged(floor)} ({run.folder.name})" if floor else None])
    return BOOKINGS.markdown(rows) if rows else [
        "No run records what the model books for the division."]


def page(path):
    """A page's text, refused in one line where there is none."""
    try:
        return path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as e:
        raise Refused(f"cannot read {path}: {getattr(e, 'strerror', None) or e}") from None


def pages(root):
    """{page: its text as the runs give it}, and the picture's data."""
    committed = runs(root)
    readme_path, benchmark_path, manual_path = (root / "README.md", root / "docs/benchmark.md",
                                                root / "divsum.1.in")
    readme = page(readme_path)
    readme = with_block(readme, readme_path, "results table", readme_table(committed))
    readme = with_block(readme, readme_path, "example output", example(committed))
    benchmark = page(benchmark_path)
    for name, lines in (("columns", columns_list()), ("runs", runs_list(committed)),
                        ("targets", targets_table()),
                        ("per target", per_target_tables(committed)),
                        ("earlier results", earlier_table(committed)),
                        ("model bookings", bookings(committed)),
                        ("settling", simulations(root))):
        benchmark = with_block(benchmark, benchmark_path, name, lines)
    manual = with_block(page(manual_path), manual_path, "example output",
                        man_example(committed))
    data = json.dumps(picture_data(committed), indent=1) + "\n"
    return {readme_path: readme, benchmark_path: benchmark, manual_path: manual,
            root / PICTURE_DATA: data}


def stale(root):
    """The pages whose text is not the runs', as {page: (now, wanted)}."""
    wanted = pages(root)
    now = {page: page.read_text(encoding="utf-8") if page.is_file() else "" for page in wanted}
    return {page: (now[page], text) for page, text in wanted.items() if now[page] != text}


def check(root):
    """What keeps the pages from being the runs': a unified diff of each page
    that is not, and a line for a picture that is missing; [] where none."""
    lines = []
    for page, (now, wanted) in stale(root).items():
        name = page.relative_to(root)
        lines += difflib.unified_diff(now.splitlines(), wanted.splitlines(), str(name),
                                      f"{name} as the runs give it", lineterm="")
    if not (root / PICTURE).is_file():
        lines.append(f"no {PICTURE}")
    return lines


def update(root):
    """The pages written as the runs give them, and the picture drawn again
    where its data changed or it is missing, all or none; what changed, a
    line each."""
    lines = []
    changed = stale(root)
    for page, (now, wanted) in changed.items():
        name = page.relative_to(root)
        if page.suffix == ".json":
            lines.append(f"{name}: the picture's data, made again")
        else:
            lines += [f"{name}: {line[0]} {line[2:102]}" for line in difflib.ndiff(
                now.splitlines(), wanted.splitlines()) if line[0] in "-+"]
    writes = {page: wanted for page, (_, wanted) in changed.items()}
    # Drawn from its data alone: a change to a table leaves it as it is.
    picture = root / PICTURE
    if root / PICTURE_DATA in changed or not picture.is_file():
        data = changed.get(root / PICTURE_DATA, (None, None))[1] or (
            root / PICTURE_DATA).read_text(encoding="utf-8")
        writes[picture] = draw(json.loads(data))
        lines.append(f"wrote {PICTURE} from {PICTURE_DATA}")
    write_all(writes)
    return lines or ["the pages are the runs' already; nothing changed"]
