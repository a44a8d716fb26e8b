#!/usr/bin/env python3
"""The packages a build folder's cpack makes, checked for what they hold and
against the tools distributions check theirs with. One check per call:

    check_packages.py make       --build-dir DIR   (the fixture: runs cpack)
    check_packages.py contents   --build-dir DIR   what each package holds
    check_packages.py lintian    --build-dir DIR   the .deb, by lintian
    check_packages.py rpmlint    --build-dir DIR   every .rpm, by rpmlint
    check_packages.py hardening  --build-dir DIR   the program's hardening
    check_packages.py source     --build-dir DIR   the source tarball builds divsum

The package files are those cpack reported making, kept in DIR/packages.txt
by `make`; what the build is (processor, linking, compile flags, objdump)
comes from DIR/build-info.json, which every build folder has. Exits 77
(skipped) when a tool the check needs is missing, or the build's configure
gave cpack no package of the kind it checks to make (CPackConfig.cmake's
generators); a package cpack was to make and did not fails it. Any tag
lintian or rpmlint gives fails it, at any level.
"""

import argparse
import datetime
import gzip
import io
import json
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

import testkit

SOURCE = Path(__file__).resolve().parent.parent

processors = testkit.module("processors")

# What no package holds: the pages for whoever builds or changes divsum, and
# the benchmark's runs they lead to.
NOT_SHIPPED = ("/docs/", "/runs/")
SOURCE_TARBALL = "-Source.tar.gz"
# What each of cpack's generators makes.
GENERATED = {"TGZ": ".tar.gz", "DEB": ".deb", "RPM": ".rpm", "ZIP": ".zip"}


# A package made before the last commit is another version: build again.
AFTER_A_COMMIT = "(the tree's version; after a commit, build and run cpack again)"


class Failed(Exception):
    pass


Skipped = testkit.Skipped


def run(*command, ok=(0,), **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=False, **kwargs)
    if done.returncode not in ok:
        raise Failed(f"{' '.join(map(str, command))} exited {done.returncode}:\n{done.stdout}")
    return done.stdout


def need(*tools):
    for tool in tools:
        testkit.need(tool, f"no {tool} here")


def check(what, holds):
    if not holds:
        raise Failed(what)
    print(f"ok: {what}")


class Build:
    def __init__(self, args):
        self.dir = Path(args.build_dir).resolve()
        self.info = json.loads((self.dir / "build-info.json").read_text())
        self.args = args

    def packages(self, suffix):
        """The packages cpack made whose names end so; ".tar.gz" leaves out the
        source tarball, which SOURCE_TARBALL gives."""
        listed = self.dir / "packages.txt"
        if not listed.is_file():
            raise Failed(f"no {listed}: the packages_made test makes it")
        return [Path(p) for p in listed.read_text().split() if p.endswith(suffix) and
                (suffix == SOURCE_TARBALL or not p.endswith(SOURCE_TARBALL))]

    def generators(self):
        """The generators the build's configure gave cpack."""
        config = (self.dir / "CPackConfig.cmake").read_text()
        found = re.search(r'^set\(CPACK_GENERATOR "([^"]*)"\)$', config, re.M)
        return found.group(1).split(";") if found else []

    def made(self, suffix, skip_reason):
        """The packages of one kind; where there are none, a skip if the build
        makes none of that kind (skip_reason), and a failure if cpack was to."""
        found = self.packages(suffix)
        if not found:
            meant = (not self.args.cross if suffix == SOURCE_TARBALL
                     else any(GENERATED.get(g) == suffix for g in self.generators()))
            if meant:
                raise Failed(f"cpack was to make a {suffix} (generators "
                             f"{';'.join(self.generators())}) and made none")
            raise Skipped(skip_reason)
        return found

    @property
    def static(self):
        return self.info["linking"].startswith("static")


