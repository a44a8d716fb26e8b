#!/usr/bin/env python3
"""The release rule, cmake/version.cmake, on trees made here: which version
each is, by its changelog, its packaging/source-commit (as git archive fills
it in), and git, for a checkout of the tree itself, not of a folder it sits
in; with changes not committed, or only new files. And the texts the
packages are made with, against their whole text written out by hand: the
changelogs made of CHANGELOG.md, as Debian and RPM read them, and the README
a package installs (packaging/readme.cmake), for Linux and for Windows.

    check_release.py CMAKE
"""

import datetime
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import testkit

CMAKE = sys.argv.pop(1) if len(sys.argv) > 1 else "cmake"
RELEASED = "# Changelog\n\n## 1.0.0 - 2026-12-20\n\n- First release.\n"
UNRELEASED = ("# Changelog\n\n## Unreleased\n\n- A change, with a second line\n  that goes on.\n"
              "- Another.\n\n" + RELEASED.split("\n\n", 1)[1])
EMPTY_UNRELEASED = "# Changelog\n\n## Unreleased\n\n" + RELEASED.split("\n\n", 1)[1]
# The commit's time, and how a version and a day name it.
WHEN = "2026-12-21T10:51:51Z"
EPOCH = int(datetime.datetime(2026, 12, 21, 10, 51, 51, tzinfo=datetime.timezone.utc).timestamp())
STAMP, DAY = "20261221.105151", "2026-12-21"
RELEASE_DAY = "2026-12-20"
RELEASE_EPOCH = int(datetime.datetime(2026, 12, 20, tzinfo=datetime.timezone.utc).timestamp())
ARCHIVED = "ab" * 20
GIT = {"GIT_AUTHOR_NAME": "a", "GIT_AUTHOR_EMAIL": "a@b", "GIT_COMMITTER_NAME": "a",
       "GIT_COMMITTER_EMAIL": "a@b", "GIT_AUTHOR_DATE": WHEN, "GIT_COMMITTER_DATE": WHEN}


def tree(top, changelog, archived=False, git=None):
    """A source tree with this changelog and the release rule; archived, its
    packaging/source-commit filled in; git, "own" (a checkout of it), "own,
    changed" (with a change to a file it tracks), "own, new file" (with a file
    it does not), or "parent" (it sits in a checkout of the folder above)."""
    root = Path(top) / "parent" / "tree" if git == "parent" else Path(top) / "tree"
    for path in ("cmake/version.cmake", "cmake/changelog.cmake"):
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(testkit.SOURCE / path, root / path)
    (root / "CHANGELOG.md").write_text(changelog)
    (root / "packaging").mkdir(exist_ok=True)
    (root / "packaging/source-commit").write_text(
        f"{EPOCH} {ARCHIVED}\n" if archived else "$Format:%ct %H$\n")
    if git:
        repo = root.parent if git == "parent" else root
        env = dict(os.environ, **GIT)
        for command in (["init", "-q"], ["add", "-A"], ["commit", "-qm", "the tree"]):
            subprocess.run(["git", "-C", repo, *command], env=env, check=True)
        if git == "own, changed":
            with open(root / "CHANGELOG.md", "a") as f:
                f.write("\n")
        if git == "own, new file":
            (root / "new.txt").write_text("not tracked")
    return root


def hash_of(root):
    return subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], stdout=subprocess.PIPE,
                          text=True, check=True).stdout.strip()


def version(root):
    """(version, commit, day, epoch), as the rule says them."""
    done = testkit.run([CMAKE, f"-DSOURCE={root}", "-P", root / "cmake" / "version.cmake"])
    assert done.status == 0 and not done.err, done
    number, *rest = done.out.split()
    commit, day, epoch = rest if len(rest) == 3 else ("", *rest)
    return number, commit, day, int(epoch)


