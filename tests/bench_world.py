#!/usr/bin/env python3
"""The bench tools in the user's world, fault by fault, on stand-ins for
divsum, floor and the clock probe (tests/stubs/bench_stub.cpp), for Wine
(tests/stubs/fake_wine) and for CMake (tests/stubs/fake_cmake):

- OneAtATime: a second bench/run, --resume, --force, --from-samples or
  bench/predict into a folder a run is timing in is refused, naming the
  run's process, and changes nothing; once the run is killed, its lock is
  gone with it and --resume goes on.
- Replacing: --force leaves the run it replaces byte for byte until the new
  one's record stands (a build that fails, a Ctrl-C while it builds); a run
  folder that was moved is built in afresh, and resumed.
- Signals: SIGINT and SIGTERM, once or three times 0.05 s apart, as a
  terminal sends them to its foreground job, while it builds, while the
  clock probe runs, in the middle of a round (natively and under Wine) and
  while the figures are written: status 130 or 143, one line with the
  rounds truly kept, every whole round kept, nothing left in TMPDIR, and
  --resume goes on. A job started in the background, with SIGINT ignored,
  lets it go and stops on SIGTERM.
- Writes: ENOSPC and EIO in each file each tool writes (strace's fault
  injection) and on its standard output and error: one line naming the
  file, status 2, the file as it was (or samples.csv's whole rounds).
- Pipes: every output of every tool into a closed pipe, with and without
  PYTHONUNBUFFERED, and past the pipe's buffer: quiet, and ended as cat.
- Folders: run folders and builds inside the checkout, the home folder and
  each other, and beside a folder whose name they begin: the record names
  each as RUN, SOURCE or ~, and nothing else so.
- Builds: a clang build is named by its compiler, and a build of every
  CMake build type but Release is refused.

    DIVSUM_TEST_STUB=BENCH_STUB bench_world.py [CLASS]
"""

import contextlib
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time
from pathlib import Path

import testkit

# The CTest tests of this module: one a class, by its COST.
NAME = "bench_in_the_user_s_world"

STUB = Path(testkit.setting("stub"))
STUBS = testkit.STUBS
RUN = testkit.SOURCE / "bench" / "run"
PROGRAMS = ("divsum", "bench/floor", "bench/clock_probe")
ROUNDS = 6
CPU = min(os.sched_getaffinity(0))
# Six stand-in runs come before the first round of a quick run, ten a round:
# run 27 is round 3's first.
ROUND_3 = 27
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)


def stub_build(folder, windows=False, **kwargs):
    return testkit.stub_build(folder, "windows-x86" if windows else "native", **kwargs)


def rows(path):
    """samples.csv's rows, as (target, n, round, program)."""
    return [tuple(line.split(",")[:4]) for line in Path(path).read_text().splitlines()[1:]]


def whole_rounds(path, per_round=10):
    """How many whole rounds of a quick run of one target samples.csv holds,
    each of its rows in bench/run's order."""
    got = rows(path)
    assert len(got) % per_round == 0, got
    return len(got) // per_round


def stub_log(path):
    return [line.split() for line in Path(path).read_text().splitlines()] \
        if Path(path).exists() else []


def wait_for(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain")
        time.sleep(0.01)


def as_foreground():
    """A job a terminal runs in the foreground: its own group, the signals
    as they come, whatever this test was started with."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def as_background():
    """A job a shell starts in the background: SIGINT ignored."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def begun(out, windows=False):
    """A run folder with its record and no round timed, of the stand-ins
    built in it, as native or, under the stand-in Wine, as windows-x86."""
    return testkit.begun(out, {"windows-x86" if windows else "native": [10**5, 10**6, 10**7]},
                         rounds=ROUNDS)


class World(testkit.TestCase):
    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="bench-world-"))
        self.addCleanup(shutil.rmtree, self.top, True)
        self.log = self.top / "stub.log"
        self.tmp = self.top / "tmp"
        self.tmp.mkdir()
        self.env = dict(os.environ, DIVSUM_STUB_LOG=str(self.log), TMPDIR=str(self.tmp),
                        PATH=f"{STUBS / 'fake_wine'}{os.pathsep}{os.environ['PATH']}")
        self.env.pop("PYTHONUNBUFFERED", None)

    def quick(self, out, build=None):
        return ["--quick", "--rounds", ROUNDS, "--build-dir", build or self.build(),
                "--out", out, "--cpu", CPU, "--no-chart"]

    def light(self, out, build):
        """A run of one point: four stand-in runs a round."""
        return ["--points", "100000", "--rounds", ROUNDS, "--build-dir", build, "--out", out,
                "--cpu", CPU, "--no-chart"]

    def build(self, **kwargs):
        folder = self.top / ("build" + "-windows" * kwargs.get("windows", False))
        return folder if folder.exists() else stub_build(folder, **kwargs)

    def start(self, *args, env=None, background=False, command=None):
        """bench/run as a job of a shell, in a group of its own."""
        return subprocess.Popen(command or [sys.executable, RUN, *map(str, args)],
                                env=dict(self.env, **(env or {})), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True,
                                preexec_fn=as_background if background else as_foreground)

    def finished(self, name="run"):
        out = self.top / name
        done = testkit.command("bench/run", *self.quick(out), env=self.env)
        self.assertEqual(done.status, 0, done)
        return out


