#!/usr/bin/env bash
# Installs, from Debian's packages only, every toolchain and runtime the build and the tests use.
# Idempotent: apt skips what is already installed. A failure ends with one line naming the step.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/steps.sh"

# i386: wine32 and the i386 JDK. armhf: the armhf JRE. armel: only for apt to fetch the
# packages of the armel JRE 17's own directory (install-jre.sh says why).
for arch in i386 armhf armel; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    step "add the $arch architecture" dpkg --add-architecture "$arch"
  fi
done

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

# ARM JVMs for the ARM host support tests. A JRE's set-up runs java, so the kernel must be
# able to run ARM programs first: enable-arm.sh registers qemu-arm where it cannot.
step "enable ARM programs" bash "$here/enable-arm.sh"
step "install the armhf JRE" \
  apt-get install -y -qq --no-install-recommends openjdk-17-jre-headless:armhf >/dev/null
step "unpack the armel JRE 17" bash "$here/install-jre.sh" 17 armel

# JREs 21 and 25 from Debian 13, each in a directory of its own, through an apt of their own.
# The security archive lies beside the main one on Debian's mirrors.
trixie=/var/lib/qor-trixie-apt
step "update Debian 13's package lists" \
  bash "$here/trixie-apt.sh" "$trixie" "$mirror" "${mirror%/debian}/debian-security"
# The i386 JREs' check runs an i386 program.
step "enable i386 programs" bash "$here/enable-i386.sh"
for version in 21 25; do
  for arch in amd64 i386 armel armhf; do
    APT_CONFIG=$trixie/apt.conf step "unpack the $arch JRE $version" \
      bash "$here/install-jre.sh" "$version" "$arch"
  done
done
