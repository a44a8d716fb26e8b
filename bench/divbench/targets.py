"""The targets bench/run times, a row each: a toolchain (what builds the
programs and what they run under) and the flags it builds them with, and
when it is timed without --targets. Everything else about a target is read
from here: how it is built and run, how an existing build is known for it,
the help of --targets, the pages' columns and their legend."""

from typing import NamedTuple

from .processors import X86


class Toolchain(NamedTuple):
    # The compiler it builds with, unless the environment variable
    # compiler_from names another; and CMake's id of that compiler, by
    # which an existing build of it is known.
    compiler: str
    compiler_id: str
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
    # Its programs' format and processor family (None: this host's).
    format: str = "ELF"
    processor: str = None
    # The hosts its programs run on (None: any).
    hosts: tuple = None


# When a target is timed without --targets: always, where its tools are
# found and its programs run here, or only when --targets names it.
ALWAYS, WHERE_ITS_TOOLS_ARE, WHEN_ASKED = "always", "where its tools are", "when asked"


class Target(NamedTuple):
    name: str
    toolchain: Toolchain
    # The compiler's flags of its Release build, in place of CMake's own
    # (-O3 -DNDEBUG, which they keep NDEBUG of): how it is built, and by
    # which an existing build is known for it.
    flags: tuple = ("-O3",)
    chosen: str = ALWAYS

    def configure(self, source):
        """CMake's configure arguments for a build of it."""
        return [a.format(source=source) for a in self.toolchain.configure] + [
            f"-DCMAKE_CXX_FLAGS_RELEASE={' '.join(self.flags)} -DNDEBUG"]

    def fits(self, kind, processor, compiler_id, flags, host):
        """Whether a build is one of this target: its programs' format and
        processor, its compiler and its flags as its build-info.json gives
        them, on this host."""
        chain = self.toolchain
        return (chain.format == kind and (chain.processor or host) == processor
                and chain.compiler_id == compiler_id and flags_fit(self.flags, flags))


def flags_fit(wanted, flags):
    """Whether a build's flags (a string, as CMake gave them) are the ones
    wanted: each of them among the build's, and of the optimisation levels
    (-O...) the last, which is the one the compiler takes."""
    given = flags.split()
    levels = [flag for flag in given if flag.startswith("-O")]
    return all(flag in given and (not flag.startswith("-O") or levels[-1] == flag)
               for flag in wanted)


MINGW = "i686-w64-mingw32"
GCC = Toolchain("c++", "GNU", compiler_from="CXX")
CLANG = Toolchain("clang++", "Clang", ("-DCMAKE_CXX_COMPILER=clang++",))
WINDOWS = Toolchain(f"{MINGW}-g++", "GNU", (f"--toolchain={{source}}/cmake/toolchains/{MINGW}.cmake",),
                    suffix=".exe", emulator=("wine",),
                    emulator_tools=("wine", "wineserver", "wineboot"),
                    env=(("WINEDEBUG", "-all"),), cpu_clock=False, format="PE",
                    processor="x86-32", hosts=X86)
TARGETS = (
    Target("native", GCC),
    Target("native-clang", CLANG, chosen=WHERE_ITS_TOOLS_ARE),
    Target("windows-x86", WINDOWS, chosen=WHERE_ITS_TOOLS_ARE),
)
NAMES = tuple(target.name for target in TARGETS)
BY_NAME = {target.name: target for target in TARGETS}


def when(target):
    """When a target is timed without --targets, in words."""
    chain = target.toolchain
    if target.chosen == ALWAYS:
        return target.name
    if target.chosen == WHEN_ASKED:
        return f"{target.name} when --targets names it"
    tools = [chain.compiler, *chain.emulator_tools]
    where = ", ".join(tools[:-1]) + " and " * (len(tools) > 1) + tools[-1]
    return (f"{target.name} where {where} {'are' if len(tools) > 1 else 'is'} installed"
            + (f", on {' or '.join(chain.hosts)}" if chain.hosts else ""))
