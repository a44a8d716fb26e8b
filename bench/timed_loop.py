#!/usr/bin/env python3
"""Show, or check, the machine code that a divsum or floor build times.

Disassembles only the functions that may hold the timed loop (sum_div, main,
floor's time_divisions) with objdump and takes, in each that calls clock() at
least twice, the instructions from the first call to the second in address
order: the timed loop as the compiler emitted it (in main too when the
compiler inlined sum_div there). Prints them.

With --check it also fails (status 1) when that code would not run at the
division floor: a conditional move or select, or a flag made into a value or
mask (setcc, sbb of a register from itself), by which each remainder would
feed the running sum's dependency chain; a division other than one 32-bit signed
division, a call to a division helper (a 64-bit remainder on i386), or, on
32-bit x86, a second 64-bit value carried through the loop (the candidate
widened next to the sum). It exits 77, the skip status, when objdump is
missing. bench/run imports it to show each loop in its summary.
"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

SKIP = 77
PROCESSORS = Path(__file__).resolve().parent.parent / "cmake" / "processors.txt"

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
CALL_TARGET = re.compile(r"<([^>+]+)(?:\+0x[0-9a-f]+)?>")
CALLS = {"call", "calll", "callq", "bl", "blr"}
CLOCK = re.compile(r"^_*(imp_+)?clock(@plt)?$")
DIVISION_HELPER = re.compile(
    r"^_+(u?(div|mod)[sdt]i3|u?divmod[sdt]i4|aeabi_u?[il]div(mod)?|a?ull?(div|rem))$")
X86_DIVISIONS = {"div", "idiv", "divb", "divw", "divl", "divq", "idivb", "idivw", "idivl", "idivq"}
X86_32_BIT = re.compile(r"^(e(ax|bx|cx|dx|si|di|bp|sp)|r(8|9|1[0-5])d|dword ptr .*)$", re.I)
X86_SETCC = re.compile(r"^set(n?[abcegloprsz]|n?[abgl]e|p[eo])$")
ARM_DIVISIONS = {"sdiv", "udiv"}
# The functions that may hold the timed loop: sum_div, main when the compiler
# inlined sum_div there, and the benchmark floor's time_divisions.
TIMED_FUNCTIONS = ("sum_div(int)", "main", "time_divisions(int)")
ARM_SELECTS = {"csel", "csinc", "csinv", "csneg", "cinc", "cinv", "cneg", "cset", "csetm"}


class Instruction:
    def __init__(self, address, mnemonic, operands):
        self.address = address
        self.mnemonic = mnemonic.lower()
        self.operands = operands

    def call_target(self):
        if self.mnemonic not in CALLS:
            return None
        match = CALL_TARGET.search(self.operands)
        return match.group(1) if match else self.operands

    def __str__(self):
        return f"{self.address:x}: {self.mnemonic} {self.operands}".rstrip()


def processors():
    """cmake/processors.txt: each family's (name, Debian's, RPM's, other names)."""
    rows = []
    for line in PROCESSORS.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, debian, rpm, *aliases = line.split()
            rows.append((name, debian, rpm, aliases))
    return rows


def processor(system_name):
    """Our name for a processor that a system calls system_name, or None."""
    for name, _, _, aliases in processors():
        if system_name in aliases:
            return name
    return None


def architecture(objdump, program):
    """The program's processor family ('x86-64', 'x86-32', 'arm64'), or the
    name objdump gives one we do not know."""
    done = subprocess.run([objdump, "-f", program], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=True)
    match = re.search(r"architecture:\s*([^,\s]+)", done.stdout)
    name = match.group(1) if match else "unknown"
    return processor(name) or name


