"""What the tests share: the benchmark's package, found where its commands
find it (bench/divbench, beside them); a tool run with its streams and
status captured; a run folder copied, and its bytes taken to see that a
refusal left them alone; and one way of reporting, unittest's, with CTest's
statuses (0 passed, 1 failed, 77 skipped).

    import testkit
    stats = testkit.module("figures.stats")
    done = testkit.tool("bench/compare", old, new, "--json")
"""

import importlib
import importlib.util
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
BENCH = SOURCE / "bench"
PACKAGE = "divbench"
STUBS = SOURCE / "tests" / "stubs"
# The status by which a test tells CTest it was skipped (SKIP_RETURN_CODE).
SKIP = 77


def module(name):
    """A module of the benchmark's package, such as "figures.stats"."""
    if PACKAGE not in sys.modules:
        spec = importlib.util.spec_from_file_location(PACKAGE, BENCH / PACKAGE / "__init__.py")
        package = importlib.util.module_from_spec(spec)
        sys.modules[PACKAGE] = package
        spec.loader.exec_module(package)
    return importlib.import_module(f"{PACKAGE}.{name}")


class Done:
    """What a process did: its exit status and its two streams, as text."""

    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return f"status {self.status}, stdout {self.out[-2000:]!r}, stderr {self.err[-2000:]!r}"


def run(command, input=None, env=None, cwd=None, timeout=300):
    """Run a command to its end; its Done."""
    done = subprocess.run([str(word) for word in command], input=input, env=env, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)
    return Done(done.returncode, done.stdout, done.stderr)


def tool(name, *args, **kwargs):
    """One of the bench tools (bench/run, ...), under this Python."""
    return run([sys.executable, SOURCE / name, *args], **kwargs)


def setting(name):
    """What the build tells a test, in DIVSUM_TEST_NAME: a program's path."""
    value = os.environ.get(f"DIVSUM_TEST_{name.upper()}")
    if not value:
        raise SystemExit(f"FAIL: DIVSUM_TEST_{name.upper()} is not set: the build gives it")
    return value


def copy_run(source, into):
    """A copy of a run folder, to change or add to; its path."""
    shutil.copytree(source, into)
    return Path(into)


def snapshot(folder):
    """Every file under a folder, by its path there, with its bytes: what a
    refused command must leave as it was."""
    folder = Path(folder)
    if not folder.exists():
        return None
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else "folder")
            for p in sorted(folder.rglob("*"))}


class TestCase(unittest.TestCase):
    """unittest's, with the bench tools' promises as assertions."""

    maxDiff = 4000

    def assertRefused(self, done, words, status=2):
        """One line on standard error holding the words, nothing on standard
        output, and the status; never a traceback."""
        lines = done.err.splitlines()
        self.assertEqual((done.status, len(lines), done.out), (status, 1, ""), done)
        self.assertIn(words, lines[0])

    def assertUnchanged(self, before, folder):
        self.assertEqual(snapshot(folder), before, f"{folder} changed")


def main():
    """Run the module's tests; exit 1 on a failure, 77 where any was
    skipped (a tool it needs is missing, and it says which), else 0."""
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        for test, why in result.skipped:
            print(f"skipped: {test.id()}: {why}")
        sys.exit(SKIP)
    sys.exit(0)
