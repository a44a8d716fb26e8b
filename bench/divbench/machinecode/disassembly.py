"""Read back the machine code a divsum, floor or clock probe build times.

Disassembles only the functions that may hold a timed loop with objdump and
follows, in each that calls clock() at least twice, the code from the first
call until it reaches another: the timed region as the processor runs it,
wherever the compiler placed its blocks (in main too when the compiler
inlined the timed function there). tests/timed_loop.py judges the regions;
bench/run shows them in its summary.
"""

import functools
import re
import subprocess

from ..processors import of_program

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
# A function's heading: objdump's "ADDRESS <NAME>:", or listing()'s "NAME:".
FUNCTION = re.compile(r"^(?:[0-9a-f]+ <(.+)>|(\S.*)):$")
CALL_TARGET = re.compile(r"<([^>+]+)(?:\+0x[0-9a-f]+)?>")
CALLS = {"call", "calll", "callq", "bl", "blr"}
CLOCK = re.compile(r"^_*(imp_+)?clock(@plt)?$")
# The functions that may hold the timed loop: sum_div, main when the compiler
# inlined sum_div there, the benchmark floor's time_divisions and the clock
# probe's time_adds.
TIMED_FUNCTIONS = ("sum_div(int)", "main", "time_divisions(int)", "time_adds(int)")
# Control flow, to follow the timed region as it runs.
BRANCH_TARGET = re.compile(r"\b(?:0x)?([0-9a-f]+) <")
ENDS = {"ret", "retq", "retl", "ud2", "hlt", "br"}
RETURNS = {"ret", "retq", "retl"}
# Divisions, by their mnemonics.
X86_DIVISIONS = {"div", "idiv", "divb", "divw", "divl", "divq", "idivb", "idivw", "idivl", "idivq"}
ARM_DIVISIONS = {"sdiv", "udiv"}
UNCONDITIONAL = {"jmp", "jmpq", "b"}
ARM_BRANCHES = {"b", "cbz", "cbnz", "tbz", "tbnz"}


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

    def successors(self, code, k):
        """Addresses this instruction, code[k], can pass control to: the next
        one, a branch target, or none (a return, an indirect jump)."""
        following = [code[k + 1].address] if k + 1 < len(code) else []
        name = self.mnemonic
        if name in ENDS or name in UNCONDITIONAL and not BRANCH_TARGET.search(self.operands):
            return []
        if name in CALLS:
            return following
        target = BRANCH_TARGET.search(self.operands)
        if not (name.startswith("j") or name in ARM_BRANCHES or name.startswith("b.")):
            return following
        targets = [int(target.group(1), 16)] if target else []
        return targets if name in UNCONDITIONAL else targets + following

    def __str__(self):
        return f"{self.address:x}: {self.mnemonic} {self.operands}".rstrip()


@functools.lru_cache(maxsize=None)
def is_llvm(objdump):
    """Whether an objdump is LLVM's, which names the functions to disassemble
    its own way."""
    return "LLVM" in subprocess.run([objdump, "--version"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True,
                                    errors="surrogateescape").stdout


def symbols(objdump, program):
    """The names in a program's symbol table, demangled."""
    done = subprocess.run([objdump, "-t", "-C", program], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, errors="surrogateescape",
                          check=True)
    return done.stdout


def disassemble(objdump, program, arch, names=TIMED_FUNCTIONS):
    """Map each named function the program has to its instructions, in
    address order. Only those functions are disassembled, and only those its
    symbol table names: a static program holds the whole C and C++ runtime
    besides."""
    syntax = ["-M", "intel"] if arch.startswith("x86") else []
    table = symbols(objdump, program)
    functions = {}
    for name in names:
        if f" {name}\n" not in table:
            continue
        only = f"--disassemble-symbols={name}" if is_llvm(objdump) else f"--disassemble={name}"
        done = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", only, *syntax, program],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              errors="surrogateescape", check=True)
        functions.update(parse_functions(done.stdout.splitlines(), (name,)))
    return functions


def parse_functions(lines, names=TIMED_FUNCTIONS):
    """The named functions (any, for names None) of an objdump listing, or of
    one as listing() writes it, each as its instructions."""
    functions, code = {}, None
    for line in lines:
        header = FUNCTION.match(line)
        if header:
            name = header.group(1) or header.group(2)
            # Where the format records no symbol sizes (PE), objdump goes on
            # past the function's end into whatever follows it.
            code = functions.setdefault(name, []) \
                if (names is None or name in names) and name not in functions else None
            continue
        instruction = instruction_of(line)
        if instruction and code is not None:
            code.append(instruction)
    return functions


def instruction_of(line):
    """The instruction a listing's line shows, or None."""
    match = LINE.match(line)
    if not match:
        return None
    address, mnemonic, operands = match.groups()
    return Instruction(int(address, 16), mnemonic, operands)


class Region:
    """The code from a first clock() call until the next one is reached, and
    the loop in it: the instructions that lie on a cycle."""

    def __init__(self, code, start):
        at = {ins.address: k for k, ins in enumerate(code)}
        successors, reached, stops = {}, set(), set()
        work = [start + 1]
        while work:
            k = work.pop()
            if k in reached or k >= len(code):
                continue
            if is_clock_call(code[k]):
                stops.add(k)
                continue
            reached.add(k)
            successors[k] = [at[a] for a in code[k].successors(code, k) if a in at]
            work += successors[k]
        on_cycle = {k for k in reached if k in reachable(successors, successors[k])}
        # Where each instruction of the region can pass control, by address.
        self.edges = {code[k].address: [code[j].address for j in successors[k]]
                      for k in reached}
        self.stopped = bool(stops)
        # Returns reached before another clock() call: a path on which the
        # time is never read again.
        self.returns = [code[k] for k in sorted(reached) if code[k].mnemonic in RETURNS]
        self.instructions = ([code[start]] + [code[k] for k in sorted(reached)]
                             + [code[k] for k in sorted(stops)])
        self.loop = [code[k] for k in sorted(on_cycle)]
        self.outside = [code[k] for k in sorted(reached - on_cycle)]


def reachable(successors, starts):
    seen, work = set(), list(starts)
    while work:
        k = work.pop()
        if k not in seen:
            seen.add(k)
            work += successors.get(k, [])
    return seen


def is_clock_call(ins):
    return bool(CLOCK.match(ins.call_target() or ""))


def timed_regions(functions):
    """Map each function that calls clock() twice to its timed Region."""
    regions = {}
    for name, code in functions.items():
        calls = [k for k, ins in enumerate(code) if is_clock_call(ins)]
        if len(calls) >= 2:
            regions[name] = Region(code, calls[0])
    return regions


def read(objdump, program):
    """(architecture, {function: timed region}) of a built program."""
    arch, functions = read_functions(objdump, program)
    return arch, timed_regions(functions)


def read_functions(objdump, program):
    """(processor family, {function: instructions}) of the functions that may
    hold a timed loop."""
    arch = of_program(program)[1] or "unknown"
    return arch, disassemble(objdump, program, arch)


def no_region(functions, names=TIMED_FUNCTIONS):
    """Why no timed region was found: what was looked for, and what each
    function found has of it."""
    calls = [f"{name} calls clock() {sum(map(is_clock_call, code))} times"
             for name, code in functions.items()]
    return (f"no function calls clock() twice: looked for {', '.join(names)}; "
            + ("; ".join(calls) if calls else "the program has none of them"))


def listing(regions):
    """The regions as text, a heading line per function."""
    lines = []
    for name, region in regions.items():
        lines.append(f"{name}:")
        lines += [f"  {ins}" for ins in region.instructions]
    return lines
