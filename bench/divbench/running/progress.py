"""How long a piece of work took and has left, as a run says it on standard
error (process.say and process.over write it): a span as a person says
it, and the time left on rounds of several targets."""

from .. import process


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
    out. Its clock leaves out the time the process was stopped (Ctrl-Z)."""

    def __init__(self, left, guesses, clock=process.awake):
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
