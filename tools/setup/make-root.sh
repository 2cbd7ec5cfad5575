#!/usr/bin/env bash
# On the host, as root: makes the pinned Debian 12 build root at $QOR_ROOTFS once, with
# debootstrap, and on every run points its package sources at the mirror to use. What goes
# into the root is installed and brought up to date by tools/setup/install-deps.sh, run inside it.
#   QOR_DEBIAN_MIRROR           the Debian archive (default: what a Debian host's own sources
#                               name, else http://deb.debian.org/debian)
#   QOR_DEBIAN_SECURITY_MIRROR  the security archive (likewise, else .../debian-security)
# Needs debootstrap, bubblewrap and debian-archive-keyring on the host; installs them with
# apt where the host has apt, else names the package to install.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/steps.sh"
source "$here/../lib/root.sh"
export DEBIAN_FRONTEND=noninteractive
suite=bookworm
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

[ "$(id -u)" -eq 0 ] || fail "check the host" "making and entering the build root needs root"
in_root && fail "check the host" "this runs on the host, not inside the build root"

# ---- What the host needs: command or file, and its package (the same name on Debian and Ubuntu).
missing=()
command -v debootstrap >/dev/null || missing+=(debootstrap)
command -v bwrap >/dev/null || missing+=(bubblewrap)
[ -f "$keyring" ] || missing+=(debian-archive-keyring)
if [ ${#missing[@]} -gt 0 ]; then
  command -v apt-get >/dev/null ||
    fail "check the host" "install ${missing[*]} (this host has no apt-get to do it)"
  echo "installing on the host: ${missing[*]}"
  step "update the host's package lists" apt-get update -qq
  step "install ${missing[*]} on the host" \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- The mirror: the host's own on Debian, so the root is fetched from where the host's is.
host_id=$(. /etc/os-release 2>/dev/null && echo "${ID:-}")
host_suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
detect() {   # detect SUITE DEFAULT
  if [ "$host_id" = debian ] && [ -n "$host_suite" ] && bash "$here/debian-mirror.sh" "$1" 2>/dev/null; then
    return
  fi
  echo "$2"
}
mirror=${QOR_DEBIAN_MIRROR:-$(detect "$host_suite" http://deb.debian.org/debian)}
security=${QOR_DEBIAN_SECURITY_MIRROR:-$(detect "$host_suite-security" http://deb.debian.org/debian-security)}
mirror=${mirror%/} security=${security%/}

# Reachable? One line that says how to name another, before anything is fetched.
reachable() {   # reachable URL: its dists/<suite>/InRelease can be fetched
  command -v /usr/lib/apt/apt-helper >/dev/null || return 0   # no apt: debootstrap will tell
  local probe rc=0
  probe=$(mktemp -d)
  chmod 755 "$probe"; chown _apt "$probe" 2>/dev/null || true
  timeout 60 /usr/lib/apt/apt-helper download-file "$1/dists/$2/InRelease" "$probe/InRelease" \
    >/dev/null 2>&1 || rc=1
  rm -rf "$probe"
  return "$rc"
}
reachable "$mirror" "$suite" ||
  fail "reach the Debian mirror" "no $suite at $mirror (unreachable, or not a Debian mirror); set QOR_DEBIAN_MIRROR=<a Debian mirror's URL>"
reachable "$security" "$suite-security" ||
  fail "reach the Debian security mirror" "no $suite-security at $security (unreachable, or not a Debian security mirror); set QOR_DEBIAN_SECURITY_MIRROR=<its URL>"
echo "build root: Debian 12 ($suite) from $mirror and $security"

# ---- Made once.
if [ ! -f "$QOR_ROOTFS$QOR_ROOT_MARK" ]; then
  new=$QOR_ROOTFS.new
  rm -rf "$new" && mkdir -p "$new"
  echo "making the build root in $QOR_ROOTFS (debootstrap, a few minutes)"
  step "make the build root with debootstrap" \
    debootstrap --variant=minbase --keyring="$keyring" --include=ca-certificates \
    "$suite" "$new" "$mirror" > "$new.log"
  # No service of a package starts inside the root.
  printf '#!/bin/sh\nexit 101\n' > "$new/usr/sbin/policy-rc.d" && chmod 755 "$new/usr/sbin/policy-rc.d"
  echo "qor build root: Debian 12 ($suite); made $(date -u +%F) by tools/setup/make-root.sh" > "$new$QOR_ROOT_MARK"
  rm -rf "$QOR_ROOTFS" && mv "$new" "$QOR_ROOTFS" && rm -f "$new.log"
fi

# ---- Its sources, every run: the same suites from the mirror of this run.
sources=$QOR_ROOTFS/etc/apt/sources.list
wanted="deb $mirror $suite main
deb $mirror $suite-updates main
deb $mirror $suite-backports main
deb $security $suite-security main"
if [ "$(cat "$sources" 2>/dev/null)" != "$wanted" ]; then
  printf '%s\n' "$wanted" > "$sources"
  echo "build root: package sources set to $mirror and $security"
fi
rm -f "$QOR_ROOTFS"/etc/apt/sources.list.d/*
echo "build root: $QOR_ROOTFS ($(du -sh -x "$QOR_ROOTFS" 2>/dev/null | cut -f1))"
