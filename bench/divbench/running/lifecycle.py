"""A benchmark run from its checks to its figures: a new run (checked, built,
pinned, timed round by round into samples.csv), an interrupted one resumed
from its last whole round, and the figures written from a run's files. What
bench/run does once its arguments are read. Everything that would stop a
command is found before it writes a file, so that a refused command leaves
the run's folder as it was."""

import os
import sys

from .. import needs, process
from ..cli import shown
from ..figures.files import (CHART, FIGURES, MADE, RECORD, SAMPLES, SAMPLES_HEADER, TIMED,
                             json_text, read_samples, write_all)
from ..figures.formats import read_record
from ..figures.produce import cost_model_text, of_run
from ..figures.shapes import short
from ..machinecode import cost_model
from ..process import Refused, Signalled, Stopped, say
from ..targets import NAMES
from ..views import summary
from ..figures import settle
from . import builds, rounds, runfolder, timing, wine
from . import record as recording
from .rounds import time_rounds


def made_files(chart):
    """The files made from a run's samples and record (chart: whether it
    draws chart.png, or the arguments that say so)."""
    chart = chart if isinstance(chart, bool) else not chart.no_chart
    return [name for name in MADE if chart or name != CHART]


def written(chart):
    names = made_files(chart)
    return ", ".join(names[:-1]) + " and " + names[-1]


def needed(chart):
    """The Python packages the figures need: none but the chart's, matplotlib."""
    return needs.missing("matplotlib") if chart else []


def command(*args):
    """A bench/run command as the person who ran this one can paste it: the
    tool as they named it, each word quoted as a shell takes it."""
    tool = sys.argv[0] if sys.argv and sys.argv[0].endswith("run") else "bench/run"
    return "`" + shown([tool, *map(str, args)]) + "`"


def preflight(args, out):
    """Everything a new run will need, found before anything is built or
    timed. Returns (builds, CPU to pin to); refuses in one line naming what
    is missing, and makes the output folder last."""
    chart = not args.no_chart
    problems = needed(chart)
    if args.build_dir:
        build, problem = builds.existing(args.build_dir)
        planned = [build] if build else []
        problems += [problem] if problem else []
    else:
        wanted = "auto" if args.targets is None else args.targets
        names = wanted.split(",")
        twice = sorted({name for name in names if names.count(name) > 1})
        if twice:
            problems.append(f"target {', '.join(twice)} named twice in --targets")
        planned, unknown = builds.choose(wanted, out)
        if unknown:
            problems.append(f"no target {', '.join(repr(name) for name in unknown)} "
                            f"(targets: {', '.join(NAMES)})")
    problems += [problem for build in planned for problem in builds.missing_tools(build)]
    cpu, problem = timing.choose_cpu(args.cpu)
    problems += [problem] if problem else []
    problem = runfolder.problem(out, force=args.force, files=[*TIMED, *made_files(chart)],
                                folders=[b.name for b in planned if not b.built])
    problems += [problem] if problem else []
    if not problems:
        problem = runfolder.make(out)
        problems += [problem] if problem else []
    if problems:
        raise Refused(f"cannot run: {'; '.join(dict.fromkeys(problems))}")
    return planned, cpu


def resummarize(out, chart=True):
    """Figures, results, summary and chart of a folder's samples and record,
    as the run wrote them."""
    # What it holds is read next, each file's fault named as it is found.
    problem = runfolder.problem(out, force=True, files=made_files(chart))
    problems = needed(chart) + ([problem] if problem else [])
    if problems:
        raise Refused(f"cannot summarize: {'; '.join(problems)}")
    samples = read_samples(out / SAMPLES)
    record = read_record(out / RECORD)
    missing = {s["target"] for s in samples} - set(record["targets"])
    if missing:
        raise Refused(f"{out / SAMPLES} has runs of {short(', '.join(sorted(missing)))}, a "
                      f"target {out / RECORD} does not describe")
    with runfolder.locked(out):
        summarize(out, record, samples, chart)
    print(f"wrote {out}/{written(chart)} from {SAMPLES} and {RECORD}")
    return 0


def prepare(build, args):
    """A build's clock, sweep and probe length."""
    cps, _, _ = timing.run_timed(build.program("floor") + ["--clocks-per-sec"], None, build.env)
    build.clocks_per_sec = cps
    points = args.points or (timing.quick_sweep(cps) if args.quick else timing.FULL_SWEEP)
    adds = timing.probe_adds(build, args.quick)
    say(f"{build.name}: points {points}, probe of {adds} adds")
    return points, adds


