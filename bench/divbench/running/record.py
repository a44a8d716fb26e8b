"""A run's record: what was timed, on what, when, and what the cost model
predicts for it. bench/run writes it as record.json beside samples.csv, and
a summary made again from the samples takes the machine, the builds and
their machine code from it."""

import datetime
import hashlib
import os
import platform
import re
import subprocess
from pathlib import Path

from .. import SOURCE
from ..figures.files import PROGRAMS
from ..figures.formats import newest
from ..machinecode import cost_model
from ..process import Refused, say
from . import builds


def first_line(command):
    """A command's first line of output, or "unknown" where it gives none."""
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, errors="surrogateescape", check=False)
        return done.stdout.splitlines()[0].strip() if done.stdout else "unknown"
    except OSError:
        return "unknown"


def cpu_facts():
    """The processor as /proc/cpuinfo and lscpu name it. A virtual machine may
    name only the brand ("AMD EPYC"); the family and model tell the
    generation."""
    info = {}
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            key, _, value = line.partition(":")
            info.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    hypervisor = None
    lscpu = first_line(["sh", "-c", "lscpu | grep -i '^hypervisor vendor'"])
    if lscpu != "unknown":
        hypervisor = lscpu.split(":", 1)[1].strip()
    elif "hypervisor" in info.get("flags", "").split():
        hypervisor = "present, of a kind not said"
    return {"model": info.get("model name") or platform.processor() or "unknown",
            "family": info.get("cpu family"), "model_number": info.get("model"),
            "logical_cores": os.cpu_count(), "hypervisor": hypervisor}


def started():
    """When a run starts."""
    return {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}


def make(start, out, builds_of_run, cpu, rounds, sweeps, probe_adds, quick, settle=None):
    """The record of a run that started (started()) and was timed, of its
    builds; quick, when it was the quick sweep, which the README's table
    never shows; settle, how its verdicts settle, for a run that goes on
    until they do."""
    # The tree the programs were built from, as their build says.
    built = builds.build_info(builds_of_run[0].build_dir) if builds_of_run else {}
    record = {
        "format": newest("record.json"),
        **start,
        "commit": built.get("commit", "")[:12] or None,
        "version": built.get("version"),
        "quick": quick,
        "cpu": cpu_facts(),
        "system": f"{platform.system()} {platform.release()} {platform.machine()}",
        "pinned_to": cpu,
        "rounds": rounds,
        "settle": settle,
        "looks": [],
        "targets": {},
    }
    for build in builds_of_run:
        loops = {program: builds.loop_listing(build, program) for program in PROGRAMS}
        info = builds.build_info(build.build_dir)
        path = info["compiler"]
        family = info["processor"] or None
        record["targets"][build.name] = {
            # Where a resumed run finds its programs again, what they were to
            # the byte, and how they were built.
            "build_dir": place(build.build_dir, out),
            "programs": digests(build),
            "build": {key: info[key] for key in ("build_type", "flags", "definitions",
                                                 "linking")},
            "compiler": path,
            "compiler_version": first_line([path, "--version"]) if path else None,
            "runs_under": (first_line(build.emulator + ["--version"])
                           if build.emulator else None),
            "clocks_per_sec": build.clocks_per_sec,
            # glibc's clock() counts the process's CPU time; msvcrt's, wall time.
            "cpu_clock": build.target.toolchain.cpu_clock,
            "sweep": sweeps[build.name],
            "probe_adds": probe_adds.get(build.name),
            "processor": family,
            "loops": loops,
            "model": cost_model.predict(loops, family),
        }
        missing = record["targets"][build.name]["model"].get("missing")
        if missing:
            say(f"{build.name}: no cost model's prediction: {missing}")
    return without_folders(record, out, {str(b.build_dir.resolve()): place(b.build_dir, out)
                                         for b in builds_of_run})


def digests(build):
    """Each program's SHA-256: a resumed run must time the very programs the
    run began with."""
    return {program: hashlib.sha256(build.path(program).read_bytes()).hexdigest()
            for program in PROGRAMS}


# The folders a record names by a word, not by where they are on the
# machine it was made on: a run that is shared or committed carries no path
# of its maker's, and --resume finds its builds wherever the folder is.
RUN, CHECKOUT = "RUN", "SOURCE"


def place(folder, out):
    """A folder as the record names it: RUN/... within the run folder,
    SOURCE/... within the checkout, and otherwise by its way from the run
    folder."""
    folder = Path(folder).resolve()
    for word, base in ((RUN, out), (CHECKOUT, SOURCE)):
        if folder == base or base in folder.parents:
            return f"{word}/{folder.relative_to(base).as_posix()}".rstrip("/.")
    return f"{RUN}/{Path(os.path.relpath(folder, out)).as_posix()}"


def located(named, out):
    """The folder a record names, on this machine, for the run in out."""
    word, _, rest = named.partition("/")
    base = {RUN: out, CHECKOUT: SOURCE}.get(word)
    if base is None:
        raise Refused(f"{out / 'record.json'} names the folder {named!r}, not as RUN/... or "
                      "SOURCE/...")
    return (base / rest).resolve()


# Where a folder's path can start in a text of the record, such as a build's
# flags: at its start, after a blank, "=", ":" or ",", or after an option of a
# letter (-I/path); never within another folder's path, as /a/x within
# /b/a/x. Its end is the name's end: /a/x is not /a/x-old's start.
STARTS = r"(?:^|(?<=[\s=:,])|(?<=^-[A-Za-z])|(?<=\s-[A-Za-z]))"


def without_folders(value, out, builds=None):
    """Every text in a record with the build folders written as the record
    names them, and the run folder, the checkout and the home folder as RUN,
    SOURCE and ~ (the build flags name them)."""
    home = os.path.expanduser("~")
    words = [(str(out), RUN), (str(SOURCE), CHECKOUT), *(builds or {}).items()]
    words += [(home, "~")] if len(home) > 1 else []
    words.sort(key=lambda pair: len(pair[0]), reverse=True)

    def scrubbed(value):
        if isinstance(value, str):
            for folder, word in words:
                value = re.sub(STARTS + re.escape(folder) + r"(?![\w.-])", word, value)
            return value
        if isinstance(value, list):
            return [scrubbed(v) for v in value]
        if isinstance(value, dict):
            return {k: scrubbed(v) for k, v in value.items()}
        return value
    return scrubbed(value)
