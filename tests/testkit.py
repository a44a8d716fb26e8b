"""What the tests share: the benchmark's package, found where its commands
find it (bench/divbench, beside them), a tool run with its streams and
status captured, a run folder copied, and failures reported in one format.

    import testkit
    stats = testkit.module("figures.stats")
"""

import importlib
import importlib.util
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
BENCH = SOURCE / "bench"
PACKAGE = "divbench"


def module(name):
    """A module of the benchmark's package, such as "figures.stats"."""
    if PACKAGE not in sys.modules:
        spec = importlib.util.spec_from_file_location(PACKAGE, BENCH / PACKAGE / "__init__.py")
        package = importlib.util.module_from_spec(spec)
        sys.modules[PACKAGE] = package
        spec.loader.exec_module(package)
    return importlib.import_module(f"{PACKAGE}.{name}")
