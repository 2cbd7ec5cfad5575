#!/usr/bin/env bash
# Installs, from Debian's packages only, every toolchain and runtime the build and the tests use.
# Idempotent: apt skips what is already installed.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

# i386 packages: wine32 and the i386 JDK.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
# qemu-user 7.2 of bookworm cannot host 32-bit wine (it ignores wine's fixed-address
# reservations); the backported qemu can.
backports=/etc/apt/sources.list.d/qor-bookworm-backports.sources
if [ ! -f "$backports" ]; then
  # The same Debian mirror the machine already uses for bookworm.
  mirror=$(grep -hsE '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -E '/debian/?$' | head -n1)
  [ -n "$mirror" ] || mirror=$(grep -hsE '^deb .* bookworm ' /etc/apt/sources.list | awk '{print $2}' | head -n1)
  cat > "$backports" <<SRC
Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake ninja-build make g++ clang lld llvm binutils file python3 \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu \
  binutils-arm-linux-gnueabi binutils-arm-linux-gnueabihf \
  wine wine32 wine64 \
  openjdk-17-jdk-headless openjdk-17-jdk-headless:i386 \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  gnuplot-nox \
  >/dev/null
apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null

# ---- ARM JVMs for the ARM host support tests: Debian's own OpenJDK 17 JRE for armhf, installed
# beside the amd64 and i386 JDKs (multiarch), and for armel, unpacked into a root of its own
# (install-armel-jre.sh says why). A JRE's set-up runs java, so the kernel must be able to run
# ARM programs first: enable-arm.sh registers qemu-arm where it cannot.
arm_added=0
for arch in armhf armel; do   # armel: only for apt to fetch its packages
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    arm_added=1
  fi
done
[ "$arm_added" = 0 ] || apt-get update -qq
bash "$(dirname "$0")/enable-arm.sh"
apt-get install -y -qq --no-install-recommends openjdk-17-jre-headless:armhf >/dev/null
bash "$(dirname "$0")/install-armel-jre.sh"