def disassemble(objdump, program, arch, names=TIMED_FUNCTIONS):
    """Map each named function the program has to its instructions, in
    address order. Only those functions are disassembled: a static program
    holds the whole C and C++ runtime besides."""
    syntax = ["-M", "intel"] if arch.startswith("x86") else []
    llvm = "LLVM" in subprocess.run([objdump, "--version"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True).stdout
    functions = {}
    for name in names:
        only = f"--disassemble-symbols={name}" if llvm else f"--disassemble={name}"
        done = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", only, *syntax, program],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              check=True)
        code = None
        for line in done.stdout.splitlines():
            header = FUNCTION.match(line)
            if header:
                # Where the format records no symbol sizes (PE), objdump goes
                # on past the function's end into whatever follows it.
                if code is not None:
                    break
                if header.group(1) == name:
                    code = functions.setdefault(name, [])
                continue
            instruction = LINE.match(line)
            if instruction and code is not None:
                address, mnemonic, operands = instruction.groups()
                code.append(Instruction(int(address, 16), mnemonic, operands))
    return functions


def timed_regions(functions):
    """Map each function that calls clock() twice to the code between the calls."""
    regions = {}
    for name, code in functions.items():
        calls = [k for k, ins in enumerate(code) if CLOCK.match(ins.call_target() or "")]
        if len(calls) >= 2:
            regions[name] = code[calls[0]:calls[1] + 1]
    return regions


def problems(region, arch):
    """What in one timed region keeps the loop off the division floor."""
    found, divisions, carries = [], 0, 0
    for ins in region[1:-1]:
        target = ins.call_target()
        if target and DIVISION_HELPER.match(target):
            divisions += 1
            found.append(f"{ins}: a call to a division helper")
        if arch.startswith("x86"):
            if ins.mnemonic.startswith("cmov"):
                found.append(f"{ins}: a conditional move")
            if X86_SETCC.match(ins.mnemonic) or is_sbb_mask(ins):
                found.append(f"{ins}: a flag turned into a value (a branch-free select)")
            if ins.mnemonic in X86_DIVISIONS:
                divisions += 1
                if not (ins.mnemonic in ("idiv", "idivl") and X86_32_BIT.match(ins.operands)):
                    found.append(f"{ins}: a division other than a 32-bit signed idiv")
            if ins.mnemonic == "adc":
                carries += 1
        elif arch == "arm64":
            if ins.mnemonic in ARM_SELECTS:
                found.append(f"{ins}: a conditional select")
            if ins.mnemonic in ARM_DIVISIONS:
                divisions += 1
                if not (ins.mnemonic == "sdiv" and ins.operands.startswith("w")):
                    found.append(f"{ins}: a division other than a 32-bit signed sdiv")
    if divisions == 0:
        found.append("no division between the clock() calls: the loop is not where it is timed")
    if arch == "x86-32" and carries > 1:
        found.append(f"{carries} add-with-carry instructions: a 64-bit value besides the sum "
                     "(the candidate, widened) is carried through the loop")
    return found


def is_sbb_mask(ins):
    """sbb of a register from itself: all ones or zero from the carry flag."""
    if ins.mnemonic != "sbb":
        return False
    operands = [o.strip() for o in ins.operands.split(",")]
    return len(operands) == 2 and operands[0] == operands[1]


def read(objdump, program):
    """(architecture, {function: timed region}) of a built program."""
    arch = architecture(objdump, program)
    return arch, timed_regions(disassemble(objdump, program, arch))


def listing(regions):
    """The regions as text, a heading line per function."""
    lines = []
    for name, region in regions.items():
        lines.append(f"{name}:")
        lines += [f"  {ins}" for ins in region]
    return lines


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--objdump", default="objdump", help="objdump for the program's target")
    p.add_argument("--check", action="store_true", help="fail when the loop is off the floor")
    p.add_argument("program")
    args = p.parse_args()

    objdump = shutil.which(args.objdump) if args.objdump else None
    if not objdump:
        print(f"skipped: no objdump ({args.objdump or 'none configured'}) to read the loop with")
        return SKIP
    arch, regions = read(objdump, args.program)
    print(f"{args.program} ({arch}):")
    print("\n".join(listing(regions)))
    if not args.check:
        return 0
    if not regions:
        print("FAIL: no function calls clock() twice")
        return 1
    failures = [f"{name}: {what}" for name, region in regions.items()
                for what in problems(region, arch)]
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
