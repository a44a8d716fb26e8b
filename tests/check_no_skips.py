#!/usr/bin/env python3
"""Whether a CTest run skipped nothing: every test in its JUnit file ran,
and, given the build's registered tests, every one of them but the
packages' and the world's slow cells is in it.

    check_no_skips.py JUNIT_FILE [REGISTERED]

REGISTERED is `ctest --show-only=json-v1` of the build. The README's test
command leaves out only the packages' checks (label package) and the bench
tools' cells that take seconds of strace or of waiting (label world), which
CI runs after it; a test missing from the report besides those was dropped
by a filter. For a native build on a machine with every package the tests use,
where a skip can only mean a check that lost sight of what it guards. Lists
each test that was skipped, disabled or left out, with what it said, and
exits 1; 0 when all ran.
"""

import json
import sys
import xml.etree.ElementTree as ElementTree

# What the README's test command leaves out, on purpose.
LEFT_OUT = {"package", "world"}


def registered(path):
    """The names of the tests a build registers that the README's command
    runs."""
    with open(path, encoding="utf-8") as f:
        tests = json.load(f)["tests"]
    names = []
    for test in tests:
        labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"),
                      [])
        if not LEFT_OUT & set(labels):
            names.append(test["name"])
    return names


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[3].strip())
    try:
        cases = list(ElementTree.parse(sys.argv[1]).getroot().iter("testcase"))
        wanted = registered(sys.argv[2]) if len(sys.argv) == 3 else []
    except (OSError, ElementTree.ParseError, ValueError, KeyError) as e:
        print(f"FAIL: cannot read {e.filename if isinstance(e, OSError) else 'a file'}: {e}")
        return 1
    ran, idle = 0, []
    for case in cases:
        if case.get("status") == "run":
            ran += 1
            continue
        said = (case.findtext("system-out") or "").strip().splitlines()
        idle.append(f"{case.get('name')} was {case.get('status')}"
                    + (f": {said[-1]}" if said else ""))
    reported = {case.get("name") for case in cases}
    idle += [f"{name} is registered but not in the report: a filter left it out"
             for name in wanted if name not in reported]
    for line in idle:
        print(f"FAIL: {line}")
    if not ran and not idle:
        print(f"FAIL: {sys.argv[1]} lists no tests")
        return 1
    if not idle:
        print(f"all {ran} tests ran" + (", every one registered but the packages' and the world's"
                                        if wanted else ""))
    return 1 if idle else 0


if __name__ == "__main__":
    sys.exit(main())
