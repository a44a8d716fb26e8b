#!/usr/bin/env python3
"""Known answers for bench/benchstats.py: each branch of the verdict, the
ranks of the median's interval against the binomial, and changes that must
and must not come out significant.

    check_benchstats.py   (under a Python with numpy and scipy)
"""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bench"))
import benchstats  # noqa: E402


def spread(centre, width, count):
    """count values about centre, evenly over ±width, in a scrambled order."""
    values = [centre + width * (2 * k / (count - 1) - 1) for k in range(count)]
    return [values[(7 * k) % count] for k in range(count)]


def binomial_rank(count, confidence=0.95):
    """The largest k for which the k-th smallest to the k-th largest of count
    values hold the median with the confidence: 2 P(X < k) ≤ 1 - confidence,
    X ~ Binomial(count, 1/2); 0 where no k does."""
    k, tail = 0, 0.0
    while True:
        tail += math.comb(count, k) / 2**count
        if 2 * tail > 1 - confidence:
            return k
        k += 1


# name, ratios, words the verdict must start with
VERDICTS = [
    ("at_floor_within_one_percent", spread(1.001, 0.003, 31), "at the floor: 1.0010"),
    ("above_floor_by_five_percent", spread(1.05, 0.01, 31), "above the floor by 5.0%"),
    ("below_floor_by_five_percent", spread(0.95, 0.01, 31), "below the floor by 5.0%"),
    ("straddling_the_tolerance_is_unresolved", spread(1.005, 0.02, 31), "not resolved: 1.0050"),
    ("median_on_the_tolerance_is_unresolved", spread(1.01, 0.02, 31),
     "not resolved: 1.0100, 95% interval [1.0020, 1.0180]; its median sits on the ±1% boundary"),
    # Five rounds can give no 95% interval of a median; six can.
    ("too_few_rounds_give_no_interval", spread(1.0, 0.001, 5),
     "not resolved: 1.0000, no interval; about 6 rounds would resolve it"),
]
# name, old, new, whether significant
CHANGES = [
    ("three_percent_slower_is_significant", spread(1.0, 0.01, 31),
     [1.03 * v for v in spread(1.0, 0.01, 31)], True),
    ("same_values_reshuffled_is_no_change", spread(1.0, 0.01, 31),
     list(reversed(spread(1.0, 0.01, 31))), False),
    ("half_a_percent_within_two_percent_noise_is_no_change", spread(1.0, 0.02, 31),
     [1.005 * v for v in spread(1.0, 0.02, 31)], False),
]


def main():
    failures = []
    for name, ratios, expected in VERDICTS:
        said = benchstats.verdict(ratios)
        print(f"{name}: {said}")
        if not said.startswith(expected):
            failures.append(f"{name}: verdict {said!r}, expected {expected!r}")
    for count in (5, 6, 11, 31, 100):
        values = list(range(count))
        _, low, high = benchstats.median_interval(values[::-1])
        k = binomial_rank(count)
        expected = (k - 1, count - k) if k else (math.nan, math.nan)
        print(f"ranks_for_{count}_rounds: [{low}, {high}], binomial {expected}")
        if not all(a == b or math.isnan(a) and math.isnan(b) for a, b in zip((low, high), expected)):
            failures.append(f"ranks_for_{count}_rounds: interval [{low}, {high}], "
                            f"the binomial gives {expected}")
    for name, old, new, significant in CHANGES:
        ratio, low, high, p = benchstats.change(old, new)
        print(f"{name}: {ratio:.4f} [{low:.4f}, {high:.4f}], p = {p:.3g}")
        if (p < 0.05) != significant or (low > 1 or high < 1) != significant:
            failures.append(f"{name}: p = {p:.3g}, interval [{low:.4f}, {high:.4f}]: "
                            f"expected {'a' if significant else 'no'} significant change")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
