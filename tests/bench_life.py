#!/usr/bin/env python3
"""A benchmark run's whole life, through bench/run alone, on stand-ins for
divsum, floor and the clock probe (tests/stubs/bench_stub.cpp) that answer
at once with the ticks of a machine of known speed, and a stand-in Wine
that runs them: runs of one, two and three targets, cut before the first
round ends, between rounds, in the middle of a round with whole rows
written, and in the middle of a row; resumed, cut again and resumed again.
Each time the rows kept are the bytes that were timed, the rows added the
rounds left, numbered and counted as bench/run times them, each run on the
run's CPU, and the time left told for the rounds left. Every option
--resume refuses, a changed build, a finished run and a folder that holds
any part of a run are refused in one line, and the folder is left as it
was; a signal ends a running program at once; and a run's CPU seconds are
its programs' CPU time, its wall seconds their wall time.

    DIVSUM_TEST_STUB=BENCH_STUB bench_life.py   (under a Python with numpy and scipy)
"""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import testkit

# The CTest tests of this module: one a class, by its COST.
NAME = "bench_run_whole_life"

STUB = Path(testkit.setting("stub"))
FAKE_WINE = testkit.STUBS / "fake_wine"
RUN = testkit.SOURCE / "bench" / "run"
PROGRAMS = {"divsum": "divsum", "floor": "bench/floor", "clock_probe": "bench/clock_probe"}
# The stand-ins' machine: 2 ns a candidate and a division, a 3 GHz core.
NS, GHZ = 2e-9, 3e9
# The quick sweep of a clock of 1 µs.
QUICK = [10**5, 10**6, 10**7]
ROUNDS = 6
CPU = min(os.sched_getaffinity(0))


def stub_build(folder):
    return testkit.stub_build(folder)


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def plan(target, sweep, first, last):
    """The rows bench/run times for a target's rounds first to last, as
    (target, n, round, program): at each point the probe, then divsum and
    floor (floor first in even rounds), and the probe that ends the round."""
    rows = []
    for r in range(first, last + 1):
        for n in sweep:
            pair = ["divsum", "floor"] if r % 2 else ["floor", "divsum"]
            rows += [(target, n, r, p) for p in ["clock_probe", *pair]]
        rows.append((target, 0, r, "clock_probe"))
    return rows


def rows(path):
    """samples.csv's rows, read here by splitting its lines: (target, n,
    round, program, ticks, clocks_per_sec, cpu_s, wall_s)."""
    lines = Path(path).read_text().splitlines()
    assert lines[0] == "target,n,round,program,ticks,clocks_per_sec,cpu_s,wall_s", lines[0]
    return [(t, int(n), int(r), p, int(k), int(c), float(cpu), float(wall))
            for t, n, r, p, k, c, cpu, wall in (line.split(",") for line in lines[1:])]


def stub_log(path):
    """Each stand-in run: (number, program, argument, CPUs, pid)."""
    if not Path(path).exists():
        return []
    return [line.split() for line in Path(path).read_text().splitlines()]