class Account:
    """What a run has kept, for the line that says so when it stops: its
    record, and its rounds kept of those to time (at most, of a run that
    settles)."""

    def __init__(self, out, total, kept=0, recorded=False, at_most=False):
        self.out, self.total, self.kept, self.recorded = out, total, kept, recorded
        self.at_most = at_most

    def stopped(self, stop, doing=""):
        words = getattr(stop, "words", "interrupted")
        if not self.recorded:
            said = f"{words} before any round was timed: nothing of the run is kept"
        else:
            said = (f"{words} after {self.kept} of {'at most ' * self.at_most}{self.total} "
                    f"rounds{doing}; the samples are in {self.out}; "
                    f"{command('--out', self.out, '--resume')} goes on")
        return Stopped(said, process.status_of(stop))


def account_of(out, record, kept=0, recorded=False):
    """The account of a run's rounds: the record's of each target, or the
    cap's of a run that settles."""
    plan = record["settle"]
    rounds = plan["cap"] if plan else record["rounds"]
    return Account(out, rounds * len(record["targets"]), kept, recorded, at_most=bool(plan))


def pin(cpu):
    if cpu is not None:
        os.sched_setaffinity(0, {cpu})


def new_run(args):
    out = (args.out or runfolder.new_default()).resolve()
    planned, cpu = preflight(args, out)
    with runfolder.locked(out):
        problem = runfolder.problem(out, force=args.force, files=[*TIMED, *made_files(args)],
                                    mine=True)
        if problem:
            raise Refused(problem)
        account = Account(out, (args.settle or args.rounds) * len(planned),
                          at_most=bool(args.settle))
        try:
            timed(args, out, planned, cpu, account)
        except (Signalled, KeyboardInterrupt) as e:
            raise account.stopped(e) from None
        return finish(out, not args.no_chart, account)


def timed(args, out, planned, cpu, account):
    """A new run's builds, clocks and rounds. The run it replaces (--force)
    stays as it was until this one's record takes its place."""
    start = recording.started()
    for build in planned:
        if not build.built:
            builds.build(build)
    # After the builds, which may use every CPU; the timed runs inherit it.
    pin(cpu)
    say(f"timing on CPU {cpu}" if cpu is not None else "timing unpinned")
    if args.quick:
        say("a quick run: a smoke test of the builds and the tools, whose few rounds seldom "
            "settle a verdict")
    with wine.prefix(planned):
        sweeps, adds = {}, {}
        for build in planned:
            sweeps[build.name], adds[build.name] = prepare(build, args)
        record = recording.make(start, out, planned, cpu, args.rounds, sweeps, adds, args.quick,
                                settle.Plan(cap=args.settle).as_record() if args.settle
                                else None)
        begin(out, record)
        account.recorded = True
        time_rounds(out, planned, record, dict.fromkeys(sweeps, 0), account, [])


def begin(out, record):
    """A new run's record and samples.csv's header in place of the run it
    replaces, whose made files go with it, in one step that a signal does
    not cut short: the folder holds the old run or the new one."""
    with process.held():
        write_all({out / RECORD: json_text(record), out / SAMPLES: SAMPLES_HEADER})
        runfolder.clear(out, MADE)


def resume(args):
    """Go on with an interrupted run, or take one further: its record, its
    builds, its CPU. What would refuse it is found before samples.csv loses a
    row cut short, or the record takes the rounds given."""
    out = args.out.resolve()
    chart = not args.no_chart
    problem = runfolder.problem(out, resume=True, files=made_files(args))
    if problem:
        raise Refused(problem)
    problems = needed(chart)
    if problems:
        raise Refused(f"cannot resume: {'; '.join(problems)}")
    with runfolder.locked(out):
        record, plan, resumed, going, taken = resumption(args, out)
        dropped = plan.cut()
        if dropped:
            say(dropped)
        if taken:
            write_all({out / RECORD: json_text(record)})
            say(taken)
        pin(record["pinned_to"])
        account = account_of(out, record, sum(plan.done.values()), True)
        say(f"going on in {out} after {account.kept} of {'at most ' * account.at_most}"
            f"{account.total} rounds")
        try:
            with wine.prefix([b for b in resumed if b.name in going]):
                time_rounds(out, resumed, record, plan.done, account, plan.rows)
        except (Signalled, KeyboardInterrupt) as e:
            raise account.stopped(e) from None
        return finish(out, chart, account)


