#!/usr/bin/env bash
# Gives the set-up an apt of its own for Debian 13 (trixie), the source of the newer JREs
# (tools/setup/install-jre.sh), and brings its package lists up to date:
#   trixie-apt.sh DIR MIRROR SECURITY_MIRROR      then: APT_CONFIG=DIR/apt.conf apt-get ...
# MIRROR serves trixie main, SECURITY_MIRROR trixie-security main. Its configuration, sources,
# lists and cache all live in DIR, so the system's own apt state and sources never change and
# the system's apt never sees trixie. The system's keyring holds trixie's keys.
set -euo pipefail
dir=${1:?usage: trixie-apt.sh DIR MIRROR SECURITY_MIRROR}
mirror=${2:?usage: trixie-apt.sh DIR MIRROR SECURITY_MIRROR}
security=${3:?usage: trixie-apt.sh DIR MIRROR SECURITY_MIRROR}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$dir/etc/apt.conf.d" "$dir/etc/preferences.d" "$dir/etc/sources.list.d" \
         "$dir/lists/partial" "$dir/cache/archives/partial"
touch "$dir/status"   # nothing is ever installed through it
cat > "$dir/etc/sources.list" <<SRC
deb [signed-by=$keyring] $mirror trixie main
deb [signed-by=$keyring] $security trixie-security main
SRC
# Dir::Etc: none of the system's sources, preferences or settings apply. The package cache
# (110 MB) saves 9 s on each look-up; the source cache would only take as much again. The
# lists are kept compressed: 80 MB in place of 220.
cat > "$dir/apt.conf" <<CONF
Dir::Etc "$dir/etc";
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
Dir::Cache::srcpkgcache "";
APT::Architecture "amd64";
APT::Architectures { "amd64"; "i386"; "armel"; "armhf"; "arm64"; };
Acquire::Languages "none";
Acquire::GzipIndexes "true";
CONF
# apt fetches as its own unprivileged user where it may write.
chown -R _apt "$dir/lists/partial" "$dir/cache/archives/partial" 2>/dev/null || true
APT_CONFIG=$dir/apt.conf apt-get update -qq
echo "trixie and trixie-security from $mirror and $security: package lists in $dir"