class Life(testkit.TestCase):
    COST = 6

    @classmethod
    def setUpClass(cls):
        """One run to its end, which the tests read and cut copies of."""
        cls.kept = Path(tempfile.mkdtemp(prefix="bench-life-run-"))
        cls.finished, log = cls.kept / "run", cls.kept / "stub.log"
        build = stub_build(cls.kept / "build")
        cls.done = testkit.tool("bench/run", "--quick", "--rounds", ROUNDS, "--build-dir", build,
                                "--out", cls.finished, "--cpu", CPU, "--no-chart",
                                env=dict(os.environ, DIVSUM_STUB_LOG=str(log)))
        cls.cpus = {line[3] for line in stub_log(log)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.kept, True)

    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="bench-life-"))
        self.addCleanup(shutil.rmtree, self.top, True)
        self.log = self.top / "stub.log"
        self.changes = {"DIVSUM_STUB_LOG": str(self.log),
                        "PATH": f"{FAKE_WINE}{os.pathsep}{os.environ['PATH']}"}
        self.env = dict(os.environ, **self.changes)

    def bench(self, *args, **changes):
        """bench/run in this process, as a process of it would run: the
        stand-ins signal it, and it pins itself, as they would a process."""
        return testkit.command("bench/run", *args, env=dict(self.changes, **changes))

    def quick(self, out, *args, **changes):
        build = self.top / "build"
        if not build.exists():
            stub_build(build)
        return self.bench("--quick", "--rounds", ROUNDS, "--build-dir", build, "--out", out,
                          "--cpu", CPU, "--no-chart", *args, **changes)

    def assertTimed(self, out, expected):
        """samples.csv holds the expected rows, in order, with the ticks the
        stand-ins give (at the record's clock and probe adds)."""
        record = json.loads((out / "record.json").read_text())
        got = rows(out / "samples.csv")
        self.assertEqual([row[:4] for row in got], expected)
        for target, n, r, program, ticks, cps, _, _ in got:
            about = record["targets"][target]
            self.assertEqual(cps, about["clocks_per_sec"])
            seconds = about["probe_adds"] / GHZ if program == "clock_probe" else n * NS
            self.assertEqual(ticks, round(seconds * cps), (target, n, r, program))

    def assertPinned(self):
        cpus = {line[3] for line in stub_log(self.log)}
        self.assertEqual(cpus, {str(CPU)}, "a run not pinned to the run's CPU")

    def test_quick_run(self):
        """A run to its end: every row, the record with no folder of this
        machine's, results on standard output, progress on standard error."""
        out, done = self.finished, self.done
        self.assertEqual(done.status, 0, done)
        self.assertTimed(out, plan("native", QUICK, 1, ROUNDS))
        self.assertEqual(self.cpus, {str(CPU)}, "a run not pinned to the run's CPU")
        record = (out / "record.json").read_text()
        for folder in {str(self.kept), os.path.expanduser("~"), str(testkit.SOURCE)} - {"/"}:
            self.assertNotIn(folder, record)
        self.assertEqual(json.loads(record)["targets"]["native"]["build_dir"], "RUN/../build")
        # A quick run's probe: 5 ms of a 3 GHz core.
        self.assertAlmostEqual(json.loads(record)["targets"]["native"]["probe_adds"] / 1.5e7, 1,
                               places=2)
        self.assertRegex(done.out, r"(?m)^native: (at the floor|not resolved)")
        self.assertRegex(done.out, r"(?m)^native: cost model: none \(")
        self.assertIn(f"wrote {out}/figures.json, results.csv and summary.md", done.out)
        self.assertNotIn("round 1 of", done.out)
        self.assertIn("native: round 1 of 6 done", done.err)

    def test_points(self):
        """--points times those points, in order, and only those."""
        out = self.top / "run"
        build = stub_build(self.top / "build")
        done = self.bench("--points", "2000000,100000", "--rounds", ROUNDS, "--build-dir", build,
                          "--out", out, "--cpu", CPU, "--no-chart")
        self.assertEqual(done.status, 0, done)
        recorded = json.loads((out / "record.json").read_text())["targets"]["native"]
        self.assertEqual(recorded["sweep"], [100000, 2000000])
        # Any other run's probe: 50 ms of a 3 GHz core.
        self.assertAlmostEqual(recorded["probe_adds"] / 1.5e8, 1, places=2)
        self.assertTimed(out, plan("native", [100000, 2000000], 1, ROUNDS))

    def interrupted(self, out, at, sig="INT"):
        """A quick run that the stand-in's run number `at` interrupts."""
        done = self.quick(out, DIVSUM_STUB_SIGNAL_AT=f"{at}:{sig}")
        kept = re.fullmatch(rf"bench/run: interrupted after (\d+) of {ROUNDS} rounds; the "
                            rf"samples are in {re.escape(str(out))}; `bench/run --out "
                            rf"{re.escape(str(out))} --resume` goes on\n", done.err.split(
                                "\n", done.err.count("\n") - 1)[-1])
        self.assertTrue(kept, done)
        self.assertEqual(done.status, {"INT": 130, "TERM": 143}[sig], done)
        self.assertEqual(done.out, "")
        self.assertFalse((out / "figures.json").exists())
        return int(kept.group(1))

    def resumed(self, out, *args, **changes):
        done = self.bench("--out", out, "--resume", "--no-chart", *args, **changes)
        return done

    def test_cut_in_the_first_round_then_resumed(self):
        out = self.top / "run"
        # Six runs before the first round (floor's clock, the probe's step and length,
        # the round's estimate from floor at 10^5, the probe and floor at 1), ten a round.
        self.assertEqual(self.interrupted(out, 11), 0)
        self.assertEqual((out / "samples.csv").read_text(),
                         "target,n,round,program,ticks,clocks_per_sec,cpu_s,wall_s\n")
        done = self.resumed(out)
        self.assertEqual(done.status, 0, done)
        self.assertTimed(out, plan("native", QUICK, 1, ROUNDS))
        self.assertIn("timing 1 target, 6 rounds: about", done.err)

    def test_cut_between_rounds_resumed_cut_again_and_resumed(self):
        """Cut after two rounds, resumed and cut after four, resumed to the
        end: the rows kept each time stay the bytes they were, and each
        resumed round runs on the run's CPU."""
        out = self.top / "run"
        # Six runs before the first round, ten a round: run 27 is round 3's first.
        self.assertEqual(self.interrupted(out, 27), 2)
        kept = (out / "samples.csv").read_bytes()
        self.assertEqual([r[:4] for r in rows(out / "samples.csv")], plan("native", QUICK, 1, 2))
        self.log.unlink()
        # The resumed run's estimate (3 runs), then rounds 3 and 4: run 24 is round 5's first.
        done = self.resumed(out, DIVSUM_STUB_SIGNAL_AT="24:INT")
        self.assertEqual(done.status, 130, done)
        self.assertIn("interrupted after 4 of 6 rounds", done.err)
        self.assertIn("timing 1 target, 4 rounds still to go", done.err)
        self.assertIn("native: round 3 of 6 done", done.err)
        self.assertTrue((out / "samples.csv").read_bytes().startswith(kept))
        kept = (out / "samples.csv").read_bytes()
        self.assertPinned()
        done = self.resumed(out)
        self.assertEqual(done.status, 0, done)
        self.assertTrue((out / "samples.csv").read_bytes().startswith(kept))
        self.assertTimed(out, plan("native", QUICK, 1, ROUNDS))
        self.assertIn("going on in", done.err)
        self.assertIn("timing 1 target, 2 rounds still to go", done.err)
        self.assertPinned()

    def test_cut_in_the_middle_of_a_round_and_of_a_row(self):
        """A round written in part, whole rows of it or half a row, is left
        out as the run goes on; every row before it stays as it was."""
        # Beside the run, where its record finds its build.
        out = testkit.copy_run(self.finished, self.kept / "cut")
        lines = (out / "samples.csv").read_bytes().splitlines(keepends=True)
        # The header, round 1 (10 rows); then 4 rows of round 2, or 4 and a half.
        for cut, dropped in ((b"".join(lines[:15]), 4), (b"".join(lines[:15]) + lines[15][:9], 5)):
            with self.subTest(dropped=dropped):
                (out / "samples.csv").write_bytes(cut)
                for name in ("figures.json", "results.csv", "summary.md"):
                    (out / name).unlink(missing_ok=True)
                done = self.resumed(out)
                self.assertEqual(done.status, 0, done)
                self.assertIn(f"left out {dropped} rows of a round written in part", done.err)
                self.assertTrue((out / "samples.csv").read_bytes().startswith(
                    b"".join(lines[:11])))
                self.assertTimed(out, plan("native", QUICK, 1, ROUNDS))

    def test_default_folders_and_resume_without_out(self):
        """Without --out, each run has a new folder under the checkout's
        build/bench named after when it began, build/bench/latest leads to
        the newest, and --resume alone goes on with it. (On a copy of the
        tree's bench/, so that this checkout's build/bench is left alone.)"""
        tree = self.top / "tree"
        shutil.copytree(testkit.SOURCE / "bench", tree / "bench",
                        ignore=shutil.ignore_patterns("__pycache__"))
        for kept in ("cmake/processors.txt", "packaging/source-commit", "CHANGELOG.md"):
            (tree / kept).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(testkit.SOURCE / kept, tree / kept)
        build = stub_build(self.top / "build")
        command = [sys.executable, tree / "bench" / "run", "--quick", "--rounds", ROUNDS,
                   "--build-dir", build, "--cpu", CPU, "--no-chart"]
        self.assertEqual(testkit.run(command, env=self.env).status, 0)
        self.log.unlink()
        done = testkit.run(command, env=dict(self.env, DIVSUM_STUB_SIGNAL_AT="27:INT"))
        self.assertEqual(done.status, 130, done)
        runs = sorted(p for p in (tree / "build" / "bench").iterdir() if p.name != "latest")
        self.assertEqual(len(runs), 2, runs)
        for run in runs:
            self.assertRegex(run.name, r"^\d{8}-\d{6}(-2)?$")
        latest = (tree / "build" / "bench" / "latest").resolve()
        self.assertEqual(latest, runs[1].resolve())
        done = testkit.run([sys.executable, tree / "bench" / "run", "--resume", "--no-chart"],
                           env=self.env)
        self.assertEqual(done.status, 0, done)
        self.assertIn(f"going on in {latest} after 2 of {ROUNDS} rounds", done.err)
        self.assertTimed(latest, plan("native", QUICK, 1, ROUNDS))

    def test_sigterm(self):
        self.assertEqual(self.interrupted(self.top / "run", 28, "TERM"), 2)

    def test_a_signal_ends_a_running_program_at_once(self):
        """SIGTERM while a program runs: bench/run ends it, and itself, at
        once, rather than after the program's minute."""
        out = self.top / "run"
        build = stub_build(self.top / "build")
        run = subprocess.Popen([sys.executable, RUN, "--quick", "--rounds", str(ROUNDS),
                                "--build-dir", build, "--out", out, "--cpu", str(CPU),
                                "--no-chart"],
                               env=dict(self.env, DIVSUM_STUB_HANG_AT="12"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while len(stub_log(self.log)) < 12 and time.monotonic() < deadline:
            time.sleep(0.01)
        hung = int(stub_log(self.log)[11][4])
        start = time.monotonic()
        run.send_signal(signal.SIGTERM)
        _, err = run.communicate(timeout=30)
        self.assertLess(time.monotonic() - start, 5, "bench/run waited for its program")
        self.assertEqual(run.returncode, 143, err)
        self.assertFalse(Path(f"/proc/{hung}").exists()
                         and "zombie" not in Path(f"/proc/{hung}/status").read_text().lower(),
                         "the program bench/run was running still runs")

    def test_cpu_and_wall_seconds(self):
        """cpu_s is a run's CPU time, wall_s its time on the clock: a program
        that spins for 10 ms and one that sleeps for 10 ms tell them apart."""
        for kind, setting in (("spins", "DIVSUM_STUB_SPIN_MS"), ("sleeps", "DIVSUM_STUB_SLEEP_MS")):
            with self.subTest(kind):
                out = self.top / kind
                build = stub_build(self.top / f"build-{kind}")
                done = self.bench("--points", "1000", "--rounds", ROUNDS, "--build-dir", build,
                                  "--out", out, "--cpu", CPU, "--no-chart", **{setting: "10"})
                self.assertEqual(done.status, 0, done)
                for row in rows(out / "samples.csv"):
                    cpu, wall = row[6], row[7]
                    self.assertGreaterEqual(wall, 0.01, row)
                    if kind == "spins":
                        self.assertGreaterEqual(cpu, 0.008, row)
                    else:
                        self.assertLess(cpu, 0.005, row)

    def test_time_left_after_a_resume(self):
        """The time a resumed run says is left is that of the rounds left:
        with floor's 1 µs a division, and a core slowed to 0.3 GHz since the
        run chose its probe's adds (50 ms at 3 GHz, 0.5 s now), a round's
        estimate is some 3.7 s."""
        out = self.top / "run"
        build = stub_build(self.top / "build")
        slow = dict(DIVSUM_STUB_FLOOR_NS="1000", DIVSUM_STUB_DIVSUM_NS="1000")
        done = self.bench("--points", "100000,1000000", "--rounds", ROUNDS, "--build-dir", build,
                          "--out", out, "--cpu", CPU, "--no-chart",
                          DIVSUM_STUB_SIGNAL_AT="30:INT", **slow)
        self.assertIn("interrupted after 3 of 6 rounds", done.err, done)
        done = self.resumed(out, DIVSUM_STUB_GHZ="0.3", **slow)
        said = re.search(r"timing 1 target, 3 rounds still to go: about (\d+) s", done.err)
        self.assertTrue(said, done)
        # 2 x 1.1e6 divisions at 1 µs, 3 probes of 0.5 s, 7 starts: 3.7 s a round.
        self.assertLess(abs(int(said.group(1)) - 3 * 3.7), 1.5, done.err)


class Refusals(testkit.TestCase):
    """What --resume and a new run refuse, each in one line and with every
    file of the folder left as it was."""
    COST = 4

    @classmethod
    def setUpClass(cls):
        cls.top = Path(tempfile.mkdtemp(prefix="bench-refusals-"))
        cls.build = stub_build(cls.top / "build")
        cls.env = dict(os.environ, DIVSUM_STUB_LOG=str(cls.top / "stub.log"))
        cls.finished = cls.top / "finished"
        done = testkit.tool("bench/run", "--quick", "--rounds", ROUNDS, "--build-dir", cls.build,
                            "--out", cls.finished, "--cpu", CPU, "--no-chart", env=cls.env)
        assert done.status == 0, done

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, True)

    def cut_run(self, name):
        """The finished run with round 2 cut off in the middle of a row, and a
        broken row in round 1: what a refusal must not repair."""
        out = testkit.copy_run(self.finished, self.top / name)
        lines = (out / "samples.csv").read_bytes().splitlines(keepends=True)
        lines[3] = lines[3].replace(b",", b";", 2)
        (out / "samples.csv").write_bytes(b"".join(lines[:15]) + lines[15][:9])
        return out

    def test_resume_refuses_what_it_cannot_take(self):
        for args, words in (
                (["--quick"], "--resume takes the run as it was begun, not --quick"),
                (["--force"], "not --force"),
                (["--targets", "native"], "not --targets"),
                (["--build-dir", str(self.build)], "not --build-dir"),
                (["--cpu", "0"], "not --cpu"), (["--points", "1000"], "not --points"),
                (["--from-samples"], "--resume and --from-samples do not go together"),
                ([], "line 4: 6 fields of 8")):
            with self.subTest(args=args):
                out = self.cut_run(f"cut{len(list(self.top.iterdir()))}")
                before = testkit.snapshot(out)
                done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart", *args)
                self.assertRefused(done, words)
                self.assertUnchanged(before, out)

    def test_resume_refuses_a_changed_build(self):
        """A build any of whose programs changed since the run began."""
        begun = self.top / "begun"
        log = self.top / "begun.log"
        done = testkit.tool("bench/run", "--quick", "--rounds", ROUNDS, "--build-dir",
                            stub_build(begun / "build"), "--out", begun / "run", "--cpu", CPU,
                            "--no-chart", env=dict(self.env, DIVSUM_STUB_LOG=str(log),
                                                   DIVSUM_STUB_SIGNAL_AT="26:INT"))
        self.assertEqual(done.status, 130, done)
        # And a row cut off as it was written, which only a run that goes on may drop.
        with open(begun / "run" / "samples.csv", "ab") as f:
            f.write(b"native,100000,3,clock_")
        for program in PROGRAMS.values():
            with self.subTest(program=program):
                copy = self.top / f"changed-{program.split('/')[-1]}"
                shutil.copytree(begun, copy)
                with open(copy / "build" / program, "ab") as f:
                    f.write(b"\0")
                before = testkit.snapshot(copy / "run")
                done = testkit.command("bench/run", "--out", copy / "run", "--resume", "--no-chart")
                self.assertRefused(done, f"is not the one the run began with: "
                                         f"{program.split('/')[-1]} differs from the record's")
                self.assertUnchanged(before, copy / "run")

    def test_resume_refuses_a_cpu_it_may_not_use(self):
        """A run pinned to a CPU that the resuming process may not use."""
        others = sorted(os.sched_getaffinity(0) - {CPU})
        if not others or not shutil.which("taskset"):
            self.skipTest("needs a second CPU and taskset (util-linux)")
        out = self.cut_run("elsewhere")
        lines = (self.finished / "samples.csv").read_bytes().splitlines(keepends=True)
        (out / "samples.csv").write_bytes(b"".join(lines[:15]) + lines[15][:9])
        before = testkit.snapshot(out)
        done = testkit.run(["taskset", "-c", str(others[0]), sys.executable, RUN, "--out", out,
                            "--resume", "--no-chart"], env=self.env)
        self.assertRefused(done, f"the run was pinned to CPU {CPU}, and no CPU {CPU} to pin to")
        self.assertUnchanged(before, out)

    def test_resume_refuses_a_record_of_keys_it_does_not_know(self):
        """A record whose target, or one of whose programs, is named as no
        target or program of these tools is."""
        for name, change in (
                ("a target of another name", lambda r: r.update(
                    targets={"nonesuch": r["targets"]["native"]})),
                ("a program of another name", lambda r: r["targets"]["native"]["programs"]
                 .update(nonesuch="0" * 64)),
                ("a build folder that is no text", lambda r: r["targets"]["native"].update(
                    build_dir=["RUN"]))):
            with self.subTest(name):
                out = testkit.begun(self.top / name.replace(" ", "-"), {"native": [10**5]})
                about = json.loads((out / "record.json").read_text())
                change(about)
                (out / "record.json").write_text(json.dumps(about))
                before = testkit.snapshot(out)
                done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart")
                self.assertRefused(done, "record.json")
                self.assertUnchanged(before, out)

    def test_resume_refuses_a_build_that_is_gone(self):
        """A run moved away from the build its record names, beside it."""
        out = testkit.copy_run(self.finished, self.top / "moved" / "run")
        lines = (out / "samples.csv").read_bytes().splitlines(keepends=True)
        (out / "samples.csv").write_bytes(b"".join(lines[:15]) + lines[15][:9])
        before = testkit.snapshot(out)
        done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart")
        self.assertRefused(done, "the native build the run began with is not in")
        self.assertUnchanged(before, out)

    def test_resume_of_a_finished_run_changes_nothing(self):
        before = testkit.snapshot(self.finished)
        done = testkit.command("bench/run", "--out", self.finished, "--resume", "--no-chart")
        self.assertRefused(done, "holds a finished run, all 6 rounds of each target: nothing "
                                 "to resume", status=0)
        self.assertUnchanged(before, self.finished)

    def test_any_part_of_a_run_is_a_run(self):
        """A folder with any one of a run's files, a samples.csv of its header
        alone among them, is refused unless --force, which replaces it."""
        for name in ("record.json", "samples.csv", "figures.json", "results.csv", "summary.md",
                     "chart.png"):
            with self.subTest(name=name):
                out = self.top / f"part-{name}"
                out.mkdir()
                shutil.copy(self.finished / name if name != "chart.png" else STUB, out / name)
                if name == "samples.csv":
                    (out / name).write_text(
                        "target,n,round,program,ticks,clocks_per_sec,cpu_s,wall_s\n")
                before = testkit.snapshot(out)
                done = testkit.command("bench/run", "--quick", "--build-dir", self.build,
                                       "--out", out, "--no-chart")
                self.assertRefused(done, f"already holds a run ({name})")
                self.assertUnchanged(before, out)
                # The advice a person can take: --resume only where there is a run
                # to go on with, which its record makes one.
                self.assertEqual("--resume to go on with it" in done.err, name == "record.json")
                if name == "record.json":
                    done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart",
                                           env={"DIVSUM_STUB_LOG": str(self.top / "stub.log")})
                    self.assertEqual(done.status, 0, done)
                    self.assertEqual(len(rows(out / "samples.csv")), 10 * ROUNDS)
        out = self.top / "part-summary.md"
        done = testkit.tool("bench/run", "--quick", "--rounds", ROUNDS, "--build-dir",
                            self.build, "--out", out, "--no-chart", "--force", env=self.env)
        self.assertEqual(done.status, 0, done)
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         ["figures.json", "record.json", "results.csv", "samples.csv",
                          "summary.md"])

    def test_blocked_outputs_are_found_before_the_timing(self):
        """A folder where a file of the run goes, or a file where a target is
        built, is refused before anything is built or timed."""
        cases = [(name, [], f"{name} is a folder, where the run's file of that name goes")
                 for name in ("record.json", "samples.csv", "figures.json", "results.csv",
                              "summary.md", "chart.png")]
        cases.append(("native", ["--targets", "native"],
                      "native is a file, where the run builds its native target"))
        for name, args, words in cases:
            with self.subTest(name=name):
                out = self.top / f"blocked-{name}"
                out.mkdir()
                if name == "native":
                    (out / name).write_text("not a build folder")
                else:
                    (out / name).mkdir()
                before = testkit.snapshot(out)
                done = testkit.command("bench/run", "--quick", "--out", out,
                                       *(args or ["--build-dir", self.build]))
                self.assertRefused(done, words)
                self.assertUnchanged(before, out)
        for name in ("summary.md", "figures.json"):
            with self.subTest(resume=name):
                out = self.cut_run(f"resume-blocked-{name}")
                (out / "samples.csv").write_bytes(b"".join((self.finished / "samples.csv")
                                                           .read_bytes().splitlines(True)[:11]))
                (out / name).unlink(missing_ok=True)
                (out / name).mkdir()
                before = testkit.snapshot(out)
                done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart")
                self.assertRefused(done, f"{name} is a folder")
                self.assertUnchanged(before, out)


