#!/usr/bin/env python3
"""What the README and docs/ say that can go stale, one check per call:

    check_docs.py links              every relative link leads to a file
    check_docs.py packages VERSION   every package file they name is of VERSION
    check_docs.py man PAGE VERSION   the man page renders without warnings, and
                                     what it quotes whole, its footer too
    check_docs.py cmake-minimum     the CMake version the build states it
                                     needs covers every command it uses, and
                                     the pages state that version
    check_docs.py presets [PRESETS]  no two test presets of one build write one
                                     JUnit report, so that one run's report
                                     is never another's (CMakePresets.json)
    check_docs.py filters [--page PAGE]... BUILD CTEST LABEL...
                                     each ctest command they (or the PAGEs)
                                     give selects the tests they say, in that
                                     build, whose tests carry those labels;
                                     one that selects none fails

Exits 77 (skipped) when man is missing.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import testkit

SOURCE = Path(__file__).resolve().parent.parent
PAGES = [SOURCE / "README.md", *sorted((SOURCE / "docs").glob("*.md"))]
# divsum_1.0.0_amd64.deb, divsum-1.0.0-1.x86_64.rpm, divsum-1.0.0-Linux-…,
# divsum-1.0.0-win32.zip, divsum-1.0.0-Source.tar.gz
PACKAGE = re.compile(r"\bdivsum[-_](\d+\.\d+\.\d+)[-_][\w.-]*\.(?:deb|rpm|zip|tar\.gz)\b")


def links():
    bad = []
    for page in PAGES:
        for link in re.findall(r"\]\(([^)#]+)", page.read_text()):
            if "://" not in link and not (page.parent / link).exists():
                bad.append(f"{page.relative_to(SOURCE)} links to {link}, which does not exist")
    return bad


def packages(version):
    bad, seen = [], 0
    for page in PAGES:
        for number, line in enumerate(page.read_text().splitlines(), 1):
            for match in PACKAGE.finditer(line):
                seen += 1
                if match.group(1) != version:
                    bad.append(f"{page.relative_to(SOURCE)}:{number} names {match.group(0)}, "
                               f"not a package of {version}")
    if not seen:
        bad.append("no page names a package file: the pattern no longer matches the docs")
    return bad


# What the man page quotes, which a reader copies or searches for: each must
# stand on one line of the page at 80 columns, unhyphenated.
QUOTED = ["divsum: no number in the input; n is 0",
          "divsum: the number is out of range; n is 2147483647",
          'divsum: the number stops at "e"; n is 1', "divsum: read error",
          "divsum: write error", "(divsum; cat) < file"]


def man(page, version):
    if not shutil.which("man"):
        sys.exit(testkit.skipped("no man here (Debian's man-db)"))
    done = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=False)
    bad = [f"man --warnings -l {page} exited {done.returncode}: {done.stderr.strip()}"] \
        if done.returncode or done.stderr.strip() else []
    shown = subprocess.run(["man", "-l", page], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True, check=False, env=dict(os.environ, MANWIDTH="80",
                                                            MAN_KEEP_FORMATTING="",
                                                            LC_ALL="C.UTF-8")).stdout
    lines = [" ".join(re.sub(r".\x08", "", line).split()) for line in shown.splitlines()]
    bad += [f"the man page at 80 columns does not show {quoted!r} on one line"
            for quoted in QUOTED if not any(quoted in line for line in lines)]
    # Its last line, the footer: the version whole, then the day (a
    # release's), then the page's name, each apart from the next.
    footer = [line for line in lines if line][-1].split()
    if footer[:2] != ["divsum", version] or footer[-1] != "DIVSUM(1)" or not all(
            re.fullmatch(r"\d{4}-\d\d-\d\d", word) for word in footer[2:-1]):
        bad.append(f"the man page's footer at 80 columns is {' '.join(footer)!r}: not the "
                   f"version {version} whole, a day and DIVSUM(1) apart")
    return bad


# Each ctest command the pages give, and what it must select: tests that
# all carry one of `only` labels, none of `never`, and some of each of `some`;
# or exactly the tests `names` lists.
FILTERS = {
    # And none of the benchmark's tests, known by their drivers whatever
    # their labels: one that lost its label would slow the quick preset.
    "ctest --preset quick": {"never": {"large", "bench", "package", "work"},
                             "some": {"divsum", "code", "docs"},
                             "no_script": re.compile(r"/tests/(bench_[a-z_]+|check_bench)\.py$")},
    "ctest -L package": {"only": {"package"}},
    "ctest -L world": {"only": {"world"},
                       "names": {"bench_in_the_user_s_world_Signals",
                                 "bench_in_the_user_s_world_Writes",
                                 "bench_in_the_user_s_world_Pipes",
                                 "bench_in_the_user_s_world_Replacing",
                                 "bench_in_the_user_s_world_Folders",
                                 "bench_run_whole_life_SettlingAgain",
                                 "bench_where_users_are_Streams",
                                 "bench_where_users_are_Names",
                                 "bench_where_users_are_Terminals",
                                 "bench_where_users_are_Commands",
                                 "bench_where_users_are_Locales",
                                 "bench_where_users_are_Pythons",
                                 "bench_settle_Simulations",
                                 "bench_rows_on_the_oldest_python",
                                 "settle_simulations_are_current"}},
    "ctest --test-dir build/dynamic -T memcheck -L divsum -LE large": {
        "only": {"divsum"}, "never": {"large"}},
    "ctest --test-dir build/default -R read_error_after_digits --repeat until-fail:200": {
        "names": {"read_error_after_digits_is_reported",
                  "injected_read_error_after_digits_is_reported"}},
    "ctest --test-dir build/linux-arm64 -R read_error_after_digits --repeat until-fail:200": {
        "names": {"read_error_after_digits_is_reported",
                  "injected_read_error_after_digits_is_reported"}},
}
CTEST_COMMAND = re.compile(r"`(ctest [^`]+)`|^(ctest .+)$", re.M)


def documented_ctest_commands(pages):
    found = {}
    for page in pages:
        for match in CTEST_COMMAND.finditer(page.read_text()):
            found.setdefault(" ".join((match.group(1) or match.group(2)).split()), page.name)
    return found


def selected(words, build, ctest):
    """{test name: labels} of what a documented command runs in this build, or
    None where it names another build's folder or preset."""
    words = [w for w in words[1:] if w not in ("-T", "memcheck")]
    if "--preset" in words:
        # A test preset runs in its configure preset's build folder.
        preset = test_presets()[words[words.index("--preset") + 1]]["configurePreset"]
        if (SOURCE / "build" / preset).resolve() != build.resolve():
            return None
    elif "--test-dir" in words:
        words[words.index("--test-dir") + 1] = str(build)
    else:
        words = ["--test-dir", str(build)] + words
    words = [w for k, w in enumerate(words) if w != "--repeat"
             and (k == 0 or words[k - 1] != "--repeat")]
    done = subprocess.run([ctest, *words, "--show-only=json-v1"], cwd=SOURCE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode:
        raise RuntimeError(f"{' '.join(words)}: {done.stderr.strip()}")
    found = {}
    for test in json.loads(done.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        # CTest brings a test's fixtures along (the Wine server's): not what
        # the command selects.
        if "FIXTURES_SETUP" in properties or "FIXTURES_CLEANUP" in properties:
            continue
        found[test["name"]] = (set(properties.get("LABELS", [])), test.get("command", []))
    return found


def filters(*args):
    """[--page PAGE]... BUILD CTEST LABEL...: the labels this build gives its
    tests."""
    pages = []
    while args[:1] == ("--page",):
        pages.append(Path(args[1]))
        args = args[2:]
    build, ctest, *registered = args
    bad, build = [], Path(build)
    for command, page in documented_ctest_commands(pages or PAGES).items():
        want = FILTERS.get(command)
        if want is None:
            bad.append(f"{page} gives `{command}`, which check_docs.py does not know what to "
                       "expect of: add it to FILTERS")
            continue
        labels = want.get("only", set()) | want.get("some", set())
        if labels and not labels & set(registered):
            print(f"not here: `{command}` runs tests labelled {', '.join(sorted(labels))}, "
                  "which this build does not register")
            continue
        try:
            tests = selected(shlex.split(command), build, ctest)
        except RuntimeError as e:
            bad.append(f"{page}: `{command}` fails: {e}")
            continue
        if tests is None:
            print(f"not here: `{command}` runs another build's tests")
            continue
        labels = set().union(*(got for got, _ in tests.values())) if tests else set()
        wrong = ([f"selects {name}" for name, (got, _) in tests.items()
                  if "only" in want and not got & want["only"]]
                 + [f"selects {name}, a test of the benchmark" for name, (_, words)
                    in tests.items() if "no_script" in want
                    and any(want["no_script"].search(word) for word in words)]
                 + [f"selects tests labelled {label}" for label in labels & want.get("never", set())]
                 + [f"selects no test labelled {label}" for label in want.get("some", set()) - labels]
                 + ([f"selects {sorted(tests)}, not {sorted(want['names'])}"]
                    if "names" in want and set(tests) != want["names"] else [])
                 + ([] if tests else ["selects no test"]))
        bad += [f"{page}: `{command}` {what}" for what in wrong]
        if not wrong:
            print(f"ok: `{command}` selects {len(tests)} tests, as {page} says")
    return bad


# What the build's CMake code uses that older CMake lacks, and the release
# that brought it, from CMake's own documentation ("New in version X").
CMAKE_FEATURES = {
    r"\bfile\(\s*COPY_FILE\b": "3.21",
    r"\bfind_program\([^)]*\bNO_CACHE\b": "3.21",
    r"\bcmake_path\(": "3.20",
    r"\bfile\(\s*REAL_PATH\b": "3.19",
    r"\bfile\(\s*CHMOD\b": "3.19",
    r"\bstring\(\s*JSON\b": "3.19",
    r"\bCOMMAND_ERROR_IS_FATAL\b": "3.19",
    r"\bCPACK_(PRE|POST)_BUILD_SCRIPTS\b": "3.19",
    r"\bcheck_linker_flag\(": "3.18",
    r"\blist\(\s*POP_(FRONT|BACK)\b": "3.15",
}
STATED = re.compile(r"works\s+from\s+(?:CMake\s+)?(\d+\.\d+)|CMake\s+(\d+\.\d+)\s+on\b")


def version(text):
    return tuple(int(part) for part in text.split("."))


def cmake_minimum():
    top = (SOURCE / "CMakeLists.txt").read_text()
    stated = re.search(r"cmake_minimum_required\(VERSION (\d+\.\d+)", top).group(1)
    # The build folders are left out whole, not walked: other builds' cpack
    # makes and removes folders in them while this runs.
    files = []
    for folder, subfolders, names in os.walk(SOURCE):
        if Path(folder) == SOURCE:
            subfolders[:] = [d for d in subfolders if d not in ("build", ".git")]
        files += [Path(folder) / n for n in names if n == "CMakeLists.txt" or n.endswith(".cmake")]
    bad, needed = [], {}
    for f in files:
        code = "\n".join(line.split("#")[0] for line in f.read_text().splitlines())
        for pattern, since in CMAKE_FEATURES.items():
            if re.search(pattern, code):
                needed.setdefault(since, f.relative_to(SOURCE))
    for since, where in sorted(needed.items(), key=lambda kv: version(kv[0])):
        if version(since) > version(stated):
            bad.append(f"{where} uses what CMake {since} brought, but CMakeLists.txt states "
                       f"{stated}")
    said = [(page.name, a or b) for page in PAGES for a, b in STATED.findall(page.read_text())]
    bad += [f"{page} says a plain build works from CMake {v}, not {stated}"
            for page, v in said if v != stated]
    if not said:
        bad.append("no page states the CMake a plain build needs: the pattern no longer matches")
    if not bad:
        print(f"ok: CMake {stated} covers what the build uses "
              f"({', '.join(sorted(needed, key=version))}), as {len(said)} pages say")
    return bad


def test_presets(path=SOURCE / "CMakePresets.json"):
    """{test preset: its build (configurePreset) and JUnit report
    (outputJUnitFile)}, each inherited as CMake does."""
    with open(path, encoding="utf-8") as f:
        tests = {p["name"]: p for p in json.load(f)["testPresets"]}

    def field(name, get):
        preset = tests[name]
        value = get(preset)
        inherits = preset.get("inherits", [])
        for parent in [inherits] if isinstance(inherits, str) else inherits:
            value = value if value is not None else field(parent, get)
        return value
    return {name: {"configurePreset": field(name, lambda p: p.get("configurePreset")),
                   "outputJUnitFile": field(name, lambda p: p.get("output", {})
                                            .get("outputJUnitFile"))}
            for name, preset in tests.items() if not preset.get("hidden")}


def presets(path=SOURCE / "CMakePresets.json"):
    """The JUnit reports two test presets of one build would both write."""
    written = {}
    for name, preset in test_presets(path).items():
        if preset["outputJUnitFile"]:
            key = (preset["configurePreset"], preset["outputJUnitFile"])
            written.setdefault(key, []).append(name)
    return [f"test presets {' and '.join(names)} of the {build} build both write {report}"
            for (build, report), names in written.items() if len(names) > 1]


def main():
    check, *args = sys.argv[1:]
    bad = {"links": links, "packages": packages, "man": man, "filters": filters,
           "cmake-minimum": cmake_minimum, "presets": presets}[check](*args)
    for line in bad:
        print(f"FAIL: {line}", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
