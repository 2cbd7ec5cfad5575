#!/usr/bin/env bash
# Installs, from Debian's packages only, every toolchain and runtime the build and the tests use.
# Idempotent: apt skips what is already installed. A failure ends with one line naming the step.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/steps.sh"

# i386 packages: wine32 and the i386 JDK.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "add the i386 architecture" dpkg --add-architecture i386
fi

# qemu-user 7.2 of bookworm cannot host 32-bit wine (it ignores wine's fixed-address
# reservations); the backported qemu can. It comes from the mirror the machine already uses.
mirror=$(bash "$here/debian-mirror.sh") ||
  fail "find the Debian mirror" "no enabled 'deb' entry for bookworm main in /etc/apt/sources.list or /etc/apt/sources.list.d/"
backports=/etc/apt/sources.list.d/qor-bookworm-backports.sources
cat > "$backports" <<SRC || fail "add bookworm-backports" "cannot write $backports"
Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
echo "bookworm-backports from $mirror"

step "update the package lists" apt-get update -qq
step "install the toolchains and runtimes" apt-get install -y -qq --no-install-recommends \
  cmake ninja-build make g++ clang lld llvm binutils file python3 \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu \
  binutils-arm-linux-gnueabi binutils-arm-linux-gnueabihf \
  wine wine32 wine64 \
  openjdk-17-jdk-headless openjdk-17-jdk-headless:i386 \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  gnuplot-nox >/dev/null
step "install qemu-user from bookworm-backports" \
  apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null