class OneAtATime(World):
    COST = 1

    def test_a_folder_a_run_times_in(self):
        out = self.finished()
        cut = testkit.copy_run(out, self.top / "cut")
        (cut / "samples.csv").write_bytes(b"".join(
            (out / "samples.csv").read_bytes().splitlines(keepends=True)[:21]))
        for name in ("figures.json", "results.csv", "summary.md"):
            (cut / name).unlink()
        self.log.unlink()
        timing = self.start("--out", cut, "--resume", "--no-chart",
                            env={"DIVSUM_STUB_HANG_AT": "4"})
        wait_for(lambda: len(stub_log(self.log)) >= 4)
        before = testkit.snapshot(cut)
        for args in (["--resume"], ["--force", *self.quick(cut)[:-3]], self.quick(cut)[:-3],
                     ["--from-samples", "--no-chart"]):
            with self.subTest(args=args):
                done = testkit.command("bench/run", "--out", cut, *args, env=self.env)
                self.assertRefused(done, f"{cut} is in use: a run is in progress in it "
                                         f"(process {timing.pid})")
                self.assertUnchanged(before, cut)
        self.assertRefused(testkit.command("bench/predict", cut, "--no-chart"),
                           f"(process {timing.pid})")
        self.assertUnchanged(before, cut)
        # Killed, it holds the folder no more (nor does the program it ran).
        timing.kill()
        os.kill(int(stub_log(self.log)[3][4]), signal.SIGKILL)
        timing.communicate()
        done = testkit.command("bench/run", "--out", cut, "--resume", "--no-chart", env=self.env)
        self.assertEqual(done.status, 0, done)
        self.assertEqual(whole_rounds(cut / "samples.csv"), ROUNDS)


