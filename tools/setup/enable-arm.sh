#!/usr/bin/env bash
# Makes 32-bit ARM Linux programs (the armel and armhf JVMs) runnable, in the build root and
# on the host: where the kernel cannot run them itself, they are handed to the root's
# qemu-arm through binfmt_misc (binfmt.sh says how). Idempotent; says what it did.
# A qemu-user upgrade in the root takes effect after the entry is removed
# (echo -1 > /proc/sys/fs/binfmt_misc/qor-arm) and this script is run again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/root.sh"
root_reexec "$0" "$@"
source "$here/../lib/steps.sh"
source "$here/binfmt.sh"
# Probe: the ARM cross C library's loader (libc6-armel-cross), an ARM program present before
# any ARM package of the system itself, whose installation already needs this registration.
# Magic: ELF, 32-bit, little-endian, version 1, executable or shared object, machine 40 (ARM).
binfmt_enable qor-arm /usr/arm-linux-gnueabi/lib/ld-linux.so.3 \
  '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' \
  '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
  /usr/bin/qemu-arm
