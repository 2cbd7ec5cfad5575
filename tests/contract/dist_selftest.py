#!/usr/bin/env python3
"""Shows that the dist/ checker can fail: small dist/ folders made from the shipped files,
the libraries as linked and the contract fixtures, each with one fault, must give the
violations named below; a correctly shipped library must give none. A case whose input is
not built yet is skipped. Exits 1 if any case comes out otherwise."""
import argparse
import hashlib
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_dist import check_dist  # noqa: E402

ELF = "libqorjsupportamdlinux.so"
DLL = "qorjsupport.dll"


def write_sums(dist, extra=(), leave_out=()):
    lines = [f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.relative_to(dist).as_posix()}"
             for p in sorted(dist.rglob("*")) if p.is_file()
             and p.relative_to(dist).as_posix() not in leave_out]
    lines += [f"{'0' * 64}  {name}" for name in extra]
    (dist / "SHA256SUMS").write_text("".join(line + "\n" for line in lines))


def ship(source, dist, name, as_name=None, with_debug=True):
    """Copies a shipped library (and its debug file) into the test folder."""
    as_name = as_name or name
    (dist / "debug").mkdir(parents=True, exist_ok=True)
    shutil.copy(source / name, dist / as_name)
    if with_debug:
        shutil.copy(source / "debug" / f"{name}.debug", dist / "debug" / f"{as_name}.debug")


def case_shipped(a, dist):
    ship(a.dist, dist, ELF)
    ship(a.dist, dist, DLL)
    shutil.copy(a.dist / PAGE, dist / PAGE)
    shutil.copy(a.dist / "BUILDINFO", dist / "BUILDINFO")
    write_sums(dist)


def case_buildinfo_incomplete(a, dist):
    ship(a.dist, dist, ELF)
    kept = [line for line in (a.dist / "BUILDINFO").read_text().splitlines()
            if not line.startswith("openjdk-")]
    (dist / "BUILDINFO").write_text("Debian bookworm\n" + "\n".join(kept[1:]) + "\ngcc\n")
    write_sums(dist)


def case_as_linked(a, dist):
    shutil.copy(a.build / "linux-amd64/jsupport" / ELF, dist / ELF)
    shutil.copy(a.build / "win32/jsupport" / DLL, dist / DLL)
    write_sums(dist)


def case_debug_file_altered(a, dist):
    ship(a.dist, dist, ELF)
    with open(dist / "debug" / f"{ELF}.debug", "ab") as debug:
        debug.write(b"\0")
    write_sums(dist)


def case_debug_file_missing(a, dist):
    ship(a.dist, dist, ELF, with_debug=False)
    write_sums(dist)


def case_built_without_debug_information(a, dist):
    """Stripped and linked as shipping does, from a library compiled without -g."""
    (dist / "debug").mkdir()
    debug = dist / "debug" / f"{ELF}.debug"
    fixture = a.fixtures / "good" / ELF
    fixture.stat()
    subprocess.run(["objcopy", "--only-keep-debug", fixture, debug], check=True)
    subprocess.run(["objcopy", "--strip-unneeded", f"--add-gnu-debuglink={debug}", fixture,
                    dist / ELF], check=True)
    write_sums(dist)


def case_renamed(a, dist):
    ship(a.dist, dist, DLL, as_name="other.dll")
    write_sums(dist)


def case_no_version_resource(a, dist):
    shutil.copy(a.fixtures / "good/qoromegapiox86win.dll", dist / "qoromegapiox86win.dll")
    write_sums(dist)


def case_stray_file_and_sums(a, dist):
    ship(a.dist, dist, ELF)
    (dist / "notes.txt").write_text("not a library\n")
    write_sums(dist, extra=["gone.dll"], leave_out=["notes.txt"])


PAGE = "plot-recording.html"


def case_page_loading_from_outside(a, dist):
    page = (a.dist / PAGE).read_text()
    (dist / PAGE).write_text(page.replace("<script>", '<script src="https://cdn.example/u.js"></script><script>', 1))
    write_sums(dist)


JAR = "qor-natives-1.0.0.jar"


def case_jar_altered(a, dist):
    """The jar with its index of another version, a native changed, entries at the time of packing."""
    source = zipfile.ZipFile(a.dist / JAR)
    with zipfile.ZipFile(dist / JAR, "w") as jar:
        for name in reversed(source.namelist()):
            data = source.read(name)
            if name == "qor-natives/index":
                data = data.replace(b"qor-natives 1.0.0", b"qor-natives 0.9.0", 1)
            if name.endswith("libqorjsupportamdlinux.so"):
                data += b"\0"
            jar.writestr(name, data)
    (dist / "maven").mkdir()
    shutil.copy(dist / JAR, dist / "maven" / JAR)
    (dist / "maven" / f"{JAR}.sha1").write_text("0" * 40)
    write_sums(dist)


