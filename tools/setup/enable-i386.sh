#!/usr/bin/env bash
# Makes i386 Linux programs (the i386 JVM, 32-bit wine) runnable, in the build root and on
# the host: where the kernel has no 32-bit x86 support, they are handed to the root's
# qemu-i386 through binfmt_misc (binfmt.sh says how). Idempotent; says what it did.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/root.sh"
root_reexec "$0" "$@"
source "$here/../lib/steps.sh"
source "$here/binfmt.sh"
# Probe: the i386 dynamic loader (libc6:i386), the smallest i386 program at hand.
# Magic: ELF, 32-bit, little-endian, version 1, executable or shared object, machine 3 (i386).
binfmt_enable qor-i386 /lib/ld-linux.so.2 \
  '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
  '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
  /usr/bin/qemu-i386
