"""The processes a run starts. Each runs in a process group and session of
its own, so that a signal the terminal sends bench/run's group (Ctrl-C, or
SIGHUP as the terminal closes) reaches bench/run alone, which then ends the
child and whatever it started (a build's compilers, a program under Wine)
before it stops. A child is started within a step a signal does not cut
in two, so that none runs on untracked."""

import os
import signal
import subprocess

from .. import process


def run(command, input=None, stdout=None, stderr=None, env=None, check=True):
    """subprocess.run, but in a session of its own that a signal ends."""
    child = None
    try:
        with process.held():
            child = subprocess.Popen(command, stdin=subprocess.PIPE if input is not None
                                     else None, stdout=stdout, stderr=stderr, env=env,
                                     start_new_session=True)
        out, err = child.communicate(input)
    except BaseException:
        if child:
            end(child)
        raise
    if check and child.returncode:
        raise subprocess.CalledProcessError(child.returncode, command, out, err)
    return subprocess.CompletedProcess(command, child.returncode, out, err)


def end(child):
    """Kill a child's process group, and close what it was given."""
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for pipe in (child.stdin, child.stdout, child.stderr):
        if pipe:
            pipe.close()
    child.wait()
