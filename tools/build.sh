#!/usr/bin/env bash
# Builds every library into dist/ and every test program, one build tree per target under build/.
#   build.sh [target...]            everything (default: every target)
#   build.sh --shipped [target...]  only what ships to dist/ (default: every target)
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
source "$checkout/tools/lib/steps.sh"

# target       what it ships to dist/
# win32        qorjsupport.dll, qoromegapiox86win.dll, qoromegapiox86host.exe, qoromegapiox86check.exe
#              (and dist/sim/PIODA.dll)
# win64        qorjsupportamd64win.dll, qoromegapioamd64win.dll
# oabi         libqorjsupport-OABI.so
# eabi         libqorjsupport-EABI.so
# eabihf       libqorjsupport-EABIHF.so
# linux-i386   libqorjsupportx86linux.so
# linux-amd64  libqorjsupportamdlinux.so (and dist/sim/linux-amd64/libqoromegapiox86win.so)
# linux-arm64  libqorjsupport-AARCH64.so (and dist/sim/linux-arm64/libqoromegapiox86win.so)
# host         plot-recording.html (the viewer page); and the host-side tests and benchmarks
# fuzz         nothing: the fuzz targets (fuzz/README.md), which the host tree's tests run
# Each library also leaves its debug information in dist/debug/; once dist/ has every native,
# the jars take them (dist/qor-natives-<version>.jar, dist/qor-natives-sim-<version>.jar and
# dist/maven/: loader/pack.py); dist/BUILDINFO names the packages that built them;
# dist/SHA256SUMS lists all.
targets=(win32 win64 oabi eabi eabihf linux-i386 linux-amd64 linux-arm64 host fuzz)
build_what=()
if [ "${1:-}" = --shipped ]; then
  shift
  build_what=(--target qor_shipped)
fi
[ $# -gt 0 ] && targets=("$@")

for t in "${targets[@]}"; do
  # A tree configured from another source path (the checkout as the host saw it before builds
  # moved into the build root) cannot be reused: CMake refuses it.
  cache=$checkout/build/$t/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$checkout" "$cache"; then
    echo "build/$t was configured for other sources; made again"
    rm -rf "${checkout:?}/build/$t"
  fi
  toolchain=()
  [ -f "$checkout/cmake/toolchains/$t.cmake" ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$checkout/cmake/toolchains/$t.cmake")
  step "configure build/$t" cmake -S "$checkout" -B "$checkout/build/$t" -G Ninja -DQOR_TARGET="$t" \
    -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
  step "build $t" cmake --build "$checkout/build/$t" "${build_what[@]}"
done

if [ -d "$checkout/dist" ]; then
  step "pack the jars" python3 "$checkout/loader/pack.py" "$checkout" "$checkout/build/jars"
  step "write dist/BUILDINFO" bash "$checkout/tools/buildinfo.sh"
  step "list dist/ in SHA256SUMS" cmake -DQOR_DIST_DIR="$checkout/dist" -DQOR_LOCK="$checkout/build/.ship.lock" \
    -P "$checkout/cmake/ship.cmake"
fi
