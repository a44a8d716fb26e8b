#!/usr/bin/env python3
"""Run one row of the timed-loop checker's table: the checker must accept
the row's listing, or reject it with a reason that holds the row's words;
and judge it the same with its registers renamed, in every place the
compiler could have put each one.

    check_timed_loop.py --table tests/timed_loop_cases.json --case NAME
"""

import argparse
import json
import re
import sys

import testkit

disassembly = testkit.module("machinecode.disassembly")
import timed_loop  # noqa: E402  (beside this script)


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


# Registers a compiler may pick for the loop's values, by family (the names
# of one register at each width). The division's own registers (x86's eax
# and edx), the stack's, and ARM's x0 (clock()'s result), frame and link
# registers are the instruction set's, not the compiler's choice, and stay.
X86_64 = [["rbx", "ebx", "bx", "bl"], ["rcx", "ecx", "cx", "cl"], ["rsi", "esi", "si", "sil"],
          ["rdi", "edi", "di", "dil"], ["rbp", "ebp", "bp", "bpl"]] + \
    [[f"r{k}", f"r{k}d", f"r{k}w", f"r{k}b"] for k in range(8, 16)]
FAMILIES = {"x86-64": X86_64,
            "x86-32": [["ebx", "bx", "bl"], ["ecx", "cx", "cl"], ["esi", "si"], ["edi", "di"],
                       ["ebp", "bp"]],
            "arm64": [[f"x{k}", f"w{k}"] for k in range(1, 29) if k != 18]}
REGISTER = re.compile(r"\b[a-z][a-z0-9]*\b")


def renamings(lines, arch):
    """The listing with its registers renamed: each family moved k places
    along the list, for every k, and the list reversed; for a listing that
    names a register of no family's width here (bh), none."""
    families = FAMILIES.get(arch)
    if not families or any(re.search(r"\b[abcd]h\b", line) for line in lines):
        return []
    orders = [families[k:] + families[:k] for k in range(1, len(families))] + [families[::-1]]
    for order in orders:
        names = {}
        for old, new in zip(families, order):
            if len(old) == len(new):
                names.update(zip(old, new))
        yield order, names, [rename(line, names) for line in lines]


def rename(line, names):
    """One listing line with its operands' registers renamed (not its address,
    its mnemonic or the symbols in angle brackets)."""
    head, _, rest = line.partition(": ")
    if not rest:
        return line
    mnemonic, _, operands = rest.partition(" ")
    operands, symbol, tail = operands.partition("<")
    operands = REGISTER.sub(lambda m: names.get(m.group(), m.group()), operands)
    return f"{head}: {mnemonic} {operands}{symbol}{tail}".rstrip()


# The adds a step of the clock probe holds, as its listings show them.
PROBE_STEP = 16


def judged(lines, arch, probe):
    """(what the checker finds wrong, the timed regions' listing)."""
    judge = (lambda region, arch: timed_loop.chain_problems(region, arch, PROBE_STEP)) \
        if probe else timed_loop.problems
    functions = disassembly.parse_functions(lines)
    regions = disassembly.timed_regions(functions)
    found = [what for region in regions.values() for what in judge(region, arch)]
    if not regions:
        found.append(disassembly.no_region(functions))
    return found, disassembly.listing(regions)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--table", required=True)
    p.add_argument("--case", required=True)
    args = p.parse_args()
    with open(args.table, encoding="utf-8") as f:
        cases = {case["name"]: case for case in json.load(f)["cases"]}
    lines, arch, probe = listing(cases, args.case)
    found, shown = judged(lines, arch, probe)
    print("\n".join(shown))
    for what in found:
        print(f"checker: {what}")
    reason = cases[args.case].get("reject")
    if reason is None and found:
        print("FAIL: the checker rejects a loop it must accept")
        return 1
    if reason is not None and not any(reason in what for what in found):
        print(f"FAIL: the checker does not reject it for {reason!r}")
        return 1
    # The same loop in other registers is judged the same: a rule that holds
    # only for the registers seen so far would not be.
    failures = 0
    for order, names, renamed in renamings(lines, arch):
        again, _ = judged(renamed, arch, probe)
        words = reason and REGISTER.sub(lambda m: names.get(m.group(), m.group()), reason)
        if bool(again) != bool(found) or (words and not any(words in w for w in again)):
            print(f"FAIL: in registers {[f[0] for f in order]} the checker finds {again}, "
                  f"not {found}:\n" + "\n".join(renamed))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
