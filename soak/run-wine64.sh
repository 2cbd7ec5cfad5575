#!/usr/bin/env bash
# Usage: run-wine64.sh <checkout> <win64 omegapio_soak.exe> <relay PIODA.dll> <run dir> <seconds> [seed]
# Runs the soak under 64-bit wine as an application would: dist/qoromegapioamd64win.dll with
# dist/qoromegapiox86host.exe beside it; in the driver's place beside the helper the soak's
# relay, with dist/sim/PIODA.dll beside it under the name the relay loads.
set -euo pipefail
checkout=$1 soak=$2 relay=$3 run=$4 seconds=$5 seed=${6:-20261214}
rm -rf "$run" && mkdir -p "$run"
cp "$checkout/dist/qoromegapioamd64win.dll" "$checkout/dist/qoromegapiox86host.exe" "$relay" "$soak" "$run/"
cp "$checkout/dist/sim/PIODA.dll" "$run/qorsimboard.dll"
cd "$run"
bash "$checkout/tools/wine-run.sh" 64 "$run/$(basename "$soak")" "$seconds" "$run/values.csv" "$seed" \
  "$run/qoromegapioamd64win.dll"
