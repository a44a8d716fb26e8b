"""The processor families the build, the packages and the benchmark know,
read from cmake/processors.txt: each one's name here, Debian's and RPM's
names for it, and the names systems and tools give it; and which family a
program is for, from its header."""

import platform
from . import SOURCE

TABLE = SOURCE / "cmake" / "processors.txt"
# The families Wine runs a 32-bit x86 Windows program on.
X86 = ("x86-64", "x86-32")
# The processor a program is for, by its header: ELF's e_machine, PE's Machine.
ELF_MACHINES = {3: "x86-32", 62: "x86-64", 183: "arm64"}
PE_MACHINES = {0x14C: "x86-32", 0x8664: "x86-64", 0xAA64: "arm64"}


def processors():
    """Each family's (name, Debian's, RPM's, other names)."""
    rows = []
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, debian, rpm, *aliases = line.split()
            rows.append((name, debian, rpm, aliases))
    return rows


def processor(system_name):
    """Our name for a processor that a system calls system_name, or None."""
    for name, _, _, aliases in processors():
        if system_name in aliases:
            return name
    return None


def host_processor():
    """Our name for the processor this runs on, or None."""
    return processor(platform.machine())


def of_program(path):
    """(format, processor family) of a program file, from its header: "ELF"
    or "PE", and a family of ours or the machine number of one we do not
    know; (None, None) for a file that is neither."""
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