class Replacing(World):
    COST = 2
    LABELS = ("world",)

    def native(self, out, *more, **env):
        """A new run of the native target, built by the stand-in CMake."""
        return testkit.run([sys.executable, RUN, "--points", "100000", "--rounds", ROUNDS,
                            "--targets", "native", "--out", out, "--cpu", CPU, "--no-chart",
                            *more],
                           env=dict(self.env, DIVSUM_TEST_STUB=str(STUB), **env,
                                    PATH=f"{STUBS / 'fake_cmake'}{os.pathsep}"
                                         f"{self.env['PATH']}"))

    def test_force_keeps_the_old_run_until_the_new_one_begins(self):
        out = self.finished()
        kept = {name: (out / name).read_bytes() for name in
                ("record.json", "samples.csv", "figures.json", "results.csv", "summary.md")}
        # A build that fails (the stand-in CMake's sleep of no number).
        done = self.native(out, "--force", DIVSUM_STUB_CMAKE_SLEEP="notanumber")
        self.assertEqual(done.status, 2, done)
        self.assertIn("failed with status", done.err.splitlines()[-1])
        self.assertEqual({name: (out / name).read_bytes() for name in kept}, kept)
        # Ctrl-C while it builds.
        run = self.start("--quick", "--rounds", ROUNDS, "--targets", "native", "--out", out,
                         "--cpu", CPU, "--no-chart", "--force",
                         env={"DIVSUM_TEST_STUB": str(STUB), "DIVSUM_STUB_CMAKE_SLEEP": "30",
                              "PATH": f"{STUBS / 'fake_cmake'}{os.pathsep}{self.env['PATH']}"})
        wait_for(lambda: (out / "native" / "bench").is_dir())
        time.sleep(0.2)
        os.killpg(run.pid, signal.SIGINT)
        _, err = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 130, err)
        self.assertEqual(err.splitlines()[-1], "bench/run: interrupted before any round was "
                                               "timed: nothing of the run is kept")
        self.assertEqual({name: (out / name).read_bytes() for name in kept}, kept)
        # Once its record stands, the old run is gone, every file of it: cut
        # after two rounds (of the one point's four runs), the folder holds
        # the new record and those rounds, and nothing made of the old run.
        self.log.unlink(missing_ok=True)
        done = self.native(out, "--force", DIVSUM_STUB_SIGNAL_AT="15:INT")
        self.assertEqual(done.status, 130, done)
        self.assertNotEqual((out / "record.json").read_bytes(), kept["record.json"])
        self.assertEqual(sorted(p.name for p in out.iterdir() if p.is_file()),
                         ["record.json", "samples.csv"])
        self.assertEqual([r[:3] for r in rows(out / "samples.csv")],
                         [("native", n, str(r)) for r in (1, 2)
                          for n in ("100000", "100000", "100000", "0")])
        done = self.native(out, "--force")
        self.assertEqual(done.status, 0, done)
        # And what it was configured with: a Release build, the benchmark's
        # programs and no tests, with the target's own flags.
        configured = (self.log.parent / f"{self.log.name}.cmake").read_text().split("\n\n")[-3]
        self.assertEqual(configured.splitlines()[4:], [
            "-DCMAKE_BUILD_TYPE=Release", "-DDIVSUM_BUILD_TESTS=OFF", "-DDIVSUM_BUILD_BENCH=ON",
            "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG"])
        self.assertEqual(json.loads((out / "record.json").read_text())["targets"]["native"]
                         ["build"]["build_type"], "Release")

    def test_a_moved_run_folder(self):
        """Built in its own folder, moved, replaced with --force: configured
        afresh; cut, moved again and resumed: it goes on."""
        first = self.top / "first"
        self.assertEqual(self.native(first).status, 0)
        moved = self.top / "moved"
        first.rename(moved)
        done = self.native(moved, "--force")
        self.assertEqual(done.status, 0, done)
        lines = (moved / "samples.csv").read_bytes().splitlines(keepends=True)
        (moved / "samples.csv").write_bytes(b"".join(lines[:12]))
        again = self.top / "again"
        moved.rename(again)
        done = testkit.command("bench/run", "--out", again, "--resume", "--no-chart",
                               env=self.env)
        self.assertEqual(done.status, 0, done)
        self.assertIn("left out 3 rows of a round written in part", done.err)
        self.assertEqual(whole_rounds(again / "samples.csv", 4), ROUNDS)


# The signals a terminal sends a foreground job: Ctrl-C, once and pressed
# three times; SIGTERM; and SIGHUP, as the terminal closes.
SENT = ((signal.SIGINT, 1), (signal.SIGINT, 3), (signal.SIGTERM, 1), (signal.SIGHUP, 1))
# What the run says it kept, by how far it got.
BEFORE = "^bench/run: interrupted( \\(the terminal closed\\))? before any round was timed: "
AFTER = "^bench/run: interrupted( \\(the terminal closed\\))? after (\\d+) of 6 rounds"


