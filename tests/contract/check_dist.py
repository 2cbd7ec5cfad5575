#!/usr/bin/env python3
"""What every file in dist/ must be to ship, whatever the library: no symbol table and no
debug sections, a debug link to its debug file in dist/debug/ (matching checksum, with debug
information of our own sources), and for a Windows DLL a version resource that names the
project version, the file's own name, a one-line description and the product "qor".
BUILDINFO must name the build root's release and a version of each kind of package that goes
into the libraries. SHA256SUMS must list exactly the files in dist/, and README must show the
project version.

    check_dist.py --dist DIR --version X.Y.Z --source-root /qor [--readme README.md]

Prints one line per violated rule and exits 1 when there is any; prints "PASS" otherwise.
Reads the files itself (no binutils), so it does not share the stripping tool's view of them.
"""
import argparse
import hashlib
import io
import re
import struct
import sys
import zipfile
import zlib
from dataclasses import dataclass
from pathlib import Path

DEBUG_SECTION_PREFIXES = (".debug", ".zdebug", ".stab", ".gnu.linkonce.wi")
DEBUG_DIR = "debug"
SUMS = "SHA256SUMS"
BUILDINFO = "BUILDINFO"
# What BUILDINFO must name, each as "<package> <version>": (what, package name pattern)
BUILDINFO_INGREDIENTS = [
    ("the host compiler", r"g\+\+-\d+"),
    ("binutils", r"binutils"),
    ("the MinGW runtime", r"mingw-w64-i686-dev"),
    ("the C library headers", r"libc6-dev(:\w+)?"),
    ("the JDK of jni.h", r"openjdk-\d+-jdk-headless(:\w+)?"),
    ("emcc of the viewer page", r"emscripten"),
]
RT_VERSION = 16
VFT_APP, VFT_DLL = 1, 2


class FormatError(Exception):
    pass


@dataclass
class Section:
    name: str
    address: int      # ELF: sh_addr; PE: RVA
    size: int
    offset: int
    file_size: int

    def contents(self, data):
        return data[self.offset:self.offset + self.file_size]


