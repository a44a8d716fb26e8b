#!/usr/bin/env python3
"""Show, or check, the machine code that a divsum, floor or clock probe build times.

Reads the timed region of each function that calls clock() twice, as
bench/divbench/machinecode/disassembly.py follows it, and prints it.

With --check it also fails (status 1) when the loop in that region would not
run at the division floor or would not test n candidates: a conditional move
or select, or a flag made into a value or mask (setcc, sbb of a register from
itself), by which each remainder would feed the running sum's dependency
chain; a division other than one 32-bit signed division each time round, a
call to a division helper (a 64-bit remainder on i386), or, on 32-bit x86, a
second 64-bit value carried through the loop (the candidate widened next to
the sum); and a loop whose divisor does not start at 1 and step by one up to
the dividend, n. With --probe it checks instead that the clock probe's loop
is one chain of adds of a fixed register, as many as the probe says it runs
a step (clock_probe --adds-per-step), each on the sum of the one before,
and a count: nothing else. It exits 77, the skip status, when
objdump is missing. The tests check it on listings it must accept or
reject.
"""

import argparse
import os
import re
import subprocess
import sys

import testkit

_disassembly = testkit.module("machinecode.disassembly")
hot_path = testkit.module("machinecode.cost_model").hot_path
ARM_DIVISIONS, X86_DIVISIONS = _disassembly.ARM_DIVISIONS, _disassembly.X86_DIVISIONS
listing, no_region = _disassembly.listing, _disassembly.no_region
read_functions, timed_regions = _disassembly.read_functions, _disassembly.timed_regions

# Instructions whose first operand is read, not written.
READS_FIRST = {"cmp", "cmn", "test", "tst", "push", "str", "stp", "strb", "strh", "stur"}


def written(ins, arch):
    """The register family an instruction writes through its first operand."""
    if ins.mnemonic in READS_FIRST or ins.call_target() is not None or not operands(ins):
        return None
    return register(operands(ins)[0], arch)


def operands(ins):
    """The instruction's operands, split at the commas outside brackets."""
    text = "" if ins.call_target() is not None else re.sub(r"\s+(//|#\s).*$", "", ins.operands)
    parts, depth, current = [], 0, ""
    for char in text.split("<")[0]:
        depth += char == "["
        depth -= char == "]"
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current.strip())
    return parts


X86_FAMILY = re.compile(r"^[re]?([abcd])[xlh]$|^[re]?(si|di|bp|sp)l?$|^(r\d+)[dwb]?$")


def register(operand, arch):
    """A register operand by its family, whatever part of it is named (eax, rax
    and ax alike; w1 and x1 alike); other operands as they are written."""
    operand = operand.strip().lower()
    if arch.startswith("x86"):
        match = X86_FAMILY.match(operand)
        return next(g for g in match.groups() if g) if match else operand
    match = re.fullmatch(r"[wx](\d+|zr)", operand)
    return match.group(1) if match else operand


def is_register(operand, arch):
    operand = operand.strip().lower()
    if arch.startswith("x86"):
        return bool(X86_FAMILY.match(operand))
    return bool(re.fullmatch(r"[wx](\d+|zr)", operand))


def is_one(operand):
    return operand.strip().lstrip("#") in ("1", "0x1")


DIVISION_HELPER = re.compile(
    r"^_+(u?(div|mod)[sdt]i3|u?divmod[sdt]i4|aeabi_u?[il]div(mod)?|a?ull?(div|rem))$")
X86_32_BIT = re.compile(r"^(e(ax|bx|cx|dx|si|di|bp|sp)|r(8|9|1[0-5])d|dword ptr .*)$", re.I)
X86_64_BIT = re.compile(r"^(r(ax|bx|cx|dx|si|di|bp|sp)|r(8|9|1[0-5]))$", re.I)
X86_SETCC = re.compile(r"^set(n?[abcegloprsz]|n?[abgl]e|p[eo])$")
ARM_SELECTS = {"csel", "csinc", "csinv", "csneg", "cinc", "cinv", "cneg", "cset", "csetm"}


