#!/usr/bin/env bash
# Usage: run-bridge.sh <checkout> <win64 test dir> <run dir> caller-dies|helper-dies|start-failures|bad-requests
# Lays out a run directory as an application would: dist/qoromegapioamd64win.dll with
# dist/qoromegapiox86host.exe and dist/sim/PIODA.dll beside it (less what a case leaves out),
# and runs the case's program under 64-bit wine, the simulator recording to values.csv.
set -euo pipefail
checkout=$1 tests=$2 run=$3 case=$4
rm -rf "$run" && mkdir -p "$run"
dist=$checkout/dist
lay_out() {  # lay_out <dir> <file from dist>...
  local dir=$1
  shift
  mkdir -p "$dir"
  for f in "$@"; do cp "$dist/$f" "$dir/"; done
  cp "$tests/omegapio_death_test.exe" "$tests/omegapio_bad_requests.exe" "$dir/"
}
wine64() { bash "$checkout/tools/wine-run.sh" 64 "$@"; }
export QOR_SIM_CSV=$run/values.csv
case $case in
  caller-dies|helper-dies)
    lay_out "$run" qoromegapioamd64win.dll qoromegapiox86host.exe sim/PIODA.dll
    cd "$run" && wine64 "$run/omegapio_death_test.exe" "$case" "$run/qoromegapioamd64win.dll" "$QOR_SIM_CSV" ;;
  start-failures)
    lay_out "$run/no-helper" qoromegapioamd64win.dll sim/PIODA.dll
    lay_out "$run/no-driver" qoromegapioamd64win.dll qoromegapiox86host.exe
    (cd "$run/no-helper" && wine64 "$run/no-helper/omegapio_death_test.exe" start-failure \
      "$run/no-helper/qoromegapioamd64win.dll" \
      "Error: qoromegapiox86host.exe not found beside qoromegapioamd64win.dll")
    (cd "$run/no-driver" && wine64 "$run/no-driver/omegapio_death_test.exe" start-failure \
      "$run/no-driver/qoromegapioamd64win.dll" \
      "Error: PIODA.dll not found beside qoromegapiox86host.exe nor on the search path") ;;
  bad-requests)
    lay_out "$run" qoromegapiox86host.exe sim/PIODA.dll
    cd "$run" && wine64 "$run/omegapio_bad_requests.exe" "$run/qoromegapiox86host.exe" "$QOR_SIM_CSV" ;;
  *) echo "run-bridge.sh: unknown case $case" >&2; exit 2 ;;
esac