# name, changelog, archived, git; the version, whether the commit is known,
# the day and the epoch (by the commit, or by the release)
CASES = [
    ("release_outside_git", RELEASED, False, None, "1.0.0", False, RELEASE_DAY, RELEASE_EPOCH),
    ("unreleased_outside_git", UNRELEASED, False, None, "1.0.0+unreleased", False, RELEASE_DAY,
     RELEASE_EPOCH),
    ("unreleased_from_an_archive", UNRELEASED, True, None, f"1.0.0+git{STAMP}.abababa", True,
     DAY, EPOCH),
    ("release_from_an_archive", RELEASED, True, None, "1.0.0", True, RELEASE_DAY, EPOCH),
    ("unreleased_checkout", UNRELEASED, False, "own", "1.0.0+git{stamp}.{short}", True, DAY,
     EPOCH),
    ("unreleased_checkout_with_changes", UNRELEASED, False, "own, changed",
     "1.0.0+git{stamp}.{short}.dirty", True, DAY, EPOCH),
    ("release_checkout", RELEASED, False, "own", "1.0.0", True, RELEASE_DAY, EPOCH),
    ("release_checkout_with_changes", RELEASED, False, "own, changed",
     "1.0.0+git{stamp}.{short}.dirty", True, DAY, EPOCH),
    ("a_new_file_is_no_change", UNRELEASED, False, "own, new file", "1.0.0+git{stamp}.{short}",
     True, DAY, EPOCH),
    ("a_tree_inside_another_checkout", UNRELEASED, False, "parent", "1.0.0+unreleased", False,
     RELEASE_DAY, RELEASE_EPOCH),
    ("an_archive_inside_another_checkout", UNRELEASED, True, "parent",
     f"1.0.0+git{STAMP}.abababa", True, DAY, EPOCH),
    ("nothing_under_unreleased", EMPTY_UNRELEASED, False, "own", "1.0.0", True, RELEASE_DAY,
     EPOCH),
]
MAINTAINER = "M <m@example.org>"
# UNRELEASED as each format writes it, for version V at the commit's time.
DEB = ("divsum (V) unstable; urgency=medium\n\n  * A change, with a second line\n"
       "    that goes on.\n  * Another.\n\n -- M <m@example.org>  Mon, 21 Dec 2026 10:51:51 +0000\n"
       "\ndivsum (1.0.0) unstable; urgency=medium\n\n  * First release.\n\n"
       " -- M <m@example.org>  Sun, 20 Dec 2026 00:00:00 +0000\n")
RPM = ("* Mon Dec 21 2026 M <m@example.org> - V-1\n- A change, with a second line\n"
       "  that goes on.\n- Another.\n\n* Sun Dec 20 2026 M <m@example.org> - 1.0.0-1\n"
       "- First release.\n")

# RELEASED, with V a snapshot of it.
SNAPSHOT_DEB = ("divsum (V) unstable; urgency=medium\n\n  * A snapshot of the source, not a "
                "release: it holds changes\n    that no release does.\n\n -- M <m@example.org>  "
                "Mon, 21 Dec 2026 10:51:51 +0000\n\ndivsum (1.0.0) unstable; urgency=medium\n\n"
                "  * First release.\n\n -- M <m@example.org>  Sun, 20 Dec 2026 00:00:00 +0000\n")
SNAPSHOT_RPM = ("* Mon Dec 21 2026 M <m@example.org> - V-1\n- A snapshot of the source, not a "
                "release: it holds changes\n  that no release does.\n\n"
                "* Sun Dec 20 2026 M <m@example.org> - 1.0.0-1\n- First release.\n")


class Release(testkit.TestCase):
    def test_versions(self):
        for name, changelog, archived, git, wanted, known, day, epoch in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                root = tree(top, changelog, archived, git)
                commit = ARCHIVED if archived else hash_of(root) if known else ""
                wanted = wanted.format(stamp=STAMP, short=commit[:7])
                self.assertEqual(version(root), (wanted, commit, day, epoch))

    def test_a_heading_not_a_release(self):
        with tempfile.TemporaryDirectory() as top:
            root = tree(top, RELEASED.replace("1.0.0 - 2026-12-20", "1.0 - 20 December 2026"))
            done = testkit.run([CMAKE, f"-DSOURCE={root}", "-P", root / "cmake" / "version.cmake"])
            self.assertNotEqual(done.status, 0)
            self.assertIn("is not '## VERSION - YYYY-MM-DD'", done.err)

    def test_changelogs(self):
        """The deb's changelog, compressed, and the rpm's: the unreleased
        changes as V's entry; and where V is a snapshot of a release (a tree
        with changes not committed at its commit), an entry of V's own that
        says so, before the release's."""
        for name, changelog, deb, rpm in (("unreleased", UNRELEASED, DEB, RPM),
                                          ("snapshot_of_a_release", RELEASED, SNAPSHOT_DEB,
                                           SNAPSHOT_RPM)):
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                (Path(top) / "CHANGELOG.md").write_text(changelog)
                common = [f"-DCHANGELOG={top}/CHANGELOG.md", f"-DMAINTAINER={MAINTAINER}",
                          "-DVERSION=V", f"-DEPOCH={EPOCH}"]
                script = testkit.SOURCE / "packaging" / "changelog.cmake"
                done = testkit.run([CMAKE, *common, "-DPACKAGE=divsum",
                                    f"-DGZIP={shutil.which('gzip')}",
                                    f"-DOUTPUT={top}/changelog.gz", "-P", script])
                self.assertEqual(done.status, 0, done)
                self.assertEqual(
                    gzip.decompress((Path(top) / "changelog.gz").read_bytes()).decode(), deb)
                done = testkit.run([CMAKE, *common, "-DFORMAT=rpm", "-DRELEASE=1",
                                    f"-DOUTPUT={top}/rpm-changelog", "-P", script])
                self.assertEqual(done.status, 0, done)
                self.assertEqual((Path(top) / "rpm-changelog").read_text(), rpm)


