"""The Python packages the benchmark's commands need, checked before they
are imported, so that a Python without them gets one line naming them."""

import importlib.util
import sys

# Module, and the Debian package that has it for Debian's own interpreter.
PACKAGES = {"numpy": "python3-numpy", "scipy": "python3-scipy",
            "matplotlib": "python3-matplotlib"}


def missing(*modules):
    """The modules this interpreter cannot import, as a problem in a list of
    one (or an empty list)."""
    lacking = [m for m in modules if importlib.util.find_spec(m) is None]
    if not lacking:
        return []
    names = ", ".join(lacking[:-1]) + (" or " if len(lacking) > 1 else "") + lacking[-1]
    return [f"no {names} in {sys.executable} (Debian: "
            f"{' '.join(PACKAGES[m] for m in lacking)}; bench/ runs under /usr/bin/python3)"]
