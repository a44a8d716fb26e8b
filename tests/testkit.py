"""What the tests share: the benchmark's package, found where its commands
find it (bench/divbench, beside them); a tool run with its streams and
status captured; a run folder copied, and its bytes taken to see that a
refusal left them alone; and one way of reporting, unittest's, with CTest's
statuses (0 passed, 1 failed, 77 skipped).

    import testkit
    stats = testkit.module("figures.stats")
    done = testkit.tool("bench/compare", old, new, "--json")
"""

import importlib
import importlib.util
import math
import os
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
BENCH = SOURCE / "bench"
PACKAGE = "divbench"
STUBS = SOURCE / "tests" / "stubs"
# The status by which a test tells CTest it was skipped (SKIP_RETURN_CODE,
# which tests/CMakeLists.txt takes from `testkit.py --ctest`).
SKIP = 77
# What one 32-bit division can cost on any processor we run on, in ns; and
# the envelope of divsum's loop over the floor's that only a loop testing
# too few or too many candidates leaves (half or twice the work lands near
# 0.5 or 2, a busy machine or a loop off the floor by percents well within).
DIVISION_NS = (0.1, 100)
WORK_ENVELOPE = (0.67, 1.5)


class Skipped(Exception):
    """A check that cannot run here: a tool it needs is missing, or the
    platform cannot do what it checks; the message says which."""


def skipped(why):
    """A driver's exit status where it is skipped, having said why."""
    print(f"skipped: {why}")
    return SKIP


def need(tool, why):
    """The path of a command a check needs; Skipped, saying why (what is
    missing, and what has it), where there is none."""
    path = shutil.which(tool) if tool else None
    if not path:
        raise Skipped(why)
    return path


def module(name):
    """A module of the benchmark's package, such as "figures.stats"."""
    if PACKAGE not in sys.modules:
        found = importlib.util.spec_from_file_location(PACKAGE, BENCH / PACKAGE / "__init__.py")
        package = importlib.util.module_from_spec(found)
        sys.modules[PACKAGE] = package
        found.loader.exec_module(package)
    return importlib.import_module(f"{PACKAGE}.{name}")


def oldest_python():
    """The oldest Python the tools take, as the package says: (3, 9)."""
    module("cli")
    return sys.modules[PACKAGE].OLDEST_PYTHON


def pythons():
    """The Python interpreters installed here, beside and beyond /usr/bin
    (pyenv's, /usr/local, /opt): {(major, minor): path}, the first found of
    each."""
    import glob
    found = {}
    candidates = [shutil.which(f"python{v}") for v in ("2", "3", *(f"3.{k}" for k in range(20)))]
    for pattern in ("~/.pyenv/versions/*/bin/python", "/usr/local/bin/python3*",
                    "/opt/*/bin/python3*", "/usr/bin/python3*"):
        candidates += sorted(glob.glob(os.path.expanduser(pattern)))
    for path in filter(None, candidates):
        if not (os.path.isfile(path) and os.access(path, os.X_OK)) or path.endswith("-config"):
            continue
        try:
            said = subprocess.run([path, "-c", "import sys; print('%d %d' % sys.version_info[:2])"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  timeout=10).stdout.split()
        except (OSError, subprocess.TimeoutExpired):
            continue
        if len(said) == 2:
            found.setdefault((int(said[0]), int(said[1])), path)
    return found


class Done:
    """What a process did: its exit status and its two streams, as text."""

    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return f"status {self.status}, stdout {self.out[-2000:]!r}, stderr {self.err[-2000:]!r}"


def run(command, input=None, env=None, cwd=None, timeout=300):
    """Run a command to its end; its Done."""
    done = subprocess.run([str(word) for word in command], input=input, env=env, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)
    return Done(done.returncode, done.stdout, done.stderr)


def tool(name, *args, **kwargs):
    """One of the bench tools (bench/run, ...), under this Python."""
    return run([sys.executable, SOURCE / name, *args], **kwargs)


def command(name, *args, cwd=None, env=None):
    """One of the bench tools run in this process: its main(), given those
    arguments (and env's changes to the environment), with its streams
    captured and its exit status; a Done, as a process of it would give, at a
    tenth of the cost, for what a command decides from its arguments and
    files. Whatever else it changes in the process (signals, the CPUs it may
    use, the folder it is in, the environment) is put back."""
    import contextlib
    import io
    import signal
    tool = module("commands." + name.split("/")[-1].replace("-", "_"))
    kept = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGTSTP, signal.SIGCONT)
    handlers = {s: signal.getsignal(s) for s in kept}
    argv, here, environ = sys.argv, os.getcwd(), dict(os.environ)
    cpus = os.sched_getaffinity(0)
    out, err = io.StringIO(), io.StringIO()
    sys.argv = [name, *map(str, args)]
    os.environ.update(env or {})
    try:
        if cwd:
            os.chdir(cwd)
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = module("cli").run(name, tool.main)
    finally:
        sys.argv = argv
        os.chdir(here)
        os.environ.clear()
        os.environ.update(environ)
        os.sched_setaffinity(0, cpus)
        for s, handler in handlers.items():
            signal.signal(s, handler)
    return Done(status, out.getvalue(), err.getvalue())


