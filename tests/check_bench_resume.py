#!/usr/bin/env python3
"""bench/run keeps what it timed: interrupted by Ctrl-C (SIGINT) after its
first round, it stops with status 130 in one line that names the rounds
kept and how to go on; samples.csv then holds those whole rounds and
record.json the run, and no figures are written. With a row cut off as it
was written, --resume drops it, keeps every earlier byte, times the rounds
left and writes the figures; --from-samples gives the same figures again. A
second run into that folder is refused and changes none of its files, and
SIGTERM stops a run with status 143. Without --out, each run gets a
folder of its own, and build/bench/latest leads to the newest.

    check_bench_resume.py PYTHON BUILD_DIR   (PYTHON with numpy, scipy, matplotlib)
"""

import datetime
import os
import re
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import testkit

ROOT = Path(__file__).resolve().parent.parent
RUN = ROOT / "bench" / "run"
ROUNDS = 6


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def interrupted(python, build, out, signum):
    """A quick run, sent signum once its first round is kept: (status, its
    standard output, the last line of its standard error)."""
    run = subprocess.Popen([python, str(RUN), "--quick", "--rounds", str(ROUNDS),
                            "--build-dir", str(build), "--out", str(out), *cpu()],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           # A shell's background job ignores SIGINT; this one must not.
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    last = ""
    for line in run.stderr:
        last = line.rstrip("\n")
        if re.match(r"\S+: round 1 of \d+ done", line):
            run.send_signal(signum)
    return run.wait(), run.stdout.read(), last


def cpu():
    """The lowest CPU this may use, where the smoke test's runs take the
    highest: the two tests' timed runs then do not wait on each other."""
    return ["--cpu", str(min(os.sched_getaffinity(0)))] if hasattr(os, "sched_getaffinity") \
        else []


def rounds_of(samples):
    """The round of each row of a samples.csv's text (worked out from its
    third field, not by bench/'s reader)."""
    return [int(line.split(",")[2]) for line in samples.splitlines()[1:]]


def default_folders(top):
    """Without --out, each run has a folder of its own, named after the time
    it starts, and build/bench/latest leads to the newest."""
    runfolder = testkit.module("running.runfolder")
    runfolder.TOP, runfolder.LATEST = top, top / "latest"
    made, days = [], {datetime.date.today().strftime("%Y%m%d")}
    for _ in range(2):
        out = runfolder.new_default()
        check(runfolder.make(out) is None, f"cannot make {out}")
        made.append(out)
    days.add(datetime.date.today().strftime("%Y%m%d"))  # in case midnight passed
    check(made[0] != made[1], f"two runs in one folder {made[0]}")
    check(all(re.fullmatch(rf"({'|'.join(days)})-\d{{6}}(-2)?", out.name) for out in made),
          f"folders {[out.name for out in made]}, not named after today and the time")
    check((top / "latest").resolve() == made[1].resolve(),
          f"latest leads to {(top / 'latest').resolve()}, not the newest, {made[1]}")


def main():
    python, build = sys.argv[1], Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as top:
        try:
            default_folders(Path(top) / "defaults")
        except Failed as e:
            print(f"FAIL: {e}")
            return 1
        out = Path(top) / "run"
        try:
            status, stdout, last = interrupted(python, build, out, signal.SIGINT)
            print(f"after SIGINT: status {status}, {last!r}")
            check(status == 130, f"status {status} after SIGINT, not 130")
            said = re.fullmatch(rf"bench/run: interrupted after (\d+) of {ROUNDS} rounds; the "
                                rf"samples are in {re.escape(str(out))}; `bench/run --out "
                                rf"{re.escape(str(out))} --resume` goes on", last)
            check(said, f"its last line {last!r}")
            check(not stdout, f"results on standard output from an interrupted run: {stdout!r}")
            kept = int(said.group(1))
            samples = (out / "samples.csv").read_text()
            rounds = rounds_of(samples)
            # Three quick points: a probe, divsum and floor at each, and a probe at the end.
            check(kept >= 1 and rounds == [r for r in range(1, kept + 1) for _ in range(10)],
                  f"samples.csv holds rounds {sorted(set(rounds))} in {len(rounds)} rows, "
                  f"the message says {kept}")
            check((out / "record.json").is_file() and not (out / "figures.json").exists(),
                  "not the record alone beside the samples")

            before = {p.name: p.read_bytes() for p in out.iterdir() if p.is_file()}
            again = subprocess.run([python, str(RUN), "--quick", "--build-dir", str(build),
                                    "--out", str(out)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
            check(again.returncode == 2 and "already holds a run" in again.stderr,
                  f"a second run into the folder: status {again.returncode}, {again.stderr!r}")
            check({p.name: p.read_bytes() for p in out.iterdir() if p.is_file()} == before,
                  "the refused second run changed the first one's files")

            with open(out / "samples.csv", "a") as f:
                f.write("native,100000,")  # as a kill in the middle of a write leaves it
            resumed = subprocess.run([python, str(RUN), "--out", str(out), "--resume"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            print(f"--resume: status {resumed.returncode}, {resumed.stderr.splitlines()[-1:]}")
            check(resumed.returncode == 0, f"--resume: status {resumed.returncode}: "
                  f"{resumed.stderr!r}")
            now = (out / "samples.csv").read_text()
            check(now.startswith(samples), "--resume changed the rows kept before it")
            check(rounds_of(now) == [r for r in range(1, ROUNDS + 1) for _ in range(10)],
                  f"after --resume samples.csv holds rounds {rounds_of(now)}")
            verdict = r"^[\w-]+: (at|above|below|not resolved).*interval"
            check(re.search(verdict, resumed.stdout, re.M),
                  f"no verdict on standard output: {resumed.stdout!r}")
            figures = (out / "figures.json").read_bytes()
            subprocess.run([python, str(RUN), "--out", str(out), "--from-samples", "--no-chart"],
                           stdout=subprocess.DEVNULL, check=True)
            check((out / "figures.json").read_bytes() == figures,
                  "--from-samples gives other figures than --resume wrote")

            status, _, last = interrupted(python, build, Path(top) / "terminated", signal.SIGTERM)
            print(f"after SIGTERM: status {status}, {last!r}")
            check(status == 143 and "interrupted after" in last,
                  f"after SIGTERM: status {status}, {last!r}")
        except Failed as e:
            print(f"FAIL: {e}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
