"""What a command says on standard error while it works: one line at a time,
and how long a piece of work took and has left."""

import sys
import time


def say(message):
    print(message, file=sys.stderr, flush=True)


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
    """Time spent and time left on work of a known size, counted in any unit
    (such as the seconds a first guess gives each round): what is left takes
    as long per unit as what is done took."""

    def __init__(self, total, clock=time.monotonic):
        self.total, self.done, self.clock = total, 0.0, clock
        self.start = clock()

    def advance(self, amount):
        self.done += amount

    def spent(self):
        return self.clock() - self.start

    def left(self):
        if self.done <= 0:
            return None
        return self.spent() * max(self.total - self.done, 0) / self.done

    def line(self):
        left = self.left()
        return f"{duration(self.spent())} so far" + (
            f", about {duration(left)} left" if left is not None else "")
