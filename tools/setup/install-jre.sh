#!/usr/bin/env bash
# Unpacks Debian's OpenJDK JRE of one version and architecture, with the libraries its launcher
# and headless JVM load, into a directory of its own, straight from Debian's packages:
#   install-jre.sh [--check] VERSION ARCH   (into $QOR_JRE_DIR/VERSION-ARCH, default /opt/qor-jre)
# With --check it changes nothing and only finds out whether it must (tools/lib/steps.sh).
# Packages come from the apt that APT_CONFIG names (the system's own without it), so one
# mechanism serves bookworm's armel and arm64 JREs 17, trixie's JREs 21 and 25 and bullseye's
# JREs 17 (tools/setup/suite-apt.sh).
# Idempotent: a directory made from the same package files is left alone. Says what it did.
#
# Why not multiarch: bookworm-security carries no armel, so armel's libc6 and JRE lag behind the
# other architectures' while a Multi-Arch: same package must have one version on all of them;
# and trixie's JREs need trixie's C library (2.38 or later), newer than the system's. Multiarch
# would take arm64's JRE 17, but with a C library and packages its tests never load (graphics,
# sound, smart cards) installed in the root.
# The directory is never entered with chroot: its own loader starts the JVM, which finds the
# directory's libraries through --library-path. $dir/java-command holds that command line,
# one argument a line, for the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/steps.sh"
checking=false
[ "${1:-}" = --check ] && checking=true && shift
version=${1:?usage: install-jre.sh [--check] VERSION ARCH}
arch=${2:?usage: install-jre.sh [--check] VERSION ARCH}
dir=${QOR_JRE_DIR:-/opt/qor-jre}/$version-$arch

# the multiarch triplet and the dynamic loader's name
case $arch in
  amd64) triplet=x86_64-linux-gnu loader=ld-linux-x86-64.so.2 ;;
  i386) triplet=i386-linux-gnu loader=ld-linux.so.2 ;;
  armel) triplet=arm-linux-gnueabi loader=ld-linux.so.3 ;;
  armhf) triplet=arm-linux-gnueabihf loader=ld-linux-armhf.so.3 ;;
  arm64) triplet=aarch64-linux-gnu loader=ld-linux-aarch64.so.1 ;;
  *) fail "unpack JRE $version for $arch" "unknown architecture" ;;
esac
# The JRE, and what its launcher and the headless JVM (libjvm, libjava, libzip, libnio, libnet,
# libjimage) link against; its other dependencies serve only graphics, sound, smart cards and
# system certificates. libatomic1: the Zero JVMs (armel; armhf and i386 from 25 on).
packages=("openjdk-$version-jre-headless:$arch" "libc6:$arch" "libgcc-s1:$arch"
          "libstdc++6:$arch" "zlib1g:$arch" "libatomic1:$arch")

# The package files apt would fetch now; the same list means the directory is current.
wanted=$(apt-get download --print-uris "${packages[@]}" | awk '{print $2}' | sort)
[ -n "$wanted" ] || fail "find JRE $version for $arch" "apt offers none of ${packages[*]}"
if [ -f "$dir/.qor-packages" ] && [ "$(cat "$dir/.qor-packages")" = "$wanted" ]; then
  $checking || echo "$dir is current; nothing changed"
  exit 0
fi
# With the files of the last try that the mirror did not serve still among them, nothing must
# change, though an install tries them again. Those are named as in the mirror's pool (no
# epoch, URL-encoded), apt's as apt names them (the epoch's colon encoded).
if $checking; then
  if [ -s "$dir/unavailable" ]; then
    pool=$(sed 's/_[0-9]*%3a/_/' <<<"$wanted")
    for file in $(cat "$dir/unavailable"); do
      grep -qxF "$(printf '%b' "${file//%/\\x}")" <<<"$pool" || must_change "unpack JRE $version for $arch into $dir"
    done
    exit 0
  fi
  must_change "unpack JRE $version for $arch into $dir"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own unprivileged user where it may write.
chown _apt "$work" 2>/dev/null || true
cd "$work"
if ! apt-get download -qq "${packages[@]}" 2>"$work/errors"; then
  if ! grep -q ' 404 ' "$work/errors"; then
    cat "$work/errors" >&2
    fail "download JRE $version for $arch" "apt-get download failed (its message is above)"
  fi
  # A mirror may list packages whose files it does not serve (this one, for trixie's armel
  # libc6, zlib1g and JREs). A JRE unpacked before stays; else the tests learn why there is
  # none and are skipped, not failed.
  if [ -f "$dir/java-command" ]; then
    echo "install-jre.sh: the mirror serves no file for some of ${packages[*]}; $dir stays as it was" >&2
  else
    mkdir -p "$dir"
    awk '/ 404 / { n = split($5, part, "/"); printf "%s%s", sep, part[n]; sep = " " }
         END { print "" }' "$work/errors" > "$dir/unavailable"
    echo "install-jre.sh: no JRE $version for $arch: the mirror serves no $(cat "$dir/unavailable")" >&2
  fi
  exit 0
fi
new=$dir.new
rm -rf "$new" && mkdir -p "$new"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$new"; done
# The JRE's configuration links point at /etc/java-N-openjdk of the system; the directory holds
# its own copy. Relative links, since it is made beside its place and then moved there.
find "$new" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  if [ -e "$new$target" ]; then
    ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$new$target")" "$link"
  fi
done
printf '%s\n' "$wanted" > "$new/.qor-packages"

# bookworm's libc6 puts the loader in /lib, trixie's (merged /usr) in /usr/lib.
found=$(cd "$new" && find . -name "$loader" -print -quit)
[ -n "$found" ] || fail "unpack JRE $version for $arch" "no $loader in the packages"
# Written for the final place, tried in the new one. FORK: the JVM starts other programs
# itself, not through its helper program jspawnhelper, which the system's loader would start
# with the system's C library.
command=("$dir/${found#./}"
         --library-path "$dir/lib/$triplet:$dir/usr/lib/$triplet"
         "$dir/usr/lib/jvm/java-$version-openjdk-$arch/bin/java"
         -Djdk.lang.Process.launchMechanism=FORK)
printf '%s\n' "${command[@]}" > "$new/java-command"
"${command[@]//$dir/$new}" -version >/dev/null 2>&1 ||
  fail "try JRE $version for $arch" "the JVM in $new does not start"
rm -rf "$dir" && mv "$new" "$dir"
echo "unpacked $(echo "$wanted" | wc -l) packages into $dir (JRE $version for $arch)"