def make(build):
    """Runs cpack, and in a native build the source tarball's cpack; keeps the
    packages they report."""
    made = []
    configs = ["CPackConfig.cmake"]
    if not build.args.cross:
        configs.append("CPackSourceConfig.cmake")
    for config in configs:
        log = run(build.args.cpack, "--config", config, cwd=build.dir)
        print(log, end="")
        made += re.findall(r"^CPack: - package: (.+) generated\.$", log, re.M)
    check("cpack made packages", made)
    for generator in build.generators():
        suffix = GENERATED.get(generator)
        check(f"cpack's generator {generator} is one these checks know", suffix)
        check(f"cpack's {generator} made a {suffix}",
              any(p.endswith(suffix) and not p.endswith(SOURCE_TARBALL) for p in made))
    (build.dir / "packages.txt").write_text("".join(p + "\n" for p in made))


def holds_paths(what, listing, paths, top=""):
    for path in paths:
        check(f"{what} holds {path}", top + path in listing)
    check(f"{what} holds none of docs/ and the benchmark's runs",
          not any(part in p for p in listing for part in NOT_SHIPPED))


def contents(build):
    args = build.args
    program = f"{args.bindir}/divsum"
    manual = f"{args.mandir}/man1/divsum.1.gz"
    docs = [f"{args.docdir}/{name}" for name in ("README.md", "CHANGELOG.md", "LICENSE")]
    version = build.info["version"]
    if build.info["system"] != "Windows":
        # The day beside the version in the footer is a release's: another
        # version names its own day and time.
        day = build.info["version_date"] if "+" not in version else ""
        header = (build.dir / "divsum.1").read_text().split("\n")[0]
        check(f"the man page is of version {version}, {day or 'no day'} ({header})",
              header.startswith(f'.TH DIVSUM 1 "{day}" "divsum {version}" '))
    for archive in build.packages(".tar.gz"):
        top = archive.name[:-len(".tar.gz")] + "/"
        with tarfile.open(archive) as tar:
            listing = tar.getnames()
        holds_paths(archive.name, listing, [program, manual] + docs, top)
        check(f"{archive.name} is version {version} {AFTER_A_COMMIT}",
              archive.name.startswith(f"divsum-{version}-"))
        readme_stands_alone(build, archive, f"{top}{args.docdir}/README.md")
    for archive in build.packages(".zip"):
        top = archive.name[:-len(".zip")] + "/"
        with zipfile.ZipFile(archive) as z:
            listing = z.namelist()
        holds_paths(archive.name, listing, ["bin/divsum.exe", "README.md", "LICENSE",
                                            "CHANGELOG.md"], top)
        check(f"{archive.name} is version {version} {AFTER_A_COMMIT}",
              archive.name.startswith(f"divsum-{version}-"))
        readme_stands_alone(build, archive, f"{top}README.md", windows=True)
    for deb in build.packages(".deb"):
        deb_contents(build, deb)
        readme_stands_alone(build, deb, f"{args.prefix}/{args.docdir}/README.md.gz")
    for rpm in build.packages(".rpm"):
        rpm_contents(build, rpm)
        readme_stands_alone(build, rpm, f"{args.prefix}/{args.docdir}/README.md")
    for tarball in build.packages(SOURCE_TARBALL):
        source_contents(tarball)
    if build.info["system"] == "Windows":
        exe_stamps(build)


def unpack(package, into):
    """Every file of a package under the folder into, as it installs them."""
    name = package.name
    if name.endswith(".zip"):
        with zipfile.ZipFile(package) as z:
            z.extractall(into)
    elif name.endswith(".deb"):
        need("dpkg-deb")
        run("dpkg-deb", "-x", package, into)
    elif name.endswith(".rpm"):
        need("rpm2archive")
        with open(package, "rb") as rpm:
            payload = subprocess.run(["rpm2archive", "-"], stdin=rpm, stdout=subprocess.PIPE,
                                     check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(payload)) as tar:
            tar.extractall(into)
    else:
        with tarfile.open(package) as tar:
            tar.extractall(into)


