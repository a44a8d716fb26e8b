"""The statistics that bench/run and bench/compare report: a run's from the
standard library, a comparison's from numpy and scipy.

Runs on these shared machines spread by several percent, so every figure
comes with a 95% interval: for a median of paired ratios, the distribution-free
interval between two order statistics; for a change between two sets of runs,
a bootstrap interval and a Mann-Whitney U test. A figure that cannot be had
(no interval from too few values) is None. numpy and scipy are imported by a
comparison alone: a run's figures are made without their second of imports.
"""

import math
import statistics

CONFIDENCE = 0.95
# Within this of 1.00 the loop costs what its divisions cost.
FLOOR_TOLERANCE = 0.01
SIGNIFICANCE = 0.05
# Advice never asks for more rounds than this: past it, a quieter machine
# narrows an interval sooner than patience does.
MOST_ROUNDS = 300
# A median this close to a boundary is on it, for any number of rounds.
ON_THE_BOUNDARY = 0.001


def median_interval(values, confidence=CONFIDENCE):
    """(median, low, high): the sample median and the order-statistic interval
    that holds the true median with at least the given confidence, whatever
    the distribution. low and high are None when there are too few values
    for that confidence (fewer than 6 at 95%), all three for no values."""
    x = sorted(map(float, values))
    n = len(x)
    if n == 0:
        return None, None, None
    k = rank(n, confidence)
    middle = statistics.median(x)
    if k < 1:
        return middle, None, None
    return middle, x[k - 1], x[n - k]


def rounds_for(values, below, above, confidence=CONFIDENCE):
    """About how many values would narrow the median's interval to reach no
    further than `below` under the median and `above` over it (None where
    no count would). An interval's width falls with the root of the count;
    it is scaled from this one, or where there is none yet, from the spread
    of the values (the median's standard error is about 1.25 standard
    deviations over the root of the count)."""
    if below <= 0 or above <= 0 or len(values) < 2:
        return None
    n = len(values)
    ratio, low, high = median_interval(values, confidence)
    if low is None:
        # The median absolute deviation, scaled to a standard deviation as
        # for normal values.
        normal = statistics.NormalDist()
        middle = statistics.median(values)
        spread = statistics.median(abs(v - middle) for v in values) / normal.inv_cdf(0.75)
        z = normal.inv_cdf(0.5 + confidence / 2)
        reach = z * math.sqrt(math.pi / 2) * spread / math.sqrt(n)
        low, high = ratio - reach, ratio + reach
    factor = max((ratio - low) / below, (high - ratio) / above)
    needed = max(n, math.ceil(n * factor ** 2)) if factor > 1 else n
    return max(needed, fewest_rounds(confidence))


def rank(n, confidence=CONFIDENCE):
    """The k for which the k-th smallest to the k-th largest of n values hold
    their true median with that confidence, or 0 where no k does: the true
    median lies outside them only when at most k-1 values fall on one side of
    it, each with chance 1/2. scipy's binom.ppf((1 - confidence) / 2, n, 1/2):
    the least k whose binomial tail reaches (1 - confidence) / 2, in whole
    numbers (the tail's count over 2^n is rounded once, however large n)."""
    tail, k = 0, 0
    while True:
        tail += math.comb(n, k)
        if tail / 2**n >= (1 - confidence) / 2:
            return k
        k += 1


def fewest_rounds(confidence=CONFIDENCE):
    """The fewest values whose median gets an interval at that confidence."""
    n = 1
    while rank(n, confidence) < 1:
        n += 1
    return n


