#!/usr/bin/env python3
"""The bench tools where their users are, on stand-ins for divsum, floor and
the clock probe (tests/stubs/bench_stub.cpp) and for Wine
(tests/stubs/fake_wine):

- Streams: standard output or standard error closed (>&-, 2>&-), for each
  tool: one line on the stream that is open, status 2, and no folder made.
- Commands: every command bench/run prints (the one that goes on after a
  Ctrl-C, those a finished run gives), pasted into a shell as printed, for
  folders with a blank, a quote, a leading dash and letters beyond ASCII:
  each does what it says.
- Names: a run in a folder whose name is not UTF-8, under a UTF-8 locale and
  under C: its record whole, its machine code read, the name written back
  as the bytes it is.
- Terminals: progress on a terminal of 40 columns, and of 30 once it
  narrows, never wider; what bench/run says after it on a line of its own;
  TERM=dumb, plain lines.
- Locales: each tool under C, C.UTF-8 and ISO-8859-1 (a locale made here
  with localedef): its words in the locale's encoding, with ASCII for what
  it lacks ("≥" as ">=", "…" as "...").
- Pythons: each tool started with the interpreter's isolating options and
  settings (-I, -E, -s, -P, PYTHONSAFEPATH) as without them; an older
  Python than the tools take refused in one line, each that is installed.
- Resumes: a Windows run resumed where PATH has no Wine: one line naming
  what is missing, and the run's files as they were, --rounds given or not.

    DIVSUM_TEST_STUB=BENCH_STUB bench_places.py [CLASS]
"""

import fcntl
import json
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
from pathlib import Path

import testkit

# The CTest tests of this module: one a class, by its COST.
NAME = "bench_where_users_are"

RUN = testkit.SOURCE / "bench" / "run"
TOOLS = ("bench/run", "bench/compare", "bench/predict", "bench/results-table")
CPU = min(os.sched_getaffinity(0))
ROUNDS = 6


