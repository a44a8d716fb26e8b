"""What a command says on standard error while it works: a line at a time,
how long a piece of work took and has left, and, on a terminal, a line per
target that is written over as its rounds go."""

import sys
import time

# What the line written over in place on the terminal is of, or None.
_open = None


def say(message):
    """A line on standard error, after any line written over in place."""
    global _open
    print(("\n" if _open else "") + message, file=sys.stderr, flush=True)
    _open = None


def end_line():
    """The line written over in place, if any, ended: what comes next on the
    terminal starts a line of its own."""
    global _open
    if _open:
        print(file=sys.stderr, flush=True)
    _open = None


def over(message, of):
    """A line that the next one of the same thing (of) takes the place of, on
    a terminal; a line of its own anywhere else (a file, a pipe), which keeps
    every one."""
    global _open
    if not sys.stderr.isatty():
        say(message)
        return
    start = "\r\x1b[K" if _open == of else "\n" if _open else ""
    print(start + message, end="", file=sys.stderr, flush=True)
    _open = of


def duration(seconds):
    """A span as a person says it: 40 s, 3 min, 1 h 20 min."""
    seconds = max(0, round(seconds))
    if seconds < 90:
        return f"{seconds} s"
    minutes = round(seconds / 60)
    if minutes < 90:
        return f"{minutes} min"
    return f"{minutes // 60} h {minutes % 60} min"


class Estimate:
    """Time spent and left on rounds of several targets, timed one target
    after another: each target's rounds left take as long as its rounds
    timed so far took, and a target not yet begun its first guess (guesses,
    seconds a round), scaled by how far the guesses of those timed were
    out."""

    def __init__(self, left, guesses, clock=time.monotonic):
        self.left, self.guesses, self.clock = dict(left), guesses, clock
        self.start = self.last = clock()
        self.spent = dict.fromkeys(left, 0.0)
        self.done = dict.fromkeys(left, 0)

    def round_done(self, target):
        now = self.clock()
        self.spent[target] += now - self.last
        self.last = now
        self.done[target] += 1
        self.left[target] -= 1

    def seconds_left(self):
        timed = [t for t in self.done if self.done[t]]
        scale = (sum(self.spent[t] for t in timed)
                 / sum(self.guesses[t] * self.done[t] for t in timed)) if timed else 1.0
        return sum(max(self.left[t], 0) * (self.spent[t] / self.done[t] if self.done[t]
                                           else self.guesses[t] * scale) for t in self.left)

    def line(self):
        return (f"{duration(self.clock() - self.start)} so far, about "
                f"{duration(self.seconds_left())} left")
