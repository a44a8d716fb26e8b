#!/usr/bin/env python3
"""Known answers for bench/compare's judgement and views, in process, on
runs made up here whose changes are known by construction (a loop 5% or 3%
slower, a machine 6% faster, a loop and a floor that change together, a
change lost in noise, a change of a tick either way, a point one run times
too briefly, one point judged, rounds all alike) and on real runs (two hosts
of one commit, two quick runs of one build, and one of a loop with a 64-bit
remainder). Each comparison's every fact appears in both its terminal and
its Markdown view: each point's row, each program's own change, each
combined line, each note and what only one run has; the terminal's fit 80
columns, and the Markdown is Markdown throughout.

    bench_compare.py   (under a Python with numpy and scipy)
"""

import json

import testkit

# The CTest tests of this module: one.
NAME = "bench_compare"
COST = 3.5

produce = testkit.module("figures.produce")
comparison = testkit.module("figures.comparison")
files = testkit.module("figures.files")
formats = testkit.module("figures.formats")
shapes = testkit.module("figures.shapes")
wording = testkit.module("figures.wording")
Refused = testkit.module("process").Refused
compared = testkit.module("views.compared")
FIXTURES = testkit.SOURCE / "tests" / "bench_fixtures"
RUNS = testkit.SOURCE / "docs" / "runs"
E8, E9, LARGEST = 10**8, 10**9, 2**31 - 1
ROUNDS = 11
NO, YES, MOVED = "no", "yes", "no: the machine moved"
SAME, CHANGED = "no change of the loop", "a change of the loop"


def noise(width, order):
    """One round's share off its median, in a different order for each
    program and point: 11 values evenly over ±width."""
    return [1 + width * (2 * ((order * k + order) % ROUNDS) / (ROUNDS - 1) - 1)
            for k in range(ROUNDS)]


def run(divsum=1.0, floor=1.0, width=0.01, points=(E8, E9), extra=None, at=None, ticks=1750):
    """A run of native at the points, with ticks of about 1.75 ns a candidate
    at 1 µs, times divsum and floor, each round off by up to width; extra
    targets or points as {target: {n: (divsum, floor)}}; at, per point, a
    factor on both programs' ticks (too few ticks, say)."""
    points = {n: (divsum, floor) for n in points}
    targets = {"native": points, **(extra or {})}
    made = {}
    for k, (name, mine) in enumerate(targets.items()):
        made[name] = {"points": {}}
        for j, (n, (d, f)) in enumerate(mine.items()):
            scale = n / E8 * ticks * 100 * (at or {}).get(n, 1)
            made[name]["points"][n] = (
                [scale * d * e for e in noise(width, 3 + j + k)],
                [scale * f * e for e in noise(width, 5 + j + k)])
    return produce.of_run(*testkit.made_run(made, rounds=ROUNDS))["targets"]


def real(folder):
    samples = files.read_samples(folder / "samples.csv")
    return produce.of_run(samples, formats.read_record(folder / "record.json"))["targets"]


