#!/usr/bin/env python3
"""Binary contract of every shipped library: file name, format, exported names, imports,
library name, the newest C library symbol version it needs (Linux), and (ARM) float ABI and
build attributes, read with binutils.

    check_library.py --dist DIR NAME          check DIR/NAME against NAME's expectations
    check_library.py --file PATH --expect NAME check any file against NAME's expectations
    check_library.py --list                   print the library names, one a line

Prints one line per violated rule and exits 1 when there is any; exits 0 and prints
"PASS" otherwise.
"""
import argparse
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

# ---- Expectations: one entry per library -------------------------------------------------

JSUPPORT = "Java_qor_jsupport_JSupport_native_1"
OMEGAPIO = "Java_qor_omegapio_OmegaPIO_native_1"


def names(prefix, *methods):
    return tuple(prefix + m for m in methods)


def stdcall(prefix, *methods_and_bytes):
    return tuple(f"_{prefix}{m}@{n}" for m, n in methods_and_bytes)


LINUX_NATIVES = names(JSUPPORT, "getDiskKBAvailable", "getDiskKBTotal", "isQORHardware",
                      "ioperm", "inb", "outb")
MANGLED_C_LEVEL = ("_Z18getDiskKBAvailablePKc", "_Z14getDiskKBTotalPKc", "_Z9setOSTimeiiiiiiii")
PLAIN_C_LEVEL = ("getDiskKBAvailable", "getDiskKBTotal", "setOSTime")

# Float ABI in the ARM ELF header. The same bits mean different things before EABI: there
# 0x200 is EF_ARM_SOFT_FLOAT, and 0x400 (EF_ARM_VFP_FLOAT) only gives the word order of
# doubles, not the calling convention, so a legacy soft-float library may carry it.
EF_ARM_EABIMASK = 0xFF000000
EF_ARM_ABI_FLOAT_SOFT = 0x200      # EABI: base calling convention (soft-float)
EF_ARM_ABI_FLOAT_HARD = 0x400      # EABI: VFP calling convention (hard-float)
EF_ARM_SOFT_FLOAT = 0x200          # legacy: software floating point
EF_ARM_APCS_FLOAT = 0x10           # legacy: floating-point arguments in FP registers


@dataclass(frozen=True)
class PeLibrary:
    machine: str                      # "i386" (PE32) or "x86-64" (PE32+)
    exports: tuple                    # exact export names
    required_imports: tuple           # DLLs that must be imported (compared case-insensitively)
    optional_imports: tuple = ()      # DLLs that may be imported as well
    ordinal_imports: dict = field(default_factory=dict)  # DLL -> exact ordinals, none by name
    program: bool = False             # an executable: no DLL characteristic, no export directory


@dataclass(frozen=True)
class ElfLibrary:
    machine: str                      # "ARM", "AArch64", "i386" or "x86-64"
    needed: tuple                     # exact DT_NEEDED entries
    exports: tuple                    # exact defined global/weak dynamic symbols
    newest_glibc: str = ""            # the newest GLIBC_ symbol version it may need
    arm_abi: str = ""                 # "legacy-soft", "eabi5-soft" or "eabi5-hard"
    attributes: dict = field(default_factory=dict)  # readelf -A tag -> value, when present


WINDOWS_SYSTEM = ("KERNEL32.dll", "NETAPI32.dll")

