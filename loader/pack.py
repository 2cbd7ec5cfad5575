#!/usr/bin/env python3
"""Packs dist/'s natives into the jars, with the loader compiled by the root's JDK 17 for
Java 8, and lays both out as a Maven repository under dist/maven/:

    dist/qor-natives-<version>.jar       the loader, every shipping native and their index
    dist/qor-natives-sim-<version>.jar   for development: the simulated board's files
    dist/maven/qor/<artifact>/<version>/ pom, jar, sources jar (the loader's), .sha1 and .md5

    pack.py CHECKOUT WORKDIR

The version is project()'s in CMakeLists.txt. Every entry has one fixed time and the entries
are sorted, so that the jars are the same bytes from every build. While dist/ lacks a file
that goes into a jar (a partial build), no jar is packed and any earlier one is removed.
"""
import hashlib
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

JDK = Path("/usr/lib/jvm/java-17-openjdk-amd64")
GROUP = "qor"
MODULE = "qor.natives"
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)

# (jar's root folder, artifact) -> [(target, family, dist file, path under the root)]. Within a
# target and family the first file is the library the loader loads; the others lie beside it.
CONTENTS = {
    ("qor-natives", "qor-natives"): [
        ("windows-x86", "analog-output", "qoromegapiox86win.dll", "windows-x86/qoromegapiox86win.dll"),
        ("windows-x86", "host-support", "qorjsupport.dll", "windows-x86/qorjsupport.dll"),
        ("windows-amd64", "analog-output", "qoromegapioamd64win.dll", "windows-amd64/qoromegapioamd64win.dll"),
        ("windows-amd64", "analog-output", "qoromegapiox86host.exe", "windows-amd64/qoromegapiox86host.exe"),
        ("windows-amd64", "host-support", "qorjsupportamd64win.dll", "windows-amd64/qorjsupportamd64win.dll"),
        ("linux-amd64", "host-support", "libqorjsupportamdlinux.so", "linux-amd64/libqorjsupportamdlinux.so"),
        ("linux-i386", "host-support", "libqorjsupportx86linux.so", "linux-i386/libqorjsupportx86linux.so"),
        ("linux-aarch64", "host-support", "libqorjsupport-AARCH64.so", "linux-aarch64/libqorjsupport-AARCH64.so"),
        ("linux-armhf", "host-support", "libqorjsupport-EABIHF.so", "linux-armhf/libqorjsupport-EABIHF.so"),
        ("linux-armel", "host-support", "libqorjsupport-EABI.so", "linux-armel/libqorjsupport-EABI.so"),
        ("linux-arm-oabi", "host-support", "libqorjsupport-OABI.so", "linux-arm-oabi/libqorjsupport-OABI.so"),
    ],
    ("qor-natives-sim", "qor-natives-sim"): [
        # beside the analog output DLL of either Windows JVM (the 64-bit one's helper loads it)
        ("windows-x86", "board-driver", "sim/PIODA.dll", "windows/PIODA.dll"),
        ("windows-amd64", "board-driver", "sim/PIODA.dll", "windows/PIODA.dll"),
        ("linux-amd64", "analog-output", "sim/linux-amd64/libqoromegapiox86win.so",
         "linux-amd64/libqoromegapiox86win.so"),
        ("linux-aarch64", "analog-output", "sim/linux-arm64/libqoromegapiox86win.so",
         "linux-aarch64/libqoromegapiox86win.so"),
    ],
}
DESCRIPTIONS = {
    "qor-natives": "The natives of qor.omegapio.OmegaPIO and qor.jsupport.JSupport for every platform, "
                   "with the loader qor.natives.QorNatives",
    "qor-natives-sim": "For development only: the analog output library with the simulated board "
                       "(Linux), the simulated PIODA.dll (Windows)",
}


def project_version(checkout):
    text = (checkout / "CMakeLists.txt").read_text()
    return re.search(r"^project\(\w+ VERSION ([0-9.]+)", text, re.M).group(1)


def write_zip(path, entries):
    """entries: {name: bytes}; the manifest first, then the names in order."""
    path.parent.mkdir(parents=True, exist_ok=True)
    names = sorted(entries, key=lambda n: (n != "META-INF/MANIFEST.MF", n))
    with zipfile.ZipFile(path, "w") as jar:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
            info.create_system = 0
            info.external_attr = 0
            info.compress_type = zipfile.ZIP_DEFLATED
            jar.writestr(info, entries[name], compresslevel=9)


def manifest(lines):
    return "".join(f"{line}\r\n" for line in ["Manifest-Version: 1.0", *lines, ""]).encode()


