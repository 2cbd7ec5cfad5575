#!/usr/bin/env bash
# Summary and picture of a recording of the simulated board (QOR_SIM_CSV):
#   plot-recording.sh [--summary] [--from S] [--to S] [--channels LIST] REC.csv [OUT.png]
# Builds the reader (plot-recording/, host tree) when needed; gnuplot draws.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
tree=$checkout/build/host
log=$checkout/build/plot-recording-build.log
mkdir -p "$checkout/build"
{
  if [ ! -f "$tree/build.ninja" ]; then
    cmake -S "$checkout" -B "$tree" -G Ninja -DQOR_TARGET=host -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$tree" --target plot-recording
} >"$log" 2>&1 || { cat "$log" >&2; echo "plot-recording.sh: the reader did not build" >&2; exit 1; }
exec "$tree/plot-recording/plot-recording" "$@"