def resumption(args, out):
    """The record of the run in out, as it goes on (taken further where the
    arguments say so), where its samples leave off, the targets with rounds
    left, and its builds, checked to be the ones it began with and to have
    what those rounds need; refused where it cannot go on, changing
    nothing. Returns (record, plan, builds, targets going on, what taking
    it further changed, in words, or None)."""
    record = read_record(out / RECORD)
    plan = runfolder.Resumption(out, record)
    taken = further(args, out, record, plan)
    if record["settle"]:
        going = [name for name in record["targets"]
                 if not rounds.stopped([s for s in plan.rows if s["target"] == name], name,
                                       record)]
        if not going:
            raise settled_already(out, record)
    else:
        going = [name for name, done in plan.done.items() if done < record["rounds"]]
        if not going:
            raise finished(out, record)
    resumed = [recorded_build(out, name, recorded)
               for name, recorded in record["targets"].items()]
    problems = [problem for build in resumed if build.name in going
                for problem in builds.missing_tools(build)]
    if problems:
        raise Refused(f"cannot resume: {'; '.join(problems)}")
    cpu = record["pinned_to"]
    if cpu is not None:
        _, problem = timing.choose_cpu(cpu)
        if problem:
            raise Refused(f"the run was pinned to CPU {cpu}, and {problem}")
    return record, plan, resumed, going, taken


def further(args, out, record, plan):
    """The record taken further as --rounds and --settle ask, in place:
    each target on to more rounds (the run, finished, was judged at those it
    had, which its looks keep), or until its verdict settles (a run judged
    at its first look alone, if at all); refused where it cannot be. What
    changed, in words, or None."""
    most = max(plan.done.values())
    if record["settle"]:
        if args.rounds is not None and args.rounds != record["settle"]["cap"]:
            raise Refused(f"--rounds {args.rounds}: {out} settles its verdicts in at most "
                          f"{record['settle']['cap']} rounds, which its record keeps from its "
                          "first round; a new run takes another")
        return None
    if args.settle:
        if not settle.can_settle(record):
            why = ("a quick run's" if record["quick"] else
                   f"one judged at {' and '.join(map(str, record['looks']))} rounds"
                   if record["looks"] else f"a run of {record['rounds']} rounds")
            raise Refused(f"--settle: {out} holds {why}, and a verdict settles only from a "
                          f"first look at {settle.FIRST} rounds, judged there alone")
        record["settle"] = settle.Plan(cap=args.rounds or settle.CAP).as_record()
        return (f"taking the run on until each target's verdict settles, at most "
                f"{record['settle']['cap']} rounds of each")
    if args.rounds is None or args.rounds == record["rounds"]:
        return None
    if args.rounds < most:
        raise Refused(f"--rounds {args.rounds}: {out} holds {most} rounds already; a run is "
                      "taken further, never back")
    if all(done >= record["rounds"] for done in plan.done.values()):
        # Finished, it was judged at the rounds it had.
        record["looks"] = sorted({*record["looks"], record["rounds"]})
    record["rounds"] = args.rounds
    return f"taking the run on to {args.rounds} rounds of each target"


def finished(out, record):
    """A finished run has nothing to resume: the commands that take it
    further (until its verdicts settle, where it can; to twice the rounds,
    as far as --rounds goes) and write its figures again."""
    rounds = record["rounds"]
    onward = min(2 * rounds, settle.MOST_ROUNDS)
    ways = [f"{command('--out', out, '--resume', '--settle')} takes it on until each "
            f"verdict settles, "] if settle.can_settle(record) else []
    if onward > rounds:
        ways.append(f"{command('--out', out, '--resume', '--rounds', onward)} takes it on to "
                    + ("twice the rounds, " if onward == 2 * rounds else
                       "the most a run takes, "))
    return Stopped(f"{out} holds a finished run, all {rounds} rounds of each target: nothing "
                   f"to resume ({''.join(ways)}{command('--out', out, '--from-samples')} "
                   "writes its figures again)", 0)


def settled_already(out, record):
    """A run whose every target stopped has nothing to resume."""
    return Stopped(f"{out} holds a run whose every target's rounds stopped, settled or not, "
                   f"within at most {record['settle']['cap']}: nothing to resume "
                   f"({command('--out', out, '--from-samples')} writes its figures again)", 0)