def readme_stands_alone(build, package, readme, windows=False):
    """The README a package installs: every relative link leads to a file in
    the package; the changelog and licence it names are the package's own;
    Windows' speaks of divsum.exe and of no man page."""
    with tempfile.TemporaryDirectory() as root:
        root = Path(root)
        unpack(package, root)
        path = root / readme.lstrip("/")
        check(f"{package.name} holds its README at {readme}", path.is_file())
        data = path.read_bytes()
        text = (gzip.decompress(data) if path.suffix == ".gz" else data).decode()
        for link in re.findall(r"\]\(([^)]+)\)", text):
            target = link.split("#")[0]
            if "://" not in link and target:
                check(f"{package.name}'s README links to {link}, which it holds",
                      (path.parent / target).exists())
        named = re.search(r"^- What changed in each release: `([^`]+)`\. The licence: `([^`]+)`",
                          text, re.M)
        check(f"{package.name}'s README names its changelog and licence", named)
        for name in named.groups():
            where = root / name.lstrip("/") if name.startswith("/") else path.parent / name
            check(f"{package.name}'s README names {name}, which it holds", where.is_file())
        if windows:
            check(f"{package.name}'s README speaks of divsum.exe and of no man page",
                  "divsum.exe" in text and "man divsum" not in text)
        # The whole text, as packaging/readme.cmake (held to its own known
        # answers) makes it of the source's README for these names.
        wanted = root / "wanted.md"
        run(build.args.cmake, f"-DINPUT={SOURCE / 'README.md'}", f"-DOUTPUT={wanted}",
            f"-DCHANGELOG_FILE={named.group(1)}", f"-DLICENSE_FILE={named.group(2)}",
            *(["-DWINDOWS=ON"] if windows else []), "-P", SOURCE / "packaging" / "readme.cmake")
        check(f"{package.name}'s README is the source's, made to stand alone, whole",
              text == wanted.read_text())


def source_contents(tarball):
    """The source tarball holds the tree, no build or git files, and the
    commit's time and name; sorted, owned by root, modes 644 and 755."""
    with tarfile.open(tarball) as tar:
        members = tar.getmembers()
        stamp = tar.extractfile(f"{tarball.name[:-len('.tar.gz')]}/packaging/source-commit")
        commit = stamp.read().decode().strip() if stamp else ""
    names = [m.name for m in members]
    top = tarball.name[:-len(".tar.gz")] + "/"
    holds = [top + p for p in ("CMakeLists.txt", "main.cpp", "README.md", "LICENSE",
                               "packaging/CMakeLists.txt", "tests/cases.json")]
    for path in holds:
        check(f"{tarball.name} holds {path}", path in names)
    check(f"{tarball.name} holds no build folder, git or Python cache",
          not any(re.search(r"/(build|\.git|__pycache__)(/|$)", n) for n in names))
    check(f"{tarball.name}'s packaging/source-commit holds a time and a commit ({commit!r})",
          re.fullmatch(r"\d+ [0-9a-f]{40}", commit))
    # GNU tar's --sort=name: each folder, then its entries by name.
    check(f"{tarball.name} lists its entries sorted",
          names == sorted(names, key=lambda n: n.rstrip("/").split("/")))
    check(f"{tarball.name}'s entries are root's, with modes 644 and 755",
          all(m.uid == 0 and m.gid == 0 and m.mode in (0o644, 0o755) for m in members))


