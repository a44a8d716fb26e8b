"""Wine for the Windows target's runs: a prefix of the run's own, in a
temporary folder (under TMPDIR) rather than the run folder, for it is
hundreds of megabytes of Windows and none of the run's data; one Wine
server kept up in it while the rounds are timed, so that no run pays for
starting one; and the folder, with Wine's own temporary files, removed when
the run ends, however it ends.

The server writes its registry into the prefix as it ends, after it was
told to: the folder is removed only once it has ended, and that step is
one a signal does not cut short. The server is started and stopped in a
session of its own, so that a key pressed again at the terminal (which
signals bench/run's group) cannot end the command that stops it midway.
The tests' Wine rows use the same script, wine_server, beside this file."""

import contextlib
import shutil
import subprocess
import tempfile
from pathlib import Path

from .. import process
from . import children

SCRIPT = Path(__file__).with_name("wine_server")


@contextlib.contextmanager
def prefix(targets):
    """While the block runs, the emulated targets run in one new prefix with
    its server up."""
    emulated = [target for target in targets if target.emulator]
    if not emulated:
        yield
        return
    folder = Path(tempfile.mkdtemp(prefix="divsum-wine-"))
    # Wine keeps its server's folder in TMPDIR, which it leaves behind: here,
    # a folder of the run's own, gone with the prefix.
    for target in emulated:
        target.env.update(WINEPREFIX=str(folder / "prefix"), TMPDIR=str(folder / "tmp"))
    try:
        (folder / "tmp").mkdir()
        server("start", emulated[0].env)
        yield
    finally:
        with process.held():
            server("stop", emulated[0].env)
            shutil.rmtree(folder, ignore_errors=True)


def server(action, env):
    """The prefix's server started (and the prefix made), or stopped and
    waited for."""
    tools = ["wineserver"] + (["wineboot"] if action == "start" else [])
    children.run(["sh", str(SCRIPT), action, *map(shutil.which, tools)], env=env,
                 check=action == "start", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
