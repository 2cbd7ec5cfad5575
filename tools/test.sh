#!/usr/bin/env bash
# Runs every test in the build root (after tools/setup.sh); ends with ctest's summary line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/root.sh"
root_reexec "$0" "$@"
checkout=$QOR_CHECKOUT
bash "$checkout/tools/setup/enable-i386.sh" >/dev/null
bash "$checkout/tools/setup/enable-arm.sh" >/dev/null
bash "$checkout/tools/setup/enable-aarch64.sh" >/dev/null
trap 'bash "$checkout/tools/wine-stop.sh"' EXIT
# A test that times out runs once more: the i386 JVM and 32-bit wine run under qemu-i386,
# which now and then deadlocks a multithreaded guest; a failed check is never retried.
ctest --test-dir "$checkout/build/host" --output-on-failure -j2 --repeat after-timeout:2 "$@"