class Place(testkit.TestCase):
    """A folder of the row's own, a stand-in build, and an environment as a
    user's shell gives it (PYTHONUNBUFFERED unset), with the stand-in Wine."""

    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="bench-places-"))
        self.addCleanup(shutil.rmtree, self.top, True)
        self.env = dict(os.environ, TMPDIR=str(self.top),
                        PATH=f"{testkit.STUBS / 'fake_wine'}{os.pathsep}{os.environ['PATH']}")
        self.env.pop("PYTHONUNBUFFERED", None)

    def quick(self, out, *more):
        build = self.top / "build"
        if not build.exists():
            testkit.stub_build(build)
        return ["--quick", "--rounds", ROUNDS, "--build-dir", build, "--out", out, "--cpu", CPU,
                "--no-chart", *more]

    def tool(self, name, *args, env=None, **kwargs):
        """A tool as a process, under this Python, its arguments as strings
        (a file name's bytes as Python's surrogate escapes), as a terminal's
        foreground job: SIGINT as it comes, whatever this test was started
        with."""
        return subprocess.run([sys.executable, str(testkit.SOURCE / name), *map(str, args)],
                              env=dict(self.env, **(env or {})),
                              preexec_fn=kwargs.pop("preexec_fn", foreground), **kwargs)

    def finished(self, name="run"):
        out = self.top / name
        done = self.tool("bench/run", *self.quick(out), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return out


def foreground():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def made_up_run(folder):
    """A run of two points at n >= 10^8, which compare takes together and
    writes "n ≥ 10^8" of; its path."""
    noise = testkit.spread(1.0, 0.01, 11)
    points = {n: ([n / 500 * v for v in noise], [n / 500 * v for v in noise[::-1]])
              for n in (10**8, 10**9)}
    return testkit.write_run(folder, *testkit.made_run({"native": {"points": points}}))


class Streams(Place):
    COST = 1
    LABELS = ("world",)

    def test_each_tool_with_a_stream_closed(self):
        ran = self.finished()
        for name, args in (("bench/run", self.quick(self.top / "never")),
                           ("bench/run", ["--version"]), ("bench/compare", [ran, ran]),
                           ("bench/predict", [ran, "--no-chart"]),
                           ("bench/results-table", ["--check"])):
            for closed, stream in ((1, "standard output"), (2, "standard error")):
                with self.subTest(tool=name, arg=str(args[0]), closed=stream):
                    done = self.tool(name, *args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True,
                                     preexec_fn=lambda fd=closed: (foreground(), os.close(fd)))
                    said = done.stderr if closed == 1 else done.stdout
                    self.assertEqual(done.returncode, 2, done)
                    self.assertRegex(said, rf"^{name}: {stream} is closed: give it a file or a "
                                           r"pipe \(>/dev/null, 2>/dev/null to keep nothing\)\n$")
                    self.assertFalse((self.top / "never").exists())


class Commands(Place):
    COST = 6
    LABELS = ("world",)

    # Folders as users name them, and how they are given to --out.
    FOLDERS = ("my run", "it's", "-dash", "Ölung ☃")

    def paste(self, said):
        """Each command the words hold between backquotes, run by a shell
        as it stands there; their statuses and outputs."""
        commands = re.findall(r"`([^`]+)`", said)
        self.assertTrue(commands, said)
        return [subprocess.run(["sh", "-c", command], env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, cwd=self.top)
                for command in commands]

    def test_pasted_into_a_shell(self):
        for folder in self.FOLDERS:
            with self.subTest(folder=folder):
                out = self.top / folder
                # Run 27 is round 3's first: two rounds kept.
                testkit.stub_build(self.top / "build")
                (self.top / "stub.log").unlink(missing_ok=True)
                done = self.tool("bench/run", "--quick", "--rounds", ROUNDS, "--build-dir",
                                 "build", "--cpu", CPU, "--no-chart", f"--out={folder}",
                                 env={"DIVSUM_STUB_SIGNAL_AT": "27:INT",
                                      "DIVSUM_STUB_LOG": str(self.top / "stub.log")},
                                 cwd=self.top,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 130, done.stderr)
                last = done.stderr.splitlines()[-1]
                [resumed] = self.paste(last)
                self.assertEqual(resumed.returncode, 0, (last, resumed.stderr))
                self.assertEqual(json.loads((out / "record.json").read_text())["rounds"], ROUNDS)
                # A finished run gives the command that takes it further, and
                # the one that writes its figures again.
                done = self.tool("bench/run", "--out", out, "--resume", "--no-chart",
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                further, again = self.paste(done.stderr)
                self.assertEqual((further.returncode, again.returncode), (0, 0),
                                 (done.stderr, further.stderr, again.stderr))
                self.assertEqual(json.loads((out / "record.json").read_text())["rounds"],
                                 2 * ROUNDS)
                self.assertIn(f"wrote {out}/figures.json", again.stdout)


class Names(Place):
    COST = 1
    LABELS = ("world",)

    def test_a_folder_whose_name_is_not_utf_8(self):
        for locale in ("C.UTF-8", "C"):
            with self.subTest(locale=locale):
                name = os.fsdecode(b"R\xffx-" + locale.encode())
                out = self.top / name
                build = testkit.stub_build(out / "build")
                done = self.tool("bench/run", *self.quick(out)[:3], "--build-dir", build,
                                 "--out", out, "--cpu", CPU, "--no-chart",
                                 env={"LC_ALL": locale}, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn(b"Traceback", done.stderr)
                # The folder's bytes as they are, where it is named.
                self.assertIn(b"wrote " + os.fsencode(out) + b"/figures.json", done.stdout)
                record = json.loads((out / "record.json").read_text())
                self.assertEqual(record["version"], "0.0.0")
                about = record["targets"]["native"]
                self.assertEqual((about["build"]["build_type"], about["build_dir"],
                                  about["processor"]), ("Release", "RUN/build", "x86-64"))
                self.assertRegex(about["build"]["flags"], r"^-O3 -DNDEBUG -ffile-prefix-map=")
                summary = (out / "summary.md").read_text()
                self.assertNotIn("no objdump", summary)
                self.assertNotIn("not None", summary)


class Terminals(Place):
    COST = 1.5
    LABELS = ("world",)

    def on_a_terminal(self, columns, args, env=None, narrow_to=None, stop_after=None):
        """What a run writes on a terminal of that many columns, which
        narrows to narrow_to once its first round is done, and is sent
        Ctrl-C once stop_after is said; the run's status, and the bytes."""
        master, slave = pty.openpty()
        size = lambda cols: struct.pack("HHHH", 24, cols, 0, 0)  # noqa: E731
        fcntl.ioctl(slave, termios.TIOCSWINSZ, size(columns))
        run = subprocess.Popen([sys.executable, str(RUN), *map(str, args)],
                               stdout=subprocess.DEVNULL, stderr=slave, start_new_session=True,
                               env=dict(self.env, **dict({"TERM": "xterm",
                                                          "DIVSUM_STUB_SLEEP_MS": "5"},
                                                         **(env or {}))),
                               preexec_fn=foreground)
        os.close(slave)
        pending = {"narrow": narrow_to, "stop": stop_after}

        def watch(said):
            if pending.get("narrow") and b" done; " in said:
                fcntl.ioctl(master, termios.TIOCSWINSZ, size(pending.pop("narrow")))
            if pending.get("stop") and pending["stop"] in said:
                os.killpg(run.pid, signal.SIGINT)
                pending.pop("stop")
        said = testkit.read_terminal(master, watch)
        return run.wait(), said.decode().replace("\r\n", "\n")

    def shown(self, text):
        """Each line as the terminal shows it, and each piece of progress
        written over another."""
        return [piece for line in text.split("\n") for piece in line.split("\r\x1b[K")]

    def test_progress_fits_the_terminal(self):
        out = testkit.begun(self.top / "run", {"native": [10**5, 10**6],
                                               "native-clang": [10**5, 10**6]}, rounds=ROUNDS)
        status, text = self.on_a_terminal(40, ["--out", out, "--resume", "--no-chart"],
                                          narrow_to=30)
        self.assertEqual(status, 0, text)
        progress = [p for p in self.shown(text) if " of 6 done" in p or p.endswith("...")]
        self.assertTrue(progress, text)
        self.assertTrue(all(len(p) < 40 for p in progress), progress)
        narrowed = text[text.index(" done; "):]
        self.assertTrue(all(len(p) < 30 for p in self.shown(narrowed)[1:]
                            if "round" in p or p.endswith("...")), text)
        self.assertIn("native-clang: round", text)

    def test_what_is_said_after_progress(self):
        """Ctrl-C once a round is done: the line that says so begins a line
        of its own."""
        out = testkit.begun(self.top / "run", {"native": [10**5, 10**6]}, rounds=ROUNDS)
        status, text = self.on_a_terminal(80, ["--out", out, "--resume", "--no-chart"],
                                          stop_after=b"round 2 of 6 done")
        self.assertEqual(status, 130, text)
        self.assertRegex(text, r"\nbench/run: interrupted after \d of 6 rounds; ")

    def test_a_dumb_terminal_gets_plain_lines(self):
        out = testkit.begun(self.top / "run", {"native": [10**5]}, rounds=ROUNDS)
        status, text = self.on_a_terminal(80, ["--out", out, "--resume", "--no-chart"],
                                          env={"TERM": "dumb"})
        self.assertEqual(status, 0, text)
        self.assertNotIn("\r", text)
        self.assertNotIn("\x1b", text)
        self.assertEqual(len(re.findall(r"(?m)^native: round \d of 6 done; ", text)), ROUNDS)


class Locales(Place):
    COST = 3
    LABELS = ("world",)

    @classmethod
    def setUpClass(cls):
        cls.locales = Path(tempfile.mkdtemp(prefix="bench-locales-"))
        if shutil.which("localedef"):
            subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                            str(cls.locales / "en_US.ISO-8859-1")], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, True)

    def test_each_tool_in_each_locale(self):
        if not (self.locales / "en_US.ISO-8859-1").is_dir():
            self.skipTest("no localedef, or no en_US definition, to make an ISO-8859-1 "
                          "locale with (Debian's locales)")
        ran = made_up_run(self.top / "run")
        self.assertEqual(testkit.command("bench/run", "--out", ran, "--from-samples",
                                         "--no-chart").status, 0)
        root = testkit.pages_tree(self.top / "root")
        self.assertEqual(testkit.command("bench/results-table", "--root", root).status, 0)
        # (tool and arguments, its status, and a word it writes beyond ASCII
        # and what stands for it where the locale has none)
        cases = [(["bench/compare", ran, ran], 0, "≥", ">="),
                 (["bench/compare", ran, ran, "--markdown"], 0, "≥", ">="),
                 (["bench/run", "--rounds", "9" * 30], 2, "…", "..."),
                 (["bench/run", "--out", ran, "--from-samples", "--no-chart"], 0, None, None),
                 (["bench/predict", ran, "--no-chart"], 2, None, None),
                 (["bench/results-table", "--check", "--root", root], 0, None, None),
                 *(([tool, "--help"], 0, None, None) for tool in TOOLS)]
        for locale, encoding in (("C", "utf-8"), ("C.UTF-8", "utf-8"),
                                 ("en_US.ISO-8859-1", "iso-8859-1")):
            for (name, *args), status, word, stand_in in cases:
                with self.subTest(locale=locale, tool=name, arg=str(args[0])):
                    done = self.tool(name, *args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     env={"LC_ALL": locale, "LOCPATH": str(self.locales)})
                    out, err = done.stdout.decode(encoding), done.stderr.decode(encoding)
                    self.assertEqual(done.returncode, status, err)
                    self.assertNotIn("Traceback", err)
                    self.assertNotIn("\\u", out + err)
                    if word:
                        self.assertIn(word if encoding == "utf-8" else stand_in, out + err)


class Pythons(Place):
    COST = 5
    LABELS = ("world",)

    def test_the_interpreter_s_isolating_options(self):
        ran = made_up_run(self.top / "run")
        for flags, settings in ((["-I"], {}), (["-E"], {}), (["-s"], {}), (["-P"], {}),
                                ([], {"PYTHONSAFEPATH": "1"}), ([], {"PYTHONNOUSERSITE": "1"})):
            if "-P" in flags and sys.version_info < (3, 11):
                continue
            for name, args in [(tool, ["--version"]) for tool in TOOLS] + [
                    ("bench/run", ["--out", ran, "--from-samples", "--no-chart"])]:
                with self.subTest(flags=flags, settings=settings, tool=name, arg=args[0]):
                    done = subprocess.run([sys.executable, *flags, testkit.SOURCE / name, *args],
                                          env=dict(self.env, **settings), cwd=self.top,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
                    plain = self.tool(name, *args, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, cwd=self.top)
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (plain.returncode, plain.stdout, plain.stderr))
                    self.assertEqual(done.returncode, 0, done.stderr)

    def test_an_older_python_is_refused(self):
        older = {version: path for version, path in testkit.pythons().items()
                 if version < testkit.oldest_python()}
        if not older:
            self.skipTest(f"no Python older than {testkit.oldest_python()} here to refuse "
                          "(pyenv install 3.8, say)")
        for version, path in sorted(older.items()):
            for tool in TOOLS:
                with self.subTest(python=version, tool=tool):
                    done = subprocess.run([path, testkit.SOURCE / tool, "--version"],
                                          env=self.env, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)
                    self.assertEqual((done.returncode, done.stdout), (2, ""), done)
                    wanted = ".".join(map(str, testkit.oldest_python()))
                    self.assertRegex(done.stderr, rf"^{tool}: needs Python {wanted} or newer; "
                                                  rf"\S+ is Python {version[0]}\.{version[1]}\n$")


class Resumes(Place):
    COST = 0.5

    def test_a_windows_run_where_there_is_no_wine(self):
        out = testkit.begun(self.top / "run", {"windows-x86": [10**8]}, rounds=ROUNDS)
        nothing = self.top / "bin"
        nothing.mkdir()
        before = testkit.snapshot(out)
        for more in ([], ["--rounds", "300"]):
            with self.subTest(more=more):
                done = testkit.command("bench/run", "--out", out, "--resume", "--no-chart",
                                       *more, env={"PATH": str(nothing)})
                self.assertRefused(done, "cannot resume: no wine (for windows-x86); no "
                                         "wineserver (for windows-x86); no wineboot")
                self.assertUnchanged(before, out)


if __name__ == "__main__":
    testkit.main()
