#!/usr/bin/env bash
# Gives the set-up an apt of its own for another Debian release than the system's: Debian 13
# (trixie), the source of the newer JREs, and Debian 11 (bullseye), of a JRE on an older C
# library (tools/setup/install-jre.sh); and brings its package lists up to date:
#   suite-apt.sh SUITE DIR MIRROR SECURITY_MIRROR [ARCH...]
#                                         then: APT_CONFIG=DIR/apt.conf apt-get ...
# MIRROR serves SUITE main, SECURITY_MIRROR SUITE-security main, for the architectures named
# (default: amd64 i386 armel armhf arm64). Its configuration, sources, lists and cache all live
# in DIR, so the system's own apt state and sources never change and the system's apt never
# sees SUITE. The system's keyring holds the keys of both releases.
set -euo pipefail
usage="usage: suite-apt.sh SUITE DIR MIRROR SECURITY_MIRROR [ARCH...]"
suite=${1:?$usage}
dir=${2:?$usage}
mirror=${3:?$usage}
security=${4:?$usage}
shift 4
[ $# -gt 0 ] || set -- amd64 i386 armel armhf arm64
architectures=$(printf '"%s"; ' "$@")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$dir/etc/apt.conf.d" "$dir/etc/preferences.d" "$dir/etc/sources.list.d" \
         "$dir/lists/partial" "$dir/cache/archives/partial"
touch "$dir/status"   # nothing is ever installed through it
cat > "$dir/etc/sources.list" <<SRC
deb [signed-by=$keyring] $mirror $suite main
deb [signed-by=$keyring] $security $suite-security main
SRC
# Dir::Etc: none of the system's sources, preferences or settings apply. The package cache
# (110 MB for trixie's five architectures) saves 9 s on each look-up; the source cache would
# only take as much again. The lists are kept compressed: 80 MB in place of 220.
cat > "$dir/apt.conf" <<CONF
Dir::Etc "$dir/etc";
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
Dir::Cache::srcpkgcache "";
APT::Architecture "amd64";
APT::Architectures { ${architectures}};
Acquire::Languages "none";
Acquire::GzipIndexes "true";
CONF
# apt fetches as its own unprivileged user where it may write.
chown -R _apt "$dir/lists/partial" "$dir/cache/archives/partial" 2>/dev/null || true
APT_CONFIG=$dir/apt.conf apt-get update -qq
echo "$suite and $suite-security from $mirror and $security: package lists in $dir"