def deb_contents(build, deb):
    need("dpkg-deb")
    args = build.args
    listing = [line.split()[-1] for line in run("dpkg-deb", "-c", deb).splitlines()]
    docdir = f"{args.prefix}/{args.docdir}"
    paths = [f"{args.prefix}/{args.bindir}/divsum", f"{args.prefix}/{args.mandir}/man1/divsum.1.gz",
             f"{docdir}/README.md.gz", f"{docdir}/changelog.gz", f"{docdir}/copyright"]
    holds_paths(deb.name, listing, paths, ".")
    check(f"{deb.name} holds no second changelog and no LICENSE beside its copyright",
          not {f".{docdir}/CHANGELOG.md", f".{docdir}/LICENSE"} & set(listing))
    field = lambda name: run("dpkg-deb", "-f", deb, name).rstrip("\n")
    check(f"{deb.name}'s metadata names no CPack placeholder", "CPack" not in run("dpkg-deb", "-I", deb))
    check(f"{deb.name} is for {args.deb_arch}", field("Architecture") == args.deb_arch)
    version = build.info["version"]
    check(f"{deb.name} is version {version} {AFTER_A_COMMIT}", field("Version") == version)
    check(f"{deb.name} has a Maintainer", field("Maintainer"))
    check(f"{deb.name} has a long description", len(field("Description").splitlines()) > 1)
    depends = field("Depends")
    if build.static:
        check(f"{deb.name} depends on nothing (Depends: {depends})", not depends)
    else:
        check(f"{deb.name} depends on libc6 (Depends: {depends})",
              re.search(r"(^|, )libc6 ", depends))
    with tempfile.TemporaryDirectory() as unpacked:
        run("dpkg-deb", "-x", deb, unpacked)
        kept = (Path(unpacked + docdir) / "changelog.gz").read_bytes()
        check(f"{deb.name}'s changelog begins with its version, {version}",
              gzip.decompress(kept).decode().startswith(f"divsum ({version}) "))
        check(f"{deb.name}'s changelog is the one the build made of CHANGELOG.md",
              kept == (build.dir / "packaging" / "changelog.gz").read_bytes())
        if not args.cross and build.info["processor"] == processors.host_processor():
            program = Path(unpacked + args.prefix) / args.bindir / "divsum"
            answer = run(program, input="12")
            check(f"the packaged divsum sums 12 to 28 (it wrote: {answer!r})",
                  answer.split("\n")[-1] == "28")


def rpm_query(rpm, form):
    return run("rpm", "-qp", "--qf", form, rpm)


def rpm_contents(build, rpm):
    need("rpm")
    args = build.args
    listing = run("rpm", "-qlp", rpm).splitlines()
    licence = f"{args.prefix}/{args.datarootdir}/licenses/divsum/LICENSE"
    paths = [f"{args.prefix}/{p}" for p in (f"{args.bindir}/divsum",
                                            f"{args.mandir}/man1/divsum.1.gz",
                                            f"{args.docdir}/README.md",
                                            f"{args.docdir}/CHANGELOG.md")] + [licence]
    holds_paths(rpm.name, listing, paths)
    check(f"{rpm.name} holds no Debian changelog", not any(p.endswith("/changelog.gz")
                                                           for p in listing))
    for folder in [args.prefix, f"{args.prefix}/{args.bindir}", f"{args.prefix}/{args.datarootdir}",
                   f"{args.prefix}/{args.mandir}", f"{args.prefix}/{args.mandir}/man1",
                   f"{args.prefix}/{args.datarootdir}/doc",
                   f"{args.prefix}/{args.datarootdir}/licenses"]:
        check(f"{rpm.name} does not own {folder}", folder not in listing)
    check(f"{rpm.name} is for {args.rpm_arch}", rpm_query(rpm, "%{ARCH}") == args.rpm_arch)
    check(f"{rpm.name} is not relocatable", rpm_query(rpm, "%{PREFIXES}") == "(none)")
    changes = run("rpm", "-qp", "--changelog", rpm)
    version = build.info["version"]
    check(f"{rpm.name} is version {version} {AFTER_A_COMMIT}",
          rpm_query(rpm, "%{VERSION}") == version)
    day = datetime.date.fromisoformat(build.info["version_date"]).strftime("%a %b %d %Y")
    entry = f"* {day} {rpm_query(rpm, '%{PACKAGER}')} - {version}-{rpm_query(rpm, '%{RELEASE}')}"
    check(f"{rpm.name}'s changelog begins with '{entry}'", changes.split("\n")[0] == entry)
    made = (build.dir / "packaging" / "rpm-changelog").read_text()
    check(f"{rpm.name}'s changelog is the one the build made of CHANGELOG.md",
          changes.strip() == made.strip())
    check(f"{rpm.name}'s metadata names no CPack placeholder",
          "CPack" not in run("rpm", "-qpi", rpm) + changes)
    check(f"{rpm.name} is MIT-licensed", rpm_query(rpm, "%{LICENSE}") == "MIT")
    flags = rpm_query(rpm, "[%{FILEFLAGS:fflags} %{FILENAMES}\n]")
    check(f"{rpm.name} marks LICENSE as the licence",
          re.search(rf"^[a-z]*l[a-z]* {re.escape(licence)}$", flags, re.M))
    requires = run("rpm", "-qpR", rpm)
    if build.static:
        # rpmbuild's own features of the package format, and nothing else.
        check(f"{rpm.name} requires nothing a static program does not use "
              f"({', '.join(requires.split(chr(10))).strip(', ')})",
              all(r.startswith("rpmlib(") for r in requires.splitlines() if r))
    else:
        check(f"{rpm.name} requires the C library", re.search(r"^libc\.so\.6\(", requires, re.M))


