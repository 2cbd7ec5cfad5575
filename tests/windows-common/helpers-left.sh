#!/usr/bin/env bash
# Usage: helpers-left.sh <run dir>
# Waits up to 5 s for every qoromegapiox86host.exe started from <run dir> (or a folder in it)
# to end, as a helper that ends by itself does; ends those still there, by their process ids,
# prints them, and fails. Wine shows a program's Windows path as its first argument.
set -uo pipefail
run=$1
prefix="Z:${run//\//\\}\\"
left() {
  local pid program
  for pid in $(pgrep -f 'qoromegapiox86host' || true); do
    program=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)
    case $program in "$prefix"*) echo "$pid" ;; esac
  done
}
for _ in $(seq 50); do
  [ -z "$(left)" ] && exit 0
  sleep 0.1
done
pids=$(left)
[ -z "$pids" ] && exit 0
echo "helpers left behind by $run: $pids"
kill $pids 2>/dev/null
exit 1
