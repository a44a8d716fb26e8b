"""The processes a run starts. Each runs in a process group of its own, so
that a run stopped by Ctrl-C or SIGTERM ends it and whatever it started (a
build's compilers, a program under Wine) before it stops. Both signals come
to the run as exceptions (KeyboardInterrupt, Terminated), but never in the
middle of a step that must be whole: a child being started (it would run on
untracked) or a round being kept (it would be kept and not counted)."""

import contextlib
import os
import signal
import subprocess

from ..cli import Terminated

INTERRUPTIONS = {signal.SIGINT: KeyboardInterrupt, signal.SIGTERM: Terminated}
# Steps a signal must not cut in two are under way (held), and the signal
# that came meanwhile waits (pending).
_held = 0
_pending = []
# Once a run stops, it ends what it started and says what it kept: a signal
# sent again meanwhile (Ctrl-C pressed twice) must not cut that short.
_stopping = False


def _interrupted(signum, frame):
    global _stopping
    if _stopping:
        return
    _stopping = True
    if _held:
        _pending.append(signum)
    else:
        raise INTERRUPTIONS[signum]()


def catch_interruptions():
    """SIGINT and SIGTERM as exceptions, the first of them alone; SIGINT not
    where it was ignored (a command started in the background by a shell)."""
    global _stopping
    _stopping = False
    _pending.clear()
    for signum in INTERRUPTIONS:
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, _interrupted)


@contextlib.contextmanager
def whole(then_raise=True):
    """A step that an interruption must not cut in two (a child started and
    not yet tracked, a round written and not yet counted): one that comes
    meanwhile is raised once it is done (or, not then_raise, by raise_pending)."""
    global _held
    _held += 1
    try:
        yield
    finally:
        _held -= 1
    if then_raise:
        raise_pending()


def raise_pending():
    if _pending and not _held:
        raise INTERRUPTIONS[_pending.pop()]()


def run(command, input=None, stdout=None, stderr=None, env=None, check=True):
    """subprocess.run, but in a process group that an interruption ends."""
    with whole(then_raise=False):
        process = subprocess.Popen(command, stdin=subprocess.PIPE if input is not None else None,
                                   stdout=stdout, stderr=stderr, env=env, start_new_session=True)
    try:
        raise_pending()
        out, err = process.communicate(input)
    except BaseException:
        end(process)
        raise
    if check and process.returncode:
        raise subprocess.CalledProcessError(process.returncode, command, out, err)
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def end(process):
    """Kill a child's process group, and close what it was given."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for pipe in (process.stdin, process.stdout, process.stderr):
        if pipe:
            pipe.close()
    process.wait()
