"""What every bench tool does at its command line: one entry (run) that
turns what a tool cannot use or do (Refused, an OSError, a child that
failed) into one line under the tool's own name and exit status 2, and an
interruption into one line and a shell's status, never a traceback;
--version, which names the divsum tree and commit the tool is from; a
reader gone from its output pipe ending it quietly, as it ends cat; and the
options the tools share."""

import argparse
import os
import signal
import subprocess
import sys

from . import SOURCE

# A tool's status for what it cannot use or do.
CANNOT = 2


class Refused(Exception):
    """What a command cannot use or do, done in one line."""


class Terminated(Exception):
    """SIGTERM, which stops a tool that catches it as Ctrl-C does."""


def interrupted_status(interruption):
    """A shell's status for a process that SIGINT or SIGTERM ended."""
    return 130 if isinstance(interruption, KeyboardInterrupt) else 143


class Stopped(Exception):
    """A tool ended early, as its message says, with that exit status (a
    shell's for the signal that stopped it, or 0 where nothing was left to
    do)."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def run(tool, main):
    """A tool's main, to its exit status. Its output is written out before
    it ends, so that a full disk or a closed pipe is met here: a reader gone
    ends it as it ends cat, by SIGPIPE and quietly; anything else it cannot
    do or use is one line on standard error. (SIGPIPE itself stays ignored
    while the tool runs: a program that stops reading what the tool writes
    it must not end the tool.)"""
    streams = sys.stdout, sys.stderr
    sys.stdout, sys.stderr = Named(sys.stdout, "standard output"), Named(sys.stderr,
                                                                         "standard error")
    try:
        return ended(tool, main)
    finally:
        sys.stdout, sys.stderr = streams


def ended(tool, main):
    """run's work: main's status, or the one of what ended it."""
    try:
        try:
            status = main()
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else 0 if e.code is None else CANNOT
        sys.stdout.flush()
        return status or 0
    except BrokenPipeError:
        return gone()
    except Stopped as e:
        if e.status:
            let_go()
        return say(tool, str(e), e.status)
    except Refused as e:
        return say(tool, str(e))
    except subprocess.CalledProcessError as e:
        command = " ".join(map(str, e.cmd)) if isinstance(e.cmd, list) else e.cmd
        return say(tool, f"{command} failed with status {e.returncode}")
    except OSError as e:
        for stream in (sys.stdout, sys.stderr):
            if e.filename == stream.name:
                quiet(stream)
        return say(tool, failure(e))
    except (KeyboardInterrupt, Terminated) as e:
        let_go()
        return say(tool, "interrupted", interrupted_status(e))


def let_go():
    """A tool that stops on a signal ends with the status it says: the signal
    sent again (Ctrl-C pressed twice) is ignored from here on, where Python
    would put back the default action, death by it, as it exits."""
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, signal.SIG_IGN)


def failure(e):
    """An OSError in words: the file (or stream), and what went wrong."""
    return f"{e.filename or 'a file'}: {e.strerror or e}"


class Named:
    """A standard stream whose failures name it."""

    def __init__(self, stream, name):
        self.stream, self.name = stream, name

    def write(self, text):
        return self.named(self.stream.write, text)

    def flush(self):
        return self.named(self.stream.flush)

    def named(self, act, *args):
        try:
            return act(*args)
        except OSError as e:
            # OSError() of EPIPE is a BrokenPipeError again.
            raise OSError(e.errno, e.strerror, self.name) from None

    def __getattr__(self, name):
        return getattr(self.stream, name)


def say(tool, message, status=CANNOT):
    """One line on standard error, where it can be written; the status."""
    try:
        print(f"{tool}: {message}", file=sys.stderr, flush=True)
    except OSError:
        quiet(sys.stderr)
    return status


def quiet(stream):
    """A standard stream that takes nothing more: what it holds, and will be
    given, goes nowhere."""
    try:
        descriptor = stream.stream.fileno() if isinstance(stream, Named) else stream.fileno()
    except (OSError, ValueError):
        return  # not a file (a test's StringIO), which nothing is lost in
    if descriptor in (1, 2):
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, descriptor)
        os.close(devnull)


def gone():
    """Ended as cat ends when its reader is gone."""
    quiet(sys.stdout)
    quiet(sys.stderr)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGPIPE)
    return 128 + signal.SIGPIPE


class Parser(argparse.ArgumentParser):
    """argparse, with errors in one line (its usage is in --help) and --version."""

    def __init__(self, tool, doc):
        super().__init__(prog=tool, description=doc,
                         formatter_class=argparse.RawDescriptionHelpFormatter)
        self.add_argument("--version", action=Version, nargs=0,
                          help="the divsum version and commit this tool is from")

    def error(self, message):
        raise Refused(f"{message} ({self.prog} --help says more)")

    def add_no_chart(self):
        self.add_argument("--no-chart", action="store_true",
                          help="draw no chart.png (one already in the folder is left as it "
                               "is), and need no matplotlib")


def whole(least, most):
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
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        except OSError as e:
            raise Refused(f"--version asks cmake, and cannot run it: {e.strerror}") from None
        if done.returncode != 0 or not done.stdout.split():
            raise Refused(f"--version: cmake -P cmake/version.cmake exited {done.returncode}")
        number, *commit = done.stdout.split()
        print(f"{parser.prog} {number}" + (f", commit {commit[0][:12]}"
                                           if commit and len(commit[0]) == 40 else ""))
        parser.exit()
