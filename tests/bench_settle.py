#!/usr/bin/env python3
"""Known answers for a verdict that settles, worked out apart from the module
that makes it: the chance that an interval of given ranks misses the median
at some look, by a brute-force count of every path of the walk of rounds
below the median for small counts, and by numpy's floats for large ones;
the sequential ranks held to their error at every cap; and seeded
simulations through the real stopping code (rounds drawn from Student's t,
and resampled from committed runs' own rounds), where each false verdict at
the ±1% edge comes at most 2.5% of the time, and the same harness on ranks
of a fixed count judged after every round shows the error they do not hold.

    bench_settle.py [CLASS]   (under a Python with numpy and scipy)
"""

import itertools
import json
import math
import random
import statistics

import testkit

# The CTest tests of this module: one a class, by its COST.
NAME = "bench_settle"

settle = testkit.module("figures.settle")
stats = testkit.module("figures.stats")
points = testkit.module("figures.points")


def brute_miss(looks, ranks_at):
    """The share of the 2^n paths of the walk (each round below the median or
    not, alike) on which the interval of rank ranks_at(t) misses the median
    at some look t: fewer than k of the first t below it, or more than t - k."""
    n = max(looks)
    bounds = [(t - 1, ranks_at(t), t - ranks_at(t)) for t in looks if ranks_at(t)]
    missed = 0
    for path in itertools.product((0, 1), repeat=n):
        below = list(itertools.accumulate(path))
        if any(below[i] < low or below[i] > high for i, low, high in bounds):
            missed += 1
    return missed / 2**n


def float_miss(looks, ranks_at):
    """The same chance by numpy's floats: the walk's distribution stepped a
    round at a time, the paths that miss dropped at each look."""
    import numpy as np
    alive = np.array([1.0])
    missed = 0.0
    for t in range(1, max(looks) + 1):
        alive = (np.concatenate([[0.0], alive]) + np.concatenate([alive, [0.0]])) / 2
        if t in looks and ranks_at(t):
            k = ranks_at(t)
            missed += alive[:k].sum() + alive[t + 1 - k:].sum()
            alive[:k] = 0
            alive[t + 1 - k:] = 0
    return missed


def binom_rank(t):
    """The fixed-count rank, as scipy gives it: binom.ppf(0.025, t, 1/2)."""
    from scipy.stats import binom
    return int(binom.ppf(0.025, t, 0.5))


class KnownAnswers(testkit.TestCase):
    COST = 1.5

    def test_the_walk_counted_path_by_path(self):
        """For small counts every path of the walk, one by one: the module's
        exact chance for fixed and sequential ranks at many looks."""
        plan = settle.Plan(first=8, cap=16)
        table = settle.ranks(plan)
        for name, looks, ranks_at in (("one look", [12], stats.rank),
                                      ("two looks", [8, 16], stats.rank),
                                      ("every round", list(range(8, 17)), stats.rank),
                                      ("sequential", list(range(8, 17)), lambda t: table[t])):
            with self.subTest(name):
                self.assertAlmostEqual(float(settle.miss_chance(looks, ranks_at)),
                                       brute_miss(looks, ranks_at), places=12)

    def test_today_s_ranks_over_their_looks(self):
        """The fixed-count ranks (scipy's) judged once at 31, at 31 and 93
        (the committed Zen 3 run), at 31, 62 and 124, and after every round
        from 31 to 300."""
        for looks, wanted in (([31], 0.0294), ([31, 93], 0.0602), ([31, 62, 124], 0.0768),
                              (list(range(31, 301)), 0.2517)):
            with self.subTest(looks=f"{looks[0]}..{looks[-1]} ({len(looks)})"):
                got = float(settle.miss_chance(looks, stats.rank))
                self.assertAlmostEqual(got, wanted, places=4)
                self.assertAlmostEqual(got, float_miss(looks, binom_rank), places=9)
        self.assertEqual([stats.rank(t) for t in range(6, 300)],
                         [binom_rank(t) for t in range(6, 300)])

    def test_the_sequential_ranks_hold_their_error(self):
        """At caps of 100, 300 and 1800 the chance that any look from 31 to
        the cap misses stays within 5% (numpy's floats), and the first look
        keeps the fixed count's rank, 10 at 31; each look's rank is the
        largest that holds the error spent by then."""
        for cap in (100, 300, 1800):
            with self.subTest(cap=cap):
                plan = settle.Plan(cap=cap)
                table = settle.ranks(plan)
                self.assertEqual(table[31], 10)
                looks = list(range(31, cap + 1))
                total = float_miss(looks, lambda t: table[t])
                self.assertLessEqual(total, 0.05 + 1e-12)
                self.assertGreater(total, 0.045)
                if cap == 300:
                    # A rank one higher at any look would spend more than that
                    # look's share (checked at some looks along the way).
                    for t in (31, 32, 60, 150, 300):
                        rank_at = lambda s, t=t: table[s] + (s == t)  # noqa: E731
                        spent = float_miss([s for s in looks if s <= t], rank_at)
                        self.assertGreater(spent, float(settle.spent(t, plan)), t)


