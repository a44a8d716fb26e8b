#!/usr/bin/env python3
"""Whether a CTest run skipped nothing: every test in its JUnit file ran.

    check_no_skips.py JUNIT_FILE

For a native build on a machine with every package the tests use, where a
skip can only mean a check that lost sight of what it guards. Lists each test
that was skipped or disabled, with what it said, and exits 1; 0 when all ran.
"""

import sys
import xml.etree.ElementTree as ElementTree


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as e:
        print(f"FAIL: cannot read {sys.argv[1]}: {e}")
        return 1
    ran, idle = 0, []
    for case in cases:
        if case.get("status") == "run":
            ran += 1
            continue
        said = (case.findtext("system-out") or "").strip().splitlines()
        idle.append(f"{case.get('name')} was {case.get('status')}"
                    + (f": {said[-1]}" if said else ""))
    for line in idle:
        print(f"FAIL: {line}")
    if not ran and not idle:
        print(f"FAIL: {sys.argv[1]} lists no tests")
        return 1
    if not idle:
        print(f"all {ran} tests ran")
    return 1 if idle else 0


if __name__ == "__main__":
    sys.exit(main())
