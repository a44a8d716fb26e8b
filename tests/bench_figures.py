#!/usr/bin/env python3
"""Known answers for the benchmark's figures, in process: the statistics
(each branch of the verdict and of its advice, the median's interval against
the binomial, changes that must and must not be significant); the figures of
made-up runs whose answers are worked out here by hand (ns, cycles from the
probes around each point, the values of each round, points too coarse to
tell, a partial run); what the chart plots and which bounds go with which
series; the quick sweep's points; a busy machine's advice. Runs that give
little, in every view: no point resolved, the largest unresolved, all rounds
alike, one point judged, a run pinned to CPU 0.

    bench_figures.py   (under a Python with numpy and scipy)
"""

import json

import testkit

# The CTest tests of this module: one.
NAME = "bench_figures"
COST = 1

stats = testkit.module("figures.stats")
produce = testkit.module("figures.produce")
files = testkit.module("figures.files")
formats = testkit.module("figures.formats")
shapes = testkit.module("figures.shapes")
verdicts = testkit.module("figures.verdict")
Refused = testkit.module("process").Refused
summary = testkit.module("views.summary")
timing = testkit.module("running.timing")
spread = testkit.spread
FIXTURES = testkit.SOURCE / "tests" / "bench_fixtures"


# The rank k of the median's 95% interval, the k-th smallest to the k-th
# largest of that many values (0: none), as scipy's binom.ppf(0.025, n, 0.5)
# gives it.
KNOWN_RANKS = {5: 0, 6: 1, 11: 2, 31: 10, 100: 40, 1000: 469}


QUICK = "a full run settles it"
# name, ratios, words the verdict must start with, words its advice must
# hold (None: no advice), words it must not hold; and how the run was made
# (pinned, quick's advice), if not unpinned with no advice given
VERDICTS = [
    ("at_floor_within_one_percent", spread(1.001, 0.003, 31), "at the floor: 1.0010", None, []),
    ("above_floor_by_five_percent", spread(1.05, 0.01, 31), "above the floor by 5.0%", None, []),
    ("below_floor_by_five_percent", spread(0.95, 0.01, 31), "below the floor by 5.0%", None, []),
    # (31 values evenly over ±w have an interval of ±0.4w.) Reaching 0.8%
    # from a median 0.5% inside the band, it needs some 2.6 times the rounds.
    ("straddling_needs_more_rounds", spread(1.005, 0.02, 31), "not resolved: 1.0050",
     "rounds would resolve it (--resume --rounds ", ["quiet machine", "noise"]),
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
    # One side's rounds all alike: a change all the same.
    ("one_side_all_alike", [1.0] * 11, [1.05 * v for v in spread(1.0, 0.01, 11)], True, 1.05),
]


class Statistics(testkit.TestCase):
    def test_verdicts(self):
        for name, ratios, expected, advice, never, *how in VERDICTS:
            with self.subTest(name):
                said = verdicts.judge(ratios, **(how[0] if how else {}))
                self.assertTrue(said["text"].startswith(expected), said["text"])
                if advice is None:
                    self.assertIsNone(said["advice"])
                else:
                    self.assertIn(advice, said["advice"] or "")
                for word in never:
                    self.assertNotIn(word, said["advice"] or "")
                needed = said["rounds_needed"]
                if how and "advice" in how[0]:
                    self.assertIsNone(needed, "rounds worked out from a quick run's rounds")
                # A count of rounds is kept exactly where the advice asks for
                # it: bench/run gives the command that times them.
                self.assertEqual(needed is not None,
                                 "rounds would resolve it" in (said["advice"] or ""), said)
                if advice and "rounds would resolve it" in advice:
                    self.assertTrue(needed and 31 < needed <= verdicts.PATIENCE
                                    or needed == 6, needed)

    def test_advice_can_come_true(self):
        """Rounds just short of settling: the interval reaches 1% past the
        boundary, which a round or two more would close were the interval
        to narrow with the root of the count; but its rank is the same at 6,
        7 and 8 rounds, and at 30, 31 and 32, so a round more only widens
        it. The count advised is the first with a higher rank (scipy's
        binom.ppf(0.025, n, 0.5): 2 at 9, 11 at 33)."""
        # rounds, the spread that puts the interval's end at 1.0101, the count
        for rounds, width, advised in ((6, 0.0101, 9), (30, 0.0101 / (1 - 18 / 29), 33),
                                       (31, 0.0101 / 0.4, 33)):
            with self.subTest(rounds=rounds):
                said = verdicts.judge(spread(1.0, width, rounds))
                self.assertEqual(said["rounds_needed"], advised, said)
                self.assertIn(f"about {advised} rounds", said["advice"])

    def test_median_interval_ranks(self):
        for count, k in KNOWN_RANKS.items():
            with self.subTest(count=count):
                _, low, high = stats.median_interval(list(range(count))[::-1])
                self.assertEqual((low, high), (k - 1, count - k) if k else (None, None))
        self.assertEqual(stats.fewest_rounds(), 6)

    def test_changes(self):
        for name, old, new, significant, size in CHANGES:
            with self.subTest(name):
                c = stats.change(old, new)
                self.assertEqual(c["significant"], significant, c)
                self.assertLess(abs(c["ratio"] / size - 1), 0.005, c)
                if significant:
                    self.assertTrue(c["low"] > 1 or c["high"] < 1, c)


