#!/usr/bin/env bash
# Usage: run-harness.sh <harness build dir> <qoromegapiox86win.dll> <run dir> [scenario...]
# Puts the library beside the stand-in PIODA.dll and the harness, and runs it under 32-bit wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
harness_dir=$1 library=$2 run=$3
shift 3
rm -rf "$run"
mkdir -p "$run"
cp "$harness_dir/omegapio_dll_harness.exe" "$harness_dir/PIODA.dll" "$library" "$run/"
cd "$run"
bash "$root/tools/wine-run.sh" 32 "$run/omegapio_dll_harness.exe" "$@"
