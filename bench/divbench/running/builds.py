"""What bench/run times and how: the targets, their builds, and the machine
code of their timed loops."""

import json
import os
import shutil
import subprocess
from pathlib import Path

from .. import SOURCE
from ..figures.files import PROBE
from ..machinecode import disassembly
from ..processors import host_processor, of_program
from ..targets import BY_NAME, TARGETS
from . import children
from .progress import say

# Where a build keeps each program a run times.
PATHS = {"divsum": "divsum", "floor": "bench/floor", PROBE: "bench/clock_probe"}


class Build:
    """One target's build of divsum, floor and the clock probe, in
    build_dir, and how to run them."""

    def __init__(self, target, build_dir, built=False):
        self.target = target
        self.name = target.name
        self.build_dir = build_dir
        self.suffix = target.suffix
        self.emulator = list(target.emulator)
        self.env = dict(os.environ, **dict(target.env)) if target.env else None
        self.cpu_clock = target.cpu_clock
        # Commands the build and the runs need.
        self.tools = ([] if built else ["cmake", compiler(target)]) + list(target.emulator_tools)
        self.configure_args = [a.format(source=SOURCE) for a in target.configure]
        self.built = built
        self.clocks_per_sec = None

    def program(self, name):
        return self.emulator + [str(self.path(name))]

    def path(self, name):
        return self.build_dir / (PATHS[name] + self.suffix)


def compiler(target):
    return (target.compiler_from and os.environ.get(target.compiler_from)) or target.compiler


def runs_here(target):
    return target.hosts is None or host_processor() in target.hosts


def choose(wanted, out):
    """The builds of the targets asked for ("auto": each that is always
    timed, and each optional one whose tools are here and whose programs run
    here), in out; and a list of names that are not targets."""
    if wanted == "auto":
        names = [t.name for t in TARGETS if not t.optional or runs_here(t) and all(
            shutil.which(tool) for tool in (compiler(t), *t.emulator_tools))]
    else:
        names = wanted.split(",")
    return ([Build(BY_NAME[name], out / name) for name in names if name in BY_NAME],
            [name for name in names if name not in BY_NAME])


def existing(build_dir):
    """The build an existing build folder holds, known by its programs'
    format and processor and its compiler: (build, problem)."""
    build_dir = build_dir.resolve()
    if build_dir.exists() and not build_dir.is_dir():
        return None, f"--build-dir {build_dir} is a file, not a folder"
    if not build_dir.is_dir():
        return None, f"no folder {build_dir}"
    suffix = ".exe" if (build_dir / "divsum.exe").is_file() else ""
    missing = [p + suffix for p in PATHS.values() if not (build_dir / (p + suffix)).is_file()]
    if missing:
        return None, (f"no {' or '.join(missing)} in {build_dir}: not a divsum build folder, "
                      "or one built without the benchmark (DIVSUM_BUILD_BENCH=ON)")
    kind, processor = of_program(build_dir / ("divsum" + suffix))
    host = host_processor()
    compiler_id = build_info(build_dir).get("compiler_id")
    fitting = [t for t in TARGETS if t.suffix == suffix and t.format == kind
               and (t.processor or host) == processor and t.compiler_id in (None, compiler_id)]
    if not fitting:
        program = build_dir / ("divsum" + suffix)
        if kind is None:
            return None, f"{program} is no program bench/run knows: neither ELF nor PE"
        return None, (f"{program} is {kind} for {processor}, which no target is on this {host} "
                      "machine: bench/run times no build under an emulator, whose figures "
                      "would be the emulator's")
    target = max(fitting, key=lambda t: t.compiler_id is not None)
    if not runs_here(target):
        return None, (f"{build_dir} is a {target.name} build, which does not run on this "
                      f"{host} machine")
    problem = not_release(build_dir)
    return (None, problem) if problem else (Build(target, build_dir, built=True), None)


def not_release(build_dir):
    """Why a build's loops are not the ones users run, from its
    build-info.json, or None."""
    info = build_info(build_dir)
    if not info:
        return f"no build-info.json in {build_dir}: not a divsum build folder"
    if info.get("build_type") != "Release":
        return (f"{build_dir} is a {info.get('build_type') or 'no-build-type'} build: bench/run "
                "times Release builds, whose loops are the ones users run")
    sanitizers = [flag for flag in info.get("flags", "").split() if flag.startswith("-fsanitize=")]
    if sanitizers:
        return (f"{build_dir} is a sanitized build ({' '.join(sanitizers)}): bench/run times "
                "the loops users run")
    return None


def of_record(name, build_dir):
    """The build a run's record names, in build_dir, to time more rounds of."""
    return Build(BY_NAME[name], build_dir, built=True)


def build(target):
    say(f"{target.name}: building in {target.build_dir}")
    forget_elsewhere(target.build_dir)
    quiet = {"stdout": subprocess.DEVNULL}
    children.run(["cmake", "-S", str(SOURCE), "-B", str(target.build_dir),
                  "-DCMAKE_BUILD_TYPE=Release", "-DDIVSUM_BUILD_TESTS=OFF",
                  "-DDIVSUM_BUILD_BENCH=ON", *target.configure_args], **quiet)
    children.run(["cmake", "--build", str(target.build_dir), "--target", *PATHS], **quiet)


def forget_elsewhere(build_dir):
    """A build folder configured in another place (a run folder that was
    moved) configured afresh: CMake refuses a cache made elsewhere."""
    cache = build_dir / "CMakeCache.txt"
    try:
        made_in = next((line.split("=", 1)[1] for line in cache.read_text().splitlines()
                        if line.startswith("CMAKE_CACHEFILE_DIR:")), None)
    except OSError:
        return
    if made_in is None or Path(made_in).resolve() != build_dir.resolve():
        cache.unlink()
        shutil.rmtree(build_dir / "CMakeFiles", ignore_errors=True)


def build_info(build_dir):
    """What a build says it is (its build-info.json), or {} for a build
    without one."""
    try:
        return json.loads((build_dir / "build-info.json").read_text())
    except (OSError, ValueError):
        return {}


def loop_listing(target, program):
    """The machine code between the two clock() calls of one built program."""
    objdump = build_info(target.build_dir).get("objdump")
    path = target.path(program)
    if not objdump or not shutil.which(objdump):
        return [f"(no objdump to read {path.name} with)"]
    _, regions = disassembly.read(objdump, str(path))
    return disassembly.listing(regions) or [f"(no function in {path.name} calls clock() twice)"]