ROUNDS = 7
ADDS = 10**9
LARGEST = 2**31 - 1
# Probes of 10^9 adds in 0.3 s before a point and 0.5 s after it give the
# point a 2.5 GHz clock, so divsum's 2.4 ns per candidate there are 6 cycles
# and floor's 2.36 ns per division 5.9 (the probe before alone would make
# them 8, the one after 4.8). Points of 3 ticks of 1 µs, 17 of 1 ms and 50 of
# 10 ms get no figures.
MADE_UP = {
    "native": {"clocks_per_sec": 10**6, "probe_adds": ADDS,
               "probe": {1000: 400000, 10**8: 300000, 0: 500000},
               "points": {1000: (3, 3), 10**8: (240000, 236000)}},
    "windows-x86": {"clocks_per_sec": 1000, "probe_adds": ADDS,
                    "probe": {10**7: 400, 10**9: 300, 0: 500},
                    "points": {10**7: (17, 17), 10**9: (2400, 2360)}},
    # A clock of 10 ms: 10^8's 50 ticks are too few, and its probes' 40 too.
    "coarse": {"clocks_per_sec": 100, "probe_adds": ADDS,
               "probe": {10**8: 40, 10**9: 40, LARGEST: 40, 0: 40},
               "points": {10**8: (50, 50), 10**9: (240, 236), LARGEST: (515, 507)}},
}
# (target, n): {column: what the point's row must hold}
POINTS = {
    ("native", 1000): {"note": "too few ticks: 3 of 1 µs", "ns_per_candidate": None,
                       "cycles_per_candidate": None, "loop_floor_ratio": None},
    ("native", 10**8): {"ns_per_candidate": 2.4, "cycles_per_candidate": 6.0,
                        "floor_cycles_per_division": 5.9, "note": "",
                        "loop_floor_ratio": 240000 / 236000, "rounds": ROUNDS},
    ("windows-x86", 10**7): {"note": "too few ticks: 17 of 1 ms", "ratio_low": None},
    ("windows-x86", 10**9): {"ns_per_candidate": 2.4, "cycles_per_candidate": 6.0,
                             "floor_cycles_per_division": 5.9},
    ("coarse", 10**8): {"note": "too few ticks: 50 of 10 ms", "ns_per_candidate": None},
    # The floor's figure from the floor's runs: 236 ticks of 10 ms over 10^9.
    ("coarse", 10**9): {"floor_ns_per_division": 2.36, "cycles_per_candidate": None,
                        "loop_floor_ratio": 240 / 236},
}
# (target, path of keys): what the target's figures must hold
TARGET_FIGURES = {
    ("native", "core_clock", "ghz"): 2.5, ("native", "core_clock", "low"): 2.0,
    ("native", "core_clock", "min"): 2.0, ("native", "cycles", "per_candidate", 0): 6.0,
    ("native", "cycles", "floor_per_division", 0): 5.9,
    ("native", "verdict", "points"): [10**8], ("native", "verdict", "verdict"): "above the floor",
    ("native", "largest"): 10**8, ("native", "rounds"): {"timed": ROUNDS, "planned": ROUNDS},
    ("windows-x86", "cycles", "per_candidate", 0): 6.0,
    ("windows-x86", "verdict", "chosen"): "large",
    ("windows-x86", "verdict", "points"): [10**9],
    # The resolved points at n ≥ 10^8 together: (240 + 515) / (236 + 507).
    ("coarse", "verdict", "points"): [10**9, LARGEST],
    ("coarse", "verdict", "ratio"): 755 / 743,
    ("coarse", "verdict", "verdict"): "above the floor",
    # The fit through the resolved points alone: 275 ticks of 10 ms over
    # 1147483647 more candidates; 10^8's 50 ticks would bend it.
    ("coarse", "fit", "ns_per_candidate"): 275e7 / 1147483647,
    ("coarse", "cycles"): None, ("coarse", "core_clock"): None,
    ("native", "model", "missing"): "no llvm-mca on PATH",
}
SUMMARY_LINES = ["- core clock: 2.500 [2.000, 3.333] GHz, from 2.000 to 3.333 GHz over the "
                 "probe's runs (dependent adds, a cycle each)",
                 "- cycles at n ≥ 10^8: 6.000 [6.000, 6.000] per candidate; the floor's 5.900 "
                 "[5.900, 5.900] per division",
                 "| 1000 | - | - | - | - | - | too few ticks: 3 of 1 µs |",
                 "- rounds: 7"]