def c_string(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("latin-1")


# ---- ELF (little-endian, 32 or 64 bits) ---------------------------------------------------

def elf_sections(data):
    if data[5] != 1:
        raise FormatError("big-endian ELF")
    if data[4] == 2:
        shoff, = struct.unpack_from("<Q", data, 0x28)
        entsize, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
        layout = "<IIQQQQ"
    else:
        shoff, = struct.unpack_from("<I", data, 0x20)
        entsize, count, names_index = struct.unpack_from("<HHH", data, 0x2E)
        layout = "<IIIIII"
    raw = [struct.unpack_from(layout, data, shoff + i * entsize) for i in range(count)]
    names_offset = raw[names_index][4]
    SHT_NOBITS = 8
    return [Section(c_string(data, names_offset + name), address, size, offset,
                    0 if kind == SHT_NOBITS else size)
            for name, kind, _flags, address, offset, size in raw]


# ---- PE -----------------------------------------------------------------------------------

def pe_headers(data):
    pe, = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise FormatError("no PE signature")
    count, = struct.unpack_from("<H", data, pe + 6)
    symbols, symbol_count, optional_size = struct.unpack_from("<IIH", data, pe + 12)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    strings = symbols + symbol_count * 18          # long section names live here
    sections = []
    for i in range(count):
        at = optional + optional_size + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        if name.startswith("/"):
            name = c_string(data, strings + int(name[1:]))
        virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
        sections.append(Section(name, address, virtual_size, raw_offset,
                                min(virtual_size, raw_size) if virtual_size else raw_size))
    return sections, directories, symbol_count


def rva_to_offset(sections, rva):
    for s in sections:
        if s.address <= rva < s.address + max(s.size, s.file_size) and rva - s.address < s.file_size:
            return s.offset + rva - s.address
    raise FormatError(f"RVA 0x{rva:x} outside every section")


def pe_version_blob(data, sections, directories):
    """The RT_VERSION resource's bytes (first name, first language), or None."""
    rva, size = struct.unpack_from("<II", data, directories + 8 * 2)
    if not rva or not size:
        return None
    base = rva_to_offset(sections, rva)

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        return [struct.unpack_from("<II", data, base + offset + 16 + 8 * i) for i in range(named + numbered)]

    types = [target for ident, target in entries(0) if ident == RT_VERSION]
    if not types:
        return None
    node = types[0]
    while node & 0x80000000:                      # type -> name -> language directories
        children = entries(node & 0x7FFFFFFF)
        if not children:
            return None
        node = children[0][1]
    data_rva, data_size = struct.unpack_from("<II", data, base + node)
    start = rva_to_offset(sections, data_rva)
    return data[start:start + data_size]


def parse_version_node(blob, offset):
    """(key, value bytes or text, children) of one VS_VERSIONINFO-style node."""
    align = lambda n: (n + 3) & ~3
    length, value_length, is_text = struct.unpack_from("<HHH", blob, offset)
    end = offset + length
    key_end = offset + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[offset + 6:key_end].decode("utf-16-le")
    at = align(key_end + 2)
    value_bytes = value_length * 2 if is_text else value_length   # text lengths count words
    value = blob[at:min(at + value_bytes, end)]
    if is_text:
        value = value.decode("utf-16-le", errors="replace").split("\0")[0]
    at = align(at + value_bytes)
    children = []
    while at < end:
        child, child_end = parse_version_node(blob, at)
        children.append(child)
        at = align(child_end)
    return (key, value, children), end


def version_resource(blob):
    """(file version, product version, {string name: text}, file type) from a VS_VERSIONINFO."""
    (key, fixed, children), _ = parse_version_node(blob, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise FormatError("malformed VS_VERSION_INFO")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    file_type, = struct.unpack_from("<I", fixed, 36)
    quad = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for name, _value, tables in children:
        if name == "StringFileInfo":
            for _table, _v, entries in tables:
                strings.update({entry: text for entry, text, _ in entries})
    return quad(file_ms, file_ls), quad(product_ms, product_ls), strings, file_type


def check_version_resource(blob, name, version):
    if blob is None:
        return ["no version resource"]
    try:
        file_version, product_version, strings, file_type = version_resource(blob)
    except (FormatError, struct.error, IndexError) as error:
        return [f"version resource unreadable: {error}"]
    problems = []
    numbers = tuple(int(n) for n in version.split(".")) + (0,) * (4 - len(version.split(".")))
    for label, found in (("file version", file_version), ("product version", product_version)):
        if found != numbers:
            problems.append(f"version resource: {label} {'.'.join(map(str, found))}, expected {version}")
    wanted = {"FileVersion": version, "ProductVersion": version, "OriginalFilename": name,
              "ProductName": "qor"}
    for key, text in wanted.items():
        if strings.get(key) != text:
            problems.append(f"version resource: {key} {strings.get(key)!r}, expected {text!r}")
    expected_type = VFT_APP if name.lower().endswith(".exe") else VFT_DLL
    if file_type != expected_type:
        kind = {VFT_APP: "VFT_APP", VFT_DLL: "VFT_DLL"}
        problems.append(f"version resource: file type {kind.get(file_type, file_type)}, "
                        f"expected {kind[expected_type]}")
    description = strings.get("FileDescription", "")
    if not description.strip() or "\n" in description or "\r" in description:
        problems.append(f"version resource: FileDescription {description!r} is not one line of text")
    return problems


# ---- Checks -------------------------------------------------------------------------------

def debug_link(sections, data):
    """(file name, CRC-32) of the .gnu_debuglink section, or None."""
    for s in sections:
        if s.name == ".gnu_debuglink":
            contents = s.contents(data)
            name = c_string(contents, 0)
            crc_at = (len(name) + 1 + 3) & ~3
            return name, struct.unpack_from("<I", contents, crc_at)[0]
    return None


def check_debug_file(dist, relative, sections, data, source_root):
    link = debug_link(sections, data)
    if link is None:
        return ["no debug link (.gnu_debuglink)"]
    name, crc = link
    expected = Path(relative).name + ".debug"
    problems = []
    if name != expected:
        problems.append(f"debug link names {name}, expected {expected}")
    debug_file = dist / DEBUG_DIR / Path(relative).parent / expected
    if not debug_file.is_file():
        return problems + [f"debug file {debug_file.relative_to(dist)} is missing"]
    debug_data = debug_file.read_bytes()
    if zlib.crc32(debug_data) != crc:
        problems.append(f"debug file {debug_file.relative_to(dist)} does not match the debug link's CRC")
    if f"{source_root}/".encode() not in debug_data:
        problems.append(f"debug file {debug_file.relative_to(dist)} has no debug information "
                        f"of our sources ({source_root}/...)")
    return problems


# Pages that ship beside the libraries: one HTML file each, whole in itself.
PAGES = ("plot-recording.html",)


def check_page(data, version):
    """A page opens from the disk with nothing else: it loads nothing from outside and names
    its version."""
    text = data.decode("utf-8", "replace")
    problems = [] if text.startswith("<!DOCTYPE html>") else ["not an HTML page"]
    if f"plot-recording {version}:" not in text:
        problems.append(f"does not name version {version}")
    fetched = re.findall(r"""<(?:script|link|img|iframe)\b[^>]*\b(?:src|href)=|https?://""", text)
    if fetched:
        problems.append("fetches something: " + ", ".join(sorted(set(fetched))))
    return problems


JAR_ENTRY_TIME = (1980, 1, 1, 0, 0, 0)
MAVEN = "maven"


def check_jar(data, dist, version):
    """A jar of natives: fixed entry times and order, its index of this version, each file
    listed there in the jar with its hash and equal to dist/'s file of that name."""
    try:
        jar = zipfile.ZipFile(io.BytesIO(data))
        names = jar.namelist()
    except zipfile.BadZipFile as error:
        return [f"not a jar: {error}"]
    problems = []
    if names[:1] != ["META-INF/MANIFEST.MF"] or names[1:] != sorted(names[1:]):
        problems.append("entries are not the manifest, then sorted by name")
    times = {i.date_time for i in jar.infolist()}
    if times != {JAR_ENTRY_TIME}:
        problems.append(f"entry times {sorted(times)}, expected only {JAR_ENTRY_TIME}")
    indexes = [n for n in names if n.endswith("/index") and n.count("/") == 1]
    if len(indexes) != 1:
        return problems + [f"{len(indexes)} indexes (<root>/index), expected 1"]
    root = indexes[0].split("/")[0]
    lines = jar.read(indexes[0]).decode().splitlines()
    if lines[:1] != [f"{root} {version}"]:
        problems.append(f"index begins {lines[:1]}, expected '{root} {version}'")
    listed = set()
    for line in lines[1:]:
        _target, _family, sha256, path = line.split(" ")
        entry = f"{root}/{path}"
        listed.add(entry)
        if entry not in names:
            problems.append(f"index lists {entry}, which the jar lacks")
            continue
        content = jar.read(entry)
        if hashlib.sha256(content).hexdigest() != sha256:
            problems.append(f"{entry}: its SHA-256 is not the index's")
        if not any(p.is_file() and p.read_bytes() == content for p in dist.rglob(Path(path).name)
                   if p.relative_to(dist).parts[0] not in (DEBUG_DIR, MAVEN)):
            problems.append(f"{entry} is not dist/'s {Path(path).name}")
    unlisted = [n for n in names if n.startswith(root + "/") and n != indexes[0] and n not in listed]
    if unlisted:
        problems.append("files the index does not list: " + ", ".join(unlisted))
    return problems


def check_maven_file(dist, relative, data):
    """A file of the Maven layout: its checksums match it; a jar is the one in dist/."""
    path = dist / relative
    if path.suffix in (".sha1", ".md5"):
        return [] if path.with_suffix("").is_file() else [f"checks {path.with_suffix('').name}, which is missing"]
    problems = [f"its {kind} does not match it" for kind, digest in (("sha1", hashlib.sha1), ("md5", hashlib.md5))
                if not path.with_name(f"{path.name}.{kind}").is_file()
                or path.with_name(f"{path.name}.{kind}").read_text().strip() != digest(data).hexdigest()]
    if path.suffix == ".jar" and not path.name.endswith("-sources.jar"):
        if not (dist / path.name).is_file() or (dist / path.name).read_bytes() != data:
            problems.append(f"is not dist/{path.name}")
    return problems


def check_shipped_file(dist, relative, version, source_root):
    """Violations by dist/<relative>, one text per rule."""
    data = (dist / relative).read_bytes()
    if relative in PAGES:
        return check_page(data, version)
    if relative.startswith(MAVEN + "/"):
        return check_maven_file(dist, relative, data)
    if re.fullmatch(r"qor-natives[\w.-]*\.jar", relative):
        return check_jar(data, dist, version)
    try:
        if data[:4] == b"\x7fELF":
            sections, directories = elf_sections(data), None
            symbols = any(s.name == ".symtab" for s in sections)
        elif data[:2] == b"MZ":
            sections, directories, symbol_count = pe_headers(data)
            symbols = symbol_count > 0
        else:
            return ["not a library (neither ELF nor PE)"]
        problems = ["symbol table not stripped"] if symbols else []
        debug = [s.name for s in sections if s.name.startswith(DEBUG_SECTION_PREFIXES)]
        if debug:
            problems.append("debug sections: " + ", ".join(debug))
        problems += check_debug_file(dist, relative, sections, data, source_root)
        if directories is not None:
            blob = pe_version_blob(data, sections, directories)
            problems += check_version_resource(blob, Path(relative).name, version)
        return problems
    except (FormatError, struct.error, IndexError, ValueError) as error:
        return [f"unreadable: {error}"]


def shipped_files(dist):
    """Every file of dist/ but the debug files, the build record and the checksum list."""
    return sorted(p.relative_to(dist).as_posix() for p in dist.rglob("*")
                  if p.is_file() and p.relative_to(dist).parts[0] != DEBUG_DIR
                  and p.relative_to(dist).as_posix() not in (SUMS, BUILDINFO))


def check_buildinfo(dist):
    path = dist / BUILDINFO
    if not path.is_file():
        return [f"{BUILDINFO} is missing"]
    lines = path.read_text().splitlines()
    problems = []
    if not lines or not re.fullmatch(r"release Debian [\d.]+ \(\w+\)", lines[0]):
        problems.append("first line is not 'release Debian <version> (<codename>)'")
    packages = lines[1:]
    problems += [f"line {n}: not '<package> <version>': {line!r}"
                 for n, line in enumerate(packages, 2) if not re.fullmatch(r"\S+ \S+", line)]
    problems += [f"names no package of {what} ({pattern})" for what, pattern in BUILDINFO_INGREDIENTS
                 if not any(re.match(rf"{pattern} \S+$", line) for line in packages)]
    return problems


def check_sums_list(dist):
    sums = dist / SUMS
    if not sums.is_file():
        return [f"{SUMS} is missing"]
    listed = {line.split("  ", 1)[1] for line in sums.read_text().splitlines() if "  " in line}
    present = {p.relative_to(dist).as_posix() for p in dist.rglob("*") if p.is_file()} - {SUMS}
    return ([f"{SUMS} does not list {n}" for n in sorted(present - listed)] +
            [f"{SUMS} lists {n}, which is not in dist/" for n in sorted(listed - present)])


def check_readme(readme, version):
    if not re.search(rf"\bVersion {re.escape(version)}\b", Path(readme).read_text()):
        return [f"README does not show 'Version {version}'"]
    return []


def check_dist(dist, version, source_root, readme=None):
    """(subject, violation) pairs for the whole of dist/."""
    dist = Path(dist)
    problems = [(f, p) for f in shipped_files(dist)
                for p in check_shipped_file(dist, f, version, source_root)]
    problems += [(BUILDINFO, p) for p in check_buildinfo(dist)]
    problems += [(SUMS, p) for p in check_sums_list(dist)]
    if readme:
        problems += [("README", p) for p in check_readme(readme, version)]
    if not shipped_files(dist):
        problems.append(("dist", "no shipped file"))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-root", required=True, help="debug information's source path")
    parser.add_argument("--readme")
    args = parser.parse_args()
    problems = check_dist(args.dist, args.version, args.source_root, args.readme)
    for subject, problem in problems:
        print(f"FAIL {subject}: {problem}")
    if not problems:
        print(f"PASS {len(shipped_files(Path(args.dist)))} shipped files in {args.dist}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
