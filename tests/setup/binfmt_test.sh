#!/usr/bin/env bash
# The emulator registrations, on a stand-in for binfmt_misc (a folder; a probe program that
# runs once the register file names its entry, and answers slowly, as an emulated one does):
# a command mounts binfmt_misc before it finds another command's entry working, so that the
# entry lasts as long as it does; and two commands that find none at once register it once.
#   binfmt_test.sh [BINFMT_SH]    (default: this checkout's tools/setup/binfmt.sh)
set -uo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
binfmt_sh=${1:-$checkout/tools/setup/binfmt.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

mkdir -p "$work/bin" "$work/bm"
touch "$work/in-root"
export QOR_ROOT_MARK=$work/in-root QOR_BINFMT_DIR=$work/bm QOR_BINFMT_LOCK=$work/binfmt.lock
printf '#!/bin/sh\necho "$@" >> %s/mounts\n: > "$4/register"\n' "$work" > "$work/bin/mount"
printf '#!/bin/sh\nexit 0\n' > "$work/runs"
printf '#!/bin/sh\ngrep -q "^:qor-test:" %s/bm/register; rc=$?\nsleep 0.5\nexit $rc\n' "$work" > "$work/registered"
chmod +x "$work/bin/mount" "$work/runs" "$work/registered"
export PATH=$work/bin:$PATH

enable() {   # enable PROBE: registers qor-test with that probe; prints what it said
  bash -c 'source "$1/tools/lib/root.sh"; source "$1/tools/lib/steps.sh"; source "$2"
           binfmt_enable qor-test "$3" "\x7fQOR" "\xff\xff\xff\xff" /bin/true' \
    bash "$checkout" "$binfmt_sh" "$1" 2>&1
}
check() {   # check NAME EXPECTED GOT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "FAIL $1: expected '$2', got '$3'"
  fi
}

# Another command's entry works here already: binfmt_misc is mounted all the same.
out=$(enable "$work/runs")
check mounts-before-using-another-entry "qor-test: its programs already run here; nothing changed; mounted" \
  "$out$([ -s "$work/mounts" ] && echo "; mounted")"

# Two at once, none registered: one registers, the other finds its entry.
: > "$work/bm/register"
enable "$work/registered" > "$work/first" & first=$!
enable "$work/registered" > "$work/second"
wait "$first"
check registers-once "1 registered, 1 already" \
  "$(cat "$work/first" "$work/second" | grep -c 'registered /bin/true') registered, $(cat "$work/first" "$work/second" | grep -c 'already run') already"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
