#!/usr/bin/env bash
# Runs every test (after tools/setup.sh); ends with ctest's summary line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/enable-i386.sh"
trap 'bash "$root/tools/wine-stop.sh"' EXIT
ctest --test-dir "$root/build/host" --output-on-failure -j2 "$@"
