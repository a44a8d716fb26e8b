"""The targets bench/run times, one row each: everything else about a
target (how it is built and run, which are chosen by default, how an
existing build is known for one, the pages' columns) is read from here."""

from typing import NamedTuple

from .processors import X86


class Target(NamedTuple):
    name: str
    # The compiler it is built with, unless the environment variable
    # compiler_from names another.
    compiler: str
    # CMake's configure arguments; {source} is the checkout.
    configure: tuple = ()
    # What the build's programs end in.
    suffix: str = ""
    # What its programs run under, and the commands that needs.
    emulator: tuple = ()
    emulator_tools: tuple = ()
    # Settings its programs run with.
    env: tuple = ()
    # Whether its clock() counts the process's CPU time (glibc's), or wall
    # time (msvcrt's).
    cpu_clock: bool = True
    compiler_from: str = None
    # How an existing build is known for this target: its programs' format
    # and processor family (None: this host's), and CMake's compiler id,
    # where that tells the target (None: any other).
    format: str = "ELF"
    processor: str = None
    compiler_id: str = None
    # The hosts its programs run on (None: any).
    hosts: tuple = None
    # Chosen without --targets: always, or only where its tools are found
    # and its programs run here.
    optional: bool = False


MINGW = "i686-w64-mingw32"
TARGETS = (
    Target("native", "c++", compiler_from="CXX"),
    Target("native-clang", "clang++", ("-DCMAKE_CXX_COMPILER=clang++",), compiler_id="Clang",
           optional=True),
    Target("windows-x86", f"{MINGW}-g++",
           (f"--toolchain={{source}}/cmake/toolchains/{MINGW}.cmake",),
           suffix=".exe", emulator=("wine",), emulator_tools=("wine", "wineserver", "wineboot"),
           env=(("WINEDEBUG", "-all"),), cpu_clock=False, format="PE", processor="x86-32",
           hosts=X86, optional=True),
)
NAMES = tuple(target.name for target in TARGETS)
BY_NAME = {target.name: target for target in TARGETS}