NEVER = ["nan", "NaN", "[, ]", " 0.000 ns", "| 0.000 |", "±-", "None", " 1 rounds"]


def dig(value, path):
    for key in path:
        value = value[key] if value is not None else None
    return value


def close(got, wanted):
    if isinstance(wanted, list) and isinstance(got, list):
        return len(got) == len(wanted) and all(map(close, got, wanted))
    if isinstance(wanted, float) and got is not None:
        return abs(got - wanted) < 1e-9 * max(1, abs(wanted))
    return got == wanted


def views(record, found):
    """Every view of a run's figures: the summary, results.csv's rows, the
    chart's data, as text, for words that no view may hold."""
    return {"summary": "\n".join(summary.summary(record, found)),
            "chart": json.dumps(summary.chart_data(found)),
            "figures": files.dumps(found),
            "points": "\n".join(summary.point_line(t, row) for t, f in found["targets"].items()
                                for row in f["points"])}


class Figures(testkit.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.samples, cls.record = testkit.made_run(MADE_UP, rounds=ROUNDS, pinned_to=None)
        cls.found = produce.of_run(cls.samples, cls.record)

    def test_points(self):
        rows = {(t, r["n"]): r for t, f in self.found["targets"].items() for r in f["points"]}
        for key, cells in POINTS.items():
            for column, wanted in cells.items():
                with self.subTest(point=key, column=column):
                    self.assertTrue(close(rows[key][column], wanted), (rows[key][column], wanted))

    def test_targets(self):
        for (target, *path), wanted in TARGET_FIGURES.items():
            with self.subTest(target=target, path=path):
                got = dig(self.found["targets"][target], path)
                self.assertTrue(close(got, wanted), (got, wanted))

    def test_values_of_each_round(self):
        """A point's values in each round, which its medians and compare's
        judgement are made of: 240000 ticks of 1 µs over 10^8 are 2.4 ns."""
        native = {p["n"]: p for p in self.found["targets"]["native"]["per_round"]}
        said = native[10**8]
        self.assertEqual(said["round"], list(range(1, ROUNDS + 1)))
        for key, wanted in (("divsum_ns", 2.4), ("floor_ns", 2.36),
                            ("ratio", 240000 / 236000)):
            self.assertEqual(len(said[key]), ROUNDS)
            for got in said[key]:
                self.assertAlmostEqual(got, wanted, places=12)

    def test_views_say_what_the_figures_hold(self):
        shown = views(self.record, self.found)
        lines = shown["summary"].splitlines()
        for line in SUMMARY_LINES:
            self.assertIn(line, lines)
        for name, text in shown.items():
            for word in NEVER:
                self.assertNotIn(word, text, name)
        self.assertIsNone(shapes.misfit(self.found, produce.FIGURES_SHAPE, "figures.json"))

    def test_each_figure_shown_is_the_file_s(self):
        """Each figure the summary and bench/run's lines show is the one
        figures.json holds: set to 7777.7777 there (each end of its interval
        too, or the verdict's words to 7777), it shows in them, and no
        figure shows so otherwise."""
        mark = 7777.7777
        # A point's figures, and the target's, by their path in the figures.
        shown = [("points", 1, column) for column in (
            "ns_per_candidate", "ns_low", "ns_high", "cycles_per_candidate", "cycles_low",
            "cycles_high", "floor_ns_per_division", "floor_cycles_per_division",
            "floor_cycles_low", "floor_cycles_high", "loop_floor_ratio", "ratio_low",
            "ratio_high")]
        shown += [("core_clock", key) for key in ("ghz", "low", "high", "min", "max")]
        shown += [("cycles", kind, k) for kind in ("per_candidate", "floor_per_division")
                  for k in range(3)]
        shown += [("verdict", "text"), ("precision", "rounds_for_half_percent")]
        for path in shown:
            with self.subTest(path=path):
                found = json.loads(json.dumps(self.found))
                figures = found["targets"]["native" if path[0] != "precision" else "windows-x86"]
                parent = dig(figures, path[:-1])
                parent[path[-1]] = {"rounds_for_half_percent": 7777, "text": "7777"}.get(
                    path[-1], mark)
                text = "\n".join(views(self.record, found)[view] for view in ("summary", "points"))
                self.assertIn("7777", text)
        text = "\n".join(views(self.record, self.found).values())
        self.assertNotIn("7777", text)

    def test_a_partial_run_says_so(self):
        """2 of 11 rounds: the figures and the summary say so, and spreads
        from too few rounds for an interval say why they are none."""
        samples, record = testkit.made_run(MADE_UP, rounds=2, planned=11)
        found = produce.of_run(samples, record)
        self.assertEqual(found["targets"]["native"]["rounds"], {"timed": 2, "planned": 11})
        text = "\n".join(summary.summary(record, found))
        self.assertIn("- rounds: 2 of the 11 planned: a partial run", text)
        self.assertIn("ns per candidate none (no 95% interval from 2 rounds)", text)
        self.assertNotIn("±-", text)

    def test_chart_bounds_go_with_their_series(self):
        """Each series of the chart plots its own column, with its own
        interval's ends, and the bars reach from one end to the other."""
        data = summary.chart_data(self.found)
        rows = {t: [r for r in f["points"] if not r["note"]]
                for t, f in self.found["targets"].items()}
        wanted = {
            0: [("divsum, native", "ns_per_candidate", None, None),
                ("division floor, native", "floor_ns_per_division", None, None)],
            1: [("divsum, native", "cycles_per_candidate", "cycles_low", "cycles_high"),
                ("floor, native", "floor_cycles_per_division", "floor_cycles_low",
                 "floor_cycles_high")],
            2: [("native", "loop_floor_ratio", "ratio_low", "ratio_high")]}
        for panel, lines in wanted.items():
            got = {line["label"]: line for line in data["panels"][panel]["series"]}
            for label, middle, low, high in lines:
                with self.subTest(panel=panel, label=label):
                    line = got[label]
                    self.assertEqual(line["n"], [r["n"] for r in rows["native"]])
                    self.assertEqual(line["y"], [r[middle] for r in rows["native"]])
                    self.assertEqual(line["low"], low and [r[low] for r in rows["native"]])
                    self.assertEqual(line["high"], high and [r[high] for r in rows["native"]])
        self.assertEqual(data["band"], [0.99, 1.01])
        # Every point and end of an interval inside its panel, off its edges;
        # the speeds and cycles from 0, the ratios round the band: here, and
        # in a run whose rounds spread by ±30%, its intervals' ends far past
        # every median (and the band).
        wide = {"native": probed({10**8: (noisy(2.4e5, 0.6), noisy(2.36e5, 0.6, 5)),
                                  10**9: (noisy(2.4e6, 0.6, 1), 2.36e6)})}
        spread_out = summary.chart_data(produce.of_run(*testkit.made_run(wide, rounds=ROUNDS)))
        for name, chart in (("made up", data), ("spread out", spread_out)):
            for k, panel in enumerate(chart["panels"]):
                low, high = panel["limits"]
                shown = [v for line in panel["series"] for key in ("y", "low", "high")
                         for v in line[key] or [] if v is not None]
                with self.subTest(name, panel=k):
                    self.assertEqual(low == 0, k < 2)
                    self.assertTrue(all(low <= v < high and high - v > 0.05 * (high - low)
                                        and (k < 2 or v - low > 0.05 * (high - low))
                                        for v in shown + (chart["band"] if k == 2 else [])),
                                    panel)
                    if name == "spread out" and k == 2:
                        ends = [v for line in panel["series"] for v in line["high"]]
                        medians = [v for line in panel["series"] for v in line["y"]]
                        self.assertGreater(max(ends), max(medians) * 1.05)
        # 1.0 with 0.9 to 1.2 reaches 0.1 below and 0.2 above; no interval, nowhere.
        bars = summary.errors({"y": [1.0, 2.0], "low": [0.9, None], "high": [1.2, None]})
        self.assertEqual([[round(v, 12) for v in side] for side in bars], [[0.1, 0], [0.2, 0]])

    def test_quick_points(self):
        """The quick sweep depends on the clock alone: a clock of 1 µs and one
        of 1 ms give these points on every machine."""
        self.assertEqual(timing.quick_sweep(10**6), [10**5, 10**6, 10**7])
        self.assertEqual(timing.quick_sweep(1000), [10**8, 2 * 10**8])


def probed(points, ticks=3 * 10**5):
    """A native target at those points, {n: (divsum, floor) ticks}, with a
    probe of 10^9 adds taking `ticks` around each."""
    return {"clocks_per_sec": 10**6, "probe_adds": ADDS, "points": points,
            "probe": {n: ticks for n in [*points, 0]}}


def noisy(base, width=0.02, order=3):
    return [base * v for v in spread(1.0, width, ROUNDS)[order:] + spread(1.0, width, ROUNDS)[:order]]


# name, the run's targets, how it was run; then what its figures must hold
DEGENERATE = [
    # 3 and 17 ticks: nothing to tell, said so everywhere.
    ("no_point_resolved", {"native": probed({1000: (3, 3), 10**4: (17, 17)})}, {},
     {("native", "verdict", "verdict"): "none", ("native", "verdict", "points"): [],
      ("native", "largest"): None, ("native", "cycles"): None, ("native", "fit"): None}),
    # No floor runs at the largest point: it is told apart, the rest judged.
    ("largest_point_unresolved", {"native": probed({10**8: (2 * 10**5, 2 * 10**5),
                                                    10**9: (2 * 10**6, None)})}, {},
     {("native", "verdict", "points"): [10**8], ("native", "largest"): 10**8,
      ("native", "precision"): None, ("native", "points", 1, "note"): "no floor runs"}),
    # Every round alike: intervals of no width.
    ("rounds_all_alike", {"native": probed({10**8: (2 * 10**5, 2 * 10**5)})}, {},
     {("native", "verdict", "verdict"): "at the floor", ("native", "verdict", "low"): 1.0,
      # 2 ns a candidate at the probe's 10^9 adds in 0.3 s: 6.67 cycles.
      ("native", "cycles", "per_candidate"): [20 / 3] * 3}),
    # Pinned to CPU 0, and not resolved: never told to pin.
    ("pinned_to_cpu_0", {"native": probed({10**8: (noisy(2.02 * 10**5, 0.08), 2 * 10**5)})},
     {"pinned_to": 0}, {("native", "verdict", "verdict"): "not resolved"}),
    # A single round: figures with no intervals.
    ("one_round", {"native": probed({10**8: (2 * 10**5, 2 * 10**5)})}, {"rounds": 1},
     {("native", "verdict", "low"): None, ("native", "rounds"): {"timed": 1, "planned": 1}}),
]


class Degenerate(testkit.TestCase):
    """Runs that give little, in every view: the summary, the chart's data,
    the figures' own shape, compare's views of the run against itself, and
    the README's and docs' tables; each gives the right answer or says why
    it has none, and none breaks."""

    def test_every_view(self):
        comparison = testkit.module("figures.comparison")
        compared = testkit.module("views.compared")
        for name, targets, how, wanted in DEGENERATE:
            with self.subTest(name):
                samples, record = testkit.made_run(targets, rounds=how.get("rounds", ROUNDS))
                record.update(how)
                found = produce.of_run(samples, record)
                self.assertIsNone(shapes.misfit(found, produce.FIGURES_SHAPE, "figures.json"))
                for (target, *path), value in wanted.items():
                    self.assertTrue(close(dig(found["targets"][target], path), value),
                                    (path, dig(found["targets"][target], path)))
                shown = views(record, found)
                for view, text in shown.items():
                    for word in NEVER:
                        self.assertNotIn(word, text, view)
                if record["pinned_to"] == 0:
                    self.assertIn("- Pinned to: CPU 0", shown["summary"])
                    self.assertNotIn("--cpu", shown["summary"])
                try:
                    result = comparison.compare(found["targets"], found["targets"])
                except Refused as e:
                    self.assertIn("no point the two runs have in common can be judged", str(e))
                else:
                    self.assertTrue(result["same_samples"])
                    saved = dict(old="A", new="A", targets=None, **result)
                    self.assertIsNone(shapes.misfit(json.loads(json.dumps(saved)),
                                                   comparison.SHAPE, "comparison"))
                    for markdown in (False, True):
                        compared.show(saved, markdown)


BUSY = FIXTURES / "zen5_busy"
BUSY_ADVICE = {"native": "rounds would resolve it (--resume --settle takes the run on until it "
                         "settles",
               "native-clang": "time it again on a quiet machine",
               "windows-x86": "time it again on a quiet machine"}


class Shapes(testkit.TestCase):
    """The format's shapes, on values whose fit is plain to see."""

    def test_absent_keys_read_as_null(self):
        shape = {"kept": int, "maybe": shapes.Maybe(int), "added": shapes.Since(2, int)}
        for value, problem, read in (
                ({"kept": 1, "maybe": None, "added": 2}, None, {"kept": 1, "maybe": None, "added": 2}),
                ({"kept": 1, "maybe": 3}, None, {"kept": 1, "maybe": 3, "added": None}),
                ({"kept": 1, "maybe": 3, "added": None}, None, {"kept": 1, "maybe": 3, "added": None}),
                ({"kept": 1, "added": 2}, "f has no maybe", None),
                ({"maybe": 3}, "f has no kept", None),
                ({"kept": 1, "maybe": 3, "added": "two"}, "f.added is 'two'", None)):
            with self.subTest(value=value):
                self.assertEqual(shapes.misfit(value, shape, "f", version=1), problem)
                if read is not None:
                    self.assertEqual(value, read)


class Busy(testkit.TestCase):
    """A real run on a busy machine, pinned to CPU 14: advice a person can
    take, as it was run, as though it had not been pinned, and as though it
    had been a quick one."""

    def test_advice(self):
        samples = files.read_samples(BUSY / "samples.csv")
        record = formats.read_record(BUSY / "record.json")
        unpinned = "on a quiet machine, pinned to an idle CPU (--cpu N)"
        for kind, changes, advice, never in (
                ("pinned", {}, BUSY_ADVICE, ["--cpu"]),
                ("unpinned", {"pinned_to": None},
                 dict(BUSY_ADVICE, **{t: unpinned for t in ("native-clang", "windows-x86")}), []),
                ("quick", {"quick": True}, dict.fromkeys(BUSY_ADVICE, verdicts.QUICK_ADVICE),
                 ["--cpu", "--rounds"])):
            found = produce.of_run(samples, dict(record, **changes))
            for target, words in advice.items():
                with self.subTest(kind=kind, target=target):
                    verdict = found["targets"][target]["verdict"]
                    self.assertEqual(verdict["verdict"], "not resolved")
                    self.assertIn(words, verdict["advice"])
                    for word in never:
                        self.assertNotIn(word, verdict["advice"])


if __name__ == "__main__":
    testkit.main()