# name, old, new, pairs; {(target, n): (verdict, the loop/floor change within
# ±0.1%, or None)}, {target: combined verdict}, the "only in" lines, and the
# notes it calls for: "itself" (a run against itself), "apart" (targets or
# points only one run has), "moved" (a point where only the machine moved)
STEADY = run()
CASES = [
    ("itself", STEADY, STEADY, None, {("native", E8): (NO, 1.0), ("native", E9): (NO, 1.0)},
     {"native": SAME}, [], {"itself"}),
    ("divsum_5_percent_slower", STEADY,
     run(divsum=1.05, extra={"native-clang": {E8: (1.05, 1.0)}},
         points=(E8, E9, LARGEST)), None,
     {("native", E8): (YES, 1.05), ("native", E9): (YES, 1.05)}, {"native": CHANGED},
     ["only in NEW: target native-clang", "only in NEW: native at n = 2147483647"], {"apart"}),
    ("divsum_5_percent_faster", run(divsum=1.05), STEADY, None,
     {("native", E8): (YES, 1 / 1.05), ("native", E9): (YES, 1 / 1.05)}, {"native": CHANGED}, [], set()),
    ("divsum_3_percent_slower", STEADY, run(divsum=1.03), None,
     {("native", E8): (YES, 1.03), ("native", E9): (YES, 1.03)}, {"native": CHANGED}, [], set()),
    # Both programs 6% faster: the ratios the same, the floor's ns not.
    ("machine_6_percent_faster", STEADY, run(divsum=0.94, floor=0.94), None,
     {("native", E8): (MOVED, 1.0), ("native", E9): (MOVED, 1.0)}, {"native": SAME}, [], {"moved"}),
    # divsum 10% slower and floor 5%: the loop changed (by 1.1 / 1.05), and
    # the floor did too, which is no move of the machine's alone.
    ("loop_and_floor_change_together", STEADY, run(divsum=1.10, floor=1.05), None,
     {("native", E8): (YES, 1.10 / 1.05), ("native", E9): (YES, 1.10 / 1.05)},
     {"native": CHANGED}, [], set()),
    ("small_change_in_noise", run(width=0.04), run(divsum=1.002, width=0.04), None,
     {("native", E8): (NO, None), ("native", E9): (NO, None)}, {"native": SAME}, [], set()),
    # 175000 ticks, one more in each run of divsum: +0.0006%, shown 0.00%.
    ("a_tick_slower", STEADY, run(divsum=1 + 1 / 175000), None,
     {("native", E8): (NO, None), ("native", E9): (NO, None)}, {"native": SAME}, [], set()),
    ("a_tick_faster", STEADY, run(divsum=1 - 1 / 175000), None,
     {("native", E8): (NO, None), ("native", E9): (NO, None)}, {"native": SAME}, [], set()),
    # NEW's 10^8 spans 40 ticks: not judged, and the combined line takes 10^9 alone.
    ("one_side_too_brief", STEADY, run(at={E8: 40 / 175000}), None,
     {("native", E8): ("not judged: too few ticks: 40 of 1 µs", None),
      ("native", E9): (NO, 1.0)}, {"native": SAME}, [], set()),
    # 10^6's 1750 ticks judged, 10^3's 2 not: the one judged point alone.
    ("one_point_judged", run(points=(1000, 10**6)), run(divsum=1.05, points=(1000, 10**6)), None,
     {("native", 1000): ("not judged: too few ticks: 2 of 1 µs", None),
      ("native", 10**6): (YES, 1.05)}, {"native": CHANGED}, [], set()),
    # Every round of OLD alike.
    ("a_side_all_alike", run(width=0), run(divsum=1.05), None,
     {("native", E8): (YES, 1.05), ("native", E9): (YES, 1.05)}, {"native": CHANGED}, [], set()),
    # Both targets of the same run, g++ against clang++ as it were.
    # The widest a terminal's rows get: two targets of long names, where the
    # machine moved.
    ("two_targets_of_long_names_where_the_machine_moved",
     run(extra={"windows-x86": {E8: (1.0, 1.0), E9: (1.0, 1.0)}}),
     run(extra={"native-clang": {E8: (0.94, 0.94), E9: (0.94, 0.94)}}),
     ("windows-x86", "native-clang"),
     {("windows-x86 → native-clang", E8): (MOVED, None),
      ("windows-x86 → native-clang", E9): (MOVED, None)},
     {"windows-x86 → native-clang": SAME}, [], {"moved"}),
    ("two_targets", run(extra={"native-clang": {E8: (1.05, 1.0), E9: (1.05, 1.0)}}),
     run(extra={"native-clang": {E8: (1.05, 1.0), E9: (1.05, 1.0)}}), ("native", "native-clang"),
     {("native → native-clang", E8): (YES, None), ("native → native-clang", E9): (YES, None)},
     {"native → native-clang": CHANGED}, [], set()),
]
REAL = [
    ("two_hosts_of_one_commit", RUNS / "amd-epyc-zen4", FIXTURES / "zen4_b",
     {("windows-x86", 10**7): ("not judged: too few ticks: 17 of 1 ms", None),
      ("windows-x86", E8): (MOVED, None)},
     {"native": SAME, "native-clang": SAME, "windows-x86": SAME}, {"moved"}),
    # Their floor 1.8% faster at 10^7 (p = 0.005), their loop/floor not.
    ("two_quick_runs_of_one_build", FIXTURES / "quick_a", FIXTURES / "quick_b",
     {("native", 10**5): (NO, None), ("native", 10**6): (NO, None),
      ("native", 10**7): (MOVED, None)}, {"native": SAME}, {"moved"}),
    ("quick_run_of_a_64_bit_remainder", FIXTURES / "quick_a", FIXTURES / "quick_64_bit_remainder",
     {("native", 10**5): (YES, 1.17), ("native", 10**6): (YES, 1.17),
      ("native", 10**7): (YES, 1.17)}, {"native": CHANGED}, set()),
]


