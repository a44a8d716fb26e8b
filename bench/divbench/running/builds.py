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
from . import children, wine
from ..processors import host_processor
from .progress import say

MINGW = "i686-w64-mingw32"
TARGETS = ("native", "native-clang", "windows-x86")
# Where a build keeps each program a run times.
PATHS = {"divsum": "divsum", "floor": "bench/floor", PROBE: "bench/clock_probe"}


class Target:
    """One build of divsum, floor and the clock probe, and how to run them."""

    def __init__(self, name, build_dir, configure_args=(), suffix="", emulator=(), env=None,
                 cpu_clock=True, tools=(), built=False):
        self.name = name
        self.build_dir = build_dir
        self.configure_args = list(configure_args)
        self.suffix = suffix
        self.emulator = list(emulator)
        self.env = env
        # glibc's clock() counts the process's CPU time; the Windows one, wall time.
        self.cpu_clock = cpu_clock
        # Commands the build and the runs need.
        self.tools = list(tools)
        self.built = built
        self.clocks_per_sec = None

    def program(self, name):
        return self.emulator + [str(self.path(name))]

    def path(self, name):
        return self.build_dir / (PATHS[name] + self.suffix)


# The families Wine runs a 32-bit x86 Windows program on.
X86 = ("x86-64", "x86-32")


def x86_host():
    return host_processor() in X86


def choose_targets(wanted, out):
    """The targets asked for, and a list of names that are not targets."""
    if wanted == "auto":
        names = ["native"]
        if shutil.which("clang++"):
            names.append("native-clang")
        if x86_host() and all(shutil.which(t) for t in (MINGW + "-g++", "wine")):
            names.append("windows-x86")
    else:
        names = wanted.split(",")
    targets, unknown = [], []
    for name in names:
        if name == "native":
            compiler_command = os.environ.get("CXX") or "c++"
            targets.append(Target(name, out / name, tools=["cmake", compiler_command]))
        elif name == "native-clang":
            targets.append(Target(name, out / name, ["-DCMAKE_CXX_COMPILER=clang++"],
                                  tools=["cmake", "clang++"]))
        elif name == "windows-x86":
            targets.append(windows_target(out / name))
        else:
            unknown.append(name)
    return targets, unknown


def windows_target(build_dir, built=False):
    """The 32-bit Windows build in build_dir, run under Wine (in the prefix
    wine.prefix() gives the run)."""
    env = dict(os.environ, WINEDEBUG="-all")
    toolchain = SOURCE / "cmake" / "toolchains" / f"{MINGW}.cmake"
    return Target("windows-x86", build_dir, [f"--toolchain={toolchain}"], ".exe", ["wine"], env,
                  cpu_clock=False, built=built,
                  tools=(["cmake", MINGW + "-g++"] if not built else []) + list(wine.TOOLS))


# The processor a program is for, by its header: ELF's e_machine, PE's Machine.
ELF_MACHINES = {3: "x86-32", 62: "x86-64", 183: "arm64"}
PE_MACHINES = {0x14C: "x86-32", 0x8664: "x86-64", 0xAA64: "arm64"}


def program_processor(path):
    """(format, processor family) of a program file, from its header; the
    family is None for a file that is neither ELF nor PE."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF" and len(head) >= 20:
        machine = int.from_bytes(head[18:20], "little" if head[5] == 1 else "big")
        return "ELF", ELF_MACHINES.get(machine, f"ELF machine {machine}")
    if head[:2] == b"MZ" and len(head) >= 0x40:
        at = int.from_bytes(head[0x3C:0x40], "little")
        if head[at:at + 4] == b"PE\0\0":
            machine = int.from_bytes(head[at + 4:at + 6], "little")
            return "PE", PE_MACHINES.get(machine, f"PE machine {machine:#x}")
    return None, None


def existing_build(build_dir):
    """The target an existing build is: native, native-clang when CMake found
    clang there, or windows-x86 for a Windows build, run under Wine. What the
    build is for is read from its programs. Returns (target, problem)."""
    build_dir = build_dir.resolve()
    if build_dir.exists() and not build_dir.is_dir():
        return None, f"--build-dir {build_dir} is a file, not a folder"
    if not build_dir.is_dir():
        return None, f"no folder {build_dir}"
    host = host_processor()
    windows = (build_dir / "divsum.exe").is_file()
    suffix = ".exe" if windows else ""
    missing = [p + suffix for p in PATHS.values() if not (build_dir / (p + suffix)).is_file()]
    if missing:
        return None, (f"no {' or '.join(missing)} in {build_dir}: not a divsum build folder, "
                      "or one built without the benchmark (DIVSUM_BUILD_BENCH=ON)")
    kind, processor = program_processor(build_dir / ("divsum" + suffix))
    if windows:
        if (kind, processor) != ("PE", "x86-32"):
            return None, (f"{build_dir}/divsum.exe is no 32-bit x86 Windows program"
                          + (f" (it is for {processor})" if processor else ""))
        if host not in X86:
            return None, f"{build_dir} is a Windows build, which runs here only under Wine on x86"
        problem = not_release(build_dir)
        return (None, problem) if problem else (windows_target(build_dir, built=True), None)
    if kind != "ELF" or processor != host:
        return None, (f"{build_dir}/divsum is a program for {processor or 'no known system'}, "
                      f"not for this {host} machine: bench/run times no build under an "
                      "emulator, whose figures would be the emulator's")
    problem = not_release(build_dir)
    if problem:
        return None, problem
    name = "native-clang" if build_info(build_dir).get("compiler_id") == "Clang" else "native"
    return Target(name, build_dir, built=True), None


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


def recorded(name, build_dir):
    """The target a run's record names, built in build_dir, to time more
    rounds of."""
    if name == "windows-x86":
        return windows_target(build_dir, built=True)
    return Target(name, build_dir, built=True)


def build(target):
    say(f"{target.name}: building in {target.build_dir}")
    quiet = {"stdout": subprocess.DEVNULL}
    children.run(["cmake", "-S", str(SOURCE), "-B", str(target.build_dir),
                  "-DCMAKE_BUILD_TYPE=Release", "-DDIVSUM_BUILD_TESTS=OFF",
                  "-DDIVSUM_BUILD_BENCH=ON", *target.configure_args], **quiet)
    children.run(["cmake", "--build", str(target.build_dir), "--target", *PATHS], **quiet)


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
