#!/usr/bin/env python3
"""Known answers for bench/benchstats.py: each branch of the verdict and of
its advice, the ranks of the median's interval against the binomial, and
changes that must and must not come out significant.

    check_benchstats.py   (under a Python with numpy and scipy)
"""

import math
import sys
from pathlib import Path

import testkit

benchstats = testkit.module("figures.stats")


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


# name, ratios, words the verdict must start with, words its advice must
# hold (None: no advice), words it must not hold; and how the run was made
# (pinned, quick's advice), if not unpinned with no advice given
QUICK = "a full run settles it"
VERDICTS = [
    ("at_floor_within_one_percent", spread(1.001, 0.003, 31), "at the floor: 1.0010", None, []),
    ("above_floor_by_five_percent", spread(1.05, 0.01, 31), "above the floor by 5.0%", None, []),
    ("below_floor_by_five_percent", spread(0.95, 0.01, 31), "below the floor by 5.0%", None, []),
    # (31 values evenly over ±w have an interval of ±0.4w.) Reaching
    # 0.8% from a median 0.5% inside the band, it needs some 2.6 times the rounds.
    ("straddling_needs_more_rounds", spread(1.005, 0.02, 31), "not resolved: 1.0050",
     "rounds would resolve it (--rounds ", ["quiet machine", "noise"]),
    # The 0.9900 of a loaded machine: on the boundary, spread ±3%.
    ("on_the_boundary_of_a_loaded_machine", spread(0.99, 0.07, 31), "not resolved: 0.9900",
     "0.00% from the −1% boundary, within noise of it", ["rounds would resolve it"]),
    ("spread_of_a_loaded_machine", spread(1.0, 0.08, 31), "not resolved: 1.0000",
     "spread by ±", ["rounds would resolve it", "noise"]),
    ("near_the_boundary_with_a_narrow_spread", spread(1.0095, 0.005, 31),
     "not resolved: 1.0095", "0.05% from the +1% boundary, within noise",
     ["rounds would resolve it", "quiet machine"]),
    ("hundreds_of_rounds_on_a_steady_machine", spread(1.0075, 0.022, 31),
     "not resolved: 1.0075", "it would take over 300 rounds", ["rounds would resolve it ("]),
    # Five rounds can give no 95% interval of a median; six can.
    ("too_few_rounds_give_no_interval", spread(1.0, 0.001, 5),
     "not resolved: 1.0000, no 95% interval; about 6 rounds would resolve it",
     "about 6 rounds", []),
    # A pinned run is never told to pin; an unpinned one is.
    ("spread_of_a_pinned_run", spread(1.0, 0.08, 31), "not resolved: 1.0000",
     "time it again on a quiet machine", ["pin", "--cpu"], {"pinned": True}),
    ("spread_of_an_unpinned_run", spread(1.0, 0.08, 31), "not resolved: 1.0000",
     "on a quiet machine, pinned to an idle CPU (--cpu N)", [], {"pinned": False}),
    ("hundreds_of_rounds_on_a_pinned_run", spread(1.0075, 0.022, 31), "not resolved: 1.0075",
     "it would take over 300 rounds: a quieter machine would narrow the interval sooner",
     ["pin", "--cpu"], {"pinned": True}),
    # A quick run's advice is the one it is given, whatever its rounds say. (11
    # values evenly over ±2%: the 2nd smallest and largest, 0.989 and 1.021.)
    ("quick_run_straddling", spread(1.005, 0.02, 11), f"not resolved: 1.0050, 95% interval "
     f"[0.9890, 1.0210]; {QUICK}", QUICK, ["--rounds"], {"advice": QUICK, "pinned": True}),
    ("quick_run_resolved", spread(1.001, 0.003, 11), "at the floor: 1.0010", None, [],
     {"advice": QUICK}),
]
# name, old, new, whether significant, the change's sign and size (ratio, within 0.5%)
CHANGES = [
    ("three_percent_slower_is_significant", spread(1.0, 0.01, 31),
     [1.03 * v for v in spread(1.0, 0.01, 31)], True, 1.03),
    ("three_percent_faster_is_significant", spread(1.0, 0.01, 31),
     [0.97 * v for v in spread(1.0, 0.01, 31)], True, 0.97),
    ("same_values_reshuffled_is_no_change", spread(1.0, 0.01, 31),
     list(reversed(spread(1.0, 0.01, 31))), False, 1.0),
    ("half_a_percent_within_two_percent_noise_is_no_change", spread(1.0, 0.02, 31),
     [1.005 * v for v in spread(1.0, 0.02, 31)], False, 1.005),
    # Medians equal, so the change prints as +0.00%, though the rank test
    # sees the spreads differ: never a change.
    ("no_change_in_the_median_is_never_significant", [1.0] * 16 + [1.02] * 15,
     [0.98] * 15 + [1.0] * 16, False, 1.0),
    # The rank test sees a change (p = 0.001), and the medians move by +0.10%,
    # but the interval, [-2.94%, +0.10%], holds no change as well: none.
    ("an_interval_that_holds_no_change_is_no_change", [1.0] * 16 + [1.02] * 15,
     [0.99] * 15 + [1.001] * 16, False, 1.001),
]


def main():
    failures = []
    for name, ratios, expected, advice, never, *how in VERDICTS:
        said = benchstats.verdict(ratios, **(how[0] if how else {}))
        print(f"{name}: {said['text']}")
        if not said["text"].startswith(expected):
            failures.append(f"{name}: verdict {said['text']!r}, expected {expected!r}")
        if advice is None and said["advice"] is not None:
            failures.append(f"{name}: advice {said['advice']!r}, expected none")
        if advice is not None and advice not in (said["advice"] or ""):
            failures.append(f"{name}: advice {said['advice']!r}, expected {advice!r}")
        failures += [f"{name}: advice {said['advice']!r} holds {word!r}" for word in never
                     if word in (said["advice"] or "")]
        needed = said["rounds_needed"]
        if how and "advice" in how[0] and needed is not None:
            failures.append(f"{name}: {needed} rounds needed, from a quick run's rounds")
        if advice and "rounds would resolve it" in advice and not (
                needed and 31 < needed <= benchstats.MOST_ROUNDS
                or needed == benchstats.fewest_rounds()):
            failures.append(f"{name}: {needed} rounds needed, not a number to run")
    for count in (5, 6, 11, 31, 100):
        values = list(range(count))
        _, low, high = benchstats.median_interval(values[::-1])
        k = binomial_rank(count)
        expected = (k - 1, count - k) if k else (None, None)
        print(f"ranks_for_{count}_rounds: [{low}, {high}], binomial {expected}")
        if (low, high) != expected:
            failures.append(f"ranks_for_{count}_rounds: interval [{low}, {high}], "
                            f"the binomial gives {expected}")
    for name, old, new, significant, size in CHANGES:
        c = benchstats.change(old, new)
        print(f"{name}: {c}")
        if c["significant"] != significant:
            failures.append(f"{name}: significant {c['significant']}, expected {significant}")
        if abs(c["ratio"] / size - 1) > 0.005:
            failures.append(f"{name}: a change of {c['ratio'] - 1:+.2%}, expected "
                            f"{size - 1:+.2%}")
        if significant and not (c["low"] > 1 or c["high"] < 1):
            failures.append(f"{name}: significant, yet its interval [{c['low']}, {c['high']}] "
                            "holds no change")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
