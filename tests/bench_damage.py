#!/usr/bin/env python3
"""Damaged run files, against the tools that read them: record.json and
samples.csv (bench/run --from-samples), figures.json (bench/compare; the
same reader is bench/results-table's) and a saved comparison (bench/compare
--from-json). Any value of a file replaced by a value of
each JSON kind (NaN, infinity, 10^400, negatives, zero, huge integers,
true for a number, nesting deep enough to exhaust the stack), a field
removed or added, rows with a field too many, bytes that are not UTF-8, a
file cut at any byte. One rule for all: the tool refuses with status 2 and
one line of at most 200 characters naming the file, and writes nothing on
standard output; or, where the damage leaves a file that holds together,
it works, and what it makes holds no impossible figure (NaN, infinity, a
negative time or ratio). The damage the issues found are rows of their
own, which run without Hypothesis; Hypothesis (Debian's python3-hypothesis)
makes the rest, the same examples every time.

    bench_damage.py   (under a Python with numpy and scipy)
"""

import json
import os
import re
import shutil
import tempfile
from pathlib import Path

import testkit

# The CTest tests of this module: one.
NAME = "bench_run_files_damaged"
COST = 2

files = testkit.module("figures.files")
shapes = testkit.module("figures.shapes")
produce = testkit.module("figures.produce")
comparison = testkit.module("figures.comparison")
MARK = '"\\u0000damage\\u0000"'
# A run of two points, whose figures compare.
POINTS = {10**8: ([2e5 * (1 + k / 300) for k in range(11)],
                  [2e5 * (1 - k / 300) for k in range(11)]),
          10**9: ([2e6 * (1 + k / 200) for k in range(11)], 2e6)}


def documents():
    """A sound record.json, samples.csv, figures.json and comparison, as text."""
    samples, record = testkit.made_run({"native": {"points": POINTS, "probe_adds": 10**9,
                                                   "probe": {10**8: 3e5, 10**9: 3e5, 0: 3e5}}})
    figures = produce.of_run(samples, record)
    compared = dict(old="A", new="B", targets=None,
                    **comparison.compare(figures["targets"], figures["targets"]))
    with tempfile.TemporaryDirectory() as top:
        folder = testkit.write_run(Path(top) / "run", samples, record)
        csv = (folder / "samples.csv").read_text()
    return {"record.json": json.dumps(record), "samples.csv": csv,
            "figures.json": files.dumps(figures), "comparison.json": json.dumps(compared)}


DOCUMENTS = documents()
# The tools that read each file, (tool, its arguments): the run's folder is
# {run}, the saved comparison {run}/comparison.json.
READERS = {
    "record.json": [("bench/run", ["--out", "{run}", "--from-samples", "--no-chart"]),
                    ("bench/run", ["--out", "{run}", "--resume", "--no-chart"])],
    "samples.csv": [("bench/run", ["--out", "{run}", "--from-samples", "--no-chart"])],
    "figures.json": [("bench/compare", ["{run}", "{run}", "--json"])],
    "comparison.json": [("bench/compare", ["--from-json", "{run}/comparison.json"]),
                        ("bench/compare", ["--from-json", "{run}/comparison.json",
                                           "--markdown", "--fail-if-slower"])],
}
IMPOSSIBLE = re.compile(r"\b(nan|NaN|inf|Infinity)\b")


def paths(value, path=()):
    """Every place in a JSON value, as its path of keys and indices."""
    yield path
    if isinstance(value, dict):
        for key, inner in value.items():
            yield from paths(inner, (*path, key))
    elif isinstance(value, list):
        for k, inner in enumerate(value):
            yield from paths(inner, (*path, k))


def replaced(text, path, raw):
    """A JSON text with the value at path replaced by raw JSON text."""
    value = json.loads(text)
    if not path:
        return raw
    parent = value
    for key in path[:-1]:
        parent = parent[key]
    parent[path[-1]] = "\0damage\0"
    return json.dumps(value).replace(MARK, raw)


def renamed(text, path, key):
    """A JSON text with the key at the end of path named key instead, in
    its place among the others."""
    value = json.loads(text)
    parent = value
    for step in path[:-1]:
        parent = parent[step]
    items = list(parent.items())
    parent.clear()
    parent.update((key if k == path[-1] else k, v) for k, v in items)
    return json.dumps(value)


def removed(text, path):
    value = json.loads(text)
    parent = value
    for key in path[:-1]:
        parent = parent[key]
    del parent[path[-1]]
    return json.dumps(value)


