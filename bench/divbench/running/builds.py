"""A target's build: where its programs are and how they run, how bench/run
builds one, what an existing build folder is, and the machine code of its
timed loops."""

import json
import os
import shutil
import subprocess
from pathlib import Path

from .. import SOURCE
from ..figures.files import PROBE
from ..machinecode import disassembly
from ..process import Refused, say
from ..processors import host_processor, of_program
from ..targets import ALWAYS, BY_NAME, TARGETS, WHERE_ITS_TOOLS_ARE
from . import children

# Where a build keeps each program a run times.
PATHS = {"divsum": "divsum", "floor": "bench/floor", PROBE: "bench/clock_probe"}
# What a build folder's build-info.json must say for a run's record to be
# whole: the tree, how it was built, and with what.
BUILD_INFO = ("version", "commit", "build_type", "compiler", "compiler_id", "flags",
              "definitions", "linking", "objdump", "processor")


class Build:
    """One target's build of divsum, floor and the clock probe, in
    build_dir, and how to run them."""

    def __init__(self, target, build_dir, built=False):
        self.target = target
        self.build_dir = build_dir
        chain = target.toolchain
        self.env = dict(os.environ, **dict(chain.env)) if chain.env else None
        # Commands the build and the runs need.
        self.tools = ([] if built else ["cmake", compiler(target)]) + list(chain.emulator_tools)
        self.built = built
        self.clocks_per_sec = None

    @property
    def name(self):
        return self.target.name

    @property
    def emulator(self):
        return list(self.target.toolchain.emulator)

    def program(self, name):
        return self.emulator + [str(self.path(name))]

    def path(self, name):
        return self.build_dir / (PATHS[name] + self.target.toolchain.suffix)


def compiler(target):
    chain = target.toolchain
    return (chain.compiler_from and os.environ.get(chain.compiler_from)) or chain.compiler


def runs_here(target):
    hosts = target.toolchain.hosts
    return hosts is None or host_processor() in hosts


def missing_tools(build):
    """The commands a build needs that are not on PATH, as problems."""
    return [f"no {tool} (for {build.name})" for tool in build.tools if not shutil.which(tool)]


def choose(wanted, out):
    """The builds of the targets asked for ("auto": each that is always
    timed, and each whose tools are here and whose programs run here), in
    out; and a list of names that are not targets."""
    if wanted == "auto":
        names = [t.name for t in TARGETS if t.chosen == ALWAYS or t.chosen == WHERE_ITS_TOOLS_ARE
                 and runs_here(t) and all(shutil.which(tool) for tool in (
                     compiler(t), *t.toolchain.emulator_tools))]
    else:
        names = wanted.split(",")
    return ([Build(BY_NAME[name], out / name) for name in names if name in BY_NAME],
            [name for name in names if name not in BY_NAME])


def existing(build_dir):
    """The build an existing build folder holds, known by its programs'
    format and processor, and by its compiler and flags as its
    build-info.json gives them: (build, problem)."""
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
    program = build_dir / ("divsum" + suffix)
    kind, processor = of_program(program)
    host = host_processor()
    if kind is None:
        return None, f"{program} is no program bench/run knows: neither ELF nor PE"
    if not any(t.toolchain.format == kind and (t.toolchain.processor or host) == processor
               for t in TARGETS):
        return None, (f"{program} is {kind} for {processor}, which no target is on this {host} "
                      "machine: bench/run times no build under an emulator, whose figures "
                      "would be the emulator's")
    try:
        problem = not_release(build_dir, build_info(build_dir, whole=False))
        info = problem or build_info(build_dir)
    except Refused as e:
        return None, str(e)
    if problem:
        return None, problem
    fitting = [t for t in TARGETS if t.toolchain.suffix == suffix
               and t.fits(kind, processor, info["compiler_id"], info["flags"], host)]
    if len(fitting) != 1:
        levels = " ".join(f for f in info["flags"].split() if f.startswith("-O")) or "no -O"
        what = (f"{build_dir} is a build by {info['compiler_id']} at {levels} for "
                f"{processor} ({kind})")
        if not fitting:
            return None, (f"{what}, which no target is: "
                          + "; ".join(f"{t.name} is {t.toolchain.compiler_id} at "
                                      f"{' '.join(t.flags)}" for t in TARGETS))
        return None, (f"{what}, which fits {' and '.join(t.name for t in fitting)}: a target "
                      "is known by its compiler and flags, and these cannot tell them apart")
    target = fitting[0]
    if not runs_here(target):
        return None, (f"{build_dir} is a {target.name} build, which does not run on this "
                      f"{host} machine")
    return Build(target, build_dir, built=True), None


