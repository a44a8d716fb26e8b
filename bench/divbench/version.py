"""Which divsum tree this is, as its packages name it: CHANGELOG.md's newest
release, or for a tree with changes under "## Unreleased",
RELEASE+gitYYYYMMDD.HHMMSS.COMMIT from its commit's time (UTC); and its
commit, from git or, in a source archive, packaging/source-commit."""

import datetime
import re
import subprocess
from pathlib import Path

from . import SOURCE as ROOT


def git(*args):
    """git's answer about this tree, or None outside a checkout of it."""
    try:
        done = subprocess.run(["git", "-C", str(ROOT), *args], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, check=False)
    except OSError:
        return None
    return done.stdout.strip() if done.returncode == 0 else None


def commit_stamp():
    """(commit time in seconds, full hash, whether git said it), or None
    where neither source says: git only for a checkout of this tree, not of
    a folder it was unpacked in."""
    stamp = (ROOT / "packaging" / "source-commit").read_text(encoding="utf-8").strip()
    if re.fullmatch(r"\d+ [0-9a-f]+", stamp):
        seconds, full = stamp.split()
        return int(seconds), full, False
    top = git("rev-parse", "--show-toplevel")
    stamp = git("log", "-1", "--format=%ct %H") if top and Path(top).resolve() == ROOT else None
    if not stamp:
        return None
    seconds, full = stamp.split()
    return int(seconds), full, True


def commit():
    """The commit's first 12 hex digits, noting changes a checkout has not
    committed; None where it is not known."""
    stamp = commit_stamp()
    if not stamp:
        return None
    _, full, from_git = stamp
    changed = from_git and git("status", "--porcelain", "--untracked-files=no")
    return full[:12] + (" with changes not committed" if changed else "")


def release():
    """The newest release's number in CHANGELOG.md, and whether changes wait
    under Unreleased."""
    text = (ROOT / "CHANGELOG.md").read_text(encoding="utf-8")
    number = re.search(r"^## (\d[\w.]*) - \d{4}-\d\d-\d\d$", text, re.M).group(1)
    unreleased = re.search(r"^## Unreleased\n(.*?)(?=^## )", text, re.M | re.S)
    return number, bool(unreleased and re.search(r"^- ", unreleased.group(1), re.M))


def text():
    """'VERSION, commit HASH' (with a note of uncommitted changes)."""
    number, unreleased = release()
    stamp = commit_stamp()
    if not stamp:
        return f"{number}+unreleased" if unreleased else number
    seconds, full, _ = stamp
    if unreleased:
        when = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
        number = f"{number}+git{when:%Y%m%d.%H%M%S}.{full[:7]}"
    return f"{number}, commit {commit()}"
