#!/usr/bin/env bash
# Makes 32-bit ARM Linux programs (the armel and armhf JVMs) runnable. Where the kernel cannot
# run them itself, they are handed to qemu-arm through binfmt_misc. Idempotent; says what it did.
#
# Flag F: the kernel opens qemu-arm once, at registration, and starts every ARM program with
# that open file, also inside another mount namespace or root. That is sound because Debian's
# qemu-arm is a static program: it needs no loader or library from the root it runs in, and
# it never takes the host's LD_PRELOAD, so a preloaded ARM library reaches only the guest's
# own ARM loader. A qemu-user upgrade takes effect after the entry is removed
# (echo -1 > /proc/sys/fs/binfmt_misc/qemu-arm) and this script is run again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/steps.sh"
source "$here/lib/binfmt.sh"
# Probe: the ARM cross C library's loader (libc6-armel-cross), an ARM program present before
# any ARM package of the system itself, whose installation already needs this registration.
# Magic: ELF, 32-bit, little-endian, version 1, executable or shared object, machine 40 (ARM).
binfmt_enable qemu-arm /usr/arm-linux-gnueabi/lib/ld-linux.so.3 \
  '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' \
  '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
  /usr/bin/qemu-arm F