class Targets(testkit.TestCase):
    """Runs of two and three targets, cut and resumed: the record a run of
    the stand-ins would have, and a samples.csv cut where the case says."""
    COST = 4

    SWEEPS = {"native": [10**5, 10**6], "native-clang": [10**5, 10**6],
              "windows-x86": [10**8, 10**9]}

    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="bench-targets-"))
        self.addCleanup(shutil.rmtree, self.top, True)
        self.log = self.top / "stub.log"
        self.env = dict(os.environ, DIVSUM_STUB_LOG=str(self.log),
                        PATH=f"{FAKE_WINE}{os.pathsep}{os.environ['PATH']}")

    def begun(self, names):
        """A run folder of those targets with its record and no round timed."""
        return testkit.begun(self.top / "-".join(names), {n: self.SWEEPS[n] for n in names},
                             rounds=ROUNDS, quick=False)

    def expected(self, names):
        return [row for name in names for row in plan(name, self.SWEEPS[name], 1, ROUNDS)]

    def changes(self, **more):
        return {"DIVSUM_STUB_LOG": str(self.log), "PATH": self.env["PATH"], **more}

    def resume(self, out, *args, **changes):
        return testkit.command("bench/run", "--out", out, "--resume", "--no-chart", *args,
                               env=self.changes(**changes))

    def test_two_and_three_targets_cut_everywhere(self):
        per_round = 3 * 2 + 1
        whole = per_round * ROUNDS
        # Rows kept: none; between rounds of the first target; within its
        # third round; at the second target's start; within its second round,
        # and half a row further; within the last target's last round. Two
        # targets are cut at the first target's places and the second's row.
        cuts = [(0, False), (2 * per_round, False), (2 * per_round + 3, False),
                (whole, False), (whole + per_round + 2, False), (whole + per_round + 2, True)]
        for names, places in ((["native", "native-clang"], cuts[:3] + cuts[5:]),
                              (["native", "native-clang", "windows-x86"],
                               cuts + [(3 * whole - 3, False)])):
            out = self.begun(names)
            done = self.resume(out)
            self.assertEqual(done.status, 0, done)
            self.assertEqual([r[:4] for r in rows(out / "samples.csv")], self.expected(names))
            full = (out / "samples.csv").read_bytes().splitlines(keepends=True)
            for keep, half in places:
                with self.subTest(targets=names, keep=keep, half=half):
                    cut = testkit.copy_run(out, self.top / f"cut-{len(names)}-{keep}-{half}")
                    (cut / "samples.csv").write_bytes(b"".join(full[:1 + keep])
                                                      + (full[1 + keep][:7] if half else b""))
                    done = self.resume(cut)
                    self.assertEqual(done.status, 0, done)
                    self.assertEqual([r[:4] for r in rows(cut / "samples.csv")],
                                     self.expected(names))
                    # Whole rounds kept as they were; the rest timed again.
                    kept = keep // per_round
                    self.assertTrue((cut / "samples.csv").read_bytes().startswith(
                        b"".join(full[:1 + kept * per_round])))
                    self.assertIn(f"after {kept} of {len(names) * ROUNDS} rounds", done.err)
                    self.assertIn(f"{len(names) * ROUNDS - kept} rounds still to go"
                                  if kept else f"{len(names) * ROUNDS} rounds:", done.err)

    def test_a_run_taken_further(self):
        """--resume --rounds takes a finished run of two targets on to more
        rounds, each target's after its first ones, with every row it had
        kept byte for byte; cut in the middle of the rounds added, it goes on
        again; and a count below the rounds timed is refused."""
        names = ["native", "native-clang"]
        out = self.begun(names)
        self.assertEqual(self.resume(out).status, 0)
        first = (out / "samples.csv").read_bytes()
        more = ROUNDS + 2
        expected = self.expected(names) + [row for name in names
                                           for row in plan(name, self.SWEEPS[name], ROUNDS + 1,
                                                           more)]
        cut = testkit.copy_run(out, self.top / "cut")
        done = self.resume(out, "--rounds", more)
        self.assertEqual(done.status, 0, done)
        self.assertTrue((out / "samples.csv").read_bytes().startswith(first))
        self.assertEqual([r[:4] for r in rows(out / "samples.csv")], expected)
        self.assertEqual(json.loads((out / "record.json").read_text())["rounds"], more)
        self.assertIn("timing 2 targets, 4 rounds still to go", done.err)
        # Cut within native's first added round, and within native-clang's:
        # every whole round before the cut stays.
        taken = (out / "samples.csv").read_bytes().splitlines(keepends=True)
        for added in (0, 2):
            with self.subTest(cut_after_added_rounds=added):
                again = testkit.copy_run(cut, self.top / f"cut-{added}")
                keep = len(first.splitlines()) + added * 7
                (again / "samples.csv").write_bytes(b"".join(taken[:keep + 3]))
                (again / "record.json").write_bytes((out / "record.json").read_bytes())
                done = self.resume(again)
                self.assertEqual(done.status, 0, done)
                self.assertIn("left out 3 rows of a round written in part", done.err)
                self.assertIn(f"after {2 * ROUNDS + added} of {2 * more} rounds", done.err)
                self.assertTrue((again / "samples.csv").read_bytes().startswith(
                    b"".join(taken[:keep])))
                self.assertEqual([r[:4] for r in rows(again / "samples.csv")], expected)
        for rounds, words in ((more - 1, f"--rounds {more - 1}: {out} holds {more} rounds "
                                         "already"),
                              (more, "holds a finished run, all 8 rounds")):
            with self.subTest(rounds=rounds):
                before = testkit.snapshot(out)
                done = self.resume(out, "--rounds", rounds)
                self.assertRefused(done, words, status=2 if rounds < more else 0)
                self.assertUnchanged(before, out)

    def test_the_advice_works_as_given(self):
        """The command a run that does not settle says would settle it takes
        the run on to those rounds; and the one a finished run gives, on to
        twice its rounds."""
        out = self.begun(["native"])
        samples, _ = testkit.made_run({"native": {"points": {
            n: ([n / 500 * v for v in testkit.spread(1.004, 0.012, ROUNDS - 1)], n / 500)
            for n in self.SWEEPS["native"]}, "probe": dict.fromkeys([*self.SWEEPS["native"], 0],
                                                                   10**5)}},
            rounds=ROUNDS - 1)
        testkit.write_run(out, samples, json.loads((out / "record.json").read_text()))
        done = self.resume(out)
        said = re.search(r"^`(bench/run --out (\S+) --resume --rounds (\d+))` takes the run on",
                         done.out, re.M)
        self.assertTrue(said, done)
        self.assertEqual(said.group(2), str(out))
        command = said.group(1).split()[1:]
        done = testkit.command("bench/run", *command, "--no-chart", env=self.changes())
        self.assertEqual(done.status, 0, done)
        rounds = int(said.group(3))
        self.assertEqual(json.loads((out / "record.json").read_text())["rounds"], rounds)
        self.assertEqual(max(r[2] for r in rows(out / "samples.csv")), rounds)
        done = self.resume(out)
        said = re.search(r"\(`(bench/run --out \S+ --resume --rounds (\d+))` takes it on to "
                         "twice the rounds", done.err)
        self.assertTrue(said and int(said.group(2)) == 2 * rounds, done)
        done = testkit.command("bench/run", *said.group(1).split()[1:], "--no-chart",
                               env=self.changes())
        self.assertEqual(done.status, 0, done)
        self.assertEqual(max(r[2] for r in rows(out / "samples.csv")), 2 * rounds)

    def test_a_long_run_is_taken_no_further_than_rounds_go(self):
        """A finished run is told of twice its rounds only as far as --rounds
        goes (1800): one of 1000 rounds of 1800, one of 1800 of none."""
        for rounds, onward in ((1000, "`bench/run --out {out} --resume --rounds 1800` takes it "
                                      "on to the most a run takes, `bench/run"),
                               (1800, None)):
            with self.subTest(rounds=rounds):
                out = self.begun(["native"]).rename(self.top / f"long-{rounds}")
                record = json.loads((out / "record.json").read_text())
                sweep = self.SWEEPS["native"]
                samples, _ = testkit.made_run({"native": {
                    "points": {n: (n / 500, n / 500) for n in sweep},
                    "probe": dict.fromkeys([*sweep, 0], 10**5)}}, rounds=rounds)
                testkit.write_run(out, samples, dict(record, rounds=rounds))
                before = testkit.snapshot(out)
                done = self.resume(out)
                self.assertRefused(done, f"holds a finished run, all {rounds} rounds", status=0)
                if onward:
                    self.assertIn(onward.format(out=out), done.err)
                else:
                    self.assertNotIn("--resume --rounds", done.err)
                    self.assertIn(f"nothing to resume (`bench/run --out {out} --from-samples` "
                                  "writes its figures again)", done.err)
                self.assertUnchanged(before, out)

    def test_rounds_out_of_order_are_refused(self):
        """A samples.csv whose rounds are not in the order bench/run times
        them, or with a round cut short before its end, cannot go on."""
        names = ["native", "native-clang"]
        out = self.begun(names)
        self.assertEqual(self.resume(out).status, 0)
        lines = (out / "samples.csv").read_bytes().splitlines(keepends=True)
        head, body = lines[0], lines[1:]
        order = "is not in the order bench/run writes the run"
        for name, changed, words in (
                ("a round twice", body[:14] + body[7:14], "line 16: a second run of"),
                ("a round left out", body[:7] + body[14:21], order),
                ("a round cut short inside", body[:5] + body[7:14], order),
                ("a round with a row too many", body[:7] + body[6:14], "line 9: a second run of")):
            with self.subTest(name):
                bad = testkit.copy_run(out, self.top / name.replace(" ", "-"))
                (bad / "samples.csv").write_bytes(head + b"".join(changed))
                before = testkit.snapshot(bad)
                done = self.resume(bad, "--rounds", ROUNDS + 1)
                self.assertRefused(done, words)
                self.assertUnchanged(before, bad)

    def test_progress_on_a_terminal(self):
        """On a terminal, a line a target, written over as its rounds go; in
        a pipe, a line a round (the other rows read one)."""
        import pty
        out = self.begun(["native", "native-clang"])
        master, slave = pty.openpty()
        run = subprocess.Popen([sys.executable, RUN, "--out", out, "--resume", "--no-chart"],
                               stdout=subprocess.DEVNULL, stderr=slave, env=self.env)
        os.close(slave)
        said = testkit.read_terminal(master)
        self.assertEqual(run.wait(), 0)
        text = said.decode().replace("\r\n", "\n")
        # What the terminal shows: each line as the last write over it left it.
        shown = [line.rsplit("\r\x1b[K", 1)[-1] for line in text.split("\n")]
        rounds = [line for line in shown if " done; " in line]
        self.assertEqual([line.split(";")[0] for line in rounds],
                         [f"native: round {ROUNDS} of {ROUNDS} done",
                          f"native-clang: round {ROUNDS} of {ROUNDS} done"], text)
        self.assertIn(f"native: round 1 of {ROUNDS} done", text)
        self.assertEqual(text.count(" done; "), 2 * ROUNDS)
        self.assertTrue(text.endswith("\n"), text)

    def test_the_wine_prefix_is_no_part_of_the_run(self):
        out = self.begun(["native", "windows-x86"])
        done = self.resume(out)
        self.assertEqual(done.status, 0, done)
        prefixes = {line.split(" ", 1)[1] for line in
                    Path(f"{self.log}.wine").read_text().splitlines()}
        self.assertEqual(len(prefixes), 1, prefixes)
        prefix = Path(prefixes.pop())
        self.assertFalse(prefix.exists(), "the run's Wine prefix is left behind")
        self.assertNotIn(out, prefix.parents)
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         ["figures.json", "native", "record.json", "results.csv",
                          "samples.csv", "summary.md", "windows-x86"])


