#!/usr/bin/env python3
"""Shows that the contract checker can fail: conforming stand-ins pass, faulty stand-ins
and shipped libraries held to another library's expectations fail, each with the rules
that are named below. Exits 1 if any case comes out otherwise."""
import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_library import check, check_arm_flags  # noqa: E402

# (file under --fixtures, expectations, texts that must each appear in some violation;
#  none means the file must pass)
FIXTURE_CASES = [
    ("good/libqorjsupportamdlinux.so", "libqorjsupportamdlinux.so", []),
    ("faulty/libqorjsupportamdlinux.so", "libqorjsupportamdlinux.so", [
        "SONAME: expected libqorjsupportamdlinux.so, found libqorjsupport.so",
        "DT_NEEDED: unexpected libm.so.6",
        "exports: unexpected JNI_OnLoad; missing Java_qor_jsupport_JSupport_native_1outb",
    ]),
    ("good/libqorjsupportamdlinux.so", "libqorjsupport-EABIHF.so", ["format: expected ELF32 ARM"]),
    ("good/qoromegapiox86win.dll", "qoromegapiox86win.dll", []),
    ("faulty/qoromegapiox86win.dll", "qoromegapiox86win.dll", [
        "imports: unexpected DLL USER32.dll",
        "imports: PIODA.dll imported by name: pioda5",
        "imports: PIODA.dll ordinals: unexpected 30; missing 5",
    ]),
    ("good/qoromegapiox86win.dll", "qorjsupport.dll", [
        "export directory name: expected qorjsupport.dll, found qoromegapiox86win.dll",
        "imports: unexpected DLL PIODA.dll",
        "imports: missing DLL NETAPI32.dll",
    ]),
    ("good/qoromegapiox86win.dll", "qorjsupportamd64win.dll", ["format: "]),
    ("good/qoromegapiox86host.exe", "qoromegapiox86host.exe", []),
    ("faulty/qoromegapiox86host.exe", "qoromegapiox86host.exe", [
        "export directory: a program exports",
        "imports: PIODA.dll imported by name: pioda5",
        "imports: PIODA.dll ordinals: unexpected 30; missing 5",
    ]),
    ("good/qoromegapiox86win.dll", "qoromegapiox86host.exe", [
        "format: a program with the DLL characteristic set",
        "export directory: a program exports, as qoromegapiox86win.dll",
    ]),
    ("good/qoromegapiox86host.exe", "qoromegapiox86win.dll", [
        "format: the DLL characteristic is not set",
    ]),
    ("missing/qorjsupport.dll", "qorjsupport.dll", ["does not exist"]),
]

# ARM header flags: (e_flags, float ABI, text of the violation; "" means accepted)
ARM_FLAG_CASES = [
    (0x600, "legacy-soft", ""),            # soft-float, doubles in VFP word order
    (0x200, "legacy-soft", ""),
    (0x400, "legacy-soft", "EF_ARM_SOFT_FLOAT (0x200) not set"),
    (0x210, "legacy-soft", "EF_ARM_APCS_FLOAT (0x10) set"),
    (0x5000200, "legacy-soft", "expected EABI version 0, found 5"),
    (0x5000200, "eabi5-soft", ""),
    (0x5000000, "eabi5-soft", "EF_ARM_ABI_FLOAT_SOFT (0x200) not set"),
    (0x5000600, "eabi5-soft", "EF_ARM_ABI_FLOAT_HARD (0x400) set"),
    (0x4000200, "eabi5-soft", "expected EABI version 5, found 4"),
    (0x5000400, "eabi5-hard", ""),
    (0x5000200, "eabi5-hard", "EF_ARM_ABI_FLOAT_HARD (0x400) not set"),
    (0x5000600, "eabi5-hard", "EF_ARM_ABI_FLOAT_SOFT (0x200) set"),
]

# Shipped libraries held to a neighbour's expectations; skipped while a file is not built.
DIST_CASES = [
    ("libqorjsupport-EABI.so", "libqorjsupport-EABIHF.so", ["ARM float ABI"]),
    ("libqorjsupport-EABIHF.so", "libqorjsupport-EABI.so", ["ARM float ABI"]),
    ("libqorjsupport-OABI.so", "libqorjsupport-EABI.so", ["ARM ABI: expected EABI version 5, found 0"]),
    ("libqorjsupport-EABI.so", "libqorjsupport-OABI.so", ["ARM ABI: expected EABI version 0, found 5"]),
    ("libqorjsupportx86linux.so", "libqorjsupportamdlinux.so", ["format: expected ELF64"]),
    ("libqorjsupport-AARCH64.so", "libqorjsupportamdlinux.so",
     ["format: expected ELF64 Advanced Micro Devices X86-64, found ELF64 AArch64"]),
    ("libqorjsupportamdlinux.so", "libqorjsupport-AARCH64.so", ["format: expected ELF64 AArch64"]),
    ("sim/linux-amd64/libqoromegapiox86win.so", "sim/linux-arm64/libqoromegapiox86win.so",
     ["format: expected ELF64 AArch64"]),
    # Condition variables that take a clock, in a library held to the oldest x86-64 symbol
    # versions and to the C library alone.
    ("sim/linux-amd64/libqoromegapiox86win.so", "libqorjsupportamdlinux.so",
     ["C library: needs GLIBC_2.3.2, GLIBC_2.3.3, newer than GLIBC_2.2.5",
      "DT_NEEDED: unexpected libpthread.so.0, librt.so.1"]),
    ("qorjsupport.dll", "qorjsupportamd64win.dll", ["format: "]),
    ("qorjsupportamd64win.dll", "qorjsupport.dll", ["format: "]),
    ("qoromegapiox86win.dll", "qorjsupport.dll", ["imports: unexpected DLL PIODA.dll"]),
]


def run_case(path, expect, required):
    problems = check(path, expect)
    if not required:
        ok = not problems
    else:
        ok = bool(problems) and all(any(r in p for p in problems) for r in required)
    status = "ok  " if ok else "FAIL"
    print(f"{status} {path} as {expect}: " + ("; ".join(problems) if problems else "passes"))
    if not ok and required:
        print(f"     wanted violations containing: {required}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--dist", required=True)
    args = parser.parse_args()
    ok = True
    for flags, abi, wanted in ARM_FLAG_CASES:
        problems = check_arm_flags(flags, abi)
        if (not wanted and problems) or (wanted and not any(wanted in p for p in problems)):
            print(f"FAIL e_flags 0x{flags:x} as {abi}: got {problems or 'accepted'}, wanted {wanted or 'accepted'}")
            ok = False
    for relative, expect, required in FIXTURE_CASES:
        ok &= run_case(Path(args.fixtures) / relative, expect, required)
    for name, expect, required in DIST_CASES:
        path = Path(args.dist) / name
        if path.is_file():
            ok &= run_case(path, expect, required)
        else:
            print(f"skip {path}: not built yet")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
