#!/usr/bin/env python3
"""Run one row of the drivers' table: a test driver on a stub program that
is wrong in one way, which the driver must fail.

    check_driver.py --table tests/driver_cases.json --case NAME
        --floor FLOOR --probe CLOCK_PROBE --targets DIR --clocks-per-sec C

Passes when the driver exits 1 with a FAIL line holding the row's words;
fails when the driver passes the stub, skips it, or breaks.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def command(case, args, stub, scratch):
    driver = case["driver"]
    if driver == "run_case":
        return [sys.executable, str(HERE / "run_case.py"), "--table", str(HERE / "cases.json"),
                "--case", case["case"], "--program", stub,
                "--clocks-per-sec", str(args.clocks_per_sec)]
    if driver == "check_work":
        # Short runs, since a stub is off by twofold in every one, and many:
        # a core whose twin thread divides too takes twice as long, and on a
        # busy machine a stub's few runs could all be slowed so while one of
        # floor's was not.
        return [sys.executable, str(HERE / "check_work.py"), "--program", stub,
                "--floor", args.floor, "--clocks-per-sec", str(args.clocks_per_sec),
                "--seconds", "0.005", "--rounds", "15"]
    if driver == "check_probe":
        return [sys.executable, str(HERE / "check_probe.py"), "--program", stub]
    if driver == "timed_loop":
        return [sys.executable, str(HERE / "timed_loop.py"), "--check", stub]
    if driver == "check_packages":
        return [sys.executable, str(HERE / "check_packages.py"), case["check"],
                "--build-dir", stub]
    if driver == "check_docs_filters":
        # In a build folder with no tests, as a build that registered none.
        return [sys.executable, str(HERE / "check_docs.py"), "filters", "--page", stub,
                scratch, args.ctest, *case["labels"]]
    if driver == "check_no_skips":
        return [sys.executable, str(HERE / "check_no_skips.py"), stub] + (
            [str(HERE / "stubs" / case["registered"])] if "registered" in case else [])
    sys.exit(f"no driver {driver!r}")


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--table", required=True)
    p.add_argument("--case", required=True)
    p.add_argument("--floor", required=True, help="the build's floor, which stubs wrap")
    p.add_argument("--probe", required=True, help="the build's clock probe, which stubs wrap")
    p.add_argument("--targets", required=True, help="the folder of the stubs this build makes")
    p.add_argument("--clocks-per-sec", type=int, required=True)
    p.add_argument("--ctest", default="ctest", help="CTest, for the docs' commands")
    args = p.parse_args()
    with open(args.table, encoding="utf-8") as f:
        case = next((c for c in json.load(f)["cases"] if c["name"] == args.case), None)
    if case is None:
        sys.exit(f"no case named {args.case!r} in {args.table}")
    stub = str(Path(args.targets) / f"stub_{case['stub']}" if case.get("target")
               else HERE / "stubs" / case["stub"])
    env = dict(os.environ, DIVSUM_STUB_FLOOR=args.floor, DIVSUM_STUB_PROBE=args.probe)
    if (Path(stub) / "bin").is_dir():
        # Stand-ins for the tools a check runs, as they would answer.
        env["PATH"] = f"{Path(stub) / 'bin'}{os.pathsep}{env.get('PATH', '')}"
    with tempfile.TemporaryDirectory() as scratch:
        done = subprocess.run(command(case, args, stub, scratch), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, env=env)
    print(done.stdout, end="")
    fails = [line for line in done.stdout.splitlines()
             if line.startswith("FAIL: ") and case["words"] in line]
    wrong = [line for line in done.stdout.splitlines()
             if line.startswith("FAIL: ") and case.get("unsaid", "\0") in line]
    if done.returncode == 1 and fails and not wrong:
        print(f"ok: {case['driver']} fails the stub {case['stub']}")
        return 0
    print(f"FAIL: {case['driver']} exited {done.returncode} on the stub {case['stub']}, "
          f"expected 1 with a FAIL line holding {case['words']!r}"
          + (f" and none holding {case['unsaid']!r}" if "unsaid" in case else ""))
    return 1


if __name__ == "__main__":
    sys.exit(main())
