#!/usr/bin/env bash
# Usage: run_stream.sh <root> <sim_stream_test.exe> <run dir> [<32-bit run's CSV>]
# Runs the stream test as an application would, in a run directory of its own with
# dist/sim/PIODA.dll: on dist/qoromegapiox86win.dll under 32-bit wine, or, given the 32-bit
# run's recording, on dist/qoromegapioamd64win.dll and its helper under 64-bit wine; the two
# recordings must then hold the same values on the same channels in the same order.
set -euo pipefail
root=$1 harness=$2 run=$3 reference=${4:-}
rm -rf "$run" && mkdir -p "$run"
if [ -z "$reference" ]; then
  bits=32 library=qoromegapiox86win.dll
else
  bits=64 library=qoromegapioamd64win.dll
  cp "$root/dist/qoromegapiox86host.exe" "$run/"
fi
cp "$root/dist/$library" "$root/dist/sim/PIODA.dll" "$harness" "$run/"
cd "$run"
bash "$root/tools/wine-run.sh" $bits "$run/$(basename "$harness")" "$run/$library" "$run/values.csv"
if [ -n "$reference" ]; then
  # Times differ from run to run; channel and value, line for line, must not.
  if ! cmp -s <(cut -d, -f2- "$reference") <(cut -d, -f2- "$run/values.csv"); then
    echo "FAIL: the 64-bit DLL's recording differs from the 32-bit DLL's:"
    diff <(cut -d, -f2- "$reference") <(cut -d, -f2- "$run/values.csv") | head -20
    exit 1
  fi
  echo "recording equal to the 32-bit DLL's, value for value: $(($(wc -l <"$run/values.csv") - 1)) values"
fi
