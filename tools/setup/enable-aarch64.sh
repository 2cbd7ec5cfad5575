#!/usr/bin/env bash
# Makes 64-bit ARM Linux programs (the arm64 JVMs) runnable, in the build root and on the
# host: where the kernel cannot run them itself, they are handed to the root's qemu-aarch64
# through binfmt_misc (binfmt.sh says how). Idempotent; says what it did.
# A qemu-user upgrade in the root takes effect after the entry is removed
# (echo -1 > /proc/sys/fs/binfmt_misc/qor-aarch64) and this script is run again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/root.sh"
root_reexec "$0" "$@"
source "$here/../lib/steps.sh"
source "$here/binfmt.sh"
# Probe: the AArch64 cross C library's loader (libc6-arm64-cross, with the cross compiler).
# Magic: ELF, 64-bit, little-endian, version 1, executable or shared object, machine 183
# (AArch64).
binfmt_enable qor-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 \
  '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
  '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
  /usr/bin/qemu-aarch64
