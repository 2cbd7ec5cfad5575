#!/usr/bin/env bash
# Installs into the build root, from Debian's packages only, every toolchain and runtime the
# build and the tests use, and brings what is there up to date; says what it changed.
# Runs in the root (tools/setup/make-root.sh makes it). It first looks, holding the root's lock
# shared beside the builds and tests that use the root, at whether anything must change (the
# same steps with --check, which change nothing: apt's lists are brought up to date in a copy,
# and apt only simulates); only then does it take the lock exclusive, waiting for those
# commands, and make the changes. Finishes first what a run cut short (Ctrl-C, a full disk)
# left half done. A failure ends with one line naming the step.
#   install-deps.sh [--check]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/root.sh"
source "$here/../lib/steps.sh"
checking=false
[ "${1:-}" = --check ] && checking=true
if ! in_root && ! $checking; then
  rc=0
  found=$(root_lock_mode=shared root_run bash "$QOR_INSIDE/tools/setup/install-deps.sh" --check) || rc=$?
  [ -z "$found" ] || printf '%s\n' "$found"
  [ "$rc" -eq "$setup_must_change" ] || exit "$rc"
  root_lock exclusive "${found##*build root: must }" || exit 1
fi
$checking && root_lock_mode=shared || root_lock_mode=exclusive
root_reexec "$0" "$@"
export DEBIAN_FRONTEND=noninteractive
packages() { dpkg-query -W -f '${binary:Package} ${Version}\n' | sort; }
before=$(packages)
# What the root is to hold: Debian 12's packages, the newer qemu-user of its backports, and the
# armhf JRE (the ARM JVMs' set-up runs java, so it comes after the emulators below).
wanted=(cmake ninja-build make g++ clang lld llvm libclang-rt-14-dev binutils file python3
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu g++-aarch64-linux-gnu
  binutils-arm-linux-gnueabi binutils-arm-linux-gnueabihf binutils-aarch64-linux-gnu
  wine wine32 wine64
  openjdk-17-jdk-headless openjdk-17-jdk-headless:i386
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  gnuplot-nox gawk git
  emscripten chromium chromium-driver python3-selenium)
# qemu-user 7.2 of bookworm cannot host 32-bit wine (it ignores wine's fixed-address
# reservations); the backported qemu can.
backported=(qemu-user)
armhf_jre=(openjdk-17-jre-headless:armhf)
if $checking; then
  # apt's own lists stay as they are: they are brought up to date in a copy, and apt only
  # simulates, with no cache of its own written.
  look=$(mktemp -d)
  trap 'rm -rf "$look"' EXIT
  chmod 755 "$look"   # apt fetches as its own user
  cp -a /var/lib/apt/lists "$look/lists"
  rm -f "$look/lists/lock"
  mkdir -p "$look/lists/partial"
  chown _apt "$look/lists/partial" 2>/dev/null || true
  printf 'Dir::State::Lists "%s";\nDir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n' \
    "$look/lists" > "$look/apt.conf"
  export APT_CONFIG=$look/apt.conf
fi
# pending ARGS...: the packages that apt-get ARGS would install or upgrade, one a line.
pending() {
  apt-get -s -qq "$@" 2>/dev/null | awk '$1 == "Inst" { print $2 }' || echo "(apt-get $1 fails)"
}

# i386: wine32 and the i386 JDK. armhf: the armhf JRE. armel, arm64: only for apt to fetch
# the packages of their JRE 17's own directory (install-jre.sh says why).
for arch in i386 armhf armel arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $checking && must_change "add the $arch architecture"
    step "add the $arch architecture" dpkg --add-architecture "$arch"
  fi
done

# dpkg's own half-done work first: until it is finished apt refuses everything. Packages it
# cannot configure yet (their dependencies were never unpacked) are apt's to finish below.
if [ -n "$(dpkg --audit 2>/dev/null)" ] || [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ]; then
  $checking && must_change "finish the install that an earlier run left half done"
  echo "build root: finishing the install that an earlier run left half done"
fi
$checking || dpkg --configure -a >/dev/null 2>&1 || true
step "update the package lists" apt-get update -qq
if $checking; then
  changes=$( { pending install -f; pending upgrade; pending install --no-install-recommends "${wanted[@]}"
               pending install --no-install-recommends -t bookworm-backports "${backported[@]}"
               pending install --no-install-recommends "${armhf_jre[@]}"; } | sort -u)
  [ -z "$changes" ] ||
    must_change "install or upgrade $(wc -l <<<"$changes") packages ($(head -n 3 <<<"$changes" | paste -sd ' ')$([ "$(wc -l <<<"$changes")" -le 3 ] || echo ' ...'))"
fi
$checking || step "finish any install left half done" apt-get install -f -y -qq >/dev/null
$checking || step "bring the root up to date" apt-get upgrade -y -qq >/dev/null
$checking || step "install the toolchains and runtimes" apt-get install -y -qq --no-install-recommends \
  "${wanted[@]}" >/dev/null