def exe_stamps(build):
    """The exe's header time stamp is 0 however it is installed: two stripped
    installs a moment apart give the same exe, and the zip holds it too."""
    objdump = build.info["objdump"]
    zips = build.packages(".zip")
    with tempfile.TemporaryDirectory() as staged:
        staged = Path(staged)
        for name, strip in (("plain", []), ("strip1", ["--strip"]), ("strip2", ["--strip"])):
            if name == "strip2":
                time.sleep(2)
            run(build.args.cmake, "--install", build.dir, "--prefix", staged / name, *strip)
        check("two stripped installs a moment apart give the same divsum.exe",
              (staged / "strip1/bin/divsum.exe").read_bytes() ==
              (staged / "strip2/bin/divsum.exe").read_bytes())
        exes = [staged / "plain/bin/divsum.exe", staged / "strip1/bin/divsum.exe"]
        for archive in zips:
            with zipfile.ZipFile(archive) as z:
                z.extractall(staged / "zip")
            exes.append(staged / "zip" / archive.name[:-len(".zip")] / "bin/divsum.exe")
        for exe in exes:
            check(f"{exe.relative_to(staged)} has the time stamp 0",
                  re.search(r"Time/Date\s+Thu Jan  1 00:00:00 1970", run(objdump, "-p", exe)))


def hardening(build):
    """ELF: static-pie with RELRO and BIND_NOW, compiled with Debian's flags,
    or a dynamic program that passes Debian's hardening-check (but for
    control-flow protection: Debian 12's own C start files carry no IBT or
    SHSTK mark, so no program linked on it has one). The exe may move (ASLR),
    runs no data (DEP) and imports only the system runtime."""
    info = build.info
    if info["system"] == "Windows":
        program = build.dir / "divsum.exe"
        headers = run(info["objdump"], "-p", program)
        for flag in ("DYNAMIC_BASE", "NX_COMPAT"):
            check(f"divsum.exe has {flag}", re.search(rf"^\s+{flag}$", headers, re.M))
        imports = sorted(re.findall(r"DLL Name: (\S+)", headers))
        check(f"divsum.exe imports only KERNEL32.dll and msvcrt.dll (it imports: {imports})",
              imports == ["KERNEL32.dll", "msvcrt.dll"])
        return
    need("readelf")
    program = build.dir / "divsum"
    machines = {"x86-64": "X86-64", "arm64": "AArch64", "x86-32": "80386"}
    header = run("readelf", "-hW", program)
    check(f"divsum is an {info['processor']} program",
          re.search(rf"Machine:.*{machines.get(info['processor'], '?')}", header))
    segments = run("readelf", "-lW", program)
    check("divsum has a read-only relocation segment", "GNU_RELRO" in segments)
    check("divsum binds every symbol at start", "BIND_NOW" in run("readelf", "-dW", program))
    check("divsum is position-independent", re.search(r"Type:\s+DYN", header))
    if build.static:
        check("divsum is static-pie: no loader", "INTERP" not in segments)
        # The flags divsum is compiled with, as build-info.json records them.
        command = f" {info['flags']} " + " ".join(f"-D{d}" for d in info["definitions"].split())
        for flag in ("-fPIE", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2",
                     "-Werror=format-security"):
            check(f"main.cpp is compiled with {flag}", f" {flag} " in command + " ")
    else:
        check("divsum is dynamically linked", "INTERP" in segments)
        need("hardening-check")
        print(run("hardening-check", "--nocfprotection", program), end="")


