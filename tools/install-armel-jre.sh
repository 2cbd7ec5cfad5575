#!/usr/bin/env bash
# Unpacks Debian 12's OpenJDK 17 JRE for armel, with the armel libraries it loads, into a
# directory of its own (default /opt/qor-armel-root), straight from Debian's packages.
# Idempotent: a root made from the same package files is left alone. Says what it did.
#
# Why not multiarch, as for armhf: bookworm-security carries no armel, so libc6 and the JRE
# stay at the point release for armel while amd64, i386 and armhf move on, and a Multi-Arch:
# same package must have one version on every architecture; apt refuses the armel JRE.
# The root is never entered with chroot: its own loader starts the JVM, which finds the root's
# libraries through --library-path. $root/java-command holds that command line, one argument
# a line, for the tests (put QEMU_CPU=arm926 in the environment: the C library needs ARMv5TE).
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
root=${QOR_ARMEL_ROOT:-/opt/qor-armel-root}
# The JRE, and what its launcher and the headless JVM (libjvm, libjava, libzip, libnio, libnet)
# link against; the JRE's other dependencies serve only graphics, sound and smart cards.
packages=(openjdk-17-jre-headless:armel libc6:armel libgcc-s1:armel libstdc++6:armel
          zlib1g:armel libatomic1:armel)

# The package files apt would fetch now; the same list means the root is current.
wanted=$(apt-get download --print-uris "${packages[@]}" | awk '{print $2}' | sort)
[ -n "$wanted" ] || { echo "install-armel-jre: apt offers none of ${packages[*]}" >&2; exit 1; }
if [ -f "$root/.qor-packages" ] && [ "$(cat "$root/.qor-packages")" = "$wanted" ]; then
  echo "install-armel-jre: $root is current; nothing changed"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own unprivileged user where it may write.
chown _apt "$work" 2>/dev/null || true
(cd "$work" && apt-get download -qq "${packages[@]}")
new=$root.new
rm -rf "$new" && mkdir -p "$new"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$new"; done
# The JRE's configuration links point at /etc/java-17-openjdk of the system; the root holds
# its own copy. Relative links, since the root is made beside its place and then moved there.
find "$new" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  if [ -e "$new$target" ]; then
    ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$new$target")" "$link"
  fi
done
printf '%s\n' "$wanted" > "$new/.qor-packages"

# Written for the final place, tried in the new one.
command=("$root/lib/ld-linux.so.3"
         --library-path "$root/lib/arm-linux-gnueabi:$root/usr/lib/arm-linux-gnueabi"
         "$root/usr/lib/jvm/java-17-openjdk-armel/bin/java")
printf '%s\n' "${command[@]}" > "$new/java-command"
QEMU_CPU=arm926 "${command[@]//$root/$new}" -version >/dev/null 2>&1 ||
  { echo "install-armel-jre: the armel JVM in $new does not start" >&2; exit 1; }
rm -rf "$root" && mv "$new" "$root"
echo "install-armel-jre: unpacked $(echo "$wanted" | wc -l) armel packages into $root"