def change(ratio):
    """A change as a reader is shown it, written here from the ratio: a
    signed percent to two places, and no sign on zero."""
    said = f"{ratio - 1:+.2%}"
    return "0.00%" if said[1:] == "0.00%" else said


def reach(c):
    return f"[{change(c['low'])}, {change(c['high'])}]" if c["low"] is not None else "-"


def p_value(p):
    return "-" if p is None else "<0.001" if p < 0.0005 else f"{p:.3f}"


def facts(result, named_once=False):
    """Each fact of a comparison a reader acts on, as the words that must
    stand together on one line of each view, written from the comparison's
    JSON: each point's verdict, its loop/floor change and interval; each
    program's own change; each combined line; what only one run has. Two
    targets compared with each other are named once on a terminal, above
    its tables (named_once), and their rows stand without them."""
    if named_once:
        return [[result["per_point"][0]["target"] + ":"]] + [
            fact[1:] for fact in facts(result) if len(fact) > 1]
    said = []
    for p in result["per_point"]:
        if not p["judged"]:
            said.append([p["target"], str(p["n"]), p["why"]])
            continue
        said.append([p["target"], str(p["n"]), change(p["ratio"]["ratio"]), reach(p["ratio"]),
                     p["changed"]])
        said.append([p["target"], str(p["n"]), change(p["divsum_ns"]["ratio"]),
                     change(p["floor_ns"]["ratio"])])
    for t in result["together"]:
        said.append([t["target"], change(t["ratio"]["ratio"]), reach(t["ratio"]),
                     p_value(t["ratio"]["p"])])
    said += [[what] for what in result["only_in_old"] + result["only_in_new"]]
    return said


def medians(result):
    """Each side's medians of each point, as the Markdown view must show
    them: to three places, beside each other on the point's line."""
    return [[p["target"], str(p["n"]), *(f"{p[key][side]:.3f}" for side in ("old", "new"))]
            for p in result["per_point"] if p["judged"] for key in ("divsum_ns", "floor_ns")]


NOTES = {"itself": compared.ITSELF, "apart": compared.APART, "moved": compared.MOVED_MEANS}


