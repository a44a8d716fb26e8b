#!/usr/bin/env python3
"""Known answers for the cost model's side of the benchmark
(bench/divbench/machinecode/cost_model.py).

    check_model.py reads       the way round a listing's loop for a candidate
                               that does not divide n, as llvm-mca is given it;
                               and what it says without llvm-mca, or for ARM
    check_model.py predicts    llvm-mca's prediction for real loops, checked
                               against llvm-mca itself: the triple by the mode
                               it puts llvm-mca in, the cycles by the summary
                               it prints, and what it books for the division
                               alone by its instruction table; what its figure
                               for Zen 3 does and does not show of the loop's
                               layout; and what it says of a CPU it has no
                               model of

The listings are the timed-loop checker's own (tests/timed_loop_cases.json).
`predicts` exits 77 (skipped) where no llvm-mca is on PATH.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
import testkit

disassembly = testkit.module("machinecode.disassembly")
cost_model = testkit.module("machinecode.cost_model")

# A listing's row, and the code llvm-mca must be given for it: the rarely
# taken add of a divisor left out, each branch to the one label.
PATHS = {
    "accepts_gcc_x86_64_divsum": ["idiv ecx", "test edx,edx", "je .Lloop", "cmp edi,ecx",
                                  "jne .Lloop", "add ecx,0x1", "mov eax,edi", "cdq"],
    "rejects_gcc_x86_64_jumping_over_the_add": ["idiv ecx", "test edx,edx", "jne .Lloop",
                                                "cmp edi,ecx", "jne .Lloop", "add ecx,0x1",
                                                "mov eax,edi", "cdq"],
    "accepts_clang_x86_64_divsum": ["idiv ecx", "test edx,edx", "jne .Lloop",
                                    "lea eax,[rcx+0x1]", "cmp ecx,ebp", "mov ecx,eax",
                                    "je .Lloop", "mov eax,ebp", "cdq"],
    "accepts_mingw_i386_floor": None,  # filled from the table: one division a time round
}


def listings():
    with open(HERE / "timed_loop_cases.json", encoding="utf-8") as f:
        return {c["name"]: c for c in json.load(f)["cases"] if "listing" in c}


def as_record(case):
    """A listing as the record keeps it: listing()'s lines of its regions."""
    regions = disassembly.timed_regions(disassembly.parse_functions(case["listing"]))
    return disassembly.listing(regions)


def code_for(case):
    regions = disassembly.timed_regions(disassembly.parse_functions(as_record(case), None))
    return cost_model.assembly(cost_model.hot_path(next(iter(regions.values())))).splitlines()[2:]


def reads():
    failures, cases = [], listings()
    for name, wanted in PATHS.items():
        got = code_for(cases[name])
        print(f"{name}: {got}")
        if wanted is not None and got != wanted:
            failures.append(f"{name}: the model is given {got}, not {wanted}")
        if wanted is None and (sum(line.startswith("idiv") for line in got) != 1
                               or not all(".Lloop" in line for line in got if line[0] == "j")):
            failures.append(f"{name}: the model is given {got}: not one division and its loop")
    listing = {"divsum": as_record(cases["accepts_gcc_x86_64_divsum"]),
               "floor": as_record(cases["accepts_gcc_x86_64_floor"])}
    os.environ["PATH"] = str(HERE / "stubs")
    for what, said, words in (("without llvm-mca", cost_model.predict(listing, "x86-64"),
                               "no llvm-mca on PATH"),
                              ("for ARM code", cost_model.predict(listing, "arm64", mca="llvm-mca"),
                               "x86 code only")):
        print(f"{what}: {said}")
        if words not in said.get("missing", ""):
            failures.append(f"{what}: {said}, expected it missing with {words!r}")
    return failures


def booked_alone(mca, mcpu, instruction):
    """llvm-mca's Instruction Info view, as it prints it for a person, of one
    instruction: (instruction, uops, latency, rthroughput)."""
    shown = subprocess.run([mca, "-mtriple=x86_64", f"-mcpu={mcpu}", "-instruction-info",
                            "-resource-pressure=false", "-"],
                           input=f".intel_syntax noprefix\n{instruction}\n", text=True,
                           stdout=subprocess.PIPE, check=True).stdout
    # The row under the legend: [1] uOps, [2] Latency, [3] RThroughput, ... then the code.
    row = shown.split("Instructions:\n", 1)[1].splitlines()[0].split()
    return " ".join(row[-2:]), int(row[0]), int(row[1]), float(row[2])


def cycles_shown(mca, triple, mcpu, code):
    """llvm-mca's Total Cycles over its Iterations, read from the summary it
    prints for a person (not its --json), for the code given."""
    shown = subprocess.run([mca, f"-mtriple={triple}", f"-mcpu={mcpu}", "-iterations=1000",
                            "-"], input=".intel_syntax noprefix\n" + "\n".join(code) + "\n",
                           text=True, stdout=subprocess.PIPE, check=True).stdout
    field = lambda name: int(shown.split(f"{name}:", 1)[1].split()[0])  # noqa: E731
    return field("Total Cycles") / field("Iterations")