class SettlingRuns(testkit.TestCase):
    """Runs that go on until each verdict settles, of a loop 0.5% above the
    floor whose rounds spread by ±1%: the stand-in's ticks a sequence of its
    own per program and point, so that the k-th round of a run gives the
    same ticks however the run was cut. Six runs come before the first
    round, seven a round of the two points, four after the 31st, of the one
    the verdict takes."""
    POINTS = "1000000,100000000"

    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="bench-settling-"))
        self.addCleanup(shutil.rmtree, self.top, True)
        self.build = stub_build(self.top / "build")

    def settle(self, out, *more, **env):
        """bench/run --settle of the stand-ins, whose ticks come from a
        sequence of the run's own (one per out)."""
        sequence = self.top / f"sequence-{out.name}"
        sequence.mkdir(exist_ok=True)
        changes = {"DIVSUM_STUB_SEQUENCE": str(sequence), "DIVSUM_STUB_JITTER": "0.01",
                   "DIVSUM_STUB_DIVSUM_NS": "2.0095", "DIVSUM_STUB_LOG": str(self.top / "log"),
                   **env}
        return testkit.command("bench/run", "--settle", "--points", self.POINTS,
                               "--build-dir", self.build, "--out", out, "--cpu", CPU,
                               "--no-chart", *more, env=changes)

    def resume(self, out, *more):
        sequence = self.top / f"sequence-{out.name}"
        return testkit.command("bench/run", "--out", out, "--resume", "--no-chart", *more,
                               env={"DIVSUM_STUB_SEQUENCE": str(sequence),
                                    "DIVSUM_STUB_JITTER": "0.01", "DIVSUM_STUB_DIVSUM_NS": "2.0095",
                                    "DIVSUM_STUB_LOG": str(self.top / "log")})

    def verdict(self, out):
        return json.loads((out / "figures.json").read_text())["targets"]["native"]["verdict"]

    @staticmethod
    def timed(out):
        """The ticks of divsum and floor in each round, which the verdict is
        made of (the probes' are a sequence of their own)."""
        return [row[:5] for row in rows(out / "samples.csv") if row[3] != "clock_probe"]