class SameDay(testkit.TestCase):
    # Releases of a changelog, newest first, and the time stamps of their
    # Debian entries: each its day's midnight, or a second after the one
    # before it where that was made on the same day.
    CASES = [
        ("releases_of_one_day", [("1.0.1", "2026-12-20"), ("1.0.0", "2026-12-20")],
         ["Sun, 20 Dec 2026 00:00:01", "Sun, 20 Dec 2026 00:00:00"]),
        ("releases_over_several_days", [("1.1.0", "2026-12-21"), ("1.0.2", "2026-12-20"),
                                        ("1.0.1", "2026-12-20"), ("1.0.0", "2026-12-18"),
                                        ("0.9.0", "2026-02-28")],
         ["Mon, 21 Dec 2026 00:00:00", "Sun, 20 Dec 2026 00:00:01",
          "Sun, 20 Dec 2026 00:00:00", "Fri, 18 Dec 2026 00:00:00",
          "Sat, 28 Feb 2026 00:00:00"]),
        ("three_on_one_day_after_another_day", [("1.0.3", "2027-01-05"), ("1.0.2", "2027-01-05"),
                                                ("1.0.1", "2027-01-05"), ("1.0.0", "2026-12-31")],
         ["Tue, 05 Jan 2027 00:00:02", "Tue, 05 Jan 2027 00:00:01",
          "Tue, 05 Jan 2027 00:00:00", "Thu, 31 Dec 2026 00:00:00"]),
    ]

    def test_entries_dated(self):
        for name, releases, stamps in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                (Path(top) / "CHANGELOG.md").write_text("# Changelog\n\n" + "".join(
                    f"## {version} - {day}\n\n- A change.\n\n" for version, day in releases))
                done = testkit.run([CMAKE, f"-DCHANGELOG={top}/CHANGELOG.md", "-DPACKAGE=divsum",
                                    f"-DMAINTAINER={MAINTAINER}", f"-DGZIP={shutil.which('gzip')}",
                                    f"-DOUTPUT={top}/changelog.gz", "-P",
                                    testkit.SOURCE / "packaging" / "changelog.cmake"])
                self.assertEqual(done.status, 0, done)
                said = [line for line in gzip.decompress((Path(top) / "changelog.gz")
                                                         .read_bytes()).decode().splitlines()
                        if line.startswith(" -- ")]
                self.assertEqual(said, [f" -- {MAINTAINER}  {stamp} +0000" for stamp in stamps])


class Readme(testkit.TestCase):
    """A small README, and the one a Linux package installs (its links the
    source's files, its changelog and licence the package's own) and the
    Windows zip's (divsum.exe in place of the man page), as written out."""

    FIXTURE = testkit.STUBS / "readme"

    def test_flavours(self):
        with tempfile.TemporaryDirectory() as top:
            for flavour, changelog, licence, options in (
                    ("linux", "changelog.gz", "copyright", []),
                    ("windows", "CHANGELOG.md", "LICENSE", ["-DWINDOWS=ON"])):
                with self.subTest(flavour):
                    out = Path(top) / f"README.{flavour}"
                    done = testkit.run([CMAKE, f"-DINPUT={self.FIXTURE / 'README.md'}",
                                        f"-DOUTPUT={out}", f"-DCHANGELOG_FILE={changelog}",
                                        f"-DLICENSE_FILE={licence}", *options, "-P",
                                        testkit.SOURCE / "packaging" / "readme.cmake"])
                    self.assertEqual(done.status, 0, done)
                    self.assertEqual(out.read_text(),
                                     (self.FIXTURE / f"README.{flavour}.md").read_text())


if __name__ == "__main__":
    testkit.main()
