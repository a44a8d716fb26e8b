#!/usr/bin/env python3
"""What the README and docs/ say that can go stale, one check per call:

    check_docs.py links              every relative link leads to a file
    check_docs.py packages VERSION   every package file they name is of VERSION
    check_docs.py man PAGE           the man page renders without warnings

Exits 77 (skipped) when man is missing.
"""

import re
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
PAGES = [SOURCE / "README.md", *sorted((SOURCE / "docs").glob("*.md"))]
# divsum_1.0.0_amd64.deb, divsum-1.0.0-1.x86_64.rpm, divsum-1.0.0-Linux-…,
# divsum-1.0.0-win32.zip, divsum-1.0.0-1.src.rpm
PACKAGE = re.compile(r"\bdivsum[-_](\d+\.\d+\.\d+)[-_][\w.-]*\.(?:deb|rpm|zip|tar\.gz)\b")


def links():
    bad = []
    for page in PAGES:
        for link in re.findall(r"\]\(([^)#]+)", page.read_text()):
            if "://" not in link and not (page.parent / link).exists():
                bad.append(f"{page.relative_to(SOURCE)} links to {link}, which does not exist")
    return bad


def packages(version):
    bad, seen = [], 0
    for page in PAGES:
        for number, line in enumerate(page.read_text().splitlines(), 1):
            for match in PACKAGE.finditer(line):
                seen += 1
                if match.group(1) != version:
                    bad.append(f"{page.relative_to(SOURCE)}:{number} names {match.group(0)}, "
                               f"not a package of {version}")
    if not seen:
        bad.append("no page names a package file: the pattern no longer matches the docs")
    return bad


def man(page):
    if not shutil.which("man"):
        print("skipped: no man here")
        sys.exit(77)
    done = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=False)
    return [f"man --warnings -l {page} exited {done.returncode}: {done.stderr.strip()}"] \
        if done.returncode or done.stderr.strip() else []


def main():
    check, *args = sys.argv[1:]
    bad = {"links": links, "packages": packages, "man": man}[check](*args)
    for line in bad:
        print(f"FAIL: {line}", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