class Signals(World):
    """Each signal a terminal sends, in each phase of a run, natively and
    under Wine: the status of the signal, one line of the rounds truly
    kept, nothing of the run's left running or in TMPDIR, and --resume goes
    on from there."""
    COST = 30
    LABELS = ("world",)

    def stopped(self, run, sig, times, words, status=None):
        """Send sig times, 0.05 s apart, to the job's group as a terminal
        would (to bench/run alone where it runs under strace, which would
        take them); then the job's one line, its status, and TMPDIR empty."""
        command = Path(f"/proc/{run.pid}/cmdline").read_bytes().split(b"\0")[0]
        traced = os.path.basename(command) == b"strace"
        child = int(Path(f"/proc/{run.pid}/task/{run.pid}/children").read_text().split()[0]) \
            if traced else None
        for k in range(times):
            with contextlib.suppress(ProcessLookupError):
                os.kill(child, sig) if child else os.killpg(run.pid, sig)
            time.sleep(0.05)
        out, err = run.communicate(timeout=60)
        lines = err.splitlines()
        self.assertEqual(run.returncode, status or 128 + sig, err)
        self.assertEqual(out, "")
        self.assertRegex(lines[-1], words)
        self.said = lines[-1]
        self.assertNotIn("Traceback", err)
        self.assertEqual(list(self.tmp.iterdir()), [], "the run left files in TMPDIR")
        self.assertEqual(testkit.running_in(self.tmp), [], "the run left processes running")

    def building(self, out):
        run = self.start("--quick", "--rounds", ROUNDS, "--targets", "native", "--out", out,
                         "--cpu", CPU, "--no-chart",
                         env={"DIVSUM_TEST_STUB": str(STUB), "DIVSUM_STUB_CMAKE_SLEEP": "30",
                              "PATH": f"{STUBS / 'fake_cmake'}{os.pathsep}{self.env['PATH']}"})
        wait_for(lambda: (out / "native" / "bench").is_dir())
        return run, BEFORE

    def wine_starting(self, out):
        run = self.start("--out", begun(out, windows=True), "--resume", "--no-chart",
                         env={"DIVSUM_STUB_WINEBOOT_MS": "30000"})
        wait_for(lambda: list(self.tmp.glob("divsum-wine-*/tmp/stub-wineserver.pid")))
        time.sleep(0.1)
        return run, AFTER

    def probing(self, out):
        # floor's clock, the probe's step, then its adds: run 3.
        run = self.start(*self.quick(out), env={"DIVSUM_STUB_HANG_AT": "3"})
        wait_for(lambda: len(stub_log(self.log)) >= 3)
        return run, BEFORE

    def mid_round(self, out, windows=False):
        run = self.start("--out", begun(out, windows), "--resume", "--no-chart",
                         env={"DIVSUM_STUB_SLEEP_MS": "10"})
        wait_for(lambda: len(rows(out / "samples.csv")) > 20)
        return run, AFTER

    def wine_stopping(self, out):
        run = self.start("--out", begun(out, windows=True), "--resume", "--no-chart",
                         env={"DIVSUM_STUB_WINE_STOP_MS": "1500"})
        wait_for(lambda: len(rows(out / "samples.csv")) == 10 * ROUNDS)
        time.sleep(0.2)
        return run, AFTER

    def writing_figures(self, out):
        """Held 1.5 s in its write of figures.json (strace's delay)."""
        if not shutil.which("strace"):
            self.skipTest("no strace to hold the write with (Debian's strace)")
        run = self.start(command=[shutil.which("strace"), "-qq", "-o", "/dev/null", "-e",
                                  "trace=write", "-P", str(out / ".figures.json.new"), "-e",
                                  "inject=write:delay_enter=1500000", sys.executable, str(RUN),
                                  "--out", str(begun(out)), "--resume", "--no-chart"])
        wait_for(lambda: (out / ".figures.json.new").exists())
        return run, AFTER + ", while writing the figures"

    def writing_a_round(self, out):
        """Held 1 s in its write of round 2 to samples.csv (strace's delay):
        the round is kept whole and counted, or neither."""
        if not shutil.which("strace"):
            self.skipTest("no strace to hold the write with (Debian's strace)")
        begun(out)
        run = self.start(command=[shutil.which("strace"), "-qq", "-o", "/dev/null", "-e",
                                  "trace=write", "-P", str(out / "samples.csv"), "-e",
                                  "inject=write:delay_enter=1000000:when=2", sys.executable,
                                  str(RUN), "--out", str(out), "--resume", "--no-chart"])
        wait_for(lambda: len(rows(out / "samples.csv")) == 10)
        time.sleep(0.3)
        return run, AFTER

    PHASES = ("building", "wine_starting", "probing", "mid_round", "mid_round_under_wine",
              "writing_a_round", "writing_figures", "wine_stopping")

    def test_in_each_phase(self):
        for phase in self.PHASES:
            for sig, times in SENT:
                with self.subTest(phase, signal=sig.name, times=times):
                    out = self.top / f"{phase}-{sig.name}-{times}"
                    # A TMPDIR of its own, so that what one leaves fails it alone.
                    self.tmp = self.top / f"tmp-{out.name}"
                    self.tmp.mkdir()
                    self.env["TMPDIR"] = str(self.tmp)
                    self.log.unlink(missing_ok=True)
                    if phase == "mid_round_under_wine":
                        run, words = self.mid_round(out, windows=True)
                    else:
                        run, words = getattr(self, phase)(out)
                    self.stopped(run, sig, times, words)
                    if words != AFTER and not words.startswith(AFTER):
                        self.assertFalse((out / "record.json").exists())
                        continue
                    kept = int(re.search(r"after (\d+) of", self.said).group(1))
                    self.assertEqual(whole_rounds(out / "samples.csv"), kept)
                    done = testkit.command("bench/run", "--out", out, "--resume",
                                           "--no-chart", env=self.env)
                    if kept < ROUNDS:
                        self.assertEqual(done.status, 0, done)
                    else:
                        self.assertIn("holds a finished run", done.err)
                    self.assertEqual(whole_rounds(out / "samples.csv"), ROUNDS)
                    self.assertEqual(testkit.running_in(self.tmp), [])

    def test_a_background_job_lets_sigint_go(self):
        out = self.top / "run"
        run = self.start(*self.quick(out), env={"DIVSUM_STUB_HANG_AT": str(ROUND_3 + 2)},
                         background=True)
        wait_for(lambda: len(stub_log(self.log)) >= ROUND_3 + 2)
        for k in range(3):
            os.killpg(run.pid, signal.SIGINT)
            time.sleep(0.05)
        self.assertIsNone(run.poll(), "a background job stopped on SIGINT")
        self.stopped(run, signal.SIGTERM, 1, f"^bench/run: interrupted after 2 of {ROUNDS} rounds")