LIBRARIES = {
    "qorjsupport.dll": PeLibrary(
        machine="i386",
        exports=stdcall(JSUPPORT, ("getDiskKBAvailable", 12), ("getDiskKBTotal", 12),
                        ("getMACAddr", 8), ("setOSTime", 40)),
        required_imports=WINDOWS_SYSTEM),
    "qorjsupportamd64win.dll": PeLibrary(
        machine="x86-64",
        exports=names(JSUPPORT, "getDiskKBAvailable", "getDiskKBTotal", "getMACAddr",
                      "setOSTime", "isQORHardware"),
        required_imports=WINDOWS_SYSTEM),
    # Each Linux host support library needs only the C library's oldest symbol versions of its
    # architecture, so it loads on every system of that architecture.
    "libqorjsupport-OABI.so": ElfLibrary(
        machine="ARM", needed=("libc.so.6",), exports=LINUX_NATIVES + MANGLED_C_LEVEL,
        arm_abi="legacy-soft", attributes={"Tag_CPU_arch": "v4T"}),
    "libqorjsupport-EABI.so": ElfLibrary(
        machine="ARM", needed=("libc.so.6", "libgcc_s.so.1"),
        exports=LINUX_NATIVES + MANGLED_C_LEVEL, newest_glibc="2.4", arm_abi="eabi5-soft",
        attributes={"Tag_CPU_arch": "v4T"}),
    "libqorjsupport-EABIHF.so": ElfLibrary(
        machine="ARM", needed=("libc.so.6",), exports=LINUX_NATIVES + PLAIN_C_LEVEL,
        newest_glibc="2.4", arm_abi="eabi5-hard",
        attributes={"Tag_CPU_arch": "v7", "Tag_CPU_arch_profile": "Application",
                    "Tag_THUMB_ISA_use": "Thumb-2", "Tag_FP_arch": "VFPv3-D16",
                    "Tag_ABI_VFP_args": "VFP registers"}),
    "libqorjsupportx86linux.so": ElfLibrary(
        machine="i386", needed=("libc.so.6",), exports=LINUX_NATIVES + MANGLED_C_LEVEL,
        newest_glibc="2.1.3"),
    "libqorjsupportamdlinux.so": ElfLibrary(
        machine="x86-64", needed=("libc.so.6",), exports=LINUX_NATIVES + MANGLED_C_LEVEL,
        newest_glibc="2.2.5"),
    "libqorjsupport-AARCH64.so": ElfLibrary(
        machine="AArch64", needed=("libc.so.6",), exports=LINUX_NATIVES + MANGLED_C_LEVEL,
        newest_glibc="2.17"),
    "qoromegapiox86win.dll": PeLibrary(
        machine="i386",
        exports=stdcall(OMEGAPIO, ("init", 76), ("queueData", 16), ("queueLevel", 8),
                        ("cleanup", 8)),
        required_imports=("PIODA.dll", "KERNEL32.dll"),
        optional_imports=("msvcrt.dll",),
        ordinal_imports={"PIODA.dll": (5, 6, 7, 9, 15, 16, 17, 21, 24)}),
    # For 64-bit JVMs: the natives only, each a request to the 32-bit helper beside it; the
    # board's driver is the helper's import alone.
    "qoromegapioamd64win.dll": PeLibrary(
        machine="x86-64",
        exports=names(OMEGAPIO, "init", "queueData", "queueLevel", "cleanup"),
        required_imports=("KERNEL32.dll",),
        optional_imports=("msvcrt.dll",)),
    "qoromegapiox86host.exe": PeLibrary(
        machine="i386", exports=(), program=True,
        required_imports=("PIODA.dll", "KERNEL32.dll"),
        optional_imports=("msvcrt.dll",),
        ordinal_imports={"PIODA.dll": (5, 6, 7, 9, 15, 16, 17, 21, 24)}),
    # The check program for the PC with the board: it loads PIODA.dll itself at run time, so
    # that it can say why it is missing; nothing else but the system and the C runtime.
    "qoromegapiox86check.exe": PeLibrary(
        machine="i386", exports=(), program=True,
        required_imports=("KERNEL32.dll", "msvcrt.dll")),
    # The Linux development builds with the simulated board linked in (under dist/sim/): the
    # oldest symbol versions, as the host support library of their architecture, with the
    # threads' and clocks' libraries of the systems from before 2.34 (and, on x86-64, before
    # 2.17). On x86-64 the condition variables that take a clock are 2.3.2 and 2.3.3.
    "sim/linux-amd64/libqoromegapiox86win.so": ElfLibrary(
        machine="x86-64", needed=("libpthread.so.0", "librt.so.1", "libc.so.6"),
        newest_glibc="2.3.3", exports=names(OMEGAPIO, "init", "queueData", "queueLevel", "cleanup")),
    "sim/linux-arm64/libqoromegapiox86win.so": ElfLibrary(
        machine="AArch64", needed=("libpthread.so.0", "libc.so.6"), newest_glibc="2.17",
        exports=names(OMEGAPIO, "init", "queueData", "queueLevel", "cleanup")),
}

