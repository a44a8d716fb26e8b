"""A verdict that holds however often it is looked at: the rounds' loop/floor
ratios judged after every round from the first look on, until the
interval of their median settles the verdict (inside ±1% of 1.00, or wholly
past it), until no number of rounds up to the cap could, or at the cap.

Each look is a chance to be wrong: an interval that holds its 95% at one
count of rounds holds less over many. For independent rounds, the count of
rounds below the true median is a fair walk of ±1 steps whatever the
ratios' distribution, and the interval between the k-th smallest and k-th
largest of t rounds misses the median exactly when that count is under k
or over t - k. So the rank at each look is the largest k for which the
chance, over the walk, that any look so far missed stays within the error
spent by then: a group-sequential sign test with α spending (Lan and
DeMets), worked out exactly, in whole numbers. The first look keeps the
fixed-count rank (k = 10 at 31 rounds, whose miss chance is 2.94%), so a
run judged there says what it always did; the rest of the 5% is spent over
the looks after it, on a logarithm of the rounds gone by, most of it early.

The guarantee is per target: each target's verdict is wrong at most 2.5%
of the time either way, however many rounds it takes.
"""

import bisect
import functools
import math
from fractions import Fraction
from typing import NamedTuple

from .stats import CONFIDENCE, rank
from .verdict import FLOOR_TOLERANCE, PATIENCE, of_interval
from .wording import VERDICT_FROM

# The rounds of the first look, a fixed run's count; the most a target may
# take by default; the most any run takes (a full round of three targets
# takes some 40 s on the fastest machine of docs/runs, so 1800 of them under
# a day); the error spent in all (either way, half).
FIRST = 31
CAP = PATIENCE
MOST_ROUNDS = 1800
ALPHA = round(1 - CONFIDENCE, 12)
SPENDING = "logarithmic: α(t) = α(first) + (α − α(first)) · ln(1 + (e − 1)(t − first)/(cap − first))"


class Plan(NamedTuple):
    """How a run settles, as its record keeps it: the first look, the cap,
    the error spent in all and how it is spent."""
    first: int = FIRST
    cap: int = CAP
    alpha: float = ALPHA
    spending: str = SPENDING

    @staticmethod
    def of_record(settle):
        return Plan(settle["first"], settle["cap"], settle["alpha"], settle["spending"])

    def as_record(self):
        return self._asdict()


def fixed_miss(t):
    """The chance that the fixed-count interval of t values misses their
    median: both tails of the walk past its rank, exactly."""
    k = rank(t)
    return Fraction(2 * sum(math.comb(t, j) for j in range(k)), 2**t)


def spent(t, plan):
    """The error spent by the look at round t: the first look's own, then a
    logarithm of the rounds gone by, to alpha at the cap."""
    first = fixed_miss(plan.first)
    if t <= plan.first or plan.cap == plan.first:
        return first if t <= plan.first else Fraction(plan.alpha)
    gone = (t - plan.first) / (plan.cap - plan.first)
    return first + (Fraction(plan.alpha) - first) * Fraction(math.log(1 + (math.e - 1) * gone))


@functools.lru_cache(maxsize=8)
def ranks(plan):
    """The rank at each round from 0 to the cap (0 before the first look):
    at each look t the largest k whose chance that some look missed,
    counted over the walk of the rounds below the median in whole numbers,
    stays within spent(t)."""
    # Paths of t steps that no look has yet missed, by their count below the
    # median, and those that some look missed, both out of 2^t.
    alive, missed = [1], 0
    found = [0] * (plan.cap + 1)
    for t in range(1, plan.cap + 1):
        alive = [a + b for a, b in zip([0] + alive, alive + [0])]
        missed *= 2
        if t < plan.first:
            continue
        # Of paths, a whole number: what no count beyond it can reach.
        limit = math.floor(spent(t, plan) * 2**t)
        # Both tails of the walk, the count under k and over t - k: alike.
        k, tail = 0, 0
        while 2 * k < t and missed + 2 * (tail + alive[k]) <= limit:
            tail += alive[k]
            k += 1
        found[t] = k
        missed += 2 * tail
        alive = [0] * k + alive[k:t + 1 - k] + [0] * k
    return tuple(found)