def student(centre, rng, count, scale=0.004, freedom=3):
    """Rounds of a loop/floor ratio of that median: Student's t, which has
    the heavy tails a shared machine's rounds do."""
    out = []
    for _ in range(count):
        z = rng.gauss(0, 1)
        chi = sum(rng.gauss(0, 1) ** 2 for _ in range(freedom))
        out.append(centre * (1 + scale * z / math.sqrt(chi / freedom)))
    return out


def resampled(pool, centre, rng, count):
    """Rounds drawn from a committed run's own ratios, each spread by a
    normal of a fifth of their spread (so that the population has a median,
    which the pool's values, tied, have not), scaled to that median."""
    middle, width = pool
    return [centre * (rng.choice(middle) + rng.gauss(0, width)) for _ in range(count)]


def pool_of(run, target):
    """A committed run's rounds at its verdict's points, as a pool whose
    population median is 1."""
    figures = json.loads((testkit.SOURCE / "docs" / "runs" / run / "figures.json").read_text())
    got = figures["targets"][target]
    ratios = points.combined(got["per_round"], set(got["verdict"]["points"]))
    median = statistics.median(ratios)
    values = [r / median for r in ratios]
    width = 0.2 * 1.4826 * statistics.median(abs(v - 1) for v in values)
    # The population's median, read off a large sample of it.
    rng = random.Random(7)
    big = sorted(rng.choice(values) + rng.gauss(0, width) for _ in range(100001))
    return [v / big[50000] for v in values], width / big[50000]


class Simulations(testkit.TestCase):
    """Seeded runs through the real stopping code: 600 at the +1% edge, for
    each source of rounds, and 300 at 1.000 and at 1.020."""
    COST = 8
    LABELS = ("world",)
    RUNS = 600

    @classmethod
    def setUpClass(cls):
        cls.plan = settle.Plan()
        cls.sources = {"Student's t": lambda centre, rng, n: student(centre, rng, n),
                       "Zen 3's rounds": lambda centre, rng, n, pool=pool_of(
                           "amd-epyc-zen3-93-rounds", "native"): resampled(pool, centre, rng, n)}

    def verdicts(self, source, centre, runs, table=None, seed=1):
        rng = random.Random(seed)
        said = []
        for _ in range(runs):
            stopped = settle.stop(source(centre, rng, self.plan.cap), self.plan, table)
            said.append(stopped.verdict if stopped.why == "settled" else None)
        return said

    def bound(self, runs):
        """2.5%, and three standard errors of a share of 2.5% over the runs."""
        return 0.025 + 3 * math.sqrt(0.025 * 0.975 / runs)

    def test_at_the_edge_each_false_verdict_is_rare(self):
        for name, source in self.sources.items():
            with self.subTest(name):
                said = self.verdicts(source, 1.01, self.RUNS)
                for verdict in ("at the floor", "above the floor"):
                    self.assertLessEqual(said.count(verdict) / self.RUNS, self.bound(self.RUNS),
                                         verdict)

    def test_far_from_the_edges_it_is_right(self):
        for name, source in self.sources.items():
            for centre, right in ((1.000, "at the floor"), (1.020, "above the floor")):
                with self.subTest(name, centre=centre):
                    said = self.verdicts(source, centre, 300, seed=2)
                    self.assertGreaterEqual(said.count(right) / 300, 0.99)

    def test_fixed_ranks_judged_every_round_are_wrong_more(self):
        """The harness holds a rule to its error: ranks of a fixed count,
        judged after every round, give a false verdict far more often."""
        fixed = tuple(stats.rank(t) for t in range(self.plan.cap + 1))
        said = self.verdicts(self.sources["Student's t"], 1.01, self.RUNS, table=fixed)
        self.assertGreater(max(said.count("at the floor"), said.count("above the floor"))
                           / self.RUNS, self.bound(self.RUNS))
        self.assertGreater((said.count("at the floor") + said.count("above the floor"))
                           / self.RUNS, 0.05)


if __name__ == "__main__":
    testkit.main()
