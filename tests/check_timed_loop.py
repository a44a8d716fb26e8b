#!/usr/bin/env python3
"""Run one row of the timed-loop checker's table: the checker must accept
the row's listing, or reject it with a reason that holds the row's words.

    check_timed_loop.py --table tests/timed_loop_cases.json --case NAME
"""

import argparse
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bench"))
import disassembly  # noqa: E402
import timed_loop  # noqa: E402


def listing(cases, name):
    """The row's listing, with the edits of rows built from another applied;
    its processor family; and whether it is the clock probe's."""
    case = cases[name]
    if "from" not in case:
        return case["listing"], case["arch"], case.get("probe", False)
    lines, arch, probe = listing(cases, case["from"])
    for old, new in case["edit"]:
        if old not in lines:
            sys.exit(f"{name}: no line {old!r} in {case['from']} to edit")
        at = lines.index(old)
        lines = lines[:at] + new + lines[at + 1:]
    return lines, arch, probe


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--table", required=True)
    p.add_argument("--case", required=True)
    args = p.parse_args()
    with open(args.table, encoding="utf-8") as f:
        cases = {case["name"]: case for case in json.load(f)["cases"]}
    lines, arch, probe = listing(cases, args.case)
    judge = timed_loop.chain_problems if probe else timed_loop.problems
    functions = disassembly.parse_functions("\n".join(lines))
    regions = disassembly.timed_regions(functions)
    print("\n".join(disassembly.listing(regions)))
    found = [what for region in regions.values() for what in judge(region, arch)]
    if not regions:
        found.append(disassembly.no_region(functions))
    for what in found:
        print(f"checker: {what}")
    reason = cases[args.case].get("reject")
    if reason is None and found:
        print("FAIL: the checker rejects a loop it must accept")
        return 1
    if reason is not None and not any(reason in what for what in found):
        print(f"FAIL: the checker does not reject it for {reason!r}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
