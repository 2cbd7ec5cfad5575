#!/usr/bin/env bash
# Makes i386 Linux programs (the i386 JVM, 32-bit wine) runnable. Where the kernel has no
# 32-bit x86 support, they are handed to qemu-i386 through binfmt_misc. Idempotent.
set -euo pipefail
source "$(dirname "$0")/lib/steps.sh"
# The i386 dynamic loader is the smallest i386 program at hand (libc6:i386).
probe() { timeout 30 /lib/ld-linux.so.2 --version >/dev/null 2>&1; }
probe && exit 0
bm=/proc/sys/fs/binfmt_misc
[ -f "$bm/register" ] || mount -t binfmt_misc binfmt_misc "$bm"
if [ ! -f "$bm/qemu-i386" ]; then
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:' > "$bm/register"
fi
probe || fail "enable i386 programs" "the i386 dynamic loader still does not run after registering qemu-i386"
