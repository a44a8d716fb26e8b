"""The processor families the build, the packages and the benchmark know,
read from cmake/processors.txt: each one's name here, Debian's and RPM's
names for it, and the names systems and tools give it."""

import platform
from . import SOURCE

TABLE = SOURCE / "cmake" / "processors.txt"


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