def problems(region, arch):
    """What in one timed region keeps the loop off the division floor, or
    from testing each candidate from 1 to n once."""
    found, divisions, carries = untimed_paths(region), [], 0
    for ins in region.loop:
        target = ins.call_target()
        if target and DIVISION_HELPER.match(target):
            divisions.append(ins)
            found.append(f"{ins}: a call to a division helper")
        if arch.startswith("x86"):
            if ins.mnemonic.startswith("cmov"):
                found.append(f"{ins}: a conditional move")
            if X86_SETCC.match(ins.mnemonic) or is_sbb_mask(ins):
                found.append(f"{ins}: a flag turned into a value (a branch-free select)")
            if ins.mnemonic in X86_DIVISIONS:
                divisions.append(ins)
                if not (ins.mnemonic in ("idiv", "idivl") and X86_32_BIT.match(ins.operands)):
                    found.append(f"{ins}: a division other than a 32-bit signed idiv")
            if ins.mnemonic == "adc":
                carries += 1
        elif arch == "arm64":
            if ins.mnemonic in ARM_SELECTS:
                found.append(f"{ins}: a conditional select")
            if ins.mnemonic in ARM_DIVISIONS:
                divisions.append(ins)
                if not (ins.mnemonic == "sdiv" and ins.operands.startswith("w")):
                    found.append(f"{ins}: a division other than a 32-bit signed sdiv")
    if not region.loop:
        if any(ins.mnemonic in X86_DIVISIONS | ARM_DIVISIONS or
               DIVISION_HELPER.match(ins.call_target() or "") for ins in region.outside):
            found.append("no loop between the clock() calls: not every candidate is tested")
        else:
            found.append("no division between the clock() calls: the loop is not where it is timed")
    elif not divisions:
        found.append("no division in the loop between the clock() calls")
    elif len(divisions) > 1:
        found.append(f"{len(divisions)} divisions each time round the loop: a candidate takes one")
    elif not found:
        found += walk_problems(region, divisions[0], arch) + branch_problems(region)
    if arch == "x86-32" and carries > 1:
        found.append(f"{carries} add-with-carry instructions: a 64-bit value besides the sum "
                     "(the candidate, widened) is carried through the loop")
    return found


def taken_branches(region):
    """The branches a candidate that does not divide n takes each time round:
    on the loop's shortest way from its division back to it (that
    candidate's way), each instruction after which the way goes on elsewhere
    than at the next one in the code."""
    way = hot_path(region)
    following = dict(zip(sorted(i.address for i in region.instructions),
                         sorted(i.address for i in region.instructions)[1:]))
    return [ins for ins, after in zip(way, way[1:] + way[:1])
            if after.address != following.get(ins.address)]


def branch_problems(region):
    """More than one taken branch for a candidate that does not divide n,
    the floor's loop's one, the jump back: a second (over the add) is work
    the floor's loop does not do."""
    taken = taken_branches(region)
    if len(taken) <= 1:
        return []
    return [f"{len(taken)} taken branches each time round for a candidate that does not "
            f"divide n, where the floor's loop takes one: {', '.join(map(str, taken))}"]


def untimed_paths(region):
    """Paths from the first clock() call that never reach a second: none
    that does, or a return on the way (the loop's exit leading there while
    the second call sits on another path)."""
    if not region.stopped:
        return ["no second clock() call follows the first"]
    return [f"{ins}: a return reached from the first clock() call without a second: on that "
            "path the loop is not timed" for ins in region.returns]


