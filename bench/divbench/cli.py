"""What every bench tool does at its command line: one entry (run) that
turns what a tool cannot use or do (Refused, an OSError, a child that
failed) into one line under the tool's own name and exit status 2, and a
signal into one line and a shell's status, never a traceback; --version,
which names the divsum tree and commit the tool is from; and the options
the tools share."""

import argparse
import contextlib
import os
import shlex
import subprocess
import sys

from . import SOURCE, process
from .process import CANNOT, Refused, Signalled, Stopped


def run(tool, main):
    """A tool's main, to its exit status: its standard streams first (one
    that is closed is refused, on the other), then main with its signals
    caught, and its output written out before it ends."""
    closed = process.closed_stream()
    if closed:
        return closed_stream(tool, closed)
    with process.streams():
        process.catch_signals()
        return ended(tool, main)


def closed_stream(tool, name):
    """Said on the stream that is open, where one is, before anything is
    made: the files the tool opened would take the closed one's place."""
    line = (f"{tool}: {name} is closed: give it a file or a pipe (>/dev/null, 2>/dev/null "
            "to keep nothing)\n").encode("ascii", "replace")
    with contextlib.suppress(OSError):
        os.write(2 if name == process.NAMES[1] else 1, line)
    return CANNOT


def ended(tool, main):
    """run's work: main's status, or the one of what ended it."""
    try:
        try:
            status = main()
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else 0 if e.code is None else CANNOT
        process.last_flush()
        return status or 0
    except BrokenPipeError:
        return process.gone()
    except Stopped as e:
        if e.status:
            process.let_go()
        return say(tool, str(e), e.status)
    except Refused as e:
        return say(tool, str(e))
    except subprocess.CalledProcessError as e:
        return say(tool, f"{shown(e.cmd)} failed with status {e.returncode}")
    except OSError as e:
        process.failed_stream(e)
        return say(tool, failure(e))
    except (Signalled, KeyboardInterrupt) as e:
        process.let_go()
        return say(tool, getattr(e, "words", "interrupted"), process.status_of(e))


def shown(command):
    """A command as a shell would take it back: each word quoted where it
    must be."""
    if isinstance(command, (list, tuple)):
        return " ".join(shlex.quote(str(word)) for word in command)
    return str(command)


def failure(e):
    """An OSError in words: the file (or stream), and what went wrong."""
    return f"{e.filename or 'a file'}: {e.strerror or e}"


def say(tool, message, status=CANNOT):
    """One line on standard error under the tool's name; the status."""
    process.say(f"{tool}: {message}")
    return status


class Parser(argparse.ArgumentParser):
    """argparse, with errors in one line (its usage is in --help) and --version."""

    def __init__(self, tool, doc):
        super().__init__(prog=tool, description=doc,
                         formatter_class=argparse.RawDescriptionHelpFormatter)
        self.add_argument("--version", action=Version, nargs=0,
                          help="the divsum version and commit this tool is from")

    def error(self, message):
        raise Refused(f"{message} ({self.prog} --help says more)")

    def print_help(self, file=None):
        # Written as any output is, so that a full disk or a closed pipe is
        # met and said: argparse's own print lets a failed write go (3.11.4
        # and later), and the help would be lost with status 0.
        (file or sys.stdout).write(self.format_help())

    def add_no_chart(self):
        self.add_argument("--no-chart", action="store_true",
                          help="draw no chart.png (one already in the folder is left as it "
                               "is), and need no matplotlib")


def number_from(least, most):
    """An argument type: a whole number from least to most, written in ASCII
    digits and nothing else (Python's int() would take "1_0", " 10" and
    other scripts' digits)."""
    def number(text):
        if not (text.isascii() and text.isdigit() and len(text) <= len(str(most))
                and least <= int(text) <= most):
            shown = text if len(text) <= 24 else text[:20] + "…"
            raise argparse.ArgumentTypeError(f"{shown!r} is no whole number from {least} to "
                                             f"{most}")
        return int(text)
    return number


class Version(argparse.Action):
    """--version: the version and commit of the tree the tool is in, by the
    build's own rule (cmake/version.cmake), asked only when it is given."""

    def __call__(self, parser, namespace, values, option_string=None):
        try:
            done = subprocess.run(["cmake", f"-DSOURCE={SOURCE}", "-P",
                                   str(SOURCE / "cmake" / "version.cmake")],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, errors="surrogateescape")
        except OSError as e:
            raise Refused(f"--version asks cmake, and cannot run it: {e.strerror}") from None
        if done.returncode != 0 or not done.stdout.split():
            raise Refused(f"--version: cmake -P cmake/version.cmake exited {done.returncode}")
        number, *commit = done.stdout.split()
        print(f"{parser.prog} {number}" + (f", commit {commit[0][:12]}"
                                           if commit and len(commit[0]) == 40 else ""))
        parser.exit()