def setting(name):
    """What the build tells a test, in DIVSUM_TEST_NAME: a program's path."""
    value = os.environ.get(f"DIVSUM_TEST_{name.upper()}")
    if not value:
        raise SystemExit(f"FAIL: DIVSUM_TEST_{name.upper()} is not set: the build gives it")
    return value


def running_in(tmp):
    """The processes still running whose TMPDIR is tmp, or a folder in it:
    what a run started (a build's compiler, a program, Wine's server and
    its services, which keep the run's TMPDIR) and did not end."""
    mark = f"TMPDIR={tmp}".encode()
    found = []
    for proc in Path("/proc").iterdir():
        try:
            environ = (proc / "environ").read_bytes() if proc.name.isdigit() else b""
            if environ and (proc / "stat").read_text().rsplit(") ", 1)[-1][:1] != "Z" and any(
                    v.startswith(mark) for v in environ.split(b"\0")):
                found.append((proc / "cmdline").read_bytes()[:80].replace(b"\0", b" "))
        except OSError:
            continue
    return found


def read_terminal(master, each=None):
    """What a program wrote to the terminal whose master end this is, until
    it ends (the terminal hangs up when the last process holding it exits);
    each(said) is called with all of it so far after every read."""
    said = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal hung up: the program is over
            break
        if not chunk:
            break
        said += chunk
        if each:
            each(said)
    os.close(master)
    return said


# The pages bench/results-table writes, and the data it reads beside the runs.
PAGES = ("README.md", "docs/benchmark.md", "divsum.1.in")
PAGE_DATA = ("docs/settle-simulations.json",)


def pages_tree(root, runs=("intel-xeon-icelake-sp",)):
    """A tree of this checkout's pages and of the committed runs named, for
    bench/results-table --root; its path."""
    root = Path(root)
    for page in (*PAGES, *PAGE_DATA):
        (root / page).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(SOURCE / page, root / page)
    (root / "docs" / "runs").mkdir(parents=True, exist_ok=True)
    for run in runs:
        shutil.copytree(SOURCE / "docs" / "runs" / run, root / "docs" / "runs" / run)
    return root


def copy_run(source, into):
    """A copy of a run folder, to change or add to; its path."""
    shutil.copytree(source, into)
    return Path(into)


def snapshot(folder):
    """Every file under a folder, by its path there, with its bytes: what a
    refused command must leave as it was."""
    folder = Path(folder)
    if not folder.exists():
        return None
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else "folder")
            for p in sorted(folder.rglob("*"))}


def __getattr__(name):
    """TestCase and main, made when a test first asks for them: the drivers
    that use neither (timed_loop.py, the case table's) do not import unittest."""
    if name not in ("TestCase", "main"):
        raise AttributeError(name)
    import unittest

    class TestCase(unittest.TestCase):
        """unittest's, with the bench tools' promises as assertions."""

        maxDiff = 4000

        def assertRefused(self, done, words, status=2):
            """One line on standard error holding the words, nothing on
            standard output, and the status; never a traceback."""
            lines = done.err.splitlines()
            self.assertEqual((done.status, len(lines), done.out), (status, 1, ""), done)
            self.assertIn(words, lines[0])

        def assertUnchanged(self, before, folder):
            self.assertEqual(snapshot(folder), before, f"{folder} changed")

    def main():
        """Run the module's tests (or the class CTest names); exit 1 on a
        failure, or where a class of tests has no COST, which CTest would
        never run; 77 where any was skipped (a tool it needs is missing, and
        it says which); else 0."""
        unregistered = uncosted(sys.modules["__main__"])
        if unregistered:
            print(f"FAIL: {', '.join(unregistered)} {'has' if len(unregistered) == 1 else 'have'} "
                  "tests and no COST, so no CTest test runs them: give the class COST = "
                  "its seconds (or the module one COST for all its classes)")
            sys.exit(1)
        result = unittest.main(verbosity=2, exit=False).result
        if not result.wasSuccessful():
            sys.exit(1)
        if result.skipped:
            for test, why in result.skipped:
                print(f"skipped: {test.id()}: {why}")
            sys.exit(SKIP)
        sys.exit(0)

    def uncosted(module):
        """The classes of a test module that CTest finds (one with a NAME)
        and would find no test of: with tests, and no COST of their own or
        the module's."""
        if not hasattr(module, "NAME") or hasattr(module, "COST"):
            return []
        return [c.__name__ for c in vars(module).values()
                if isinstance(c, type) and issubclass(c, unittest.TestCase)
                and unittest.defaultTestLoader.getTestCaseNames(c) and "COST" not in vars(c)]

    globals().update(TestCase=TestCase, main=main)
    return globals()[name]


