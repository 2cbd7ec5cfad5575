#!/usr/bin/env bash
# Builds every library into dist/ and every test program, one build tree per target under build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/steps.sh"

# target       what it ships to dist/
# win32        qorjsupport.dll, qoromegapiox86win.dll (and dist/sim/PIODA.dll)
# win64        qorjsupportamd64win.dll
# oabi         libqorjsupport-OABI.so
# eabi         libqorjsupport-EABI.so
# eabihf       libqorjsupport-EABIHF.so
# linux-i386   libqorjsupportx86linux.so
# linux-amd64  libqorjsupportamdlinux.so (and dist/sim/linux-amd64/libqoromegapiox86win.so)
# host         nothing: the host-side tests and benchmarks
targets=(win32 win64 oabi eabi eabihf linux-i386 linux-amd64 host)
[ $# -gt 0 ] && targets=("$@")

for t in "${targets[@]}"; do
  toolchain=()
  [ -f "$root/cmake/toolchains/$t.cmake" ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$t.cmake")
  step "configure build/$t" cmake -S "$root" -B "$root/build/$t" -G Ninja -DQOR_TARGET="$t" \
    -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
  step "build $t" cmake --build "$root/build/$t"
done
