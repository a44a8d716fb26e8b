"""The folder a run is kept in. By default a new one for each run,
build/bench/YYYYMMDD-HHMMSS, with build/bench/latest linked to the newest;
a folder that holds any of a run's files is another run's, and is never
timed into unless asked, and that one command at a time writes in.
samples.csv grows a round at a time, each round on disk before the next
begins, so that an interrupted run keeps what it timed and can go on from
its last whole round. What a command would refuse is found before it writes
anything: a refused command changes no file."""

import contextlib
import datetime
import fcntl
import os
from pathlib import Path

from .. import SOURCE
from ..figures.files import (MADE, RECORD, SAMPLES, SAMPLES_HEADER, TIMED, csv_rows, read_samples,
                             SAMPLE_COLUMNS, write_whole)
from ..figures.shapes import short
from ..process import Refused
from ..figures.settle import sweep_of
from .timing import rows_per_round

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


def run_files(out):
    """The run's files that the folder holds."""
    return [name for name in (*TIMED, *MADE) if (out / name).exists()]


def problem(out, force=False, resume=False, files=(*TIMED, *MADE), folders=(), mine=False):
    """What stands in the way of a run in out, or None: it must be a folder,
    or a path where one can be made; each of the files it will write must be
    a file or nothing yet, and each of the folders it will build in a folder
    or nothing yet; no other command may be writing in it (unless it is
    this one, mine); and it must hold no run unless forced, or hold the run
    to resume."""
    for parent in [out, *out.parents]:
        if parent.exists() and not parent.is_dir():
            return f"{parent} is a file, not a folder" + (f" ({out} is in it)"
                                                           if parent != out else "")
    if out.is_dir() and not mine:
        try:
            with locked(out):
                pass
        except Refused as e:
            return str(e)
    for name in files:
        if (out / name).exists() and not (out / name).is_file():
            return f"{out / name} is a folder, where the run's file of that name goes"
    for name in folders:
        if (out / name).exists() and not (out / name).is_dir():
            return f"{out / name} is a file, where the run builds its {name} target"
    if resume:
        # A run stopped as it began may have its record and no samples yet.
        return None if (out / RECORD).is_file() else f"{out} holds no run to resume (no {RECORD})"
    present = run_files(out)
    if present and not force:
        go_on = ", --resume to go on with it," if RECORD in present else ""
        return (f"{out} already holds a run ({', '.join(present)}): give another "
                f"--out{go_on} or --force to replace it")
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


def clear(out, names):
    """Those of a run's files that the folder holds, gone: those of a run a
    new one replaces, once the new one's record stands in its place."""
    for name in names:
        (out / name).unlink(missing_ok=True)


@contextlib.contextmanager
def locked(out):
    """The run folder locked for the block, so that no other bench/run or
    bench/predict writes in it meanwhile: a lock on the folder itself, which
    the system lets go when the process ends, however it ends. Refused,
    naming the process that holds it, where another does."""
    folder = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(folder, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(folder)
        raise Refused(f"{out} is in use: a run is in progress in it (process "
                      f"{holder(out) or 'not known'}); let it end, or stop it") from None
    try:
        yield
    finally:
        os.close(folder)


def holder(out):
    """The process that holds a folder's lock, from /proc/locks, or None."""
    about = os.stat(out)
    try:
        locks = Path("/proc/locks").read_text().splitlines()
    except OSError:
        return None
    for line in locks:
        fields = line.split()
        if len(fields) > 5 and fields[1] == "FLOCK":
            major, minor, inode = fields[5].split(":")
            if (int(inode), os.makedev(int(major, 16), int(minor, 16))) == (about.st_ino,
                                                                             about.st_dev):
                return int(fields[4])
    return None


class Samples:
    """samples.csv as a run writes it: the header, then a round at a time,
    each on disk before the next is timed. A write that fails names the file."""

    def __init__(self, path):
        self.path = path
        # A run stopped as it began (by a bench/run before the record and
        # the header were written together) may have no samples.csv yet.
        if not path.exists():
            write_whole(path, SAMPLES_HEADER)

    def append(self, rows):
        """A round's rows added, and on disk, in one write: a signal or a
        full disk leaves the round whole or, at worst, cut short at its end,
        which --resume leaves out."""
        try:
            with open(self.path, "ab") as f:
                f.write(csv_rows(SAMPLE_COLUMNS, rows, header=False).encode("utf-8"))
                on_disk(f)
        except OSError as e:
            raise OSError(e.errno, e.strerror, str(self.path)) from None


def on_disk(f):
    """A file's writes flushed to it and synced to the disk."""
    f.flush()
    os.fsync(f.fileno())


def rounds_in(rows):
    """The rounds a samples.csv holds, in its order: (target, round, rows),
    each a run of rows of one target and round."""
    rounds = []
    for s in rows:
        if rounds and rounds[-1][:2] == (s["target"], s["round"]):
            rounds[-1] = (s["target"], s["round"], rounds[-1][2] + 1)
        else:
            rounds.append((s["target"], s["round"], 1))
    return rounds


class Resumption:
    """Where an interrupted or extended run goes on, read from its files and
    changing none of them: each target's whole rounds (done), and how many
    bytes of samples.csv hold them (keep). samples.csv is a sequence of
    rounds, each a target's rows for one round, in the order bench/run times
    them: each target's rounds counted up from 1, and a run taken further
    after every target's first rounds. Only the last round can be written in
    part (the run was killed as it wrote): it is left out, and every row
    before it kept as it was."""

    def __init__(self, out, record):
        path = out / SAMPLES
        data = path.read_bytes() if path.exists() else b""
        lines = data.splitlines(keepends=True)
        # A last row cut off as it was written is no row.
        cut = bool(lines) and not lines[-1].endswith(b"\n")
        rows = read_samples(path, runs_needed=False, data=b"".join(lines[:-1] if cut else lines)) \
            if lines else []
        targets = record["targets"]
        strange = sorted({s["target"] for s in rows} - set(targets))
        if strange:
            raise Refused(f"{path} has runs of {', '.join(strange)}, which {out / RECORD} "
                          "does not describe")
        self.done = dict.fromkeys(targets, 0)
        whole, rounds = 0, rounds_in(rows)
        for k, (target, r, count) in enumerate(rounds):
            per_round = rows_per_round(sweep_of(record, target, r))
            if (r != self.done[target] + 1 or count > per_round
                    or count < per_round and k < len(rounds) - 1):
                raise Refused(f"{path} is not in the order bench/run writes the run its "
                              f"{RECORD} describes, so it cannot go on: line {whole + 2} begins "
                              f"round {r} of {short(target)}")
            if count < per_round:
                break
            self.done[target] = r
            whole += count
        self.path = path
        self.keep = len(b"".join(lines[:1 + whole]))
        self.dropped = len(lines) - 1 - whole
        # The rows of the whole rounds, which a run goes on from.
        self.rows = rows[:whole]

    def cut(self):
        """samples.csv down to its whole rounds, as the run goes on; what was
        left out, as a line for the person who runs it, or None."""
        if self.dropped <= 0:
            return None
        with open(self.path, "r+b") as f:
            f.truncate(self.keep)
            on_disk(f)
        return (f"{self.path}: left out {self.dropped} row{'s' * (self.dropped > 1)} of a "
                "round written in part")
