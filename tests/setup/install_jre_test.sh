#!/usr/bin/env bash
# install-jre.sh's look at a JRE's folder under the shared lock (--check), with apt-get a
# stand-in that names the package files apt would fetch now: which folders are current, and
# which must be unpacked (status 10, one line).
#   install_jre_test.sh [INSTALL_JRE_SH]    (default: this checkout's tools/setup/install-jre.sh)
set -uo pipefail
install_jre=${1:-$(cd "$(dirname "$0")/../.." && pwd)/tools/setup/install-jre.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
mkdir -p "$work/bin"
# apt-get download --print-uris: one line a package file, its name second, as apt names it
# (an epoch's colon as %3a).
cat > "$work/bin/apt-get" <<'EOF2'
#!/bin/sh
[ "$1 $2" = "download --print-uris" ] || { echo "apt-get must not run here" >&2; exit 99; }
for f in $STUB_FILES; do echo "'http://mirror.example/pool/main/$f' $f 100 SHA256:0"; done
EOF2
chmod +x "$work/bin/apt-get"
export PATH=$work/bin:$PATH QOR_JRE_DIR=$work/jre

files="openjdk-21-jre-headless_21.0.13+2-1~deb13u1_armel.deb zlib1g_1%3a1.3.dfsg+really1.3.1-1+deb13u1_armel.deb"
newer="openjdk-21-jre-headless_21.0.14+1-1~deb13u1_armel.deb zlib1g_1%3a1.3.dfsg+really1.3.1-1+deb13u1_armel.deb"
# The names a try's 404s left in the folder: the pool's, URL-encoded, without the epoch.
not_served="openjdk-21-jre-headless_21.0.13%2b2-1%7edeb13u1_armel.deb zlib1g_1.3.dfsg%2breally1.3.1-1%2bdeb13u1_armel.deb"

# case NAME EXPECTED PREPARE: PREPARE makes the folder $dir; EXPECTED is the exit status.
case_() {
  dir=$QOR_JRE_DIR/21-armel
  rm -rf "$QOR_JRE_DIR" && mkdir -p "$dir"
  eval "$3"
  out=$(STUB_FILES=$files bash "$install_jre" --check 21 armel 2>&1); rc=$?
  got="exit $rc, $(printf '%s\n' "$out" | grep -c .) line(s)"
  if [ "$got" = "$2" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL $1: expected '$2', got '$got'"; echo "$out" | sed 's/^/    /'
  fi
}
sorted() { printf '%s\n' $1 | sort; }
case_ unpacked-from-these-files "exit 0, 0 line(s)" 'sorted "$files" > "$dir/.qor-packages"'
case_ unpacked-from-other-files "exit 10, 1 line(s)" 'sorted "$newer" > "$dir/.qor-packages"'
case_ none-yet "exit 10, 1 line(s)" 'rmdir "$dir"'
case_ these-files-not-served "exit 0, 0 line(s)" 'echo "$not_served" > "$dir/unavailable"'
case_ older-files-not-served "exit 10, 1 line(s)" 'echo "${not_served/21.0.13%2b2/21.0.12%2b7}" > "$dir/unavailable"'
case_ no-suite-at-all "exit 10, 1 line(s)" 'echo "Debian 11 (bullseye)" > "$dir/unavailable"'
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