def ctest_tests(paths):
    """The CTest tests of the benchmark's test modules, as CMake registers
    them, read from each module's text (nothing is imported): a module's
    NAME names its tests, and its COST (seconds) makes one test of all its
    classes; or else each class with a COST is a test of its own, NAME_CLASS.
    LABELS beside a COST adds labels. Yields (name, path, class or "", cost,
    labels)."""
    import ast
    for path in map(Path, paths):
        tree = ast.parse(path.read_text(encoding="utf-8"), str(path))
        fields = constants(tree.body)
        if "NAME" not in fields:
            raise SystemExit(f"{path} has no NAME, which its CTest tests are named by")
        if "COST" in fields:
            yield fields["NAME"], path, "", fields["COST"], fields.get("LABELS", ())
            continue
        seen = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ClassDef) and node.name not in seen:
                mine = constants(node.body)
                if "COST" in mine:
                    seen.add(node.name)
                    yield (f"{fields['NAME']}_{node.name}", path, node.name, mine["COST"],
                           mine.get("LABELS", ()))


def constants(body):
    """The names a block of statements sets to a literal, and their values."""
    import ast
    found = {}
    for node in body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 \
                and isinstance(node.targets[0], ast.Name):
            try:
                found[node.targets[0].id] = ast.literal_eval(node.value)
            except ValueError:
                pass
    return found


if __name__ == "__main__":
    # tests/CMakeLists.txt asks: the status of a skipped test, then the
    # benchmark's tests, a line each, their fields apart by "|".
    if sys.argv[1:2] != ["--ctest"]:
        raise SystemExit("usage: testkit.py --ctest MODULE...")
    print(f"skip|{SKIP}")
    for name, path, cls, cost, labels in ctest_tests(sys.argv[2:]):
        print("|".join([name, str(path), cls, str(cost), ",".join(labels)]))


def spread(centre, width, count):
    """count values about centre, evenly over ±width, in a scrambled order:
    rounds of a made-up run whose median and interval are known."""
    if count == 1:
        return [centre]
    values = [centre + width * (2 * k / (count - 1) - 1) for k in range(count)]
    step = next(a for a in (7, 5, 3, 2, 1) if math.gcd(a, count) == 1)
    return [values[(step * k) % count] for k in range(count)]


def stub_build(folder, target="native", build_type="Release", flags=None, compiler_id=None,
               source=None):
    """A build folder of the stand-ins for divsum, floor and the clock probe
    (tests/stubs/bench_stub.cpp, built as DIVSUM_TEST_STUB), as bench/run
    reads one, of a target of the table: its programs (.exe for Windows),
    and a build-info.json that names its compiler and flags as a real
    build's does, the checkout (source) and the build folder among them;
    its path."""
    import json
    folder = Path(folder)
    built = module("targets").BY_NAME[target]
    chain = built.toolchain
    for path in module("running.builds").PATHS.values():
        (folder / path).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(setting("stub"), folder / (path + chain.suffix))
    # As CMake writes it: a folder's name as the bytes it is, UTF-8 or not.
    (folder / "build-info.json").write_bytes(json.dumps({
        "version": "0.0.0", "commit": "", "build_type": build_type, "definitions": "",
        "linking": "static", "compiler": "/usr/bin/c++",
        "compiler_id": compiler_id or chain.compiler_id,
        "flags": flags or f"{' '.join(built.flags)} -DNDEBUG -ffile-prefix-map="
                          f"{source or SOURCE}=. -ffile-prefix-map={folder}=build",
        "objdump": "objdump",
        "processor": chain.processor or module("processors").host_processor()},
        ensure_ascii=False).encode("utf-8", "surrogateescape"))
    return folder


