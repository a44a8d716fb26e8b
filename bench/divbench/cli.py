"""What every bench tool does at its command line: argument errors in one
line under the tool's own name, exit status 2 for what it cannot use,
--version, which names the divsum tree and commit the tool is from, and a
reader gone from its output pipe ending it quietly, as it ends cat."""

import argparse
import os
import signal
import subprocess
import sys

from . import SOURCE


def run(main):
    """A tool's main, to its exit status; a reader gone from its standard
    output or error ends it as it ends cat, by SIGPIPE and quietly, where
    Python would print a traceback. (SIGPIPE itself stays ignored while the
    tool runs: a program that stops reading what the tool writes it must not
    end the tool.)"""
    try:
        status = main()
        sys.stdout.flush()
        return status
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.dup2(devnull, sys.stderr.fileno())
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
        return 141


class Parser(argparse.ArgumentParser):
    """argparse, with errors in one line (its usage is in --help) and --version."""

    def __init__(self, tool, doc):
        super().__init__(prog=tool, description=doc,
                         formatter_class=argparse.RawDescriptionHelpFormatter)
        self.add_argument("--version", action=Version, nargs=0,
                          help="the divsum version and commit this tool is from")

    def error(self, message):
        fail(self.prog, f"{message} ({self.prog} --help says more)")


class Version(argparse.Action):
    """--version: the version and commit of the tree the tool is in, by the
    build's own rule (cmake/version.cmake), asked only when it is given."""

    def __call__(self, parser, namespace, values, option_string=None):
        try:
            said = subprocess.run(["cmake", f"-DSOURCE={SOURCE}", "-P",
                                   str(SOURCE / "cmake" / "version.cmake")],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        except OSError as e:
            fail(parser.prog, f"--version asks cmake, and cannot run it: {e.strerror}")
        if said.returncode != 0 or not said.stdout.split():
            fail(parser.prog, f"--version: cmake -P cmake/version.cmake exited {said.returncode}")
        number, *commit = said.stdout.split()
        print(f"{parser.prog} {number}" + (f", commit {commit[0][:12]}"
                                           if commit and len(commit[0]) == 40 else ""))
        parser.exit()


def fail(tool, message, status=2):
    print(f"{tool}: {message}", file=sys.stderr, flush=True)
    sys.exit(status)