class Writes(World):
    """Each file a tool writes, failed with ENOSPC and EIO by strace."""
    COST = 6
    LABELS = ("world",)

    @classmethod
    def setUpClass(cls):
        cls.strace = shutil.which("strace")

    def failing(self, path, error, command, when=1, env=None):
        """A command whose writes to path fail with error, from the when-th."""
        if not self.strace:
            self.skipTest("no strace to fail a write with (Debian's strace)")
        return testkit.run([self.strace, "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e",
                            "trace=write", "-P",
                            path, "-e", f"inject=write:error={error}:when={when}+",
                            sys.executable, *map(str, command)], env=env or self.env)

    def assertFailed(self, done, path, words):
        """Status 2 and one line that names the file, after what progress
        the run had said."""
        said = [line for line in done.err.splitlines() if line.startswith("bench/")]
        self.assertEqual((done.status, len(said)), (2, 1), done)
        self.assertEqual(said, done.err.splitlines()[-1:])
        self.assertIn(str(path), said[0])
        self.assertIn(words, said[0])
        self.assertNotIn("Traceback", done.err)

    def test_each_file_of_a_run(self):
        ran = self.finished()
        figures = [("figures.json", "--from-samples"), ("results.csv", "--from-samples"),
                   ("summary.md", "--from-samples")]
        for error, words in (("ENOSPC", "No space left on device"), ("EIO", "Input/output error")):
            for name, how in figures:
                with self.subTest(error=error, name=name):
                    out = testkit.copy_run(ran, self.top / f"{error}-{name}")
                    before = testkit.snapshot(out)
                    done = self.failing(out / f".{name}.new", error,
                                        [RUN, "--out", out, how, "--no-chart"])
                    self.assertFailed(done, out / name, words)
                    self.assertUnchanged(before, out)
            with self.subTest(error=error, name="record.json"):
                out = self.top / f"{error}-record"
                done = self.failing(out / ".record.json.new", error, [RUN, *self.quick(out)])
                self.assertFailed(done, out / "record.json", words)
                self.assertEqual(sorted(p.name for p in out.iterdir()), [])
            with self.subTest(error=error, name="samples.csv"):
                out = self.top / f"{error}-samples"
                # The header, then rounds 1 and 2: the third round's write fails.
                done = self.failing(out / "samples.csv", error, [RUN, *self.quick(out)], when=3)
                self.assertFailed(done, out / "samples.csv", words)
                self.assertEqual(whole_rounds(out / "samples.csv"), 2)
                done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart",
                                       env=self.env)
                self.assertEqual(done.status, 0, done)
                self.assertEqual(whole_rounds(out / "samples.csv"), ROUNDS)

    def stale(self, name):
        """A finished run whose made files are not what its samples give:
        what --from-samples writes differs from what stands, in every one."""
        out = testkit.copy_run(self.finished(f"finished-{name}"), self.top / name)
        made = {name: (out / name).read_bytes() for name in ("figures.json", "results.csv",
                                                            "summary.md")}
        for name, data in made.items():
            (out / name).write_bytes(data + b"stale\n")
        return out, made

    def test_a_rename_that_fails_puts_back_the_others(self):
        """The second of --from-samples' three renames fails (strace): the
        first file is put back, every file as it was, one line naming the
        one that failed."""
        if not self.strace:
            self.skipTest("no strace to fail a rename with (Debian's strace)")
        out, _ = self.stale("run")
        before = testkit.snapshot(out)
        done = testkit.run([self.strace, "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                            "inject=rename:error=EIO:when=2", sys.executable, RUN, "--out", out,
                            "--from-samples", "--no-chart"], env=self.env)
        self.assertFailed(done, out / "results.csv", "Input/output error")
        self.assertUnchanged(before, out)

    def test_a_signal_while_the_files_are_put_in_place(self):
        """Each rename of --from-samples held back a second (strace), and
        Ctrl-C sent as it waits: the tool stops once every file is in its
        place, all of them new."""
        if not self.strace:
            self.skipTest("no strace to hold a rename back with (Debian's strace)")
        for step in (1, 2, 3):
            with self.subTest(step=step):
                out, made = self.stale(f"run-{step}")
                run = self.start(command=[self.strace, "-qq", "-o", "/dev/null", "-e",
                                          "trace=rename", "-e",
                                          f"inject=rename:delay_enter=1000000:when={step}",
                                          sys.executable, str(RUN), "--out", str(out),
                                          "--from-samples", "--no-chart"])
                # The last file made is put in its place last.
                wait_for(lambda: (out / ".summary.md.new").exists())
                time.sleep(0.3)
                child = int(Path(f"/proc/{run.pid}/task/{run.pid}/children").read_text()
                            .split()[0])
                os.kill(child, signal.SIGINT)
                _, err = run.communicate(timeout=60)
                self.assertEqual((run.returncode, err.splitlines()[-1:]),
                                 (130, ["bench/run: interrupted"]), err)
                self.assertEqual({name: (out / name).read_bytes() for name in made}, made)
                self.assertEqual(sorted(p.name for p in out.iterdir() if p.name[0] == "."), [])

    def test_the_chart_and_the_pages(self):
        """chart.png, bench/predict's record, and results-table's pages."""
        ran = self.finished()
        env = dict(self.env, PATH=f"{STUBS / 'llvm_mca'}{os.pathsep}{self.env['PATH']}")
        root = testkit.pages_tree(self.top / "root")
        # The pages as the run gives them, then each stale, but for the
        # picture, which is drawn only when its data is.
        self.assertEqual(testkit.command("bench/results-table", "--root", root).status, 0)
        for page in ("README.md", "docs/benchmark.md", "divsum.1.in"):
            (root / page).write_text((root / page).read_text().replace("2497558338", "0"))
        predicted = testkit.copy_run(testkit.SOURCE / "docs/runs/intel-xeon-icelake-sp",
                                     self.top / "predicted")
        cases = [(ran, "chart.png", [RUN, "--out", ran, "--from-samples"])]
        cases += [(predicted, name, [testkit.SOURCE / "bench/predict", predicted, "--no-chart",
                                     "--mcpu", "znver4"]) for name in ("record.json", "summary.md")]
        cases += [(root, page, [testkit.SOURCE / "bench/results-table", "--root", root])
                  for page in ("README.md", "divsum.1.in")]
        for folder, name, command in cases:
            with self.subTest(name=name):
                before = testkit.snapshot(folder)
                target = folder / name
                done = self.failing(target.parent / f".{target.name}.new", "ENOSPC", command,
                                    env=env)
                self.assertFailed(done, target, "No space left on device")
                self.assertUnchanged(before, folder)

    def test_standard_output_and_error(self):
        """/dev/full for standard output, and for standard error, of each tool."""
        ran = self.finished()
        for command in ([RUN, "--out", ran, "--from-samples", "--no-chart"],
                        [RUN, "--help"], [RUN, "--help", "unbuffered"], [RUN, "--version"],
                        [testkit.SOURCE / "bench/compare", ran, ran],
                        [testkit.SOURCE / "bench/compare", "--help"],
                        [testkit.SOURCE / "bench/results-table", "--help"],
                        [testkit.SOURCE / "bench/predict", "--help"]):
            with self.subTest(command=command[0].name, arg=command[1]), \
                    open("/dev/full", "w") as full:
                unbuffered = command[-1] == "unbuffered"
                done = subprocess.run([sys.executable, *map(str, command[:2 if unbuffered
                                                                        else None])],
                                      stdout=full, stderr=subprocess.PIPE, text=True,
                                      env=dict(self.env, **({"PYTHONUNBUFFERED": "1"}
                                                            if unbuffered else {})))
                self.assertEqual((done.returncode, done.stderr),
                                 (2, f"bench/{command[0].name}: standard output: No space "
                                     "left on device\n"))
        with open("/dev/full", "w") as full:
            done = subprocess.run([sys.executable, RUN, "--no-such-option"],
                                  stdout=subprocess.PIPE, stderr=full, text=True, env=self.env)
        self.assertEqual((done.returncode, done.stdout), (2, ""))