def not_release(build_dir, info):
    """Why a build's loops are not the ones users run, or None."""
    if info.get("build_type") != "Release":
        return (f"{build_dir} is a {info.get('build_type') or 'no-build-type'} build: bench/run "
                "times Release builds, whose loops are the ones users run")
    sanitizers = [flag for flag in str(info.get("flags")).split()
                  if flag.startswith("-fsanitize=")]
    if sanitizers:
        return (f"{build_dir} is a sanitized build ({' '.join(sanitizers)}): bench/run times "
                "the loops users run")
    return None


def of_record(name, build_dir):
    """The build a run's record names, in build_dir, to time more rounds of."""
    return Build(BY_NAME[name], build_dir, built=True)


def build(build):
    say(f"{build.name}: building in {build.build_dir}")
    forget_elsewhere(build.build_dir)
    quiet = {"stdout": subprocess.DEVNULL}
    children.run(["cmake", "-S", str(SOURCE), "-B", str(build.build_dir),
                  "-DCMAKE_BUILD_TYPE=Release", "-DDIVSUM_BUILD_TESTS=OFF",
                  "-DDIVSUM_BUILD_BENCH=ON", *build.target.configure(SOURCE)], **quiet)
    children.run(["cmake", "--build", str(build.build_dir), "--target", *PATHS], **quiet)


def forget_elsewhere(build_dir):
    """A build folder configured in another place (a run folder that was
    moved) configured afresh: CMake refuses a cache made elsewhere."""
    cache = build_dir / "CMakeCache.txt"
    try:
        text = cache.read_bytes().decode("utf-8", "surrogateescape")
    except OSError:
        return
    made_in = next((line.split("=", 1)[1] for line in text.splitlines()
                    if line.startswith("CMAKE_CACHEFILE_DIR:")), None)
    if made_in is None or Path(made_in).resolve() != build_dir.resolve():
        cache.unlink()
        shutil.rmtree(build_dir / "CMakeFiles", ignore_errors=True)


def build_info(build_dir, whole=True):
    """What a build says it is, its build-info.json, with every key a run's
    record takes (whole: or as much as it has); refused in one line where
    it has none, or is not one. Its paths are the file system's bytes, which
    need not be UTF-8: they are read as Python reads a file name (surrogate
    escapes)."""
    path = build_dir / "build-info.json"
    try:
        info = json.loads(path.read_bytes().decode("utf-8", "surrogateescape"))
    except FileNotFoundError:
        raise Refused(f"no build-info.json in {build_dir}: not a divsum build folder") from None
    except OSError as e:
        raise Refused(f"cannot read {path}: {e.strerror}") from None
    except ValueError:
        raise Refused(f"{path} is not a divsum build-info.json: it is not JSON") from None
    if not isinstance(info, dict):
        raise Refused(f"{path} is not a divsum build-info.json: it holds no object")
    lacking = [key for key in BUILD_INFO if whole and not isinstance(info.get(key), str)]
    if lacking:
        raise Refused(f"{path} does not say {', '.join(lacking)}: a build of another divsum; "
                      "configure it again")
    return info


def loop_listing(build, program):
    """The machine code between the two clock() calls of one built program."""
    objdump = build_info(build.build_dir)["objdump"]
    path = build.path(program)
    if not objdump or not shutil.which(objdump):
        return [f"(no objdump to read {path.name} with: {objdump or 'none found by CMake'})"]
    _, regions = disassembly.read(objdump, str(path))
    return disassembly.listing(regions) or [f"(no function in {path.name} calls clock() twice)"]
