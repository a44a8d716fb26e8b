"""The statistics that bench/run and bench/compare report, from scipy.

Runs on these shared machines spread by several percent, so every figure
comes with a 95% interval: for a median of paired ratios, the distribution-free
interval between two order statistics; for a change between two sets of runs,
a bootstrap interval and a Mann-Whitney U test.
"""

import math

import numpy as np
from scipy import stats

CONFIDENCE = 0.95
# Within this of 1.00 the loop costs what its divisions cost.
FLOOR_TOLERANCE = 0.01


def median_interval(values, confidence=CONFIDENCE):
    """(median, low, high): the sample median and the order-statistic interval
    that holds the true median with at least the given confidence, whatever
    the distribution. low and high are nan when there are too few values for
    that confidence (fewer than 6 at 95%)."""
    x = np.sort(np.asarray(values, dtype=float))
    n = len(x)
    if n == 0:
        return math.nan, math.nan, math.nan
    # The true median lies outside the k-th smallest to the k-th largest value
    # only when at most k-1 values fall on one side of it, each with chance
    # 1/2: the largest k for which that chance is within the tails.
    k = int(stats.binom.ppf((1 - confidence) / 2, n, 0.5))
    if k < 1:
        return float(np.median(x)), math.nan, math.nan
    return float(np.median(x)), float(x[k - 1]), float(x[n - k])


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
    if math.isnan(low):
        spread = stats.median_abs_deviation(values, scale="normal")
        z = stats.norm.ppf(0.5 + confidence / 2)
        low = high = z * math.sqrt(math.pi / 2) * spread / math.sqrt(n)
        low, high = ratio - low, ratio + high
    factor = max((ratio - low) / below, (high - ratio) / above)
    needed = max(n, math.ceil(n * factor ** 2)) if factor > 1 else n
    return max(needed, fewest_rounds(confidence))


def fewest_rounds(confidence=CONFIDENCE):
    """The fewest values whose median gets an interval at that confidence."""
    n = 1
    while int(stats.binom.ppf((1 - confidence) / 2, n, 0.5)) < 1:
        n += 1
    return n


def verdict(ratios):
    """What the loop/floor ratios (one per round) say about the loop: at the
    floor, above or below it, or not resolved with the rounds that would."""
    ratio, low, high = median_interval(ratios)
    tolerance = FLOOR_TOLERANCE
    interval = "no interval" if math.isnan(low) else f"95% interval [{low:.4f}, {high:.4f}]"
    if low >= 1 - tolerance and high <= 1 + tolerance:
        return f"at the floor: {ratio:.4f}, {interval}"
    if low > 1 + tolerance:
        return f"above the floor by {ratio - 1:.1%}: {ratio:.4f}, {interval}"
    if high < 1 - tolerance:
        return (f"below the floor by {1 - ratio:.1%}: {ratio:.4f}, {interval} "
                "(the floor program is the slower)")
    # The interval that would settle it: inside ±1%, or wholly past it.
    if abs(ratio - 1) < tolerance:
        needed = rounds_for(ratios, ratio - (1 - tolerance), (1 + tolerance) - ratio)
    elif ratio > 1:
        needed = rounds_for(ratios, ratio - (1 + tolerance), math.inf)
    else:
        needed = rounds_for(ratios, math.inf, (1 - tolerance) - ratio)
    advice = (f"about {needed} rounds would resolve it" if needed
              else "its median sits on the ±1% boundary")
    return f"not resolved: {ratio:.4f}, {interval}; {advice}"


def ratio_of_medians(old, new):
    """median(new) / median(old), or nan where old's median is 0."""
    before = np.median(old)
    return float(np.median(new) / before) if before else math.nan


def change(old, new, seed=0):
    """How new compares with old, two independent sets of runs of the same
    thing: (median new over median old, low, high, Mann-Whitney p-value)."""
    old, new = np.asarray(old, dtype=float), np.asarray(new, dtype=float)
    if len(old) < 2 or len(new) < 2:
        return ratio_of_medians(old, new), math.nan, math.nan, math.nan
    p = float(stats.mannwhitneyu(old, new, alternative="two-sided").pvalue)
    ratio = ratio_of_medians(old, new)
    if math.isnan(ratio) or np.all(old == old[0]) and np.all(new == new[0]):
        return ratio, ratio, ratio, p
    if np.any(old == 0):
        # A resample of zero ticks has no ratio; the interval would be noise.
        return ratio, math.nan, math.nan, p
    interval = stats.bootstrap(
        (old, new), lambda a, b, axis=-1: np.median(b, axis=axis) / np.median(a, axis=axis),
        confidence_level=CONFIDENCE, method="percentile", vectorized=True,
        random_state=np.random.default_rng(seed)).confidence_interval
    return ratio, float(interval.low), float(interval.high), p