# ---- Tools per file format --------------------------------------------------------------

PE_TOOLS = {"i386": ("i686-w64-mingw32-objdump", "pei-i386", "PE32"),
            "x86-64": ("x86_64-w64-mingw32-objdump", "pei-x86-64", "PE32+")}
ELF_TOOLS = {"ARM": ("arm-linux-gnueabi-readelf", "ELF32", "ARM"),
             "AArch64": ("readelf", "ELF64", "AArch64"),
             "i386": ("readelf", "ELF32", "Intel 80386"),
             "x86-64": ("readelf", "ELF64", "Advanced Micro Devices X86-64")}


def run(*cmd):
    try:
        done = subprocess.run(cmd, capture_output=True, text=True)
    except FileNotFoundError:
        raise ToolError(f"{cmd[0]} is not installed")
    if done.returncode != 0:
        raise ToolError(f"{' '.join(cmd)} failed: {done.stderr.strip()}")
    return done.stdout


class ToolError(Exception):
    pass


def diff_names(actual, expected):
    """Violation text for two name collections that should hold the same names, or ""."""
    extra = sorted(set(actual) - set(expected))
    missing = sorted(set(expected) - set(actual))
    dupes = sorted({n for n in actual if list(actual).count(n) > 1})
    parts = []
    if extra:
        parts.append("unexpected " + ", ".join(map(str, extra)))
    if missing:
        parts.append("missing " + ", ".join(map(str, missing)))
    if dupes:
        parts.append("duplicated " + ", ".join(map(str, dupes)))
    return "; ".join(parts)


# ---- PE ----------------------------------------------------------------------------------

def read_pe(path, objdump):
    """Format, export directory and import tables as objdump -p interprets them."""
    header = run(objdump, "-f", str(path))
    private = run(objdump, "-p", str(path))
    pe = {"format": (re.search(r"file format (\S+)", header) or [None, ""])[1],
          "magic": (re.search(r"^Magic\s+\S+\s+\((\S+)\)", private, re.M) or [None, ""])[1],
          "dll": "\tDLL" in (re.search(r"^Characteristics .*\n((?:\t.*\n)*)", private, re.M)
                             or [None, ""])[1].splitlines(),
          "export_name": None, "exports": [], "unnamed_exports": 0, "imports": {}}

    section = None
    address_entries = 0
    dll = None
    for line in private.splitlines():
        if line.startswith("The Export Tables"):
            section = "export"
        elif line.startswith("The Import Tables"):
            section = "import"
        elif line.startswith("Export Address Table --"):
            section = "eat"
        elif line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
        elif line and not line[0].isspace() and section in ("eat", "names"):
            section = None
        elif section == "export" and line.startswith("Name "):
            pe["export_name"] = line.split()[-1]
        elif section == "eat":
            m = re.match(r"\t\[\s*\d+\] \+base\[\s*\d+\] ([0-9a-fA-F]+) ", line)
            if m and int(m[1], 16) != 0:
                address_entries += 1
        elif section == "names":
            m = re.match(r"\t\[\s*\d+\] (\S+)$", line)
            if m:
                pe["exports"].append(m[1])
        elif section == "import":
            m = re.match(r"\tDLL Name: (\S+)", line)
            if m:
                dll = m[1]
                pe["imports"].setdefault(dll, [])
                continue
            # "<thunk> <hint or ordinal> <name>"; an import by ordinal has no name, and its
            # thunk holds the ordinal in the low 16 bits (objdump prints the ordinal column
            # in decimal for PE32 but in hex for PE32+, so the thunk is the safer source).
            m = re.match(r"\t([0-9a-fA-F]+)\t\s*[0-9a-fA-F]+\s+(\S+)", line)
            if m and dll is not None:
                pe["imports"][dll].append(("ordinal", int(m[1], 16) & 0xFFFF) if m[2] == "<none>"
                                          else ("name", m[2]))
            elif line and not line[0].isspace():
                section = None
    pe["unnamed_exports"] = max(0, address_entries - len(pe["exports"]))
    return pe


