#!/usr/bin/env bash
# Runs the stream test as an application would: dist/qoromegapiox86win.dll beside
# dist/sim/PIODA.dll in a run directory of its own.
set -euo pipefail
root=$1 harness=$2 run=$3
rm -rf "$run" && mkdir -p "$run"
cp "$root/dist/qoromegapiox86win.dll" "$root/dist/sim/PIODA.dll" "$harness" "$run/"
cd "$run"
bash "$root/tools/wine-run.sh" 32 "$run/$(basename "$harness")" "$run/qoromegapiox86win.dll" "$run/values.csv"
