#!/usr/bin/env python3
"""Altered copies of the natives' jar for the loader's tests:

    test_jars.py JAR DIST OUT [VERSION=CLASSES...]

    swapped-armel.jar   the armhf library in the armel slot (the index's hash follows it)
    swapped-armhf.jar   the armel library in the armhf slot
    other-version.jar   an index of version 0.9.0 beside the loader of the jar's version
    old-VERSION.jar     the whole jar as another version: its index, and the loader's classes
                        from CLASSES (compiled from its sources jar with that version)
"""
import hashlib
import sys
import zipfile
from pathlib import Path

INDEX = "qor-natives/index"


def rewrite(source, out, change):
    """Copies the jar, each entry's bytes through change(name, data)."""
    with zipfile.ZipFile(source) as jar, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as copy:
        for name in jar.namelist():
            copy.writestr(name, change(name, jar.read(name)))


def swapped(slot, dist_file, dist):
    data = (dist / dist_file).read_bytes()

    def change(name, old):
        if name == INDEX:
            lines = old.decode().splitlines()
            return "".join((" ".join(l.split(" ")[:2] + [hashlib.sha256(data).hexdigest(), l.split(" ")[3]])
                            if l.startswith(slot + " ") else l) + "\n" for l in lines).encode()
        return data if name.startswith(f"qor-natives/{slot}/") else old
    return change


def as_version(version, classes=None):
    def change(name, old):
        if name == INDEX:
            first, rest = old.split(b"\n", 1)
            return f"qor-natives {version}\n".encode() + rest
        if classes and name.startswith("qor/natives/"):
            return (classes / name).read_bytes()
        return old
    return change


source, dist, out = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
out.mkdir(parents=True, exist_ok=True)
rewrite(source, out / "swapped-armel.jar", swapped("linux-armel", "libqorjsupport-EABIHF.so", dist))
rewrite(source, out / "swapped-armhf.jar", swapped("linux-armhf", "libqorjsupport-EABI.so", dist))
rewrite(source, out / "other-version.jar", as_version("0.9.0"))
for old in sys.argv[4:]:
    version, classes = old.split("=", 1)
    rewrite(source, out / f"old-{version}.jar", as_version(version, Path(classes)))