def check_pe(path, name, want):
    objdump, bfd_format, magic = PE_TOOLS[want.machine]
    pe = read_pe(path, objdump)
    problems = []
    if pe["format"] != bfd_format or pe["magic"] != magic:
        problems.append(f"format: expected {magic} ({bfd_format}), found "
                        f"{pe['magic'] or '?'} ({pe['format'] or '?'})")
        return problems  # the rest reads the wrong kind of file
    if want.program:
        if pe["dll"]:
            problems.append("format: a program with the DLL characteristic set")
        if pe["export_name"] is not None:
            problems.append(f"export directory: a program exports, as {pe['export_name']}")
    else:
        if not pe["dll"]:
            problems.append("format: the DLL characteristic is not set")
        if pe["export_name"] != name:
            problems.append(f"export directory name: expected {name}, found {pe['export_name']}")
    if d := diff_names(pe["exports"], want.exports):
        problems.append(f"exports: {d}")
    if pe["unnamed_exports"]:
        problems.append(f"exports: {pe['unnamed_exports']} export(s) by ordinal without a name")

    imported = {dll.lower(): dll for dll in pe["imports"]}
    allowed = {d.lower() for d in want.required_imports + want.optional_imports}
    problems += [f"imports: unexpected DLL {imported[d]}" for d in sorted(imported) if d not in allowed]
    problems += [f"imports: missing DLL {d}" for d in want.required_imports if d.lower() not in imported]
    for dll, ordinals in want.ordinal_imports.items():
        entries = pe["imports"].get(imported.get(dll.lower(), ""), [])
        if by_name := sorted(n for kind, n in entries if kind == "name"):
            problems.append(f"imports: {dll} imported by name: " + ", ".join(by_name))
        got = [n for kind, n in entries if kind == "ordinal"]
        if d := diff_names(got, ordinals):
            problems.append(f"imports: {dll} ordinals: {d}")
    return problems


# ---- ELF ---------------------------------------------------------------------------------

def read_elf(path, readelf, arm):
    header = run(readelf, "-h", str(path))
    dynamic = run(readelf, "-d", str(path))
    symbols = run(readelf, "-W", "--dyn-syms", str(path))
    versions = run(readelf, "-W", "-V", str(path))
    field_of = lambda label: (re.search(rf"^\s*{label}:\s+(.*?)\s*$", header, re.M) or [None, ""])[1]
    flags = re.match(r"0x([0-9a-fA-F]+)", field_of("Flags"))
    elf = {"class": field_of("Class"), "machine": field_of("Machine"),
           "type": field_of("Type").split(" ")[0],
           "flags": int(flags[1], 16) if flags else None,
           "soname": re.findall(r"\(SONAME\)\s+Library soname: \[(.*)\]", dynamic),
           "needed": re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic),
           # the versions named in the version needs (.gnu.version_r)
           "glibc": re.findall(r"Name: GLIBC_([\d.]+)\s+Flags", versions),
           "exports": [], "attributes": None}
    for line in symbols.splitlines():
        cols = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(cols) < 8 or not cols[0].endswith(":"):
            continue
        bind, vis, ndx, sym = cols[4], cols[5], cols[6], cols[7]
        if ndx != "UND" and bind in ("GLOBAL", "WEAK", "UNIQUE") and vis in ("DEFAULT", "PROTECTED"):
            elf["exports"].append(sym.split("@")[0])
    if arm:
        attributes = run(readelf, "-A", str(path))
        if attributes.strip():
            elf["attributes"] = dict(re.findall(r"^\s+(Tag_\w+): (.*?)\s*$", attributes, re.M))
    return elf


ARM_ABIS = {
    # name: (EABI version, (name, flag) that must be set, (name, flag) that must be clear)
    "legacy-soft": (0, ("EF_ARM_SOFT_FLOAT", EF_ARM_SOFT_FLOAT), ("EF_ARM_APCS_FLOAT", EF_ARM_APCS_FLOAT)),
    "eabi5-soft": (5, ("EF_ARM_ABI_FLOAT_SOFT", EF_ARM_ABI_FLOAT_SOFT),
                   ("EF_ARM_ABI_FLOAT_HARD", EF_ARM_ABI_FLOAT_HARD)),
    "eabi5-hard": (5, ("EF_ARM_ABI_FLOAT_HARD", EF_ARM_ABI_FLOAT_HARD),
                   ("EF_ARM_ABI_FLOAT_SOFT", EF_ARM_ABI_FLOAT_SOFT)),
}


