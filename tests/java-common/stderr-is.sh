#!/usr/bin/env bash
# Runs a command and fails unless its standard error is exactly the content of a file:
#   stderr-is.sh EXPECTED_FILE COMMAND [ARG...]
# Standard output passes through; the command's own exit status stands when it fails.
set -uo pipefail
expected=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$@" 2>"$err"
rc=$?
if ! diff -u --label expected --label "standard error" "$expected" "$err"; then
  echo "FAIL standard error is not exactly $expected"
  rc=1
fi
exit "$rc"