# The loopback names every Debian system has: chromedriver and selenium dial "localhost".
if ! grep -qs '^127\.0\.0\.1[[:space:]].*\blocalhost\b' /etc/hosts; then
  $checking && must_change "name localhost in /etc/hosts"
  step "name localhost in /etc/hosts" \
    bash -c 'printf "127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n" >> /etc/hosts'
fi
$checking || step "install qemu-user from bookworm-backports" \
  apt-get install -y -qq --no-install-recommends -t bookworm-backports "${backported[@]}" >/dev/null

# ARM and i386 JVMs for the host support tests. A JRE's set-up, and the check of each one
# unpacked below, runs java, so the kernel must be able to run such programs first: the
# enable scripts register the root's qemu where it cannot (nothing of the root's own).
if ! $checking; then
  step "enable ARM programs" bash "$here/enable-arm.sh"
  step "enable AArch64 programs" bash "$here/enable-aarch64.sh"
  step "enable i386 programs" bash "$here/enable-i386.sh"
  step "install the armhf JRE" \
    apt-get install -y -qq --no-install-recommends "${armhf_jre[@]}" >/dev/null
fi
# jre WHAT VERSION ARCH: unpacks it (install-jre.sh), or with --check finds whether it must.
jre() {
  if $checking; then
    bash "$here/install-jre.sh" --check "$2" "$3" || exit $?
  else
    step "$1" bash "$here/install-jre.sh" "$2" "$3"
  fi
}
# suite_apt SUITE DIR ARGS...: the apt of another release in DIR (suite-apt.sh), or with
# --check in a copy of it; sets apt_dir to the one used.
suite_apt() {
  local suite=$1
  apt_dir=$2
  shift 2
  if ! $checking; then
    bash "$here/suite-apt.sh" "$suite" "$apt_dir" "$@"
    return
  fi
  mkdir -p "$look/$suite"
  [ ! -d "$apt_dir" ] || cp -a "$apt_dir/." "$look/$suite/"
  apt_dir=$look/$suite
  bash "$here/suite-apt.sh" "$suite" "$apt_dir" "$@" >/dev/null
}
jre "unpack the armel JRE 17" 17 armel
jre "unpack the arm64 JRE 17" 17 arm64

# JREs 21 and 25 from Debian 13, each in a directory of its own, through an apt of their own.
# They come from the mirrors the root's own sources name.
mirror=$(bash "$here/debian-mirror.sh" bookworm) ||
  fail "find the Debian mirror" "no 'deb' entry for bookworm main in the root's sources (tools/setup/make-root.sh writes them)"
security=$(bash "$here/debian-mirror.sh" bookworm-security) ||
  fail "find the Debian security mirror" "no 'deb' entry for bookworm-security main in the root's sources"
step "update Debian 13's package lists" suite_apt trixie /var/lib/qor-trixie-apt "$mirror" "$security"
trixie=$apt_dir
for version in 21 25; do
  for arch in amd64 i386 armel armhf arm64; do
    APT_CONFIG=$trixie/apt.conf jre "unpack the $arch JRE $version" "$version" "$arch"
  done
done

# Java 17 of Debian 11 (bullseye) on that release's C library, 2.31, from before the threads
# moved into libc.so.6: the Linux development builds must load on such systems too. Each in
# /opt/qor-jre/bullseye/17-<arch>. Where the mirror serves no Debian 11 any more (old releases
# move to Debian's archive), the set-up says so and those tests are skipped with the reason.
if suite_apt bullseye /var/lib/qor-bullseye-apt "$mirror" "$security" amd64 arm64; then
  bullseye=$apt_dir
  for arch in amd64 arm64; do
    QOR_JRE_DIR=/opt/qor-jre/bullseye APT_CONFIG=$bullseye/apt.conf \
      jre "unpack Debian 11's $arch JRE 17" 17 "$arch"
  done
  # Java 11: the oldest JVM the natives' jar is loaded by in its tests.
  QOR_JRE_DIR=/opt/qor-jre/bullseye APT_CONFIG=$bullseye/apt.conf \
    jre "unpack Debian 11's amd64 JRE 11" 11 amd64
else
  $checking || echo "install-deps.sh: no Debian 11 (bullseye) at $mirror and $security; its JREs stay as they were" >&2
  for jre in /opt/qor-jre/bullseye/17-amd64 /opt/qor-jre/bullseye/17-arm64 /opt/qor-jre/bullseye/11-amd64; do
    if $checking; then
      [ -f "$jre/java-command" ] || [ -f "$jre/unavailable" ] || must_change "mark Debian 11's JREs unavailable"
    else
      [ -f "$jre/java-command" ] || { mkdir -p "$jre" && echo "Debian 11 (bullseye)" > "$jre/unavailable"; }
    fi
  done
fi

# The package files are not needed once installed (1.4 GB).
if $checking; then
  [ -z "$(find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -print -quit 2>/dev/null)" ] ||
    must_change "clean the package cache"
else
  step "clean the package cache" apt-get clean
fi

# What this run changed in the root (with --check: nothing).
after=$before
$checking || after=$(packages)
(cd "$QOR_CHECKOUT" && bash "$here/package-changes.sh" <(echo "$before") <(echo "$after") build/root-changes.txt)