class Settling(SettlingRuns):
    COST = 1.5

    def test_it_stops_where_its_samples_say(self):
        """Settled past the first look, at the round its samples settle at
        and not one sooner; each round after the 31st of the one point the
        verdict takes; the same figures from its samples alone."""
        out = self.top / "run"
        done = self.settle(out)
        self.assertEqual(done.status, 0, done)
        verdict = self.verdict(out)
        settled = verdict["settling"]["round"]
        self.assertEqual((verdict["verdict"], verdict["settling"]["why"]),
                         ("at the floor", "settled"))
        self.assertLess(31, settled)
        self.assertIn("native: at the floor: ", done.out)
        self.assertIn(f"settled at round {settled} of at most 300", done.out)
        self.assertIn(f"native: settled at round {settled}: at the floor", done.err)
        self.assertIn("until their verdicts settle, at most 269 rounds more", done.err)
        rounds = [r[2] for r in rows(out / "samples.csv")]
        self.assertEqual(max(rounds), settled)
        self.assertEqual([rounds.count(r) for r in (1, 31, 32, settled)], [7, 7, 4, 4])
        self.assertEqual(verdict["looks"], [31, settled])
        # One round fewer: going on.
        record = json.loads((out / "record.json").read_text())
        samples = testkit.module("figures.files").read_samples(out / "samples.csv")
        produce = testkit.module("figures.produce")
        fewer = produce.of_run([s for s in samples if s["round"] < settled], record)
        self.assertEqual(fewer["targets"]["native"]["verdict"]["settling"]["why"], "going on")
        made = (out / "figures.json").read_bytes()
        self.assertEqual(testkit.command("bench/run", "--out", out, "--from-samples",
                                         "--no-chart").status, 0)
        self.assertEqual((out / "figures.json").read_bytes(), made)

    def test_what_it_refuses(self):
        finished = self.top / "settled"
        self.assertEqual(self.settle(finished).status, 0)
        quick = self.top / "quick"
        done = testkit.command("bench/run", "--quick", "--rounds", ROUNDS, "--build-dir",
                               self.build, "--out", quick, "--cpu", CPU, "--no-chart")
        self.assertEqual(done.status, 0, done)
        for name, command, words in (
                ("quick", ["--settle", "--quick", "--out", self.top / "x"],
                 "--settle and --quick do not go together"),
                ("a cap under the first look", ["--settle", "--rounds", "30", "--out",
                                                self.top / "x"],
                 "--rounds 30: a settling run's most rounds are at least its first look's, 31"),
                ("a changed cap", ["--out", finished, "--resume", "--rounds", "200"],
                 f"--rounds 200: {finished} settles its verdicts in at most 300 rounds"),
                ("a quick run settled", ["--out", quick, "--resume", "--settle"],
                 f"--settle: {quick} holds a quick run's"),
                ("from its samples", ["--out", quick, "--from-samples", "--settle"],
                 "--settle and --from-samples do not go together")):
            with self.subTest(name):
                before = testkit.snapshot(self.top)
                self.assertRefused(testkit.command("bench/run", *command, "--no-chart"), words)
                self.assertUnchanged(before, self.top)
        # Nothing left to time in a run whose every target stopped.
        before = testkit.snapshot(finished)
        self.assertRefused(self.resume(finished), "whose every target's rounds stopped",
                           status=0)
        self.assertUnchanged(before, finished)


    def test_a_verdict_settled_at_its_first_look_is_said(self):
        """A loop at the floor settles at round 31 and times no round more,
        and says so where it would say it of a later round."""
        out = self.top / "first"
        done = self.settle(out, DIVSUM_STUB_DIVSUM_NS="2", DIVSUM_STUB_JITTER="0.001")
        self.assertEqual(done.status, 0, done)
        self.assertEqual(max(r[2] for r in rows(out / "samples.csv")), 31)
        self.assertIn("native: settled at round 31: at the floor\n", done.err)
        self.assertIn("settled at round 31 of at most 300", done.out)

    def test_where_an_unsettled_verdict_stops_is_said(self):
        """A loop on the +1% boundary never settles: at a cap of 31 it stops
        there, the most it takes; at one of 40, once no round up to it could
        settle it. Each says where and why on standard error, as its verdict
        and figures.json do."""
        for cap, why, words in (
                (31, "cap", r"stopped at round 31, the most it takes: its median lies "
                            r"0\.\d\d% from \+1%"),
                (40, "futile", r"stopped at round (3[1-9]): its median lies 0\.\d\d% from "
                               r"\+1%; 40 rounds would not settle it")):
            with self.subTest(cap=cap):
                out = self.top / f"edge-{cap}"
                done = self.settle(out, "--rounds", cap, DIVSUM_STUB_DIVSUM_NS="2.02")
                self.assertEqual(done.status, 0, done)
                settling = self.verdict(out)["settling"]
                self.assertEqual(settling["why"], why)
                said = re.search(rf"^native: ({words})$", done.err, re.M)
                self.assertTrue(said, done.err)
                self.assertIn(f"; {said[1]}\n", done.out)
                self.assertIn(f"stopped at round {settling['round']}", said[1])
                self.assertEqual(max(r[2] for r in rows(out / "samples.csv")), settling["round"])


