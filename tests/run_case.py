#!/usr/bin/env python3
"""Run one row of the divsum case table against a built program.

Feeds the row's stdin bytes to the program, then checks its exit status, its
standard output byte for byte and its standard error. Exits 0 when the row
passes, 1 when it fails and 77 when the row is skipped for this target.
"""

import argparse
import json
import os
import re
import resource
import subprocess
import sys

SKIP = 77
LINE_ENDS = {"lf": b"\n", "crlf": b"\r\n"}


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--table", required=True, help="the JSON case table")
    p.add_argument("--case", required=True, help="name of the row to run")
    p.add_argument("--program", required=True, help="the divsum executable")
    p.add_argument("--emulator", action="append", default=[],
                   help="command that runs the program (repeat for its arguments)")
    p.add_argument("--eol", choices=sorted(LINE_ENDS), default="lf",
                   help="line end the program writes after the first field")
    p.add_argument("--target", default="native", help="target name, for the table's skips")
    p.add_argument("--clocks-per-sec", type=float, default=1000000.0,
                   help="the program's CLOCKS_PER_SEC")
    p.add_argument("--stderr-ignore", default=None,
                   help="regular expression for stderr lines that are the emulator's own")
    return p.parse_args()


def find_case(table_path, name):
    with open(table_path, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    for case in cases:
        if case["name"] == name:
            return case
    sys.exit(f"no case named {name!r} in {table_path}")


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(case, args):
    """Run the program as the row says; return (status, stdout, stderr, cpu)."""
    command = args.emulator + [args.program]
    stdout_to = case.get("stdout_to")
    preexec = None
    sink = None
    if stdout_to == "closed":
        stdout = None

        def preexec():
            os.close(1)
    elif stdout_to == "broken_pipe":
        reader, writer = os.pipe()
        os.close(reader)
        sink = os.fdopen(writer, "wb")
        stdout = sink
    elif stdout_to is not None:
        sink = open(stdout_to, "wb")
        stdout = sink
    else:
        stdout = subprocess.PIPE
    cpu_before = child_cpu_seconds()
    try:
        done = subprocess.run(command, input=case["stdin"].encode("latin-1"),
                              stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec, check=False)
    finally:
        if sink is not None:
            sink.close()
    cpu = child_cpu_seconds() - cpu_before
    return done.returncode, done.stdout, done.stderr, cpu


def program_stderr(raw, ignore):
    if ignore is None:
        return raw
    pattern = re.compile(ignore.encode())
    lines = raw.splitlines(keepends=True)
    return b"".join(line for line in lines if not pattern.search(line))


def check(case, args, status, out, err, cpu):
    problems = []
    want_status = case.get("status", 0)
    if status != want_status:
        problems.append(f"exit status {status}, expected {want_status}")

    eol = LINE_ENDS[args.eol]
    want_err = case.get("stderr", "")
    err = program_stderr(err, args.stderr_ignore)
    if not re.fullmatch(want_err.encode().replace(b"\n", re.escape(eol)), err):
        problems.append(f"stderr {err!r}, expected to match {want_err!r}")

    if "sum" in case:
        shape = b"(-?[0-9]+)" + re.escape(eol) + re.escape(case["sum"].encode())
        match = re.fullmatch(shape, out)
        if not match:
            problems.append(f"stdout {out!r}, expected ticks, {eol!r}, then {case['sum']!r}")
        elif case.get("large"):
            # The loop is nearly all the work of a large run, so a figure far
            # below the process's CPU time means the clock missed the loop.
            figure = int(match.group(1)) / args.clocks_per_sec
            if figure < 0.5 * cpu:
                problems.append(f"figure {figure:.3f} s is under half the process's "
                                f"CPU time {cpu:.3f} s: the loop was not timed")
    return problems


def main():
    args = parse_args()
    case = find_case(args.table, args.case)
    case = {**case, **case.get("on", {}).get(args.target, {})}
    reason = case.get("skip", {}).get(args.target)
    if reason:
        print(f"skipped on {args.target}: {reason}")
        return SKIP
    status, out, err, cpu = run(case, args)
    problems = check(case, args, status, out, err, cpu)
    print(f"stdin {case['stdin']!r}: status {status}, stdout {out!r}, stderr {err!r}")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
