"""A tool's process from its first line to its last, which every floor of
the package shares:

- the standard streams: refused at the start where one is closed, written
  in the locale's encoding (ASCII stand-ins for what it lacks, a file name's
  bytes as they were), named in a failure, and flushed last, a reader gone
  ending the tool as it ends cat;
- what it says as it works: a line at a time on standard error, and on a
  terminal a line that is written over, cut to the terminal's width and
  ended before anything else is said;
- signals: SIGINT, SIGTERM and SIGHUP (the terminal closed) as one
  exception, Signalled, the first alone; held back across a step that must
  be whole; let go once the tool stops, so that it ends with the status it
  says; and a pause (Ctrl-Z) kept out of the time it counts.
"""

import codecs
import contextlib
import os
import signal
import sys
import time

# A tool's status for what it cannot use or do.
CANNOT = 2


class Refused(Exception):
    """What a command cannot use or do, done in one line."""


class Stopped(Exception):
    """A tool ended early, as its message says, with that exit status (a
    shell's for the signal that stopped it, or 0 where nothing was left to
    do)."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


class Signalled(BaseException):
    """A signal that stops a tool, as the exception it comes as: never
    caught by the `except Exception` of a step it cuts short."""

    WORDS = {signal.SIGINT: "interrupted", signal.SIGTERM: "interrupted",
             signal.SIGHUP: "interrupted (the terminal closed)"}

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum
        # A shell's status for a process that the signal ended.
        self.status = 128 + signum
        self.words = self.WORDS[signum]


def status_of(stop):
    """A shell's status for a process stopped by a Signalled or by Python's
    own KeyboardInterrupt."""
    return stop.status if isinstance(stop, Signalled) else 128 + signal.SIGINT


STOPPING = tuple(Signalled.WORDS)


class _Lifetime:
    """What a process holds while it runs: the steps under way that a signal
    must not cut in two (held), the signal that came meanwhile (pending),
    whether it is stopping, the line written over on the terminal (open,
    what it is of), and the time it spent paused."""

    def __init__(self):
        self.held, self.pending, self.stopping = 0, None, False
        self.open = None
        self.paused, self.stopped_at = 0.0, None


_life = _Lifetime()


def _signalled(signum, frame):
    if _life.stopping:
        return
    _life.stopping = True
    if _life.held:
        _life.pending = signum
    else:
        raise Signalled(signum)


def catch_signals():
    """SIGINT, SIGTERM and SIGHUP as Signalled, the first of them alone;
    none where it is ignored (SIGINT in a job a shell started in the
    background, SIGHUP under nohup), which stays so. Ctrl-Z is let stop the
    process, and the pause is kept out of awake()."""
    global _life
    _life = _Lifetime()
    for signum in STOPPING:
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, _signalled)
    if signal.getsignal(signal.SIGTSTP) is signal.SIG_DFL:
        signal.signal(signal.SIGTSTP, _pause)
        signal.signal(signal.SIGCONT, _go_on)


def _pause(signum, frame):
    _life.stopped_at = time.monotonic()
    signal.signal(signal.SIGTSTP, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGTSTP)
    signal.signal(signal.SIGTSTP, _pause)


def _go_on(signum, frame):
    if _life.stopped_at is not None:
        _life.paused += time.monotonic() - _life.stopped_at
        _life.stopped_at = None


def awake():
    """Seconds of a monotonic clock that leaves out the time the process
    was stopped (Ctrl-Z, then fg)."""
    return time.monotonic() - _life.paused


@contextlib.contextmanager
def held():
    """A step that a signal must not cut in two (a child started and not
    yet tracked, a round written and not yet counted, files put in place
    together): one that comes meanwhile is raised once the outermost such
    step is done."""
    _life.held += 1
    try:
        yield
    finally:
        _life.held -= 1
    if not _life.held and _life.pending is not None:
        signum, _life.pending = _life.pending, None
        raise Signalled(signum)


def let_go():
    """A tool that stops on a signal ends with the status it says: the
    signals sent again (Ctrl-C pressed twice) are ignored from here on,
    where Python would put back their default action, death, as it exits."""
    for signum in STOPPING:
        signal.signal(signum, signal.SIG_IGN)


# Characters the pages write that a locale's encoding may lack, and what
# stands for each there.
STAND_INS = {"≥": ">=", "≤": "<=", "…": "...", "−": "-", "–": "-", "—": "-", "→": "->",
             "±": "+/-", "µ": "u", "²": "^2", "·": "*", "×": "x", "’": "'", "“": '"', "”": '"'}


def _stand_in(error):
    """An encoding error handler: ASCII for what the encoding lacks, and a
    file name's bytes that are not text (Python's surrogate escapes) as
    they were, so that a path pastes back as it is."""
    out = []
    for character in error.object[error.start:error.end]:
        if "\udc80" <= character <= "\udcff":
            out.append(bytes([ord(character) - 0xDC00]))
        else:
            out.append(STAND_INS.get(character, "?").encode("ascii"))
    return b"".join(out), error.end


codecs.register_error("divbench.stand_in", _stand_in)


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


NAMES = {1: "standard output", 2: "standard error"}


def closed_stream():
    """The name of a standard stream that is closed (its descriptor free,
    which the next file opened would take), or None."""
    for descriptor, name in NAMES.items():
        try:
            os.fstat(descriptor)
        except OSError:
            return name
    return None


@contextlib.contextmanager
def streams():
    """The standard streams as a tool writes them while the block runs:
    named in their failures, and in the locale's encoding with stand-ins."""
    kept = sys.stdout, sys.stderr
    for stream in kept:
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="divbench.stand_in")
    sys.stdout, sys.stderr = Named(sys.stdout, NAMES[1]), Named(sys.stderr, NAMES[2])
    try:
        yield
    finally:
        sys.stdout, sys.stderr = kept