def walk_problems(region, division, arch):
    """Whether the loop's one division divides n by a candidate that starts
    at 1, steps by one and ends the loop at n: n candidates, no fewer."""
    if arch.startswith("x86"):
        divisor = register(division.operands, arch)
        loads = [ins for ins in region.loop if ins.address < division.address
                 and ins.mnemonic == "mov" and operands(ins)[:1] == ["eax"]]
        dividend = register(operands(loads[-1])[1], arch) if loads else None
    else:
        parts = operands(division)
        dividend, divisor = (register(p, arch) for p in parts[1:3])
    found = []
    if dividend is None:
        return [f"{division}: the dividend is not loaded afresh each time round the loop"]
    if arch == "x86-64":
        widened = [ins for ins in region.loop if plus_one_of(ins, operands(ins), [
            register(p, arch) for p in operands(ins)], arch) == divisor
                   and X86_64_BIT.match(operands(ins)[0])]
        if widened:
            # Its 64-bit copy then needs a step and a compare of its own, or
            # the exit test goes through one, beside the 32-bit division.
            return [f"{ins}: the candidate is widened to 64 bits: it steps in a 64-bit "
                    f"register while {division.mnemonic} takes its low half" for ins in widened]
    same = copies(region, arch)
    if not steps_by_one(region.loop, divisor, arch):
        found.append(f"{division}: the divisor does not step by one each time round the loop")
    if not any(is_set_to_one(ins, divisor, arch) for ins in region.outside):
        found.append(f"{division}: the divisor is not set to 1 before the loop")
    if not any(ins.mnemonic == "cmp" and
               sorted(same(register(o, arch)) for o in operands(ins))
               == sorted([same(divisor), same(dividend)])
               for ins in region.loop):
        found.append(f"{division}: the loop's exit test does not compare the divisor with the "
                     "dividend, n: it tests some other number of candidates")
    return found


def chain_problems(region, arch, step):
    """What in the clock probe's timed region keeps its loop from being one
    chain of `step` register adds (as many as the probe says a step holds),
    each on the sum of the one before, and its count: anything else on the
    loop would make a step cost more cycles than its adds, or fewer."""
    found = untimed_paths(region)
    if not region.loop:
        return found + ["no loop between the clock() calls"]
    chain, counts, others = [], [], []
    for ins in region.loop:
        raw = operands(ins)
        parts = [register(p, arch) for p in raw]
        registers = all(is_register(p, arch) for p in raw)
        if ins.mnemonic.startswith("j") or ins.mnemonic.startswith("b."):
            continue
        if ins.mnemonic == "add" and registers and (
                len(parts) == 2 or len(parts) == 3 and parts[0] == parts[1]):
            chain.append((parts[0], parts[-1], ins))
        elif is_count_down(ins, raw, parts):
            counts.append(ins)
        else:
            others.append(ins)
    sums = {total for total, _, _ in chain}
    for ins in others:
        found.append(f"{ins}: not an add of the chain nor the loop's count")
    if len(sums) > 1:
        found.append(f"adds into {len(sums)} registers: chains that overlap, not one")
    if len(chain) != step:
        found.append(f"{len(chain)} adds each time round the loop, not the {step} the probe "
                     "says a step holds")
    if len(counts) != 1:
        found.append(f"{len(counts)} counts by one each time round the loop, not one")
    written_in_loop = {written(ins, arch) for ins in region.loop}
    for total, added, ins in chain:
        if added == total or added in written_in_loop:
            found.append(f"{ins}: adds a value that changes in the loop, not one fixed register")
    return found


def is_count_down(ins, raw, parts):
    """dec r, sub r, 1 (x86); subs r, r, #1 (ARM)."""
    return (ins.mnemonic == "dec" and len(parts) == 1
            or ins.mnemonic == "sub" and len(parts) == 2 and is_one(raw[1])
            or ins.mnemonic == "subs" and len(parts) == 3 and parts[0] == parts[1]
            and is_one(raw[2]))


def copies(region, arch):
    """A function naming each register by the one it was copied from before
    the loop, where that copy is the only value the register gets: compilers
    keep n in a second register for the exit test."""
    code = region.outside + region.loop
    origin = {}
    for ins in region.outside:
        parts = operands(ins)
        if ins.mnemonic == "mov" and len(parts) == 2:
            target, source = (register(p, arch) for p in parts)
            others = [other for other in code if other is not ins
                      and written(other, arch) == target]
            if not others and re.fullmatch(r"[a-z0-9]+", source):
                origin[target] = source

    def same(name):
        seen = set()
        while name in origin and name not in seen:
            seen.add(name)
            name = origin[name]
        return name
    return same


