#!/usr/bin/env bash
# Usage: run-wine.sh <checkout> <omegapio_soak.exe> <run dir> <seconds> [seed]
# Runs the soak under 32-bit wine as an application would: dist/qoromegapiox86win.dll beside
# dist/sim/PIODA.dll in a run directory of its own.
set -euo pipefail
checkout=$1 soak=$2 run=$3 seconds=$4 seed=${5:-20261214}
rm -rf "$run" && mkdir -p "$run"
cp "$checkout/dist/qoromegapiox86win.dll" "$checkout/dist/sim/PIODA.dll" "$soak" "$run/"
cd "$run"
bash "$checkout/tools/wine-run.sh" 32 "$run/$(basename "$soak")" "$seconds" "$run/values.csv" "$seed" \
  "$run/qoromegapiox86win.dll"
