"""Benchmark divsum's loop against the division floor, in ns and in cycles.

Builds divsum, bench/floor.cpp and bench/clock_probe.cpp (natively with the
default compiler, with clang++ when it is installed, and for 32-bit Windows
when the MinGW-w64 compiler and Wine are present), or takes an existing
build's (--build-dir), then sweeps n over decades up to 2147483647 (--quick:
a few points chosen from each target's clock, so that it resolves them). It
runs divsum and floor next to each other at each point, in rounds over the
whole sweep, with the clock probe right before each point's pair and at the
end of each round, so that drift of the machine touches both programs and all
points alike. Every run is pinned to one CPU. Each point's loop/floor ratio
is the median of the rounds' paired ratios, with a 95% interval, and each
target gets one verdict from the points at n >= 10^8 (a sweep without any
from its largest), each round's ticks summed over them; points whose
medians span under 100 clock ticks get no figures. A quick run is a smoke
test, and says so. Where llvm-mca is installed, LLVM's cost model predicts
the cycles of each x86 timed loop, for this host's CPU, beside the measured
ones.

Each run goes in a folder of its own (by default a new one under
build/bench, with build/bench/latest linked to it): record.json (what was
run, on what) before the timing begins, samples.csv (every run) a round at a
time as it is timed, and at the end figures.json (every figure, from those
two alone), results.csv (a row per point), summary.md (with the machine code
of each timed loop) and chart.png (not with --no-chart), each written whole
or not at all. One run at a time times into a folder, and --force replaces
a run only once the new one's record is written. Ctrl-C, SIGTERM or the
terminal closing (SIGHUP), once or again, stops it after ending what it
started, keeping every whole round and saying how many (exit status 130, 143
or 129); --resume goes on from there, and
--resume --rounds N takes a run, cut or finished, on to N rounds. The
figures go to standard output, and progress to standard error: before the
timing, how long it will take; after each round, the time spent and left
(on a terminal, a line per target written over). No speed is asserted: it
reports.
Emulated builds (qemu) are not timed: their figures would be the
emulator's. It checks everything it needs before it builds anything or makes
a folder, and refuses what it cannot use in one line, with exit status 2.
"""

import argparse
from pathlib import Path

from .. import cli, targets
from ..figures import settle, stats
from ..figures.files import LARGEST
from ..running import lifecycle, runfolder, timing


