#!/usr/bin/env python3
"""Run one row of the divsum case table against a built program.

Feeds the row's stdin bytes to the program, then checks its exit status, its
standard output byte for byte and its standard error. Exits 0 when the row
passes, 1 when it fails and 77 when the row is skipped for this target.
"""

import argparse
import fcntl
import json
import os
import pty
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
import termios
import time
import tty
import testkit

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


# This machine cannot set the row's conditions up (a tool is missing, or the
# platform cannot do it): the row is skipped.
Unreproducible = testkit.Skipped


class Missing(Exception):
    """What the row guards is not there to test: the row fails."""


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
    wrapper = os.environ.get("DIVSUM_TEST_WRAPPER")
    if wrapper:
        # Set by tests/memcheck under CTest's memcheck: valgrind and its options.
        if "closed" in (case.get("stdin_from"), case.get("stdout_to")) or "stdout_limit" in case:
            # The log CTest reads back, empty: nothing ran, so nothing was found.
            for option in wrapper.split("\n"):
                if option.startswith("--log-file="):
                    Path(option.split("=", 1)[1]).touch()
            raise Unreproducible("valgrind's own log file would take the closed descriptor "
                                 "or the file size limit")
        command = wrapper.split("\n") + command
    if "inject" in case:
        # LeakSanitizer cannot run under ptrace, and says so on stderr.
        leaks = "detect_leaks=0"
        os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), leaks]))
        command = injecting(case, command, lambda traced: run_command(case, traced)[:3])
    return run_command(case, command)


def run_command(case, command):
    data = case.get("stdin", "").encode("latin-1")
    closing = []
    stdin, stdout, feed = subprocess.PIPE, subprocess.PIPE, data
    stdin_from, stdout_to = case.get("stdin_from"), case.get("stdout_to")
    hang_up = None
    if stdin_from == "directory":
        stdin, feed = os.open("/", os.O_RDONLY), None
        closing.append(stdin)
    elif stdin_from in ("terminal", "terminal_then_hangup"):
        try:
            master, stdin = pty.openpty()
        except OSError as e:
            raise Unreproducible(f"no pseudo-terminal to type at: {e}") from e
        tty.setraw(stdin)
        closing += [master, stdin]
        if stdin_from == "terminal_then_hangup":
            hang_up = master
        type_at_terminal(master, stdin, data)
    elif stdin_from == "file":
        # The same open file as the program's, so that its offset after the
        # run is where the next reader of the file would start.
        kept = tempfile.TemporaryFile()
        kept.write(data)
        kept.seek(0)
        stdin, feed = os.dup(kept.fileno()), None
        closing.append(stdin)
    elif stdin_from == "pipe":
        # All of the input in the pipe, and the writer gone, before the
        # program starts; the read end kept to see what it leaves.
        stdin, writer = os.pipe()
        os.write(writer, data)
        os.close(writer)
        closing.append(stdin)
        feed = None
    elif stdin_from is not None and stdin_from != "closed":
        sys.exit(f"unknown stdin_from {stdin_from!r}")
    if stdout_to == "broken_pipe":
        reader, stdout = os.pipe()
        os.close(reader)
        closing.append(stdout)
    elif stdout_to == "file":
        written = tempfile.TemporaryFile()
        closing.append(os.dup(written.fileno()))
        stdout = closing[-1]
    elif stdout_to not in (None, "closed"):
        stdout = os.open(stdout_to, os.O_WRONLY)
        closing.append(stdout)
    limit = case.get("stdout_limit")

    def close_streams():
        # What the row wants closed is closed in the child only, after the
        # other descriptors are in place.
        if stdin_from == "closed":
            os.close(0)
        if stdout_to == "closed":
            os.close(1)
        if limit is not None:
            # A file that may grow only so far: a write across the limit
            # writes what fits and returns short, and the next one fails
            # with EFBIG (the signal that would end the program, ignored,
            # as a shell can leave it).
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    cpu_before = child_cpu_seconds()
    try:
        child = subprocess.Popen(command, stdin=stdin if stdin_from != "closed" else None,
                                 stdout=stdout if stdout_to != "closed" else None,
                                 stderr=subprocess.PIPE, preexec_fn=close_streams)
        if hang_up is not None:
            try:
                wait_until_read(stdin, child)
            except Unreproducible:
                child.kill()
                child.wait()
                raise
            closing.remove(hang_up)
            os.close(hang_up)
        try:
            # Only a terminal left open can keep a program waiting for input.
            out, err = child.communicate(feed if stdin == subprocess.PIPE else None,
                                         timeout=TERMINAL_WAIT if stdin_from == "terminal"
                                         else None)
        except subprocess.TimeoutExpired:
            child.kill()
            out, err = child.communicate()
            err += b"(still waiting for input at the terminal: killed)"
        # What the program left unread, for whoever reads the input next.
        left = read_rest(stdin) if stdin_from in ("file", "pipe") else None
    finally:
        for fd in closing:
            os.close(fd)
    cpu = child_cpu_seconds() - cpu_before
    if stdout_to == "file":
        written.seek(0)
        out = written.read()
    return child.returncode, out, err, cpu, left


def read_rest(fd):
    os.set_blocking(fd, False)
    rest = b""
    try:
        while chunk := os.read(fd, 65536):
            rest += chunk
    except BlockingIOError:
        pass
    return rest


# Seconds a program may take on a row typed at a terminal that stays open.
TERMINAL_WAIT = 20

# The errors a row can inject, by name, as strace spells them.
INJECTIONS = {"read", "write"}


