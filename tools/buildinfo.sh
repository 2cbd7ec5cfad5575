#!/usr/bin/env bash
# Writes dist/BUILDINFO: the build root's Debian release, then every installed package whose
# files go into the shipped libraries and the viewer page (compilers, binutils, the MinGW runtime, the C library
# headers, the JDK whose jni.h is used and which compiles the loader, the build tools, what writes the jars), "<package> <version>" a line, sorted.
# Two dist/ folders that differ show why here. Rewritten only when its content changes.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
out=$QOR_CHECKOUT/dist/BUILDINFO
patterns=(
  'gcc-12' 'g++-12' 'cpp-12' 'gcc-12-base:amd64' 'libgcc-12-dev' 'libstdc++-12-dev'   # linux-amd64
  '*-i686-linux-gnu' '*-arm-linux-gnueabi' '*-arm-linux-gnueabihf'               # cross compilers
  '*-aarch64-linux-gnu'
  '*-i386-cross' '*-armel-cross' '*-armhf-cross' '*-arm64-cross'                 # their libraries
  'clang-14' 'libclang-common-14-dev' 'libclang-cpp14' 'libllvm14' 'lld-14' 'llvm-14'   # oabi
  '*mingw-w64*'                                                # MinGW compilers and runtime
  'binutils' 'binutils-common' 'libbinutils' 'binutils-x86-64-linux-gnu' 'libctf0' 'libctf-nobfd0'
  'libc6-dev:amd64' 'linux-libc-dev:amd64' 'libc6:amd64'                        # C library and kernel headers
  'openjdk-17-jdk-headless:amd64'                               # jni.h, jni_md.h; javac of the loader
  'python3.11-minimal' 'zlib1g:amd64'                          # the jars' writer and its deflate
  'emscripten' 'binaryen' 'nodejs'                             # the viewer page's reader
  'cmake' 'ninja-build'
)
content=$( {
  echo "release Debian $(cat /etc/debian_version) ($(. /etc/os-release && echo "$VERSION_CODENAME"))"
  { dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} ${Version}\n' "${patterns[@]}" 2>/dev/null || true; } |
    awk '$1 == "ii" { print $2, $3 }' | sort -u
} )
mkdir -p "$(dirname "$out")"
[ -f "$out" ] && [ "$(cat "$out")" = "$content" ] || printf '%s\n' "$content" > "$out"
