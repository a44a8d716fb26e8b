"""The timing: the sweep of n, the rounds over it and what a round holds,
each run pinned to one CPU, and the clock probe's length."""

import math
import os
import resource
import subprocess
import time

from ..figures.files import BILLION, HALF_BILLION, LARGEST, PROBE
from ..figures.settle import FIRST
from . import children

FULL_SWEEP = [10**k for k in range(3, 9)] + [HALF_BILLION, BILLION, LARGEST]
# On a shared machine 31 rounds (a settling run's first look) narrow the
# verdict's interval to about ±0.5%; 11 give the quick sweep intervals at all.
FULL_ROUNDS = FIRST
QUICK_ROUNDS = 11
# The highest CPU number a run can be pinned to (Linux's CPU_SETSIZE - 1).
MOST_CPU = 1023
# The quick points: where floor would take about this many ticks of the
# target's clock at NOMINAL_DIVISION seconds a division, leaving out those
# over QUICK_LONGEST seconds but the first. They depend on the clock alone,
# so two quick runs of one target have the same points and compare.
QUICK_TICKS = (200, 2000, 20000)
QUICK_LONGEST = 0.25
# About what a 32-bit division costs on the cores measured so far. On a
# machine several times faster a quick point can fall under RESOLVED_TICKS,
# and says so; on a slower one the run takes longer.
NOMINAL_DIVISION = 2e-9
# The clock probe runs this long, and at least PROBE_TICKS ticks; in a quick
# run, whose points are that short, QUICK_PROBE_SECONDS.
PROBE_SECONDS = 0.05
QUICK_PROBE_SECONDS = 0.005
PROBE_TICKS = 200


def choose_cpu(cpu):
    """(the CPU to pin to, or None where the system cannot pin; a problem)."""
    if not hasattr(os, "sched_setaffinity"):
        return None, None
    allowed = sorted(os.sched_getaffinity(0))
    cpu = allowed[-1] if cpu is None else cpu
    if cpu not in allowed:
        return None, f"no CPU {cpu} to pin to (this process may use {allowed})"
    return cpu, None


def run_timed(command, stdin, env):
    """Run once; return (first output field, child CPU seconds, wall seconds)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = children.run(command, input=stdin, stdout=subprocess.PIPE, env=env)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return int(done.stdout.split()[0]), cpu, wall


def seconds(build, program, count):
    """(seconds, ticks) of one run of floor at n, or of the probe with that
    many adds."""
    ticks, _, _ = run_timed(build.program(program) + [str(count)], None, build.env)
    return ticks / build.clocks_per_sec, ticks


def one_two_five(at_least):
    """The least of 1, 2, 5, 10, 20, 50, ... that is at least at_least."""
    scale = 10 ** max(0, math.floor(math.log10(max(at_least, 1))))
    for step in (1, 2, 5, 10):
        if step * scale >= at_least:
            return min(step * scale, LARGEST)
    return LARGEST


def quick_sweep(clocks_per_sec):
    """Points where a clock of that many ticks a second resolves floor's time
    at NOMINAL_DIVISION a division."""
    step = 1 / clocks_per_sec
    points = []
    for ticks in QUICK_TICKS:
        point = one_two_five(ticks * step / NOMINAL_DIVISION)
        if point not in points and (not points or point * NOMINAL_DIVISION <= QUICK_LONGEST):
            points.append(point)
    if len(points) == 1 and points[0] < LARGEST:
        points.append(one_two_five(points[0] + 1))
    return points


def round_seconds(build, adds):
    """About how long one round over a sweep takes, as a function of the
    sweep: a first timing of floor gives a division's cost, one of the probe
    with its adds the probe's, and a run at n = 1 what starting a program
    costs (Wine's start-up included). For the estimate of the time a run
    takes, never for choosing its points."""
    n = 10**5
    while True:
        elapsed, ticks = seconds(build, "floor", n)
        if ticks >= 50 or n == LARGEST:
            break
        n = min(n * 10, LARGEST)
    per_division = elapsed / n
    _, _, start_up = run_timed(build.program("floor") + ["1"], None, build.env)
    probe, _ = seconds(build, PROBE, adds)
    return lambda sweep: (sum(2 * k * per_division for k in sweep) + (len(sweep) + 1) * probe
                          + rows_per_round(sweep) * start_up)


def probe_adds(build, quick):
    """The probe's adds for a run of PROBE_SECONDS (QUICK_PROBE_SECONDS in a
    quick run) and PROBE_TICKS at least: a multiple of the adds each time
    round its loop, which it says itself."""
    step, _, _ = run_timed(build.program(PROBE) + ["--adds-per-step"], None, build.env)
    most = LARGEST - LARGEST % step
    adds = 2**22
    while True:
        elapsed, ticks = seconds(build, PROBE, adds)
        if ticks >= 50 or adds >= most // 2:
            break
        adds *= 2
    wanted = max(QUICK_PROBE_SECONDS if quick else PROBE_SECONDS,
                 PROBE_TICKS / build.clocks_per_sec)
    adds = math.ceil(adds * wanted / max(elapsed, 1 / build.clocks_per_sec) / step)
    return min(adds * step, most)


def rows_per_round(sweep):
    """A round's runs, and rows of samples.csv, for one target: a probe,
    divsum and floor at each point, and the probe that ends the round."""
    return 3 * len(sweep) + 1


def measure(build, sweep_of, rounds, adds, keep, first=1):
    """Time divsum and floor at every point of a round's sweep (sweep_of(r)),
    in rounds that each visit every point once: a drift of the machine over
    the minutes of a sweep then weighs on all points alike, and ratios
    between points (the doubling from 5*10^8 to 10^9) stay sound. The clock
    probe runs before each point's pair, with that point's n, and once after
    the last, with n 0. Rounds first to rounds; each one's sample rows go to
    keep(r, rows) as it ends."""
    probe = build.program(PROBE) + [str(adds)]
    for r in range(first, rounds + 1):
        samples = []
        sweep = sweep_of(r)

        def sample(n, program, command, stdin):
            ticks, cpu, wall = run_timed(command, stdin, build.env)
            samples.append({"target": build.name, "n": n, "round": r, "program": program,
                            "ticks": ticks, "clocks_per_sec": build.clocks_per_sec,
                            "cpu_s": cpu, "wall_s": wall})

        for n in sweep:
            # The core's clock right before the pair; the next probe gives it
            # right after.
            sample(n, PROBE, probe, None)
            pair = [lambda: sample(n, "divsum", build.program("divsum"), f"{n}\n".encode()),
                    lambda: sample(n, "floor", build.program("floor") + [str(n)], None)]
            # ABBA order: neither program always goes first, and a steady
            # drift of the machine weighs on both alike.
            for step in pair if r % 2 == 1 else reversed(pair):
                step()
        sample(0, PROBE, probe, None)
        keep(r, samples)