class Damage(testkit.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = Path(tempfile.mkdtemp(prefix="bench-damage-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, True)

    def run_damaged(self, name, data):
        """Each reader of the file on a run whose file `name` holds data; the
        rule held by each."""
        for tool, args in READERS[name]:
            run = self.top / "run"
            shutil.rmtree(run, True)
            run.mkdir()
            for other, text in DOCUMENTS.items():
                (run / other).write_text(text, encoding="utf-8")
            (run / name).write_bytes(data if isinstance(data, bytes) else data.encode())
            done = testkit.command(tool, *(a.format(run=run) for a in args))
            self.assertHeld(done, name, run)

    def assertHeld(self, done, name, run):
        """Refused in one line naming the file, or done with no impossible
        figure in what was shown or made."""
        if done.status == 0 or done.status == 1 and "--fail-if-slower" in str(done):
            # (A finished run's --resume makes nothing, and says so.)
            made = [done.out] + [(run / f).read_text(encoding="utf-8")
                                 for f in ("summary.md", "results.csv")
                                 if name in ("record.json", "samples.csv")
                                 and (run / f).exists()]
            for text in made:
                self.assertIsNone(IMPOSSIBLE.search(text), text[:2000])
            if name in ("record.json", "samples.csv") and (run / "figures.json").exists():
                produce.read_figures(run / "figures.json")
            if "--json" in str(done) or name == "figures.json":
                self.assertIsNone(shapes.misfit(json.loads(done.out), comparison.SHAPE, "it"))
            return
        lines = done.err.splitlines()
        self.assertEqual((done.status, len(lines), done.out), (2, 1, ""), done)
        self.assertLessEqual(len(lines[0]), 200, lines[0])
        self.assertIn(name, lines[0])


def at(name, *path):
    return name, tuple(path)


# name, file, place, the JSON text put there (None: the field removed)
ROWS = [
    ("a_ratio_of_10_to_the_400", *at("figures.json", "targets", "native", "per_round", 0,
                                     "ratio", 0), "1" + "0" * 400),
    ("nesting_100000_deep", *at("figures.json", "targets", "native", "points"),
     "[" * 100000 + "]" * 100000),
    ("a_per_round_n_that_is_no_point", *at("figures.json", "targets", "native", "per_round", 0,
                                           "n"), "12345"),
    ("a_saved_ratio_of_10_to_the_400", *at("comparison.json", "together", 0, "ratio", "ratio"),
     "1" + "0" * 400),
    ("nan_ratios", *at("figures.json", "targets", "native", "per_round", 1, "ratio"),
     "[NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN]"),
    ("ratios_of_minus_1", *at("figures.json", "targets", "native", "per_round", 1, "ratio"),
     "[-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1]"),
    ("a_per_round_list_shorter_than_its_rounds", *at("figures.json", "targets", "native",
                                                     "per_round", 1, "divsum_ns"), "[2.0]"),
    ("significant_as_yes", *at("comparison.json", "together", 0, "ratio", "significant"),
     '"yes"'),
    ("n_of_minus_5", *at("comparison.json", "per_point", 0, "n"), "-5"),
    ("a_point_judged_without_its_change", *at("comparison.json", "per_point", 0, "divsum_ns"),
     None),
    ("a_number_of_5001_digits", *at("record.json", "rounds"), "9" * 5001),
    ("rounds_as_true", *at("record.json", "rounds"), "true"),
    ("a_format_as_text", *at("record.json", "format"), '"1"'),
    ("a_clock_of_infinity", *at("record.json", "targets", "native", "clocks_per_sec"),
     "Infinity"),
    ("no_targets_in_the_record", *at("record.json", "targets"), None),
    ("a_ratio_of_10_to_the_400_as_a_float", *at("figures.json", "targets", "native",
                                                "points", 0, "loop_floor_ratio"), "1e400"),
    ("values_of_10_to_the_305", *at("figures.json", "targets", "native", "per_round", 1,
                                    "divsum_ns"), json.dumps([1e305] * 11)),
    # Found by Hypothesis.
    ("values_per_round_of_null", *at("figures.json", "targets", "native", "per_round", 0,
                                     "divsum_ns"), "null"),
    ("a_model_that_says_nothing", *at("record.json", "targets", "native", "model", "missing"),
     "null"),
]


# name, file, place of a key, the name it is given instead
KEYS = [
    ("targets_capitalised", *at("record.json", "targets"), "Targets"),
    ("a_target_renamed_in_the_record", *at("record.json", "targets", "native"), "native-clang"),
    ("a_target_renamed_in_the_figures", *at("figures.json", "targets", "native"), "windows-x86"),
    ("a_target_of_no_name", *at("figures.json", "targets", "native"), ""),
    ("a_point_figure_named_as_another", *at("figures.json", "targets", "native", "points", 0,
                                            "ns_low"), "cycles_low"),
    ("per_point_named_as_format_1_named_it", *at("comparison.json", "per_point"), "points"),
    ("a_change_named_as_another_figure", *at("comparison.json", "per_point", 0, "divsum_ns"),
     "wall_ns"),
    ("the_format_renamed", *at("figures.json", "format"), "version"),
    ("a_clock_renamed", *at("record.json", "targets", "native", "clocks_per_sec"), "cps"),
]


class Rows(Damage):
    def test_rows(self):
        for name, kind, path, raw in ROWS:
            with self.subTest(name):
                text = DOCUMENTS[kind]
                self.run_damaged(kind, removed(text, path) if raw is None
                                 else replaced(text, path, raw))

    def test_keys(self):
        for name, kind, path, key in KEYS:
            with self.subTest(name):
                self.run_damaged(kind, renamed(DOCUMENTS[kind], path, key))

    def test_samples(self):
        """A field too many, one too few, a number not as bench/run writes
        it, a negative time, a row cut short, bytes that are not UTF-8."""
        lines = DOCUMENTS["samples.csv"].splitlines(keepends=True)
        for name, data in (("a_field_too_many", lines[0] + lines[1].rstrip() + ",9\n"),
                           ("a_field_too_few", lines[0] + lines[1].rsplit(",", 1)[0] + "\n"),
                           ("ticks_of_1_0", lines[0] + lines[1].replace(
                               lines[1].split(",")[4], "1_0", 1)),
                           ("a_negative_time", lines[0] + lines[1][:lines[1].rindex(",")] + ",-1\n"),
                           ("a_row_cut_short", "".join(lines[:3]) + lines[3][:9]),
                           ("not_utf_8", (lines[0] + lines[1]).encode() + b"\xff\xfe\n"),
                           ("ticks_of_5001_digits", lines[0] + lines[2].replace(
                               ",200000,", "," + "9" * 5001 + ",", 1)),
                           # Found by Hypothesis: a point of n 0.
                           ("a_run_of_divsum_at_0", lines[0] + lines[2].replace(
                               "native,100000000,", "native,0,", 1))):
            with self.subTest(name):
                self.run_damaged("samples.csv", data)


def generated():
    """The examples Hypothesis makes, where it is installed."""
    try:
        from hypothesis import HealthCheck, given, settings, strategies as st
    except ImportError:
        return None

    settings.register_profile("rows", max_examples=int(os.environ.get("DIVSUM_TEST_EXAMPLES", 20)),
                              derandomize=True, deadline=None, database=None,
                              suppress_health_check=list(HealthCheck))
    settings.load_profile("rows")
    json_names = [name for name in DOCUMENTS if name.endswith(".json")]
    raws = st.one_of(
        st.sampled_from(["null", "true", "false", "0", "-1", "-0.5", "1e400", "-1e400", "NaN",
                         "Infinity", "-Infinity", "1" + "0" * 400, "9" * 30, '""', '"x"', "[]",
                         "{}", "[[[[1]]]]", "[" * 5000 + "]" * 5000]),
        st.integers(-2**70, 2**70).map(str),
        st.floats(allow_nan=True, allow_infinity=True).map(lambda f: json.dumps(f)),
        st.text(max_size=20).map(json.dumps),
        st.lists(st.integers(-5, 5), max_size=5).map(json.dumps))

    class Generated(Damage):
        @given(st.sampled_from(json_names), st.data(), raws)
        def test_a_value_replaced(self, name, data, raw):
            path = data.draw(st.sampled_from(list(paths(json.loads(DOCUMENTS[name])))))
            self.run_damaged(name, replaced(DOCUMENTS[name], path, raw))

        @given(st.sampled_from(json_names), st.data(), st.text(max_size=12))
        def test_a_key_renamed(self, name, data, key):
            places = [p for p in paths(json.loads(DOCUMENTS[name])) if p and isinstance(p[-1], str)]
            path = data.draw(st.sampled_from(places))
            self.run_damaged(name, renamed(DOCUMENTS[name], path, key))

        @given(st.sampled_from(json_names), st.data())
        def test_a_field_removed(self, name, data):
            places = [p for p in paths(json.loads(DOCUMENTS[name])) if p]
            path = data.draw(st.sampled_from(places))
            self.run_damaged(name, removed(DOCUMENTS[name], path))

        @given(st.sampled_from(list(DOCUMENTS)), st.data())
        def test_cut_at_any_byte(self, name, data):
            whole = DOCUMENTS[name].encode()
            self.run_damaged(name, whole[:data.draw(st.integers(0, len(whole) - 1))])

        @given(st.data(), st.text(max_size=12))
        def test_a_sample_field_replaced(self, data, value):
            lines = DOCUMENTS["samples.csv"].splitlines(keepends=True)
            row = data.draw(st.integers(1, len(lines) - 1))
            cells = lines[row].rstrip("\n").split(",")
            cells[data.draw(st.integers(0, len(cells) - 1))] = value.replace("\n", " ")
            lines[row] = ",".join(cells) + "\n"
            self.run_damaged("samples.csv", "".join(lines))

    return Generated


Generated = generated()
if Generated is None:
    class Generated(testkit.TestCase):
        def test_generated(self):
            self.skipTest("no hypothesis here (Debian's python3-hypothesis)")


if __name__ == "__main__":
    testkit.main()
