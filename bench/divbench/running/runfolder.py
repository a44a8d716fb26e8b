"""The folder a run is kept in. By default a new one for each run,
build/bench/YYYYMMDD-HHMMSS, with build/bench/latest linked to the newest;
a folder that holds a run is another run's, and is never timed into unless
asked. samples.csv grows a round at a time, each round on disk before the
next begins, so that an interrupted run keeps what it timed and can go on
from its last whole round."""

import csv
import datetime
import os
from pathlib import Path

from .. import SOURCE
from ..figures.files import FIGURES, RECORD, SAMPLE_COLUMNS, SAMPLES, Refused, read_samples, text
from .progress import say

TOP = SOURCE / "build" / "bench"
LATEST = TOP / "latest"


def new_default():
    """A folder for a new run under build/bench, named after when it starts."""
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    out, k = TOP / stamp, 1
    while out.exists():
        k += 1
        out = TOP / f"{stamp}-{k}"
    return out


def problem(out, force=False, resume=False):
    """What stands in the way of timing into out, or None: it must be a
    folder, or a path where one can be made, and hold no run unless forced,
    or hold the run to resume."""
    for parent in [out, *out.parents]:
        if parent.exists() and not parent.is_dir():
            return f"--out {out}: {parent} is a file, not a folder"
    for name in (RECORD, SAMPLES, FIGURES):
        if (out / name).exists() and not (out / name).is_file():
            return f"{out / name} is a folder, where the run's file of that name goes"
    held = [name for name in (RECORD, SAMPLES) if (out / name).is_file()]
    if resume:
        lacking = [name for name in (RECORD, SAMPLES) if name not in held]
        return f"{out} holds no run to resume (no {' or '.join(lacking)})" if lacking else None
    if held and not force:
        return (f"{out} already holds a run ({', '.join(held)}): give another --out, "
                "--resume to go on with it, or --force to replace it")
    return None


def make(out):
    """Make the folder, and point build/bench/latest at it when it is one of
    the default ones; a problem, or None."""
    try:
        out.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        return f"cannot make the output folder {out}: {e.strerror}"
    if not os.access(out, os.W_OK | os.X_OK):
        return f"cannot write in the output folder {out}"
    if out.parent == TOP and out != LATEST:
        link = TOP / ".latest-new"
        link.unlink(missing_ok=True)
        link.symlink_to(out.name)
        os.replace(link, LATEST)
    return None


class Samples:
    """samples.csv as a run writes it: the header, then a round at a time."""

    def __init__(self, path, new):
        self.path = path
        if new:
            with open(path, "w", newline="", encoding="utf-8") as f:
                csv.writer(f, lineterminator="\n").writerow(SAMPLE_COLUMNS)
                kept(f)

    def append(self, rows):
        with open(self.path, "a", newline="", encoding="utf-8") as f:
            writer = csv.DictWriter(f, fieldnames=SAMPLE_COLUMNS, lineterminator="\n")
            for row in rows:
                writer.writerow({k: text(v) for k, v in row.items()})
            kept(f)


def kept(f):
    f.flush()
    os.fsync(f.fileno())


def whole_rounds(out, record):
    """{target: the rounds samples.csv holds whole} of an interrupted run.
    A round written in part (the run was killed as it wrote) is cut off the
    end of the file, which keeps every earlier row as it was."""
    path = out / SAMPLES
    data = path.read_bytes()
    lines = data.splitlines(keepends=True)
    if lines and not lines[-1].endswith(b"\n"):
        lines.pop()
        path.write_bytes(b"".join(lines))
        say(f"{path}: left out its last row, cut off as it was written")
    rows = read_samples(path, runs_needed=False)
    targets = record["targets"]
    strange = sorted({s["target"] for s in rows} - set(targets))
    if strange:
        raise Refused(f"{path} has runs of {', '.join(strange)}, which {out / RECORD} "
                      "does not describe")
    done = dict.fromkeys(targets, 0)
    for target, about in targets.items():
        per_round = 3 * len(about["sweep"]) + 1
        counts = {}
        for s in rows:
            if s["target"] == target:
                counts[s["round"]] = counts.get(s["round"], 0) + 1
        while done[target] < record["rounds"] and counts.get(done[target] + 1) == per_round:
            done[target] += 1
        if done[target] < record["rounds"]:
            break  # targets are timed one after another: none after this one has begun
    keep = sum(done[t] * (3 * len(targets[t]["sweep"]) + 1) for t in targets)
    if any(s["round"] > done[s["target"]] for s in rows[:keep]):
        raise Refused(f"{path} is not in the order bench/run writes it: it cannot go on")
    if keep < len(rows):
        path.write_bytes(b"".join(lines[:1 + keep]))
        say(f"{path}: left out {len(rows) - keep} rows of a round written in part")
    return done