class Compare(testkit.TestCase):
    def check(self, name, result, expected, together, only=None, notes=(), within=0.001):
        points = {(p["target"], p["n"]): p for p in result["per_point"]}
        for key, (verdict, size) in expected.items():
            with self.subTest(name, point=key):
                p = points[key]
                got = p["changed"] if p["judged"] else f"not judged: {p['why']}"
                if verdict is None:
                    self.assertTrue(p["judged"], p)
                else:
                    self.assertEqual(got, verdict)
                if size is not None:
                    self.assertLess(abs(p["ratio"]["ratio"] / size - 1), within, p["ratio"])
        with self.subTest(name, combined=True):
            self.assertEqual({t["target"]: t["changed"] for t in result["together"]}, together)
            # The combined change goes the way, and about as far, as its points do.
            for t in result["together"]:
                sizes = [s for (target, _), (_, s) in expected.items()
                         if target == t["target"] and s is not None]
                if sizes:
                    self.assertLess(abs(t["ratio"]["ratio"] / sizes[-1] - 1), within)
        if only is not None:
            listed = [f"only in OLD: {w}" for w in result["only_in_old"]] + \
                [f"only in NEW: {w}" for w in result["only_in_new"]]
            self.assertEqual(sorted(listed), sorted(only), name)
        self.check_views(name, result, notes)

    def check_views(self, name, result, notes):
        saved = dict(old="OLD", new="NEW", targets=None, **result)
        terminal = compared.show(saved, False).splitlines()
        markdown = compared.show(saved, True).splitlines()
        # Saved and read back, it is the comparison it was.
        self.assertEqual(json.loads(json.dumps(saved)), saved)
        self.assertIsNone(shapes.misfit(saved, comparison.SHAPE, "comparison"))
        paired = len({p["target"] for p in result["per_point"]}) == 1 and "→" in \
            result["per_point"][0]["target"]
        for view, lines in (("terminal", terminal), ("markdown", markdown)):
            for fact in facts(result, named_once=paired and view == "terminal"):
                with self.subTest(name, view=view, fact=fact):
                    self.assertTrue(any(all(word in line for word in fact) for line in lines),
                                    "\n".join(lines))
            words = " ".join(" ".join(lines).split())
            for key, note in NOTES.items():
                with self.subTest(name, view=view, note=key):
                    self.assertEqual(" ".join(note.split()) in words, key in notes)
            self.assertIn(" ".join(compared.COMBINED.split()), words)
            self.assertNotIn("-0.00%", words)
            self.assertNotIn("+0.00%", words)
        for fact in medians(result):
            with self.subTest(name, medians=fact):
                self.assertTrue(any(all(word in line for word in fact) for line in markdown))
        self.assertEqual([line for line in terminal if len(line) > 80], [])
        # Markdown: a heading, table rows, list items, paragraphs; no text laid
        # out in columns of spaces, which Markdown runs together.
        self.assertEqual([line for line in markdown if "  " in line and not line.startswith("|")],
                         [])

    def test_made_up(self):
        for name, old, new, pairs, expected, together, only, notes in CASES:
            result = comparison.compare(old, new, [pairs] if pairs else None)
            self.check(name, result, expected, together, only, notes)

    def test_real(self):
        for name, old, new, expected, together, notes in REAL:
            # Real runs change by about what the fixtures say.
            self.check(name, comparison.compare(real(old), real(new)), expected, together,
                       notes=notes, within=0.015)

    def test_itself_and_a_tick(self):
        """A run against itself says so; a change of a tick shows as 0.00%,
        from above and from below."""
        self.assertTrue(comparison.compare(STEADY, STEADY)["same_samples"])
        for divsum in (1 + 1 / 175000, 1 - 1 / 175000):
            result = comparison.compare(STEADY, run(divsum=divsum))
            self.assertFalse(result["same_samples"])
            self.assertEqual({change(p["ratio"]["ratio"]) for p in result["per_point"]},
                             {"0.00%"})

    def test_a_point_not_judged_is_no_point_taken_together(self):
        """A point one run times too briefly is left out of the combined line
        too, which takes the other point alone."""
        result = comparison.compare(STEADY, run(at={E8: 40 / 175000}))
        self.assertEqual([(t["points"], t["chosen"]) for t in result["together"]], [([E9], "large")])

    def test_targets_are_labelled_as_paired(self):
        """Under --targets, each row names both targets compared."""
        both = run(extra={"native-clang": {E8: (1.0, 1.0), E9: (1.0, 1.0)}})
        result = comparison.compare(both, both, [("native", "native-clang")])
        self.assertEqual({p["target"] for p in result["per_point"]} |
                         {t["target"] for t in result["together"]}, {"native → native-clang"})
        self.assertFalse(result["same_samples"])
        self.assertEqual(result["only_in_old"] + result["only_in_new"], [])

    def test_only_in_one_line_per_target(self):
        """A quick run against a full one: what only the full run has, a line
        for each target, not one for each point."""
        quick = run(points=(10**5, 10**6))
        full = run(points=(10**3, 10**4, 10**5, 10**6, E8, E9),
                   extra={"native-clang": {E8: (1.0, 1.0)}})
        result = comparison.compare(full, quick)
        self.assertEqual(result["only_in_old"], ["target native-clang",
                                                 "native at n = 1000, 10000, 100000000, "
                                                 "1000000000"])

    def test_slower_for_ci(self):
        """--fail-if-slower's rule: a significant change upwards alone."""
        for new, wanted in ((run(divsum=1.05), ["native"]), (run(divsum=0.95), []),
                            (run(divsum=1.002, width=0.04), [])):
            self.assertEqual(comparison.slower(comparison.compare(STEADY, new)), wanted)

    def test_figures_as_shown(self):
        """Changes as signed percents, never a signed zero; p-values to three
        places throughout, the smallest said to be so."""
        for ratio, shown in ((1.02, "+2.00%"), (0.97, "-3.00%"), (1.00004, "0.00%"),
                             (0.99996, "0.00%"), (None, "-")):
            self.assertEqual(wording.signed(ratio), shown)
        for p, shown in ((1.0, "1.000"), (0.431, "0.431"), (0.0761, "0.076"), (0.0005, "0.001"),
                         (0.00049, "<0.001"), (None, "-")):
            self.assertEqual(compared.p_value(p), shown)

    def test_nothing_in_common(self):
        for old, new, words in ((STEADY, run(points=(10**5,)), "no target and point in common"),
                                (STEADY, run(at={E8: 1e-4, E9: 1e-5}), "can be judged")):
            with self.assertRaisesRegex(Refused, words):
                comparison.compare(old, new)


if __name__ == "__main__":
    testkit.main()