def lintian(build):
    deb = build.made(".deb", "this build makes no .deb")[0]
    need("lintian")
    # Any tag at all fails it, an unused override's among them.
    report = run("lintian", "--pedantic", "--info", "--fail-on", "error,warning,info,pedantic",
                 deb)
    # A tag at any level fails it, whatever lintian's status: an experimental
    # or classification tag, which --fail-on leaves out, too. (As root it says
    # so first; that is no tag, nor are --info's notes.)
    tags = [line for line in report.splitlines()
            if re.match(r"[A-Z]: ", line) and not line.startswith("N: ")]
    print(report, end="")
    check(f"lintian finds no tag of any level in {deb.name}", not tags)


def rpmlint(build):
    rpms = build.made(".rpm", "this build makes no .rpm")
    need("rpmlint")
    for rpm in rpms:
        report = run("rpmlint", "-c", SOURCE / "packaging" / "rpmlint.toml", rpm, ok=range(256))
        # Signing is the distributor's; everything else rpmlint says, at any
        # level, must be mended.
        tags = [line for line in report.splitlines()
                if re.search(r": [A-Z]: ", line) and ": E: no-signature" not in line]
        print(report, end="")
        check(f"rpmlint finds no tag of any level in {rpm.name} but no-signature", not tags)


def source(build):
    """The source tarball configures and builds a divsum that sums 12 to 28,
    and, built as this build was, the same program byte for byte."""
    tarballs = build.made(SOURCE_TARBALL, "this build makes no source tarball (a cross build)")
    with tempfile.TemporaryDirectory() as top:
        with tarfile.open(tarballs[0]) as tar:
            tar.extractall(top)
        tree = Path(top) / tarballs[0].name[:-len(".tar.gz")]
        built = tree / "build"
        options = [f"-D{line.split(':')[0]}={line.split('=', 1)[1]}" for line in
                   (build.dir / "CMakeCache.txt").read_text().splitlines()
                   if re.match(r"^(DIVSUM_[A-Z_]+|CMAKE_BUILD_TYPE|CMAKE_CXX_COMPILER):"
                               r"(BOOL|STRING|FILEPATH|PATH)=", line)
                   and not line.startswith("DIVSUM_BUILD_TESTS")]
        run(build.args.cmake, "-S", tree, "-B", built, "-DDIVSUM_BUILD_TESTS=OFF", *options)
        run(build.args.cmake, "--build", built, "--target", "divsum")
        answer = run(built / "divsum", input="12")
        check(f"divsum built from {tarballs[0].name} sums 12 to 28 (it wrote: {answer!r})",
              answer.split("\n")[-1] == "28")
        check(f"divsum built from {tarballs[0].name} is this build's, byte for byte",
              (built / "divsum").read_bytes() == (build.dir / "divsum").read_bytes())


CHECKS = {"make": make, "contents": contents, "lintian": lintian, "rpmlint": rpmlint,
          "hardening": hardening, "source": source}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("check", choices=CHECKS)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--cross", action="store_true", help="a cross build")
    parser.add_argument("--prefix", default="/usr", help="the packages' install prefix")
    for name in ("bindir", "mandir", "docdir", "datarootdir", "deb-arch", "rpm-arch"):
        parser.add_argument(f"--{name}", default="")
    args = parser.parse_args()
    try:
        CHECKS[args.check](Build(args))
    except testkit.Skipped as why:
        return testkit.skipped(why)
    except Failed as why:
        print(f"FAIL: {why}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
