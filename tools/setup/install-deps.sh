#!/usr/bin/env bash
# Installs into the build root, from Debian's packages only, every toolchain and runtime the
# build and the tests use, and brings what is there up to date; says what it changed.
# Runs in the root (tools/setup/make-root.sh makes it), holding its lock exclusive: nothing else
# builds or tests meanwhile. Finishes first what a run cut short (Ctrl-C, a full disk) left
# half done. A failure ends with one line naming the step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/root.sh"
root_lock_mode=exclusive
root_reexec "$0" "$@"
source "$here/../lib/steps.sh"
export DEBIAN_FRONTEND=noninteractive
packages() { dpkg-query -W -f '${binary:Package} ${Version}\n' | sort; }
before=$(packages)

# i386: wine32 and the i386 JDK. armhf: the armhf JRE. armel, arm64: only for apt to fetch
# the packages of their JRE 17's own directory (install-jre.sh says why).
for arch in i386 armhf armel arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    step "add the $arch architecture" dpkg --add-architecture "$arch"
  fi
done

# dpkg's own half-done work first: until it is finished apt refuses everything. Packages it
# cannot configure yet (their dependencies were never unpacked) are apt's to finish below.
if [ -n "$(dpkg --audit 2>/dev/null)" ] || [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ]; then
  echo "build root: finishing the install that an earlier run left half done"
fi
dpkg --configure -a >/dev/null 2>&1 || true
step "update the package lists" apt-get update -qq
step "finish any install left half done" apt-get install -f -y -qq >/dev/null
step "bring the root up to date" apt-get upgrade -y -qq >/dev/null
step "install the toolchains and runtimes" apt-get install -y -qq --no-install-recommends \
  cmake ninja-build make g++ clang lld llvm libclang-rt-14-dev binutils file python3 \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu g++-aarch64-linux-gnu \
  binutils-arm-linux-gnueabi binutils-arm-linux-gnueabihf binutils-aarch64-linux-gnu \
  wine wine32 wine64 \
  openjdk-17-jdk-headless openjdk-17-jdk-headless:i386 \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  gnuplot-nox gawk git \
  emscripten chromium chromium-driver python3-selenium >/dev/null
# The loopback names every Debian system has: chromedriver and selenium dial "localhost".
if ! grep -qs '^127\.0\.0\.1[[:space:]].*\blocalhost\b' /etc/hosts; then
  step "name localhost in /etc/hosts" \
    bash -c 'printf "127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n" >> /etc/hosts'
fi
# qemu-user 7.2 of bookworm cannot host 32-bit wine (it ignores wine's fixed-address
# reservations); the backported qemu can.
step "install qemu-user from bookworm-backports" \
  apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null

# ARM and i386 JVMs for the host support tests. A JRE's set-up, and the check of each one
# unpacked below, runs java, so the kernel must be able to run such programs first: the
# enable scripts register the root's qemu where it cannot.
step "enable ARM programs" bash "$here/enable-arm.sh"
step "enable AArch64 programs" bash "$here/enable-aarch64.sh"
step "enable i386 programs" bash "$here/enable-i386.sh"
step "install the armhf JRE" \
  apt-get install -y -qq --no-install-recommends openjdk-17-jre-headless:armhf >/dev/null
step "unpack the armel JRE 17" bash "$here/install-jre.sh" 17 armel
step "unpack the arm64 JRE 17" bash "$here/install-jre.sh" 17 arm64

# JREs 21 and 25 from Debian 13, each in a directory of its own, through an apt of their own.
# They come from the mirrors the root's own sources name.
trixie=/var/lib/qor-trixie-apt
mirror=$(bash "$here/debian-mirror.sh" bookworm) ||
  fail "find the Debian mirror" "no 'deb' entry for bookworm main in the root's sources (tools/setup/make-root.sh writes them)"
security=$(bash "$here/debian-mirror.sh" bookworm-security) ||
  fail "find the Debian security mirror" "no 'deb' entry for bookworm-security main in the root's sources"
step "update Debian 13's package lists" bash "$here/suite-apt.sh" trixie "$trixie" "$mirror" "$security"
for version in 21 25; do
  for arch in amd64 i386 armel armhf arm64; do
    APT_CONFIG=$trixie/apt.conf step "unpack the $arch JRE $version" \
      bash "$here/install-jre.sh" "$version" "$arch"
  done
done

# Java 17 of Debian 11 (bullseye) on that release's C library, 2.31, from before the threads
# moved into libc.so.6: the Linux development builds must load on such systems too. Each in
# /opt/qor-jre/bullseye/17-<arch>. Where the mirror serves no Debian 11 any more (old releases
# move to Debian's archive), the set-up says so and those tests are skipped with the reason.
bullseye=/var/lib/qor-bullseye-apt
if bash "$here/suite-apt.sh" bullseye "$bullseye" "$mirror" "$security" amd64 arm64; then
  for arch in amd64 arm64; do
    QOR_JRE_DIR=/opt/qor-jre/bullseye APT_CONFIG=$bullseye/apt.conf \
      step "unpack Debian 11's $arch JRE 17" bash "$here/install-jre.sh" 17 "$arch"
  done
  # Java 11: the oldest JVM the natives' jar is loaded by in its tests.
  QOR_JRE_DIR=/opt/qor-jre/bullseye APT_CONFIG=$bullseye/apt.conf \
    step "unpack Debian 11's amd64 JRE 11" bash "$here/install-jre.sh" 11 amd64
else
  echo "install-deps.sh: no Debian 11 (bullseye) at $mirror and $security; its JREs stay as they were" >&2
  for jre in /opt/qor-jre/bullseye/17-amd64 /opt/qor-jre/bullseye/17-arm64 /opt/qor-jre/bullseye/11-amd64; do
    [ -f "$jre/java-command" ] || { mkdir -p "$jre" && echo "Debian 11 (bullseye)" > "$jre/unavailable"; }
  done
fi

# The package files are not needed once installed (1.4 GB).
step "clean the package cache" apt-get clean

# What this run changed in the root.
(cd "$QOR_CHECKOUT" && bash "$here/package-changes.sh" <(echo "$before") <(packages) build/root-changes.txt)