def miss_chance(looks, ranks_at):
    """The exact chance, over the walk, that the interval of rank
    ranks_at(t) misses the median at some look of looks (round counts)."""
    looks = sorted(set(looks))
    alive, missed = [1], 0
    for t in range(1, looks[-1] + 1):
        alive = [a + b for a, b in zip([0] + alive, alive + [0])]
        missed *= 2
        if t in looks:
            k = ranks_at(t)
            tail = sum(alive[:k]) + sum(alive[t + 1 - k:]) if k else 0
            missed += tail
            alive = [0] * k + alive[k:t + 1 - k] + [0] * k if k else alive
    return Fraction(missed, 2**looks[-1])


class Stop(NamedTuple):
    """Where a target's rounds stop, or would go on: the round of the last
    look, its verdict ("at the floor", "above the floor", "below the
    floor", or "not resolved"), its median and sequential interval, and why
    it stops ("settled", "futile", "cap") or None where it goes on."""
    round: int
    verdict: str
    ratio: float
    low: float
    high: float
    why: str = None


# Futility: a target stops without a verdict once no median its rounds
# leave plausible (this share of its interval's reach either side of the
# median now) would settle the verdict with the interval the cap's rounds
# would give, read from the rounds so far.
PLAUSIBLE = 0.5


def futile(x, t, plan, k_cap, low, high):
    """Whether no number of rounds up to the cap could settle the verdict of
    the sorted ratios x (t of them), whose interval now is [low, high]: the
    reach the cap's interval would have either side of the median, from the
    quantiles its rank takes in the rounds so far, about every median the
    rounds leave plausible."""
    median = middle(x)

    def at(share):
        place = min(max(share * t - 0.5, 0), t - 1)
        below = int(place)
        above = min(below + 1, t - 1)
        return x[below] + (x[above] - x[below]) * (place - below)

    share = (k_cap - 0.5) / plan.cap
    below, above = median - at(share), at(1 - share) - median
    lowest = median - PLAUSIBLE * (median - (low if low is not None else x[0]))
    highest = median + PLAUSIBLE * ((high if high is not None else x[-1]) - median)
    tolerance = FLOOR_TOLERANCE
    # The medians that settle it: those whose cap interval lies within the
    # band, or wholly above or below it.
    settling = [(1 - tolerance + below, 1 + tolerance - above),
                (1 + tolerance + below, math.inf), (-math.inf, 1 - tolerance - above)]
    return not any(max(lowest, a) <= min(highest, b) for a, b in settling if a <= b)


def middle(x):
    """The median of sorted values."""
    t = len(x)
    return x[(t - 1) // 2] if t % 2 else (x[t // 2 - 1] + x[t // 2]) / 2


def stop(ratios, plan, table=None):
    """Where rounds of these loop/floor ratios, in the order timed, stop:
    a look after each round from the first look on, the verdict settled by
    the rank of that look (of the table given, or the plan's), or given up
    as futile, or stopped at the cap; None before the first look."""
    table = table or ranks(plan)
    x = sorted(ratios[:plan.first - 1])
    last = None
    for t in range(plan.first, min(len(ratios), plan.cap) + 1):
        bisect.insort(x, ratios[t - 1])
        k = table[t]
        median = middle(x)
        low, high = (x[k - 1], x[t - k]) if k else (None, None)
        verdict = of_interval(low, high)
        if verdict != "not resolved":
            return Stop(t, verdict, median, low, high, "settled")
        why = "cap" if t == plan.cap else "futile" if futile(x, t, plan, table[plan.cap], low,
                                                             high) else None
        last = Stop(t, verdict, median, low, high, why)
        if why:
            return last
    return last


def later_sweep(sweep):
    """The points a settling run times after its first look: those the
    verdict takes (n >= 10^8, or where a sweep has none its largest)."""
    large = [n for n in sweep if n >= VERDICT_FROM]
    return large or [max(sweep)]


def sweep_of(record, target, r):
    """The points a target's round r times: its sweep, or after a settling
    run's first look the points its verdict takes."""
    sweep = record["targets"][target]["sweep"]
    return later_sweep(sweep) if record["settle"] and r > record["settle"]["first"] else sweep


def can_settle(record):
    """Whether a run can be taken on until its verdicts settle: one that was
    judged, if at all, at the first look alone (a full run, finished or
    cut), and has no plan to settle yet."""
    return (not record.get("quick") and not record["settle"] and not record["looks"]
            and record["rounds"] == FIRST)


def each_way(chance):
    """The share of the time a verdict is wrong either way, of a miss
    chance of the interval (which misses either side alike)."""
    return chance / 2