def record(targets, rounds=11, **changes):
    """A run's record, of the newest format, with values of the kinds a run
    writes: targets is {name: the fields of its record that differ from a
    native target's, of a 1 µs clock, no probe, no build}, and changes the
    run's own fields that differ."""
    about = {"format": module("figures.formats").newest("record.json"),
             "date": "2026-12-21 00:00 UTC", "commit": None, "version": None, "quick": False,
             "cpu": {"model": "made up"}, "system": "Linux 6 x86_64", "pinned_to": 0,
             "rounds": rounds, "settle": None, "looks": [], "targets": {}}
    for name, fields in targets.items():
        about["targets"][name] = {
            "compiler": "/usr/bin/c++", "compiler_version": "c++ 12", "runs_under": None,
            "clocks_per_sec": 10**6, "cpu_clock": True, "sweep": [10**8], "probe_adds": None,
            "processor": "x86-64", "loops": {}, "model": {"missing": "no llvm-mca on PATH"},
            **fields}
    about.update(changes)
    return about


def begun(out, sweeps, rounds=6, quick=True):
    """A run folder of the stand-ins built in it, one build per target of
    sweeps ({target: its points}), with its record and no round timed; a
    Windows target's clock is 1 ms and runs under Wine (the stand-in's, as a
    Windows build of the stand-ins is no PE program, which --build-dir
    refuses); its path."""
    import hashlib
    import json
    out = Path(out)
    targets = {}
    for name, sweep in sweeps.items():
        build = stub_build(out / name, name)
        windows = bool(module("targets").BY_NAME[name].toolchain.emulator)
        builds = module("running.builds")
        targets[name] = {
            "build_dir": f"RUN/{name}",
            "programs": {p: hashlib.sha256(builds.Build(module("targets").BY_NAME[name], build).path(p)
                                           .read_bytes()).hexdigest() for p in builds.PATHS},
            "runs_under": "wine-8.0" if windows else None,
            "clocks_per_sec": 1000 if windows else 10**6, "cpu_clock": not windows,
            "sweep": sweep, "probe_adds": 3 * 10**8,
            "processor": "x86-32" if windows else "x86-64"}
    cpu = min(os.sched_getaffinity(0))
    (out / "record.json").write_text(json.dumps(record(targets, rounds=rounds, quick=quick,
                                                      pinned_to=cpu)))
    (out / "samples.csv").write_text(module("figures.files").SAMPLES_HEADER)
    return out


def made_run(targets, rounds=11, planned=None, pinned_to=0, quick=False):
    """A run's samples and record, made up: targets is {name: {"clocks_per_sec":
    C, "probe_adds": A or None, "points": {n: (divsum ticks, floor ticks)}}},
    each ticks a number or a list of one per round; a probe's ticks, where
    the target has "probe": {n: ticks} (0 for the round's last), the same.
    Rounds are timed as bench/run times them, each point's probe first."""
    samples, fields = [], {}
    for name, target in targets.items():
        cps = target.get("clocks_per_sec", 10**6)
        probes = target.get("probe", {})

        def at(ticks, r):
            return ticks[r - 1] if isinstance(ticks, list) else ticks

        for r in range(1, rounds + 1):
            def add(n, program, ticks):
                if ticks is not None:
                    samples.append({"target": name, "n": n, "round": r, "program": program,
                                    "ticks": int(round(ticks)), "clocks_per_sec": cps,
                                    "cpu_s": ticks / cps, "wall_s": ticks / cps})
            for n, (divsum, floor) in target["points"].items():
                add(n, "clock_probe", at(probes[n], r) if n in probes else None)
                add(n, "divsum", at(divsum, r))
                add(n, "floor", at(floor, r))
            add(0, "clock_probe", at(probes[0], r) if 0 in probes else None)
        fields[name] = {"clocks_per_sec": cps, "cpu_clock": cps == 10**6,
                        "sweep": list(target["points"]), "probe_adds": target.get("probe_adds"),
                        "model": target.get("model", {"missing": "no llvm-mca on PATH"})}
    return samples, record(fields, rounds=planned or rounds, pinned_to=pinned_to, quick=quick)


def write_run(folder, samples, record):
    """A run folder of its samples.csv and record.json; its path."""
    import json
    files = module("figures.files")
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "samples.csv").write_text(files.SAMPLES_HEADER
                                        + files.csv_rows(files.SAMPLE_COLUMNS, samples, False))
    (folder / "record.json").write_text(json.dumps(record), encoding="utf-8")
    return folder