def parse_args():
    p = cli.Parser("bench/run", __doc__)
    p.add_argument("--out", default=None,
                   help="output folder (default: a new one under build/bench, "
                        "build/bench/latest the newest)")
    p.add_argument("--force", action="store_true",
                   help="time into a folder that already holds a run, replacing it")
    p.add_argument("--resume", action="store_true",
                   help="go on with the interrupted run in --out (default: build/bench/latest) "
                        "from its last whole round, with its builds and record; with --rounds, "
                        "take a cut or finished run on to that many rounds in all")
    p.add_argument("--quick", action="store_true",
                   help="a few points per target, where its clock resolves them: seconds "
                        "natively, longer under Wine")
    p.add_argument("--points", default=None, metavar="N,N,...",
                   help=f"time these points of n, each from 1 to {LARGEST}, instead of the "
                        "sweep")
    p.add_argument("--rounds", type=cli.number_from(1, settle.MOST_ROUNDS), default=None,
                   help=f"rounds over the sweep: runs of each program per point, at most "
                        f"{settle.MOST_ROUNDS} (it says how long they will take before it "
                        f"times them; default "
                        f"{timing.FULL_ROUNDS}, or {timing.QUICK_ROUNDS} with --quick); with "
                        "--resume, the rounds in all to take the run on to; with --settle, "
                        f"the most rounds of any target (default {settle.CAP})")
    p.add_argument("--settle", action="store_true",
                   help=f"time {settle.FIRST} rounds of each target, then a round at a time "
                        "of each whose verdict has not settled, until it does, until no "
                        "number of rounds up to --rounds could make it, or at --rounds: "
                        "each verdict judged after every round, its error held at 2.5%% "
                        "either way however long it goes; with --resume, take a full run of "
                        f"{settle.FIRST} rounds on so")
    p.add_argument("--targets", default=None,
                   help=f"comma-separated, of {', '.join(targets.NAMES)}; default: "
                        + "; ".join(map(targets.when, targets.TARGETS)))
    p.add_argument("--build-dir", type=Path, default=None,
                   help="time this existing Release build's divsum, bench/floor and "
                        "bench/clock_probe instead of building any")
    p.add_argument("--cpu", type=cli.number_from(0, timing.MOST_CPU), default=None,
                   help="the CPU every run is pinned to (default: the highest-numbered "
                        "one this process may use)")
    p.add_argument("--from-samples", action="store_true",
                   help="time nothing: write figures.json, results.csv, summary.md and "
                        "chart.png again from the output folder's samples.csv and record.json")
    p.add_no_chart()
    args = p.parse_args()
    if args.out is not None and not args.out.strip():
        p.error("--out is empty: name the folder the run goes in")
    if args.resume or args.from_samples:
        given = [option for option, value in (("--quick", args.quick or None),
                                              ("--force", args.force or None),
                                              ("--points", args.points),
                                              ("--rounds", args.rounds
                                               if args.from_samples else None),
                                              ("--targets", args.targets),
                                              ("--build-dir", args.build_dir),
                                              ("--cpu", args.cpu)) if value is not None]
        way = "--resume" if args.resume else "--from-samples"
        if given:
            p.error(f"{way} takes the run as it was begun, not {', '.join(given)}")
        if args.resume and args.from_samples:
            p.error("--resume and --from-samples do not go together")
    if args.from_samples and args.out is None:
        p.error("--from-samples needs the --out folder that holds the samples")
    args.out = Path(args.out) if args.out is not None else \
        runfolder.LATEST if args.resume else None
    if args.settle:
        if args.quick or args.from_samples:
            p.error(f"--settle and {'--quick' if args.quick else '--from-samples'} do not go "
                    f"together: a verdict settles from a full run's first look, at "
                    f"{settle.FIRST} rounds")
        if args.rounds is not None and args.rounds < settle.FIRST:
            p.error(f"--rounds {args.rounds}: a settling run's most rounds are at least its "
                    f"first look's, {settle.FIRST}")
        if not args.resume:
            # The rounds of each target's first look; then up to the cap.
            args.settle, args.rounds = args.rounds or settle.CAP, settle.FIRST
    if args.rounds is None and not args.resume:
        args.rounds = timing.QUICK_ROUNDS if args.quick else timing.FULL_ROUNDS
    fewest = stats.fewest_rounds()
    if args.rounds is not None and args.rounds < fewest and not args.from_samples:
        p.error(f"--rounds {args.rounds}: the verdict's 95% interval needs at least "
                f"{fewest} rounds")
    if args.build_dir and args.targets is not None:
        p.error("--build-dir and --targets do not go together")
    if args.points is not None:
        if args.quick:
            p.error("--points and --quick do not go together: each chooses the points")
        args.points = points(p, args.points)
    return args


def fits(kind, word):
    try:
        kind(word)
        return True
    except argparse.ArgumentTypeError:
        return False


def points(p, given):
    """--points as the sorted list of n it names, each a whole number the
    loop can take."""
    words = given.split(",")
    bad = [w for w in words if not fits(cli.number_from(1, LARGEST), w)]
    if bad:
        shown = given if len(given) <= 60 else given[:56] + "…"
        p.error(f"--points {shown}: {', '.join(map(repr, bad[:3]))}{' …' * (len(bad) > 3)} "
                f"{'is' if len(bad) == 1 else 'are'} no n from 1 to {LARGEST}")
    numbers = [int(w) for w in words]
    twice = sorted({n for n in numbers if numbers.count(n) > 1})
    if twice:
        p.error(f"--points {given}: {', '.join(map(str, twice))} named twice")
    return sorted(numbers)


def main():
    args = parse_args()
    if args.from_samples:
        return lifecycle.resummarize(args.out.resolve(), chart=not args.no_chart)
    return lifecycle.resume(args) if args.resume else lifecycle.new_run(args)