def reads_64_bit_registers(mca, triple):
    """Whether llvm-mca, under that triple, models 64-bit code: it refuses
    %rax outside 64-bit mode."""
    done = subprocess.run([mca, f"-mtriple={triple}", "-mcpu=znver3", "-"],
                          input=".intel_syntax noprefix\nmov rax, rbx\n", text=True,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return "only available in 64-bit mode" not in done.stderr


def what_the_model_sees(mca, cases):
    """What the benchmark page says of Zen 3's model, against the model: it
    books g++'s loop above the floor's for the remainder's test, which shares
    the divider's port, not for the branch the test takes, nor for the one
    its loop no longer takes; with Clang's lea and mov for the add, the same
    test books as the floor."""
    cycles = lambda code: cycles_shown(mca, "x86_64", "znver3", code)  # noqa: E731
    hinted = code_for(cases["accepts_gcc_x86_64_divsum"])
    floor = cycles(code_for(cases["accepts_gcc_x86_64_floor"]))
    loop = cycles(hinted)
    # (what, its cycles, booked above or as, what it is held against)
    rows = (("g++'s loop", loop, "above", ("the floor", floor)),
            ("g++'s loop jumping over the add",
             cycles(code_for(cases["rejects_gcc_x86_64_jumping_over_the_add"])), "as",
             ("the loop that takes one branch", loop)),
            ("g++'s loop without the test and its branch",
             cycles([line for line in hinted if line not in ("test edx,edx", "je .Lloop")]),
             "as", ("the floor", floor)),
            ("g++'s loop with lea and mov for the add",
             cycles([part for line in hinted for part in (
                 ["lea eax,[rcx+0x1]", "mov ecx,eax"] if line == "add ecx,0x1" else [line])]),
             "as", ("the floor", floor)))
    failures = []
    for what, got, how, (name, against) in rows:
        print(f"znver3: {what}: {got} cycles; {name}: {against}")
        if not (got > against + 0.2 if how == "above" else abs(got - against) < 0.01):
            failures.append(f"znver3: {what} books {got} cycles, not {how} {name} ({against})")
    return failures


def predicts():
    mca = cost_model.find_mca()
    if not mca:
        sys.exit(testkit.skipped("no llvm-mca on PATH (Debian: llvm-19)"))
    cases, failures = listings(), []
    for target, processor, divsum, floor in (
            ("x86-64", "x86-64", "accepts_gcc_x86_64_divsum", "accepts_gcc_x86_64_floor"),
            ("i386", "x86-32", "accepts_mingw_i386_divsum", "accepts_mingw_i386_floor")):
        listing = {"divsum": as_record(cases[divsum]), "floor": as_record(cases[floor])}
        # A CPU whose model LLVM has had for years (LLVM 14 knows it).
        said = cost_model.predict(listing, processor, mcpu="znver3", mcpu_from="given", mca=mca)
        print(f"{target}: {json.dumps(said)}")
        if "missing" in said:
            failures.append(f"{target}: no prediction: {said['missing']}")
            continue
        # The mode the triple puts llvm-mca in, as llvm-mca itself shows it: a
        # 64-bit one for x86-64 code, a 32-bit one for i386's.
        if reads_64_bit_registers(mca, said["triple"]) != (processor == "x86-64"):
            failures.append(f"{target}: the triple {said['triple']} does not put llvm-mca in "
                            f"{processor}'s mode")
        if said["mcpu_from"] != "given":
            failures.append(f"{target}: the CPU recorded as from {said['mcpu_from']}, not given")
        for program in ("divsum", "floor"):
            got = said["loops"][program]
            # The figure, against llvm-mca's own summary of the code it was given,
            # in the mode the processor runs (x86_64, or i686 for i386 code).
            hand = "x86_64" if processor == "x86-64" else "i686"
            shown = cycles_shown(mca, hand, "znver3", got["code"]) if got["code"] else None
            if shown is None or abs(got["cycles_per_iteration"] - shown) > 1e-9:
                failures.append(f"{target} {program}: {got['cycles_per_iteration']} cycles per "
                                f"iteration recorded, llvm-mca shows {shown}")
    listing = {"divsum": as_record(cases["accepts_gcc_x86_64_divsum"]),
               "floor": as_record(cases["accepts_gcc_x86_64_floor"])}
    for mcpu in ("icelake-server", "znver4"):
        said = cost_model.predict(listing, "x86-64", mcpu=mcpu, mca=mca).get("division")
        wanted = booked_alone(mca, mcpu, "idiv ecx")
        print(f"{mcpu}: the division booked as {said}; llvm-mca's own table: {wanted}")
        if not said or (said["instruction"], said["uops"], said["latency"],
                        said["rthroughput"]) != wanted:
            failures.append(f"{mcpu}: the division is recorded as {said}, llvm-mca's "
                            f"instruction info gives (instruction, uops, latency, "
                            f"rthroughput) {wanted}")
    failures += what_the_model_sees(mca, cases)
    said = cost_model.predict(listing, "x86-64", mcpu="no-such-cpu", mca=mca)
    print(f"an unknown CPU: {said}")
    if "knows no model of the CPU no-such-cpu" not in said.get("missing", ""):
        failures.append(f"an unknown CPU: {said}, expected it missing")
    return failures


def main():
    failures = {"reads": reads, "predicts": predicts}[sys.argv[1]](
        *sys.argv[2:])
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