class SettlingAgain(SettlingRuns):
    """The same runs timed again: cut and resumed, or a fixed run taken on,
    against one never cut (seconds of the stand-ins, which Settling's rows
    have timed once)."""
    COST = 3
    LABELS = ("world",)

    def test_cut_and_resumed_it_stops_where_one_never_cut_does(self):
        whole = self.top / "whole"
        self.assertEqual(self.settle(whole).status, 0)
        for cut in (5, 31, 33):
            with self.subTest(cut_in_round=cut):
                out = self.top / f"cut-{cut}"
                (self.top / "log").unlink(missing_ok=True)
                # The first probe of the round sends the signal.
                first = 6 + 7 * min(cut - 1, 31) + 4 * max(cut - 32, 0) + 1
                done = self.settle(out, DIVSUM_STUB_SIGNAL_AT=f"{first}:INT")
                self.assertEqual(done.status, 130, done)
                self.assertIn(f"interrupted after {cut - 1} of at most 300 rounds", done.err)
                (self.top / "log").unlink(missing_ok=True)
                done = self.resume(out)
                self.assertEqual(done.status, 0, done)
                self.assertEqual(self.timed(out), self.timed(whole))
                self.assertEqual({k: v for k, v in self.verdict(out).items()},
                                 self.verdict(whole))

    def test_a_full_run_taken_on_until_it_settles(self):
        """A fixed run of 31 rounds, finished and not resolved, says to
        settle it, and --resume --settle does; one taken further to 62
        first says the true chance of its two looks, and cannot be."""
        out = self.top / "fixed"
        sequence = self.top / "sequence-fixed"
        sequence.mkdir()
        env = {"DIVSUM_STUB_SEQUENCE": str(sequence), "DIVSUM_STUB_JITTER": "0.01",
               "DIVSUM_STUB_DIVSUM_NS": "2.0095", "DIVSUM_STUB_LOG": str(self.top / "log")}
        done = testkit.command("bench/run", "--points", self.POINTS, "--build-dir", self.build,
                               "--out", out, "--cpu", CPU, "--no-chart", env=env)
        self.assertEqual(done.status, 0, done)
        self.assertEqual(self.verdict(out)["verdict"], "not resolved")
        said = re.search(r"^`(\S+) --out (\S+) --resume --settle` takes the run on until each "
                         r"verdict settles", done.out, re.M)
        self.assertTrue(said, done.out)
        other = testkit.copy_run(out, self.top / "further")
        shutil.copytree(sequence, self.top / "sequence-further")
        done = self.resume(out, "--settle")
        self.assertEqual(done.status, 0, done)
        self.assertEqual(self.verdict(out)["settling"]["why"], "settled")
        self.assertEqual(json.loads((out / "record.json").read_text())["settle"]["cap"], 300)
        done = self.resume(other, "--rounds", "62")
        self.assertEqual(done.status, 0, done)
        verdict = self.verdict(other)
        self.assertEqual(verdict["looks"], [31, 62])
        self.assertIn("judged at 31 and 62 rounds: the chance of a wrong verdict is up to", 
                      verdict["text"])
        before = testkit.snapshot(other)
        self.assertRefused(self.resume(other, "--settle"),
                           "--settle: %s holds one judged at 31 rounds" % other)
        self.assertUnchanged(before, other)