# (name, set-up, --version given, violations that must each appear; none: must pass)
CASES = [
    ("correctly shipped", case_shipped, None, []),
    ("libraries as linked", case_as_linked, None, [
        f"{ELF}: symbol table not stripped", f"{ELF}: debug sections: .debug_", f"{ELF}: no debug link",
        f"{DLL}: symbol table not stripped", f"{DLL}: debug sections: .debug_", f"{DLL}: no debug link"]),
    ("debug file altered", case_debug_file_altered, None, [
        f"{ELF}: debug file debug/{ELF}.debug does not match the debug link's CRC"]),
    ("debug file missing", case_debug_file_missing, None, [f"{ELF}: debug file debug/{ELF}.debug is missing"]),
    ("built without debug information", case_built_without_debug_information, None, [
        f"{ELF}: debug file debug/{ELF}.debug has no debug information of our sources (/qor/...)"]),
    ("renamed DLL, other version", case_renamed, "9.8.7", [
        "other.dll: debug link names qorjsupport.dll.debug, expected other.dll.debug",
        "other.dll: version resource: OriginalFilename 'qorjsupport.dll', expected 'other.dll'",
        "other.dll: version resource: file version 1.0.0.0, expected 9.8.7",
        "other.dll: version resource: product version 1.0.0.0, expected 9.8.7",
        "other.dll: version resource: FileVersion '1.0.0', expected '9.8.7'"]),
    ("DLL without version resource", case_no_version_resource, None, [
        "qoromegapiox86win.dll: no version resource"]),
    ("build record incomplete", case_buildinfo_incomplete, None, [
        "BUILDINFO: first line is not 'release Debian <version> (<codename>)'",
        "BUILDINFO: names no package of the JDK of jni.h", "BUILDINFO: line ", "not '<package> <version>': 'gcc'"]),
    ("page loading from outside, other version", case_page_loading_from_outside, "9.8.7", [
        f"{PAGE}: fetches something: <script src=, https://", f"{PAGE}: does not name version 9.8.7"]),
    ("jar altered", case_jar_altered, None, [
        f"{JAR}: entries are not the manifest, then sorted by name", f"{JAR}: entry times",
        f"{JAR}: index begins ['qor-natives 0.9.0'], expected 'qor-natives 1.0.0'",
        f"{JAR}: qor-natives/linux-amd64/libqorjsupportamdlinux.so: its SHA-256 is not the index's",
        f"{JAR}: qor-natives/linux-amd64/libqorjsupportamdlinux.so is not dist/'s libqorjsupportamdlinux.so",
        f"maven/{JAR}: its sha1 does not match it", f"maven/{JAR}: its md5 does not match it"]),
    ("stray file, sums out of date", case_stray_file_and_sums, None, [
        "notes.txt: not a library", "SHA256SUMS: SHA256SUMS does not list notes.txt",
        "SHA256SUMS: SHA256SUMS lists gone.dll, which is not in dist/"]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True, help="the build/ folder of the target trees")
    parser.add_argument("--fixtures", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-root", required=True)
    a = parser.parse_args()
    ok = True
    for name, set_up, version, required in CASES:
        with tempfile.TemporaryDirectory() as folder:
            dist = Path(folder) / "dist"
            dist.mkdir()
            try:
                set_up(a, dist)
            except FileNotFoundError as missing:
                print(f"skip {name}: {missing.filename} not built yet")
                continue
            found = [f"{subject}: {problem}" for subject, problem in
                     check_dist(dist, version or a.version, a.source_root)]
        passed = not found if not required else all(any(r in f for f in found) for r in required)
        print(f"{'ok  ' if passed else 'FAIL'} {name}: " + ("; ".join(found) or "passes"))
        if not passed and required:
            print(f"     wanted violations containing: {required}")
        ok &= passed

    with tempfile.TemporaryDirectory() as folder:
        readme = Path(folder) / "README.md"
        for text, should_pass in ((f"Version {a.version}.\n", True), ("Version 0.9.\n", False)):
            readme.write_text(text)
            found = [p for s, p in check_dist(a.dist, a.version, a.source_root, readme) if s == "README"]
            passed = not found if should_pass else bool(found)
            print(f"{'ok  ' if passed else 'FAIL'} README {text.strip()!r}: {found or 'passes'}")
            ok &= passed
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
