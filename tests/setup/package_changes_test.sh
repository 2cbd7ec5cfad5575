#!/usr/bin/env bash
# What the set-up says it changed in the build root: nothing; an update's few changes, one a
# line; a first install's hundreds as counts, with every one of them in the list it names.
set -uo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

base='apt 2.6.1
base-files 12.4
libc6:amd64 2.36-9'
# case NAME BEFORE AFTER EXPECTED-OUTPUT EXPECTED-LIST-LINES
case_() {
  local got lines
  rm -f "$work/list"
  printf '%s\n' "$2" > "$work/before"; printf '%s\n' "$3" > "$work/after"
  got=$(bash "$checkout/tools/setup/package-changes.sh" "$work/before" "$work/after" "$work/list" 2>&1)
  lines=$(cat "$work/list" 2>/dev/null | grep -c .)
  if [ "$got" = "$4" ] && [ "$lines" = "$5" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: expected (list of %s lines)\n%s\ngot (list of %s lines)\n%s\n' "$1" "$5" "$4" "$lines" "$got"
  fi
}

case_ nothing "$base" "$base" "build root: every package already current; nothing changed" 0

case_ update "$base" 'apt 2.6.1
base-files 12.4+deb12u1
cmake 3.25.1-1
libc6:amd64 2.36-9+deb12u4' "build root: 3 packages changed:
  upgraded base-files 12.4 -> 12.4+deb12u1
  installed cmake 3.25.1-1
  upgraded libc6:amd64 2.36-9 -> 2.36-9+deb12u4" 3

case_ update-with-removal "$base" 'apt 2.6.1
libc6:amd64 2.36-9' "build root: 1 packages changed:
  removed base-files 12.4" 1

first=$( { printf '%s\n' "$base"; for i in $(seq 100 592); do echo "pkg$i 1.0-$i"; done; } | sort)
case_ first-install "$base" "$first" \
  "build root: 493 packages installed, 0 upgraded, 0 removed; each one a line in $work/list" 493

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
