"""What a compiler's cost model says a timed loop costs: LLVM's llvm-mca,
fed the loop as the program runs it for a candidate that does not divide n
(the shortest way round through the division, so the rarely taken add is
left out), for the CPU that LLVM's own host detection names. Its figure is
the model's steady state, total cycles over iterations of that block; the
model knows each instruction's cost only as its scheduling tables say, and
nothing of the machine's clock or its other work.
"""

import json
import os
import re
import subprocess
from collections import deque

from .disassembly import ARM_DIVISIONS, X86_DIVISIONS, parse_functions, timed_regions

ITERATIONS = 1000
# LLVM's target triple for each processor family the model is fed.
TRIPLES = {"x86-64": "x86_64", "x86-32": "i686"}
BRANCH = re.compile(r"^(j[a-z]+|b\.[a-z]+|b|cbn?z|tbn?z)$")


class NoModel(Exception):
    """The model cannot say: no llvm-mca, no model of this CPU, code it
    cannot read."""


def find_mca():
    """The newest llvm-mca on PATH (llvm-mca-19 before llvm-mca-14 and the
    unversioned one), or None."""
    versions = []
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            match = re.fullmatch(r"llvm-mca(?:-(\d+))?", name)
            if match and os.access(os.path.join(folder, name), os.X_OK):
                versions.append((int(match.group(1) or 0), os.path.join(folder, name)))
    return max(versions)[1] if versions else None


def about_mca(mca):
    """(llvm-mca's version line, the CPU LLVM detects this host as, or None)."""
    done = subprocess.run([mca, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="surrogateescape", check=False)
    lines = [line.strip() for line in done.stdout.splitlines() if line.strip()]
    version = next((line for line in lines if "version" in line), lines[0] if lines else "")
    host = next((line.split(":", 1)[1].strip() for line in lines
                 if line.startswith("Host CPU:")), None)
    return version, host if host not in (None, "", "generic") else None


def hot_path(region):
    """The loop's instructions in the order they run for a candidate that
    does not divide n: the shortest way from the division back to it."""
    division = next((ins for ins in region.loop
                     if ins.mnemonic in X86_DIVISIONS | ARM_DIVISIONS), None)
    if division is None:
        return []
    on_loop = {ins.address: ins for ins in region.loop}
    came_from, work = {}, deque([division.address])
    while work:
        at = work.popleft()
        for to in region.edges.get(at, []):
            if to == division.address:
                path = [at]
                while path[-1] != division.address:
                    path.append(came_from[path[-1]])
                return [on_loop[a] for a in reversed(path)]
            if to in on_loop and to not in came_from:
                came_from[to] = at
                work.append(to)
    return []


def assembly(instructions):
    """The instructions as assembly llvm-mca reads: Intel syntax, objdump's
    comments dropped, every branch to one label (the model runs the block
    over and over; it follows no branch)."""
    lines = [".intel_syntax noprefix", ".Lloop:"]
    for ins in instructions:
        operands = re.sub(r"\s+(#|//).*$", "", ins.operands)
        if BRANCH.match(ins.mnemonic):
            operands = ".Lloop"
        lines.append(f"{ins.mnemonic} {operands}".strip())
    return "\n".join(lines) + "\n"


def simulate(mca, mcpu, triple, code):
    """llvm-mca's summary of a block: cycles per iteration and its block
    reciprocal throughput."""
    done = subprocess.run([mca, f"-mtriple={triple}", f"-mcpu={mcpu}",
                           f"-iterations={ITERATIONS}", "--json", "-"], input=code,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="surrogateescape", check=False)
    if "is not a recognized processor" in done.stderr:
        raise NoModel(f"{os.path.basename(mca)} knows no model of the CPU {mcpu}")
    if done.returncode != 0:
        first = (done.stderr.strip().splitlines() or ["no message"])[0]
        raise NoModel(f"{os.path.basename(mca)} cannot read the loop: {first}")
    summary = json.loads(done.stdout)["CodeRegions"][0]["SummaryView"]
    return {"cycles_per_iteration": summary["TotalCycles"] / summary["Iterations"],
            "block_rthroughput": float(summary["BlockRThroughput"])}


def booking(mca, mcpu, triple, instruction):
    """What the model books for one instruction alone, from its scheduling
    tables: micro-ops, latency and reciprocal throughput in cycles."""
    done = subprocess.run([mca, f"-mtriple={triple}", f"-mcpu={mcpu}", "--json", "-"],
                          input=f".intel_syntax noprefix\n{instruction}\n",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="surrogateescape", check=False)
    if done.returncode != 0:
        raise NoModel(f"{os.path.basename(mca)} cannot read {instruction!r}")
    info = json.loads(done.stdout)["CodeRegions"][0]["InstructionInfoView"]["InstructionList"][0]
    return {"instruction": instruction, "uops": info["NumMicroOpcodes"],
            "latency": info["Latency"], "rthroughput": float(info["RThroughput"])}


def predict(listings, processor, mcpu=None, mcpu_from="host", mca=None):
    """The model's prediction for a target's timed loops, from their listings
    as the record keeps them ({program: lines}): per program its block and
    figures, and the tool and CPU. {missing: why} where it cannot say."""
    mca = mca or find_mca()
    if not mca:
        return {"missing": "no llvm-mca on PATH (Debian: llvm-19)"}
    if processor not in TRIPLES:
        return {"missing": f"the model is fed x86 code only, not {processor}"}
    version, host = about_mca(mca)
    mcpu = mcpu or host
    if not mcpu:
        return {"missing": f"{os.path.basename(mca)} does not detect this host's CPU"}
    prediction = {"tool": f"{os.path.basename(mca)}: {version}", "mcpu": mcpu,
                  "mcpu_from": mcpu_from, "triple": TRIPLES[processor], "loops": {}}
    try:
        for program in ("divsum", "floor"):
            regions = timed_regions(parse_functions(listings.get(program) or [], None))
            path = hot_path(next(iter(regions.values()))) if regions else []
            if not path:
                raise NoModel(f"no loop with a division in {program}'s listing")
            code = assembly(path)
            prediction["loops"][program] = dict(simulate(mca, mcpu, prediction["triple"], code),
                                                code=code.splitlines()[2:])
        division = next(line for line in prediction["loops"]["divsum"]["code"]
                        if line.split()[0] in X86_DIVISIONS)
        prediction["division"] = booking(mca, mcpu, prediction["triple"], division)
    except NoModel as e:
        return {"missing": str(e), "tool": prediction["tool"], "mcpu": mcpu}
    return prediction