def recorded_build(out, name, recorded):
    """The build a run's record names, checked to hold the very programs
    the run began with."""
    if recorded["build_dir"] is None or recorded["programs"] is None:
        raise Refused(f"{out / RECORD} does not say where {name} was built, and what")
    if name not in NAMES:
        raise Refused(f"{out / RECORD} has a target {short(name)}, which these tools do not "
                      f"time (targets: {', '.join(NAMES)})")
    strange = sorted(set(recorded["programs"]) - set(builds.PATHS))
    if strange:
        raise Refused(f"{out / RECORD} names programs of {name} that no build holds: "
                      f"{short(', '.join(strange))}")
    build = builds.of_record(name, recording.located(recorded["build_dir"], out))
    build.clocks_per_sec = recorded["clocks_per_sec"]
    missing = [p for p in recorded["programs"] if not build.path(p).is_file()]
    if missing:
        raise Refused(f"the {name} build the run began with is not in {build.build_dir}: "
                      f"it has no {' or '.join(missing)}")
    now = recording.digests(build)
    changed = [program for program, digest in recorded["programs"].items()
               if now[program] != digest]
    if changed:
        raise Refused(f"the {name} build in {build.build_dir} is not the one the run "
                      f"began with: {' and '.join(changed)} "
                      f"{'differs' if len(changed) == 1 else 'differ'} from the record's")
    return build


def finish(out, chart, account):
    """The figures of a run, from its files as written, so that --from-samples
    gives the same; a failure to write them leaves the samples and record."""
    again = (f"the samples and record are in {out}, and "
             f"{command('--out', out, '--from-samples')} writes the figures")
    try:
        record = read_record(out / RECORD)
        figures = summarize(out, record, read_samples(out / SAMPLES), chart)
    except OSError as e:
        raise Refused(f"cannot write the figures ({e.filename}: {e.strerror}); {again}") from None
    except (Signalled, KeyboardInterrupt) as e:
        raise account.stopped(e, ", while writing the figures") from None
    for target, got in figures["targets"].items():
        for row in got["points"]:
            print(summary.point_line(target, row))
        print(f"{target}: {got['verdict']['text']}")
        print(f"{target}: {cost_model_text(got['model'])}")
    open_ = any(got["verdict"]["verdict"] == "not resolved" for got in figures["targets"].values())
    advised = max((got["verdict"].get("rounds_needed") or 0
                   for got in figures["targets"].values()), default=0)
    if open_ and settle.can_settle(record):
        print(f"{command('--out', out, '--resume', '--settle')} takes the run on until each "
              f"verdict settles, at most {settle.CAP} rounds of each target")
    elif advised:
        print(f"{command('--out', out, '--resume', '--rounds', advised)} takes the run on to "
              "the rounds that would resolve it")
    print(f"wrote {out}/{written(chart)}, from its {SAMPLES} and {RECORD}")
    return 0


def summarize(out, record, samples, chart=True, also=None):
    """figures.json from a run's samples and record, by its one producer,
    and the views of it, written all or none (with the files also given).
    Returns the figures."""
    figures = of_run(samples, record)
    write_all({**(also or {}), out / FIGURES: json_text(figures),
               **summary.views(out, record, figures, chart)})
    return figures


def predict_again(out, mcpu=None, chart=True):
    """The cost model's prediction for a run's loops, for the CPU given or
    the one its record names, written into its record; then its figures
    again. Everything that would refuse it is found before either changes."""
    problem = runfolder.problem(out, force=True, files=made_files(chart))
    problems = needed(chart) + ([problem] if problem else [])
    if problems:
        raise Refused(f"cannot write the figures again: {'; '.join(problems)}")
    record = read_record(out / RECORD)
    if not (out / SAMPLES).is_file():
        raise Refused(f"{out} holds no {SAMPLES} to write the figures from")
    # Read before the record changes: samples it cannot read leave it as it was.
    samples = read_samples(out / SAMPLES)
    lines = []
    for target, recorded in record["targets"].items():
        if not recorded["loops"]:
            raise Refused(f"{out / RECORD} keeps no machine code for {target}")
        had = recorded["model"]
        cpu = mcpu or had.get("mcpu")
        if not cpu:
            raise Refused(f"{out / RECORD} names no CPU for {target}: give --mcpu")
        predicted = cost_model.predict(recorded["loops"], recorded["processor"], mcpu=cpu,
                                       mcpu_from=had.get("mcpu_from", "given")
                                       if cpu == had.get("mcpu") else "given")
        if "missing" in predicted:
            raise Refused(f"{target}: {predicted['missing']}")
        recorded["model"] = predicted
        loops = predicted["loops"]
        lines.append(f"{target}: {loops['divsum']['cycles_per_iteration']:.2f} cycles per "
                     f"candidate, the floor's {loops['floor']['cycles_per_iteration']:.2f} "
                     "per division")
    with runfolder.locked(out):
        summarize(out, record, samples, chart, also={out / RECORD: json_text(record)})
    print("\n".join(lines))
    print(f"wrote {out / RECORD} and, from it and the samples, {written(chart)}")
    return 0