def steps_by_one(loop, divisor, arch):
    """Whether the divisor's register gets its value plus one in the loop, in
    place or through a register that held it (clang's lea, then mov)."""
    holding = set()  # other registers given the divisor plus one
    # Twice round: the loop is a cycle, so the copy back may come first in
    # address order.
    for ins in loop + loop:
        raw = operands(ins)
        parts = [register(p, arch) for p in raw]
        if plus_one_of(ins, raw, parts, arch) == divisor:
            if parts[0] == divisor:
                return True
            holding.add(parts[0])
        elif ins.mnemonic == "mov" and len(parts) == 2 and parts[0] == divisor \
                and parts[1] in holding:
            return True
    return False


def plus_one_of(ins, raw, parts, arch):
    """The register an instruction adds one to into its first operand, or None:
    inc r, add r, 1 (x86); add t, r, #1 (ARM); lea t, [r + 1]."""
    if ins.mnemonic == "inc" and len(parts) == 1:
        return parts[0]
    if ins.mnemonic == "add" and len(parts) == 2 and is_one(raw[1]):
        return parts[0]
    if ins.mnemonic == "add" and len(parts) == 3 and is_one(raw[2]):
        return parts[1]
    base = re.fullmatch(r"\[([a-z0-9]+) ?\+ ?(?:0x)?1\]", raw[1]) if len(raw) == 2 else None
    if ins.mnemonic == "lea" and base:
        return register(base.group(1), arch)
    return None


def is_sbb_mask(ins):
    """sbb of a register from itself: all ones or zero from the carry flag."""
    if ins.mnemonic != "sbb":
        return False
    parts = operands(ins)
    return len(parts) == 2 and parts[0] == parts[1]


def is_set_to_one(ins, divisor, arch):
    raw = operands(ins)
    return (ins.mnemonic == "mov" and len(raw) == 2 and register(raw[0], arch) == divisor
            and is_one(raw[1]))


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--objdump", default="objdump", help="objdump for the program's target")
    p.add_argument("--check", action="store_true", help="fail when the loop is off the floor")
    p.add_argument("--probe", action="store_true",
                   help="the program is the clock probe: check its chain of adds instead, "
                        "as many as the probe says (--adds-per-step)")
    p.add_argument("--emulator", action="append", default=[],
                   help="what runs the probe, to ask it (repeat for its arguments)")
    p.add_argument("program")
    args = p.parse_args()

    try:
        objdump = testkit.need(args.objdump, f"no objdump ({args.objdump or 'none configured'})"
                                             " to read the loop with")
    except testkit.Skipped as e:
        return testkit.skipped(e)
    if not os.path.isfile(args.program):
        print(f"FAIL: no program {args.program} to read the loop of")
        return 1
    arch, functions = read_functions(objdump, args.program)
    regions = timed_regions(functions)
    print(f"{args.program} ({arch}):")
    print("\n".join(listing(regions)))
    if not args.check:
        return 0
    if not regions:
        print(f"FAIL: {no_region(functions)}")
        return 1
    if args.probe:
        said = subprocess.run([*args.emulator, args.program, "--adds-per-step"],
                              stdout=subprocess.PIPE, text=True)
        if said.returncode != 0 or not said.stdout.strip().isdigit():
            print(f"FAIL: {args.program} --adds-per-step: status {said.returncode}, "
                  f"{said.stdout!r}")
            return 1
        step = int(said.stdout)
        judge = lambda region, arch: chain_problems(region, arch, step)  # noqa: E731
    else:
        judge = problems
    failures = [f"{name}: {what}" for name, region in regions.items()
                for what in judge(region, arch)]
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
