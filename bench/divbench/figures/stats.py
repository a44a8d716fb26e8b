"""The statistics behind bench/run's figures and bench/compare's: a run's
from the standard library, a comparison's from numpy and scipy.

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
SIGNIFICANCE = 0.05
# A change counts only where it is one at this many places of its ratio
# (0.0001: 0.01%), the precision every view shows a change with.
CHANGE_PLACES = 4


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
    # The interval narrows only where the rank grows: at a count of the rank
    # it has (6, 7 and 8 rounds; 30, 31 and 32), a round more only widens it.
    return max(needed, fewest_rounds(confidence), next_rank(n, confidence))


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


def next_rank(n, confidence=CONFIDENCE):
    """The fewest values past n whose median's interval takes a higher rank
    than n's, so that it can be narrower."""
    k, more = rank(n, confidence), n + 1
    while rank(more, confidence) <= k:
        more += 1
    return more


def fewest_rounds(confidence=CONFIDENCE):
    """The fewest values whose median gets an interval at that confidence."""
    n = 1
    while rank(n, confidence) < 1:
        n += 1
    return n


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
    result = {"ratio": None, "low": None, "high": None, "p": None}
    if len(old) == 0 or len(new) == 0:
        return dict(result, significant=False)
    result["ratio"] = ratio = ratio_of_medians(old, new)
    if len(old) < 2 or len(new) < 2 or ratio is None:
        return dict(result, significant=False)
    result["p"] = float(stats.mannwhitneyu(old, new, alternative="two-sided").pvalue)
    if np.all(old == old[0]) and np.all(new == new[0]):
        result["low"] = result["high"] = ratio
    elif not np.any(old == 0):
        # (A resample of zero ticks would have no ratio.)
        interval = stats.bootstrap(
            (old, new), lambda a, b, axis=-1: np.median(b, axis=axis) / np.median(a, axis=axis),
            confidence_level=CONFIDENCE, method="percentile", vectorized=True,
            random_state=np.random.default_rng(seed)).confidence_interval
        result["low"], result["high"] = float(interval.low), float(interval.high)
    return dict(result, significant=significant(result))


def significant(c):
    """A change is one when its test says so, its interval leaves out no
    change, and it is a change at the precision it is shown with."""
    return (c["p"] is not None and c["p"] < SIGNIFICANCE and c["low"] is not None
            and (c["low"] > 1 or c["high"] < 1) and round(abs(c["ratio"] - 1), CHANGE_PLACES) > 0)