class Pipes(World):
    """Every output into a pipe whose reader is gone: the tool ends as cat
    ends, by SIGPIPE, saying nothing."""
    COST = 3
    LABELS = ("world",)

    def into_a_closed_pipe(self, command, unbuffered, env):
        reader, writer = os.pipe()
        os.close(reader)
        env = dict(env, **({"PYTHONUNBUFFERED": "1"} if unbuffered else {}))
        done = subprocess.run([sys.executable, *map(str, command)], stdout=writer,
                              stderr=subprocess.PIPE, text=True, env=env)
        os.close(writer)
        return done

    def test_every_output(self):
        ran = testkit.copy_run(testkit.SOURCE / "docs/runs/amd-epyc-zen4-cycles", self.top / "run")
        (self.top / "saved.json").write_text(testkit.command("bench/compare", ran, ran,
                                                             "--json").out)
        root = testkit.pages_tree(self.top / "root")
        for page in testkit.PAGES:
            (root / page).write_text((root / page).read_text().replace("at the floor", "stale"))
        compare, table = testkit.SOURCE / "bench/compare", testkit.SOURCE / "bench/results-table"
        saved = self.top / "saved.json"
        commands = [[RUN, "--out", ran, "--from-samples", "--no-chart"],
                    [compare, "--from-json", saved], [compare, "--from-json", saved, "--markdown"],
                    [compare, ran, ran, "--json"], [table, "--check", "--root", root],
                    [testkit.SOURCE / "bench/predict", ran, "--no-chart"]]
        commands += [[tool, option] for tool in (RUN, compare, table, testkit.SOURCE /
                                                 "bench/predict") for option in ("--help",
                                                                                 "--version")]
        env = dict(self.env, PATH=f"{STUBS / 'llvm_mca'}{os.pathsep}{self.env['PATH']}")
        for command in commands:
            for unbuffered in (False, True):
                with self.subTest(command=[str(c).split("/")[-1] for c in command[:2]],
                                  unbuffered=unbuffered):
                    done = self.into_a_closed_pipe(command, unbuffered, env)
                    self.assertEqual((done.returncode, done.stderr), (-signal.SIGPIPE, ""))

    def test_past_the_pipe_s_buffer(self):
        """A reader that takes nothing, then goes, once the tool has filled
        the pipe (64 KiB) and waits to write more."""
        ran = self.finished()
        saved = json.loads(testkit.command("bench/compare", ran, ran, "--json").out)
        saved["only_in_old"] = [f"target {'x' * 60} {k}" for k in range(2000)]
        (self.top / "saved.json").write_text(json.dumps(saved))
        reader, writer = os.pipe()
        tool = subprocess.Popen([sys.executable, testkit.SOURCE / "bench/compare", "--from-json",
                                 self.top / "saved.json"], stdout=writer,
                                stderr=subprocess.PIPE, text=True, env=self.env)
        os.close(writer)
        # Full: the pipe holds what it can (64 KiB on Linux), and the tool waits.
        full = fcntl.fcntl(reader, F_GETPIPE_SZ)
        wait_for(lambda: struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4))[0]
                 >= full)
        os.close(reader)
        _, err = tool.communicate(timeout=30)
        self.assertEqual((tool.returncode, err), (-signal.SIGPIPE, ""))


