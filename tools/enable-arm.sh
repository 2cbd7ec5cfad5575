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
qemu=/usr/bin/qemu-arm
# The ARM cross C library's loader (libc6-armel-cross): an ARM program present before any
# ARM package of the system itself, whose installation already needs this registration.
probe_program=/usr/arm-linux-gnueabi/lib/ld-linux.so.3
probe() { timeout 30 "$probe_program" --version >/dev/null 2>&1; }

[ -x "$probe_program" ] || { echo "enable-arm: $probe_program missing (install g++-arm-linux-gnueabi)" >&2; exit 1; }
if probe; then
  echo "enable-arm: ARM programs already run here; nothing changed"
  exit 0
fi
bm=/proc/sys/fs/binfmt_misc
if [ ! -f "$bm/register" ]; then
  mount -t binfmt_misc binfmt_misc "$bm"
  echo "enable-arm: mounted binfmt_misc on $bm"
fi
if [ -f "$bm/qemu-arm" ]; then
  echo "enable-arm: a qemu-arm entry exists but ARM programs do not run:" >&2
  cat "$bm/qemu-arm" >&2
  exit 1
fi
[ -x "$qemu" ] || { echo "enable-arm: $qemu missing (install qemu-user)" >&2; exit 1; }
# ELF, 32-bit, little-endian, version 1, executable or shared object, machine 40 (ARM).
printf '%s' ':qemu-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' > "$bm/register"
echo "enable-arm: registered $qemu for ARM programs in binfmt_misc (flag F)"
probe || { echo "enable-arm: ARM programs still cannot run" >&2; exit 1; }
