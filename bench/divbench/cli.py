"""What every bench tool does at its command line: argument errors in one
line under the tool's own name, exit status 2 for what it cannot use,
--version, which names the divsum tree and commit the tool is from, and a
reader gone from its output pipe ending it quietly, as it ends cat."""

import argparse
import signal
import sys

from . import version


class Parser(argparse.ArgumentParser):
    """argparse, with errors in one line (its usage is in --help) and --version.
    Made first thing in each tool, it also lets SIGPIPE end the tool, as it
    ends any Unix tool whose reader went away (Python would raise instead)."""

    def __init__(self, tool, doc):
        if hasattr(signal, "SIGPIPE"):
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        super().__init__(prog=tool, description=doc,
                         formatter_class=argparse.RawDescriptionHelpFormatter)
        self.add_argument("--version", action=Version, nargs=0,
                          help="the divsum version and commit this tool is from")

    def error(self, message):
        fail(self.prog, f"{message} ({self.prog} --help says more)")


class Version(argparse.Action):
    """--version, asking git only when it is given: every other call of a
    tool would pay for three git processes it does not use."""

    def __call__(self, parser, namespace, values, option_string=None):
        print(f"{parser.prog} {version.text()}")
        parser.exit()


def fail(tool, message, status=2):
    print(f"{tool}: {message}", file=sys.stderr, flush=True)
    sys.exit(status)