class Folders(World):
    """The folders of a run where users keep them: in a tree of its own (a
    copy of bench/), with a home folder of its own."""
    COST = 2
    LABELS = ("world",)

    def tree(self, where):
        tree = self.top / where
        shutil.copytree(testkit.SOURCE / "bench", tree / "bench",
                        ignore=shutil.ignore_patterns("__pycache__"))
        for kept in ("cmake/processors.txt", "cmake/version.cmake", "cmake/changelog.cmake",
                     "packaging/source-commit", "CHANGELOG.md"):
            (tree / kept).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(testkit.SOURCE / kept, tree / kept)
        return tree

    def test_where_users_keep_them(self):
        home = self.top / "home"
        tree = self.tree("home/divsum")
        # (run folder, build folder, how the record names the build)
        cases = [(tree / "runs" / "a", tree / "runs" / "a" / "native", "RUN/native"),
                 (tree / "runs" / "b", tree / "build" / "default", "SOURCE/build/default"),
                 (home / "runs" / "c", home / "builds" / "x", "RUN/../../builds/x"),
                 (home / "divsum-old" / "run", home / "divsum-old" / "build",
                  "RUN/../build"),
                 (home / "divsum-old" / "run" / "inner", home / "divsum-old" / "run" / "b",
                  "RUN/../b")]
        for out, build, named in cases:
            with self.subTest(out=str(out.relative_to(self.top)),
                              build=str(build.relative_to(self.top))):
                # The build flags name the home folder too.
                stub_build(build, flags=f"-O3 -ffile-prefix-map={tree}=. -ffile-prefix-map="
                                        f"{build}=build -I{home}/include -I{home}-other/include "
                                        f"-I/mnt{home}/include")
                done = testkit.run([sys.executable, tree / "bench" / "run", *self.light(out, build)],
                                   env=dict(self.env, HOME=str(home)))
                self.assertEqual(done.status, 0, done)
                record = json.loads((out / "record.json").read_text())
                about = record["targets"]["native"]
                self.assertEqual(about["build_dir"], named)
                self.assertEqual(about["build"]["flags"],
                                 f"-O3 -ffile-prefix-map=SOURCE=. -ffile-prefix-map={named}=build "
                                 f"-I~/include -I{home}-other/include -I/mnt{home}/include")
                text = (out / "record.json").read_text()
                for folder in (str(tree), str(out), str(build)):
                    self.assertNotIn(f"{folder}/", text.replace(f"{home}-other/", "").replace(
                        f"/mnt{home}/", ""))

    def test_separators_and_characters(self):
        """Folders of names a pattern would take for its own (. + ( [ $ ^),
        after each separator a flag puts before a path (= , : and a blank),
        at the end of a flag and before a slash: each named by its word, and
        none within a longer name, nor a name within it."""
        home = self.top / "h.o+me"
        tree = self.tree("h.o+me/div[sum]")
        out = tree / "r.u(n)$"
        build = out / "b^u.ld"
        stub_build(build, flags=(f"-O3 -ffile-prefix-map={tree}=. -Wl,-rpath,{build}/lib,"
                                 f"{home}x/lib --sysroot={home} -L:{out}:{out}.old "
                                 f"-I{home} -I{tree}/inc -I{tree}x {home}/a:{build}"))
        done = testkit.run([sys.executable, tree / "bench" / "run", *self.light(out, build)],
                           env=dict(self.env, HOME=str(home)))
        self.assertEqual(done.status, 0, done)
        flags = json.loads((out / "record.json").read_text())["targets"]["native"]["build"]["flags"]
        # The run folder's name with more after it is a folder of the checkout's,
        # and the checkout's with more a folder of the home's.
        self.assertEqual(flags, f"-O3 -ffile-prefix-map=SOURCE=. -Wl,-rpath,RUN/b^u.ld/lib,"
                                f"{home}x/lib --sysroot=~ -L:RUN:SOURCE/r.u(n)$.old -I~ "
                                f"-ISOURCE/inc -I~/div[sum]x ~/a:RUN/b^u.ld")


class Builds(World):
    COST = 0.5

    def test_a_clang_build_is_named_by_its_compiler(self):
        out = self.top / "run"
        build = stub_build(self.top / "clang", compiler_id="Clang")
        done = testkit.command("bench/run", *self.light(out, build), env=self.env)
        self.assertEqual(done.status, 0, done)
        self.assertEqual(list(json.loads((out / "record.json").read_text())["targets"]),
                         ["native-clang"])

    def test_only_release_builds(self):
        for kind in ("Debug", "RelWithDebInfo", "MinSizeRel", ""):
            with self.subTest(kind=kind):
                build = stub_build(self.top / f"build-{kind or 'none'}", build_type=kind)
                out = self.top / f"run-{kind}"
                done = testkit.command("bench/run", *self.light(out, build), env=self.env)
                self.assertRefused(done, f"is a {kind or 'no-build-type'} build: bench/run "
                                         "times Release builds")
                self.assertFalse(out.exists())


if __name__ == "__main__":
    testkit.main()