def verdict(ratios, pinned=False, advice=None):
    """What the loop/floor ratios (one per round) say about the loop: at the
    floor, above or below it, or not resolved, with advice a person can take
    (never to pin a run that was pinned; or the advice given). A dict:
    verdict, ratio, low, high (None without an interval), rounds,
    rounds_needed and advice (for a verdict not resolved), and text, one
    line that says it all."""
    ratio, low, high = median_interval(ratios)
    tolerance = FLOOR_TOLERANCE
    said = {"ratio": ratio, "low": low, "high": high, "rounds": len(ratios),
            "rounds_needed": None, "advice": None}
    interval = "no 95% interval" if low is None else f"95% interval [{low:.4f}, {high:.4f}]"
    if low is not None and low >= 1 - tolerance and high <= 1 + tolerance:
        return dict(said, verdict="at the floor", text=f"at the floor: {ratio:.4f}, {interval}")
    if low is not None and low > 1 + tolerance:
        return dict(said, verdict="above the floor",
                    text=f"above the floor by {ratio - 1:.1%}: {ratio:.4f}, {interval}")
    if low is not None and high < 1 - tolerance:
        return dict(said, verdict="below the floor",
                    text=f"below the floor by {1 - ratio:.1%}: {ratio:.4f}, {interval} "
                         "(the floor program is the slower)")
    # The interval that would settle it: inside the band, or wholly past it.
    lower, upper = f"−{tolerance:.0%}", f"+{tolerance:.0%}"
    if abs(ratio - 1) < tolerance:
        below, above = ratio - (1 - tolerance), (1 + tolerance) - ratio
        boundary = lower if below < above else upper
    elif ratio > 1:
        below, above, boundary = ratio - (1 + tolerance), math.inf, upper
    else:
        below, above, boundary = math.inf, (1 - tolerance) - ratio, lower
    needed = None if advice else rounds_for(ratios, below, above)
    advice = advice or settle(ratio, low, high, min(below, above), boundary, needed, pinned)
    return dict(said, verdict="not resolved", rounds_needed=needed, advice=advice,
                text=f"not resolved: {ratio:.4f}, {interval}; {advice}")


def settle(ratio, low, high, distance, boundary, needed, pinned):
    """What would resolve a verdict whose interval straddles a boundary that
    lies `distance` from its median: more rounds where a few hundred would do,
    and otherwise what would help instead."""
    idle = "" if pinned else ", pinned to an idle CPU (--cpu N)"
    if needed is not None and needed <= MOST_ROUNDS:
        return f"about {needed} rounds would resolve it (--rounds {needed})"
    reasons = []
    if distance < ON_THE_BOUNDARY:
        reasons.append(f"its median lies {distance:.2%} from the {boundary} boundary, within "
                       "noise of it: no number of rounds would settle which side the loop is on")
    spread = (high - low) / 2 / ratio if low is not None else None
    if spread is not None and spread > FLOOR_TOLERANCE:
        reasons.append(f"its rounds spread by ±{spread:.1%}, more than the "
                       f"±{FLOOR_TOLERANCE:.0%} it is judged "
                       f"by: time it again on a quiet machine{idle}")
    if not reasons:
        reasons.append(f"it would take over {MOST_ROUNDS} rounds: a quieter machine"
                       + (" would" if pinned else ", or an idle CPU to pin to (--cpu N), would")
                       + " narrow the interval sooner")
    return "; ".join(reasons)


def ratio_of_medians(old, new):
    """median(new) / median(old), or None where old's median is 0."""
    import numpy as np
    before = np.median(old)
    return float(np.median(new) / before) if before else None


def change(old, new, seed=0):
    """How new compares with old, two independent sets of runs of the same
    thing: a dict of ratio (median new over median old), its 95% bootstrap
    interval low and high, the Mann-Whitney p, and whether it is
    significant. Figures that cannot be had are None."""
    import numpy as np
    from scipy import stats
    old, new = np.asarray(old, dtype=float), np.asarray(new, dtype=float)
    said = {"ratio": None, "low": None, "high": None, "p": None}
    if len(old) == 0 or len(new) == 0:
        return dict(said, significant=False)
    said["ratio"] = ratio = ratio_of_medians(old, new)
    if len(old) < 2 or len(new) < 2 or ratio is None:
        return dict(said, significant=False)
    said["p"] = float(stats.mannwhitneyu(old, new, alternative="two-sided").pvalue)
    if np.all(old == old[0]) and np.all(new == new[0]):
        said["low"] = said["high"] = ratio
    elif not np.any(old == 0):
        # (A resample of zero ticks would have no ratio.)
        interval = stats.bootstrap(
            (old, new), lambda a, b, axis=-1: np.median(b, axis=axis) / np.median(a, axis=axis),
            confidence_level=CONFIDENCE, method="percentile", vectorized=True,
            random_state=np.random.default_rng(seed)).confidence_interval
        said["low"], said["high"] = float(interval.low), float(interval.high)
    return dict(said, significant=significant(said))


def significant(c):
    """A change is one when its test says so, its interval leaves out no
    change, and it is a change at the precision it is shown with (0.01%)."""
    return (c["p"] is not None and c["p"] < SIGNIFICANCE and c["low"] is not None
            and (c["low"] > 1 or c["high"] < 1) and f"{abs(c['ratio'] - 1):.2%}" != "0.00%")