def compile_loader(checkout, work, version):
    """The loader's classes (Java 8) and module-info.class (Java 9), and its sources."""
    sources = work / "src"
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(checkout / "loader/java", sources)
    (sources / "qor/natives/Version.java").write_text(
        "package qor.natives;\n\n"
        "/** Written by the build from the project's version. */\n"
        "final class Version {\n"
        f"    static final String VALUE = \"{version}\";\n\n"
        "    private Version() {}\n"
        "}\n")
    java = sorted(str(p) for p in (sources / "qor/natives").glob("*.java"))
    classes, modular = work / "classes", work / "classes-9"
    javac = [str(JDK / "bin/javac"), "-encoding", "UTF-8", "-Xlint:all", "-Werror"]
    # -Xlint:-options: JDK 17 warns that Java 8's bootclasspath is taken from --release
    subprocess.run(javac + ["-Xlint:-options", "--release", "8", "-d", str(classes)] + java, check=True)
    subprocess.run(javac + ["--release", "9", "-d", str(modular), str(sources / "module-info.java")] + java,
                   check=True)
    entries = {p.relative_to(classes).as_posix(): p.read_bytes() for p in sorted(classes.rglob("*.class"))}
    entries["META-INF/versions/9/module-info.class"] = (modular / "module-info.class").read_bytes()
    source_entries = {p.relative_to(sources).as_posix(): p.read_bytes()
                      for p in sorted(sources.rglob("*.java"))}
    return entries, source_entries


def pom(artifact, version):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0"
         xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
         xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 http://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>{GROUP}</groupId>
  <artifactId>{artifact}</artifactId>
  <version>{version}</version>
  <packaging>jar</packaging>
  <description>{DESCRIPTIONS[artifact]}</description>
</project>
""".encode()


def publish(repository, artifact, version, files):
    """files: {classifier suffix ("" / "-sources") + extension: bytes}, each with .sha1 and .md5."""
    folder = repository / GROUP / artifact / version
    folder.mkdir(parents=True, exist_ok=True)
    for suffix, data in files.items():
        path = folder / f"{artifact}-{version}{suffix}"
        path.write_bytes(data)
        path.with_name(path.name + ".sha1").write_text(hashlib.sha1(data).hexdigest())
        path.with_name(path.name + ".md5").write_text(hashlib.md5(data).hexdigest())


def main():
    checkout, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    dist = checkout / "dist"
    version = project_version(checkout)
    jars = {artifact: dist / f"{artifact}-{version}.jar" for _root, artifact in CONTENTS}
    missing = sorted({f for files in CONTENTS.values() for _t, _f, f, _p in files if not (dist / f).is_file()})
    shutil.rmtree(dist / "maven", ignore_errors=True)
    for old in dist.glob("qor-natives*.jar"):
        if old not in jars.values() or missing:
            old.unlink()
    if missing:
        print(f"jars not packed: dist/ lacks {', '.join(missing)} (build every target)")
        return 0

    classes, sources = compile_loader(checkout, work, version)
    for (root, artifact), files in CONTENTS.items():
        entries = {}
        index = [f"{root} {version}"]
        for target, family, dist_file, path in files:
            data = (dist / dist_file).read_bytes()
            entries[f"{root}/{path}"] = data
            index.append(f"{target} {family} {hashlib.sha256(data).hexdigest()} {path}")
        entries[f"{root}/index"] = "".join(line + "\n" for line in index).encode()
        # the natives carry others' code whose licenses travel with the binaries
        entries["META-INF/THIRD-PARTY-NOTICES.md"] = (checkout / "THIRD-PARTY-NOTICES.md").read_bytes()
        heading = [f"Implementation-Title: {artifact}", f"Implementation-Version: {version}"]
        if artifact == "qor-natives":
            entries.update(classes)
            entries["META-INF/MANIFEST.MF"] = manifest(heading + ["Multi-Release: true"])
        else:
            entries["META-INF/MANIFEST.MF"] = manifest(heading + [f"Automatic-Module-Name: {MODULE}.sim"])
        write_zip(jars[artifact], entries)
        published = {".jar": jars[artifact].read_bytes(), ".pom": pom(artifact, version)}
        if artifact == "qor-natives":
            source_jar = work / f"{artifact}-{version}-sources.jar"
            write_zip(source_jar, {**sources, "META-INF/MANIFEST.MF": manifest(heading)})
            published["-sources.jar"] = source_jar.read_bytes()
        publish(dist / "maven", artifact, version, published)
    print(f"packed {', '.join(p.name for p in jars.values())} and dist/maven/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
