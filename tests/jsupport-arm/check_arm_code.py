#!/usr/bin/env python3
"""Checks the machine code of the ARM host support builds.

--v4t FILE...        every instruction is one an ARMv4T processor (ARM9TDMI) has: no blx,
                     clz, ldrd/strd, pld, DSP, ARMv6/v7 or VFP instruction; the build
                     attributes, where present, say v4T without a VFP; the compiler-support
                     functions (__*) of a shipped library are those of jsupport/softfloat.cpp,
                     none from libgcc.a.
--thumb2-vfp FILE... the exported functions are Thumb code, the product is a VFP vmul.f32,
                     and the build attributes say ARMv7-A, Thumb-2, VFPv3-D16, VFP arguments.
Prints one line per finding and exits non-zero if there is any.
"""
import os
import re
import subprocess
import sys

OBJDUMP = "arm-linux-gnueabi-objdump"
READELF = "readelf"

# ARMv4T ARM-state mnemonics as objdump prints them (unified syntax), before any "s" and
# condition suffix.
V4T_BASES = {
    "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq", "cmp", "cmn",
    "orr", "mov", "bic", "mvn", "lsl", "lsr", "asr", "ror", "rrx", "nop", "adr",
    "mul", "mla", "umull", "umlal", "smull", "smlal",
    "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldrt", "strt", "ldrbt", "strbt",
    "ldm", "ldmia", "ldmib", "ldmda", "ldmdb", "stm", "stmia", "stmib", "stmda", "stmdb",
    "push", "pop", "swp", "swpb",
    "b", "bl", "bx", "svc", "swi", "mrs", "msr",
    "cdp", "ldc", "ldcl", "stc", "stcl", "mcr", "mrc",
}
CONDITIONS = "eq ne cs hs cc lo mi pl vs vc hi ls ge lt gt le al".split()
DATA = {".word", ".short", ".byte", ".inst"}
HELPER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "jsupport", "softfloat.cpp")

findings = []


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def is_v4t(mnemonic):
    if mnemonic in DATA:
        return True
    for base in V4T_BASES:
        if not mnemonic.startswith(base):
            continue
        rest = mnemonic[len(base):]
        if rest.startswith("s"):
            rest = rest[1:]
        if rest == "" or rest in CONDITIONS:
            return True
    return False


def instructions(path):
    """(address, mnemonic, text) of every instruction in the executable sections."""
    for text in run(OBJDUMP, "-d", "--no-show-raw-insn", path).splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)(.*)$", text)
        if m and not text.rstrip().endswith(">:"):
            yield m.group(1), m.group(2), text.strip()


def attributes(path):
    out = run(READELF, "-A", path)
    return dict(re.findall(r"^\s+(Tag_\w+): (.*)$", out, re.M))


def check_v4t(path):
    count = 0
    for address, mnemonic, text in instructions(path):
        count += 1
        if not is_v4t(mnemonic):
            findings.append(f"{path}: not ARMv4T: {text}")
    if count == 0:
        findings.append(f"{path}: no code disassembled")

    tags = attributes(path)
    if tags:
        if tags.get("Tag_CPU_arch") not in ("v4", "v4T"):
            findings.append(f"{path}: Tag_CPU_arch is {tags.get('Tag_CPU_arch')}, want v4T")
        for tag in ("Tag_FP_arch", "Tag_Advanced_SIMD_arch"):
            if tag in tags:
                findings.append(f"{path}: {tag} is {tags[tag]}, want none")
        if tags.get("Tag_ABI_VFP_args") == "VFP registers":
            findings.append(f"{path}: VFP argument passing")

    if path.endswith(".so"):
        with open(HELPER_SOURCE) as source:
            ours = set(re.findall(r"^QOR_SOFTFLOAT\s+\w+\s+(__\w+)\(", source.read(), re.M))
        symbols = run(READELF, "-s", "-W", path)
        for name in re.findall(r"\sFUNC\s+\w+\s+\w+\s+\d+\s+(__\w+)$", symbols, re.M):
            if name not in ours:
                findings.append(f"{path}: {name} is not one of our helpers")


def check_thumb2_vfp(path):
    dynsym = run(READELF, "--dyn-syms", "-W", path)
    exported = re.findall(r"^\s*\d+: ([0-9a-f]+)\s+\d+\s+FUNC\s+GLOBAL\s+DEFAULT\s+\d+\s+(\S+)$", dynsym, re.M)
    if not exported:
        findings.append(f"{path}: no exported functions")
    for value, name in exported:
        if int(value, 16) & 1 == 0:
            findings.append(f"{path}: {name} is not Thumb code")

    mnemonics = {mnemonic for _, mnemonic, _ in instructions(path)}
    for want in ("vmul.f32", "vcvt.u32.f32"):
        if want not in mnemonics:
            findings.append(f"{path}: no {want}")

    tags = attributes(path)
    for tag, want in (("Tag_CPU_arch", "v7"), ("Tag_CPU_arch_profile", "Application"),
                      ("Tag_THUMB_ISA_use", "Thumb-2"), ("Tag_FP_arch", "VFPv3-D16"),
                      ("Tag_ABI_VFP_args", "VFP registers")):
        if tags.get(tag) != want:
            findings.append(f"{path}: {tag} is {tags.get(tag)}, want {want}")


def main(argv):
    mode = None
    checked = 0
    for arg in argv:
        if arg in ("--v4t", "--thumb2-vfp"):
            mode = arg
        elif mode == "--v4t":
            check_v4t(arg)
            checked += 1
        elif mode == "--thumb2-vfp":
            check_thumb2_vfp(arg)
            checked += 1
        else:
            sys.exit(f"usage: {sys.argv[0]} --v4t FILE... --thumb2-vfp FILE...")
    for finding in findings:
        print(finding)
    print(f"{checked} files checked, {len(findings)} findings")
    return 1 if findings or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