class Progress(testkit.TestCase):
    """What bench/run says while it works, worked out here by hand on a clock
    the test moves itself: a span as a person says it, and the time left on
    rounds of several targets, each taking as long as that target's rounds
    timed so far, and a target not begun its guess, scaled as those were."""
    COST = 0.5

    progress = testkit.module("running.progress")
    # seconds: as said
    DURATIONS = {0: "0 s", 0.4: "0 s", 40: "40 s", 89.4: "89 s", 90: "2 min", 149: "2 min",
                 151: "3 min", 89 * 60: "89 min", 90 * 60: "1 h 30 min",
                 5 * 3600 + 7 * 60: "5 h 7 min", -3: "0 s"}
    # Rounds left, the first guess of a round's seconds, per target; then each
    # round's end, (clock, target, the line after it). A's first round takes
    # 5 s for a guess of 10: B's two are guessed at half their 20 s, 2 x 10,
    # beside A's two at 5. A's rounds then take 6 s and 6 s (11/2 and 17/3 a
    # round), and B's, 23 s and 20 s: what is left is always their own rate.
    LEFT, GUESSES = {"A": 3, "B": 2}, {"A": 10, "B": 20}
    ROUNDS = [(5, "A", "5 s so far, about 30 s left"), (11, "A", "11 s so far, about 28 s left"),
              (17, "A", "17 s so far, about 23 s left"), (40, "B", "40 s so far, about 23 s left"),
              (60, "B", "60 s so far, about 0 s left")]

    def test_durations(self):
        for seconds, said in self.DURATIONS.items():
            self.assertEqual(self.progress.duration(seconds), said, seconds)

    def test_estimates(self):
        now = [0.0]
        estimate = self.progress.Estimate(self.LEFT, self.GUESSES, lambda: now[0])
        self.assertEqual(estimate.line(), "0 s so far, about 70 s left")
        for clock, target, said in self.ROUNDS:
            now[0] = clock
            estimate.round_done(target)
            self.assertEqual(estimate.line(), said, (clock, target))


if __name__ == "__main__":
    testkit.main()
