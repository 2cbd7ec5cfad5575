#!/usr/bin/env bash
# On the host, as root: makes the pinned Debian 12 build root at $QOR_ROOTFS once, with
# debootstrap, and on every run points its package sources at the mirror to use. What goes
# into the root is installed and brought up to date by tools/setup/install-deps.sh, run inside it.
#   QOR_DEBIAN_MIRROR           the Debian archive (default: what a Debian host's own sources
#                               name, else http://deb.debian.org/debian)
#   QOR_DEBIAN_SECURITY_MIRROR  the security archive (likewise, else .../debian-security)
#   QOR_ROOT_SPACE_MB           the free space to insist on before starting (default: 11 GB
#                               for a new root, less what an existing one already holds, at
#                               least 2 GB)
# Needs debootstrap, bubblewrap and debian-archive-keyring on the host; installs them with
# apt where the host has apt, else names the package to install.
# Removes nothing it did not make: an existing folder at $QOR_ROOTFS that is neither empty nor
# a build root stops it, and so does an empty mount point. Holds the root's lock exclusive only
# to make the root or change its sources (a second set-up waits for it), shared otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/steps.sh"
source "$here/../lib/root.sh"
export DEBIAN_FRONTEND=noninteractive
suite=bookworm
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

[ "$(id -u)" -eq 0 ] || fail "check the host" "making and entering the build root needs root"
in_root && fail "check the host" "this runs on the host, not inside the build root"
# debootstrap would make a root of the host's own architecture, which fails deep in the installs.
host_arch=$(uname -m)
[ "$host_arch" = x86_64 ] ||
  fail "check the host" "this host is $host_arch; the build root is Debian 12 for amd64 and needs an x86-64 host"
[ "$QOR_ROOTFS" != / ] || fail "check QOR_ROOTFS" "it names the host's own /"

# ---- What lies at $QOR_ROOTFS: a root, nothing, or an empty folder. The work folder beside it
# is removed only when an earlier run of this script made it (its mark says so).
new=$QOR_ROOTFS.new
unfinished=/.qor-unfinished-root
if [ ! -f "$QOR_ROOTFS$QOR_ROOT_MARK" ]; then
  if [ -e "$QOR_ROOTFS" ] && { [ ! -d "$QOR_ROOTFS" ] || [ -n "$(ls -A "$QOR_ROOTFS")" ]; }; then
    fail "check QOR_ROOTFS" "$QOR_ROOTFS exists and is not a build root (no $QOR_ROOT_MARK in it); name another folder with QOR_ROOTFS"
  fi
  # The root is made beside its place and moved there, which cannot replace a mount point.
  if [ -d "$QOR_ROOTFS" ] && mountpoint -q -- "$QOR_ROOTFS"; then
    fail "check QOR_ROOTFS" "$QOR_ROOTFS is a mount point, which the root cannot be moved onto; name a folder in it, for example QOR_ROOTFS=$QOR_ROOTFS/bookworm"
  fi
  if [ -e "$new" ] && [ ! -f "$new$unfinished" ]; then
    fail "check QOR_ROOTFS" "$new exists and was not made by the set-up; remove it or name another folder with QOR_ROOTFS"
  fi
fi
# A root still to make is made under the lock held exclusive: a second first set-up waits,
# then finds it made. Only a set-up makes what the checks above look at, and leaves nothing
# that they would refuse. A made root is looked at under the lock held shared, beside the
# commands that use it, and the lock is taken exclusive only for a change it needs.
if [ -f "$QOR_ROOTFS$QOR_ROOT_MARK" ]; then
  root_lock shared || exit 1
else
  root_lock exclusive "make it" || exit 1
fi

# ---- Room for what is still to come: a new root takes about 11 GB at its largest (the
# packages, their downloaded files until they are cleaned, the JREs).
used_mb=0
[ -f "$QOR_ROOTFS$QOR_ROOT_MARK" ] && used_mb=$(du -smx "$QOR_ROOTFS" | cut -f1)
need_mb=${QOR_ROOT_SPACE_MB:-$(( 11000 - used_mb > 2000 ? 11000 - used_mb : 2000 ))}
space_at=$QOR_ROOTFS
[ -d "$space_at" ] || space_at=$(dirname "$space_at")
free_mb=$(df -Pm "$space_at" | awk 'NR == 2 { print $4 }')
[ "$free_mb" -ge "$need_mb" ] ||
  fail "check the free space" "$space_at has $free_mb MB free; the build root needs about $need_mb MB"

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
detect() {   # detect SUITE DEFAULT VARIABLE
  if [ "$host_id" = debian ] && [ -n "$host_suite" ] && bash "$here/debian-mirror.sh" "$1" 2>/dev/null; then
    return
  fi
  if [ "$host_id" = debian ]; then
    echo "build root: the host's package sources name no mirror of $1 to use; taking $2 ($3 names another)" >&2
  fi
  echo "$2"
}
mirror=${QOR_DEBIAN_MIRROR:-$(detect "$host_suite" http://deb.debian.org/debian QOR_DEBIAN_MIRROR)}
security=${QOR_DEBIAN_SECURITY_MIRROR:-$(detect "$host_suite-security" http://deb.debian.org/debian-security QOR_DEBIAN_SECURITY_MIRROR)}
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
  rm -rf "$new" && mkdir -p "$new" && touch "$new$unfinished"
  log=$new.log
  echo "making the build root in $QOR_ROOTFS (debootstrap, a few minutes)"
  # debootstrap writes its messages, errors too, to its standard output.
  if ! debootstrap --arch=amd64 --variant=minbase --keyring="$keyring" --include=ca-certificates \
       "$suite" "$new" "$mirror" > "$log" 2>&1; then
    tail -n 12 "$log" | sed 's/^/  /' >&2
    fail "make the build root with debootstrap" "debootstrap failed; its last lines are above, all of them in $log"
  fi
  # No service of a package starts inside the root.
  printf '#!/bin/sh\nexit 101\n' > "$new/usr/sbin/policy-rc.d" && chmod 755 "$new/usr/sbin/policy-rc.d"
  echo "qor build root: Debian 12 ($suite); made $(date -u +%F) by tools/setup/make-root.sh" > "$new$QOR_ROOT_MARK"
  rm -f "$new$unfinished"
  # What is at $QOR_ROOTFS is nothing or an empty folder (checked above, under the lock).
  if [ -d "$QOR_ROOTFS" ]; then rmdir "$QOR_ROOTFS"; fi
  mv "$new" "$QOR_ROOTFS" && rm -f "$log"
fi

# ---- Its sources, every run: the same suites from the mirror of this run.
sources=$QOR_ROOTFS/etc/apt/sources.list
wanted="deb $mirror $suite main
deb $mirror $suite-updates main
deb $mirror $suite-backports main
deb $security $suite-security main"
if [ "$(cat "$sources" 2>/dev/null)" != "$wanted" ] || [ -n "$(ls -A "$QOR_ROOTFS/etc/apt/sources.list.d" 2>/dev/null)" ]; then
  root_lock exclusive "point its package sources at $mirror and $security" || exit 1
  printf '%s\n' "$wanted" > "$sources"
  rm -f "$QOR_ROOTFS"/etc/apt/sources.list.d/*
  echo "build root: package sources set to $mirror and $security"
fi
echo "build root: $QOR_ROOTFS ($(du -sh -x "$QOR_ROOTFS" 2>/dev/null | cut -f1))"