def quiet(stream):
    """A standard stream that takes nothing more: what it holds, and will be
    given, goes nowhere."""
    try:
        descriptor = stream.stream.fileno() if isinstance(stream, Named) else stream.fileno()
    except (OSError, ValueError, AttributeError):
        return  # not a file (a test's StringIO), which nothing is lost in
    if descriptor in NAMES:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, descriptor)
        os.close(devnull)


def gone():
    """Ended as cat ends when its reader is gone: by SIGPIPE, saying nothing."""
    quiet(sys.stdout)
    quiet(sys.stderr)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGPIPE)
    return 128 + signal.SIGPIPE


def last_flush():
    """Standard output written out before the tool ends, so that a full disk
    or a closed pipe is met while it can still be said (an OSError naming
    the stream, or BrokenPipeError)."""
    sys.stdout.flush()


def failed_stream(e):
    """What is left to do about a standard stream an OSError names: it takes
    nothing more."""
    for stream in (sys.stdout, sys.stderr):
        if e.filename == getattr(stream, "name", None):
            quiet(stream)


def _to_stderr(text, end="\n"):
    """Text on standard error, at once; where standard error cannot take
    it, it takes nothing more."""
    try:
        print(text, end=end, file=sys.stderr, flush=True)
    except OSError:
        quiet(sys.stderr)


def say(message):
    """A line on standard error, after any line written over in place."""
    _to_stderr(("\n" if _life.open else "") + message)
    _life.open = None


def end_line():
    """The line written over in place, if any, ended: what comes next on the
    terminal starts a line of its own."""
    if _life.open:
        _to_stderr("")
    _life.open = None


def width():
    """The columns of the terminal standard error is, or None where it is
    none that a line can be written over on (a file, a pipe, TERM=dumb)."""
    if os.environ.get("TERM") == "dumb" or not sys.stderr.isatty():
        return None
    try:
        return os.get_terminal_size(sys.stderr.fileno()).columns
    except (OSError, ValueError):
        return None


def over(message, of):
    """A line that the next one of the same thing (of) takes the place of, on
    a terminal, cut to its width as it is now, so that it never wraps; a
    line of its own anywhere else (a file, a pipe, a dumb terminal), which
    keeps every one."""
    columns = width()
    if columns is None:
        say(message)
        return
    # A terminal that gives no size (0) is let wrap.
    if 0 < columns <= len(message):
        message = message[:max(columns - 4, 0)] + "..."[:max(columns - 1, 0)]
    start = "\r\x1b[K" if _life.open == of else "\n" if _life.open else ""
    _to_stderr(start + message, end="")
    _life.open = of