def injecting(case, command, run_traced):
    """The command under strace, failing the row's one system call. strace
    counts a call by the times the traced thread made it, any descriptor
    alike; so a first run traces the program unchanged to find which call
    that is, and the start-up's own reads (the dynamic loader's, or qemu's
    of the program) are counted too."""
    inject = case["inject"]
    call = inject["call"]
    if call not in INJECTIONS:
        sys.exit(f"cannot inject into {call!r}")
    strace = testkit.need("strace", "no strace to inject the failure with (Debian's strace)")
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as log:
        status, _, err = run_traced([strace, "-f", "-qq", "-o", log.name, "-e", f"trace={call}",
                                     "--", *command])
        lines = log.read().splitlines()
    if not lines and b"ptrace" in err:
        raise Unreproducible(f"strace cannot trace here (status {status}): {err!r}")
    if not lines:
        raise Missing(f"the program made no {call} calls at all (status {status}): {err!r}")
    main_thread = lines[0].split()[0]
    calls = [line.split(None, 1)[1] for line in lines if line.split()[0] == main_thread]
    calls = [c for c in calls if c.startswith(f"{call}(")]
    on_fd = [k for k, c in enumerate(calls, 1) if c.startswith(f"{call}({inject['fd']},")]
    if len(on_fd) < inject["nth"]:
        # The program itself decides how many calls it makes: fewer is the
        # fault some rows guard (both fields in one write), not the machine's.
        raise Missing(f"the program made only {len(on_fd)} {call} calls on descriptor "
                      f"{inject['fd']}, not the {inject['nth']} the row fails")
    when = on_fd[inject["nth"] - 1]
    fault = f"error={inject['error']}" if "error" in inject else f"retval={inject['retval']}"
    return [strace, "-f", "-qq", "-o", os.devnull, "-e", f"inject={call}:{fault}:when={when}",
            "--", *command]


def type_at_terminal(master, slave, data):
    """Queue data at the terminal before the program starts, so that it is
    there to read at once."""
    os.write(master, data)
    deadline = time.monotonic() + 10
    while queued(slave) < len(data) and time.monotonic() < deadline:
        time.sleep(0.001)


def wait_until_read(slave, child):
    """Wait until the program has read all that was typed and is blocked in
    its next read of the terminal. Hanging up then makes that read fail with
    an I/O error; hanging up any earlier, the read would start on a terminal
    already hung up and see only end of input."""
    deadline = time.monotonic() + 45
    while child.poll() is None and time.monotonic() < deadline:
        if not queued(slave) and reading_stdin(child.pid):
            return
        time.sleep(0.005)


# read(2)'s number in the host's system call table, as /proc/PID/syscall
# shows it. Under qemu-user the emulator makes the host's own read call.
READ_SYSCALL = {"x86_64": 0, "aarch64": 63, "riscv64": 63, "i386": 3, "i686": 3,
                "armv7l": 3, "ppc64le": 3, "s390x": 3}


def reading_stdin(pid):
    """Whether a thread of process pid is blocked in read(0, ...)."""
    number = READ_SYSCALL.get(os.uname().machine)
    if number is None:
        raise Unreproducible(f"no known read(2) number for {os.uname().machine}, "
                             "to tell when the program waits at the terminal")
    if not os.path.isdir("/proc/self/task"):
        raise Unreproducible("no /proc to see what the program waits in")
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return False  # it has ended; the caller sees that
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/syscall", encoding="ascii") as f:
                fields = f.read().split()
        except PermissionError as e:
            raise Unreproducible(f"cannot see what the program waits in: {e}") from e
        except OSError:
            continue  # the thread ended, or the process did
        if fields[:2] == [str(number), "0x0"]:
            return True
    return False


def queued(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def program_stderr(raw, ignore):
    if ignore is None:
        return raw
    pattern = re.compile(ignore.encode())
    lines = raw.splitlines(keepends=True)
    return b"".join(line for line in lines if not pattern.search(line))


def check(case, args, status, out, err, cpu, left):
    problems = []
    if "stdin_left" in case and left != case["stdin_left"].encode("latin-1"):
        problems.append(f"the program left {left!r} of its input to the next reader, "
                        f"expected {case['stdin_left']!r}")
    want_status = case.get("status", 0)
    if status != want_status:
        problems.append(f"exit status {status}, expected {want_status}")

    eol = LINE_ENDS[args.eol]
    want_err = case.get("stderr", "")
    err = program_stderr(err, args.stderr_ignore)
    if not re.fullmatch(want_err.encode().replace(b"\n", re.escape(eol)), err):
        problems.append(f"stderr {err!r}, expected to match {want_err!r}")

    if "stdout_cut" in case and not (len(out) == case["stdout_cut"]
                                      and re.fullmatch(rb"-?[0-9]*", out)):
        problems.append(f"stdout {out!r}, expected the first {case['stdout_cut']} bytes "
                        "of the ticks")
    if "stdout" in case and out != case["stdout"].encode("latin-1"):
        problems.append(f"stdout {out!r}, expected {case['stdout']!r}")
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
        return testkit.skipped(f"on {args.target}: {reason}")
    if not os.path.isfile(args.program):
        # A build that made no program gives nothing to judge: that fails.
        print(f"FAIL: no program {args.program} to run")
        return 1
    try:
        status, out, err, cpu, left = run(case, args)
    except testkit.Skipped as e:
        return testkit.skipped(e)
    except Missing as e:
        print(f"FAIL: {e}")
        return 1
    problems = check(case, args, status, out, err, cpu, left)
    print(f"stdin {case.get('stdin_from') or repr(case.get('stdin', ''))}: status {status}, stdout {out!r}, stderr {err!r}")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