def check_arm_flags(flags, abi):
    version, required, forbidden = ARM_ABIS[abi]
    found = (flags & EF_ARM_EABIMASK) >> 24
    problems = []
    if found != version:
        problems.append(f"ARM ABI: expected EABI version {version}, found {found} (e_flags 0x{flags:x})")
    if not flags & required[1]:
        problems.append(f"ARM float ABI: {required[0]} (0x{required[1]:x}) not set (e_flags 0x{flags:x})")
    if flags & forbidden[1]:
        problems.append(f"ARM float ABI: {forbidden[0]} (0x{forbidden[1]:x}) set (e_flags 0x{flags:x})")
    return problems


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def check_elf(path, name, want):
    readelf, elf_class, machine = ELF_TOOLS[want.machine]
    elf = read_elf(path, readelf, want.machine == "ARM")
    problems = []
    if elf["class"] != elf_class or elf["machine"] != machine:
        problems.append(f"format: expected {elf_class} {machine}, found "
                        f"{elf['class'] or '?'} {elf['machine'] or '?'}")
        return problems
    if elf["type"] != "DYN":
        problems.append(f"format: expected a shared object (DYN), found {elf['type']}")
    if elf["soname"] != [Path(name).name]:
        problems.append(f"SONAME: expected {Path(name).name}, found {', '.join(elf['soname']) or 'none'}")
    if d := diff_names(elf["needed"], want.needed):
        problems.append(f"DT_NEEDED: {d}")
    if d := diff_names(elf["exports"], want.exports):
        problems.append(f"exports: {d}")
    if want.newest_glibc:
        newest = version_key(want.newest_glibc)
        if newer := sorted({v for v in elf["glibc"] if version_key(v) > newest}, key=version_key):
            problems.append(f"C library: needs GLIBC_{', GLIBC_'.join(newer)}, newer than "
                            f"GLIBC_{want.newest_glibc}")
    if want.arm_abi:
        problems += check_arm_flags(elf["flags"] or 0, want.arm_abi)
    if want.attributes and elf["attributes"] is None:
        print(f"note {name}: no build attributes section; attribute checks skipped")
    if want.attributes and elf["attributes"] is not None:
        for tag, value in want.attributes.items():
            found = elf["attributes"].get(tag)
            if found != value:
                problems.append(f"build attributes: {tag} expected {value}, found {found or 'none'}")
    return problems


# ---- Driver ------------------------------------------------------------------------------

def check(path, name):
    """Violations of library `name`'s contract by the file at `path`, one text per rule."""
    want = LIBRARIES[name]
    if not Path(path).is_file():
        return [f"file: {path} does not exist"]
    try:
        return (check_pe if isinstance(want, PeLibrary) else check_elf)(path, name, want)
    except ToolError as error:
        return [f"format: not readable as {'PE' if isinstance(want, PeLibrary) else 'ELF'} "
                f"{want.machine}: {error}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("name", nargs="?", help="library file name")
    parser.add_argument("--dist", help="directory holding the shipped libraries")
    parser.add_argument("--file", help="check this file instead of DIST/NAME")
    parser.add_argument("--expect", help="expectations to apply (default: NAME)")
    parser.add_argument("--list", action="store_true", help="print the library names")
    args = parser.parse_args()
    if args.list:
        print("\n".join(LIBRARIES))
        return 0
    name = args.expect or args.name
    if name not in LIBRARIES:
        parser.error(f"unknown library {name!r}; known: {', '.join(LIBRARIES)}")
    if not args.file and not (args.dist and args.name):
        parser.error("give NAME with --dist, or --file with --expect")
    path = Path(args.file) if args.file else Path(args.dist) / args.name
    problems = check(path, name)
    for problem in problems:
        print(f"FAIL {name}: {problem}")
    if not problems:
        print(f"PASS {name}: {path}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
