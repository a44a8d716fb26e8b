"""A run's rounds, timed and kept: each target's rounds of the record, one
target after another, each round in samples.csv and on disk as it ends;
then, for a run that settles, a round at a time of each target whose
verdict has not settled, until it does, until no number of rounds up to
the cap could make it, or at the cap. Where a target stops is the
producer's verdict of the samples, so that a run cut and resumed, or made
again from its samples, stops where one never cut does."""

from .. import process
from ..figures import settle
from ..figures.files import SAMPLES
from ..figures.produce import Made, unsettled, verdict
from ..figures.wording import count
from ..process import say
from . import progress, runfolder, timing


def time_rounds(out, builds, record, done, account, kept):
    """Time each build's rounds after its first done[name] (kept: the rows
    samples.csv holds of them), keeping each round as it ends."""
    samples = runfolder.Samples(out / SAMPLES)
    plan = record["settle"]
    rows = {b.name: [s for s in kept if s["target"] == b.name] for b in builds}
    going = [b for b in builds if not stopped(rows[b.name], b.name, record)]
    costs = {b.name: timing.round_seconds(b, record["targets"][b.name]["probe_adds"])
             for b in going}
    full = {b.name: max(record["rounds"] - done[b.name], 0) for b in going}
    later = {b.name: plan["cap"] - max(done[b.name], plan["first"]) if plan else 0
             for b in going}
    guess = {name: cost(record["targets"][name]["sweep"]) for name, cost in costs.items()}
    guess_later = {name: cost(settle.later_sweep(record["targets"][name]["sweep"]))
                   for name, cost in costs.items()}
    say(f"timing {count(len(builds), 'target')}, {sum(full.values())} rounds"
        f"{' still to go' if account.kept else ''}: about "
        f"{progress.duration(sum(guess[t] * full[t] for t in full))}"
        + (f"; then, until their verdicts settle, at most {sum(later.values())} rounds more, of "
           f"the points the verdict takes: at most "
           f"{progress.duration(sum(guess_later[t] * later[t] for t in later))}" if plan else ""))
    estimate = progress.Estimate(full, guess)

    def keeper(build, line):
        def keep(r, timed):
            with process.held():
                samples.append(timed)
                account.kept += 1
            rows[build.name] += timed
            done[build.name] = r
            line(r)
        return keep

    for build in (b for b in going if full[b.name]):
        def line(r, build=build):
            estimate.round_done(build.name)
            process.over(f"{build.name}: round {r} of {record['rounds']} done; {estimate.line()}",
                         build.name)
        timing.measure(build, lambda r, name=build.name: settle.sweep_of(record, name, r),
                       record["rounds"], record["targets"][build.name]["probe_adds"],
                       keeper(build, line), first=done[build.name] + 1)
    if plan:
        settling(builds, going, record, rows, done, keeper)
    process.end_line()


def stopped(rows, target, record):
    """Where a settling target's rounds stopped, as its verdict says it
    (settling: why it stopped), or None while they go on, or in a run that
    does not settle."""
    if not record["settle"] or not rows:
        return None
    settling = verdict(Made(rows, target, record["targets"][target], record))["settling"]
    return settling if settling and settling["why"] != "going on" else None


def settling(builds, going, record, rows, done, keeper):
    """A round at a time of each target still going, until each stops: on a
    terminal a line a target, written over, with its round, its median and
    sequential interval; a line of its own where it stops."""
    plan = record["settle"]

    def judged(name):
        return verdict(Made(rows[name], name, record["targets"][name], record))
    looked = [b for b in going if done[b.name] >= plan["first"]]
    going = [b for b in looked if not stopped(rows[b.name], b.name, record)]
    for build in looked:
        if build not in going:  # at its first look, or before a resume
            say(f"{build.name}: {ending(judged(build.name))}")
    while going:
        for build in list(going):
            name = build.name

            def line(r, name=name, build=build):
                judged_now = judged(name)
                where = judged_now["settling"]
                if where and where["why"] != "going on":
                    say(f"{name}: {ending(judged_now)}")
                    going.remove(build)
                    return
                interval = ("" if not where or where["low"] is None else
                            f" [{where['low']:.4f}, {where['high']:.4f}]")
                process.over(f"{name}: round {r}, {judged_now['ratio']:.4f}{interval}, "
                             "going on", name)
            r = done[name] + 1
            timing.measure(build, lambda r, name=name: settle.sweep_of(record, name, r), r,
                           record["targets"][name]["probe_adds"], keeper(build, line), first=r)


def ending(judged):
    """Where a target's rounds stopped, in a few words."""
    where = judged["settling"]
    if where["why"] == "settled":
        return f"settled at round {where['round']}: {judged['verdict']}"
    return unsettled(where["round"], where["why"], judged["ratio"], where["cap"])
