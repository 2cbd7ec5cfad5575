#!/usr/bin/env bash
# Usage: run-bridge.sh <checkout> <win64 test dir> <win32 test dir> <run dir> <case>
# Lays out a run directory as an application would: dist/qoromegapioamd64win.dll with
# dist/qoromegapiox86host.exe and dist/sim/PIODA.dll beside it (less, or other, than that
# where a case says), and runs the case's program under 64-bit wine, the simulator recording
# to values.csv. A run passes only with its program's own final line PASS, no unhandled
# exception, and no helper left behind; each is bounded in time, and the helpers it started
# end with it (the programs hold them in a job).
set -euo pipefail
checkout=$1 tests=$2 fixtures=$3 run=$4 case=$5
rm -rf "$run" && mkdir -p "$run"
dist=$checkout/dist
export QOR_SIM_CSV=$run/values.csv
failed=0

lay_out() {  # lay_out <dir> <file from dist>...
  local dir=$1
  shift
  mkdir -p "$dir"
  for f in "$@"; do cp "$dist/$f" "$dir/"; done
  cp "$tests/omegapio_death_test.exe" "$tests/omegapio_bridge_cases.exe" "$tests/omegapio_bad_requests.exe" "$dir/"
}
full_layout() { lay_out "$1" qoromegapioamd64win.dll qoromegapiox86host.exe sim/PIODA.dll; }

# wine64 <log> <program> <args...>: one bounded run, judged by its own output.
wine64() {
  local log=$1
  shift
  local rc=0
  timeout -k 10 240 bash "$checkout/tools/wine-run.sh" 64 "$@" >"$log" 2>&1 || rc=$?
  cat "$log"
  if grep -q 'Unhandled' "$log"; then
    echo "run-bridge.sh: an unhandled exception in $log"; failed=1
  fi
  if [ "$(tr -d '\r' <"$log" | grep -v '^[[:space:]]*$' | tail -n 1)" != PASS ]; then
    echo "run-bridge.sh: $log does not end with the program's PASS (exit status $rc)"; failed=1
  elif [ "$rc" -ne 0 ]; then
    echo "run-bridge.sh: exit status $rc"; failed=1
  fi
}

# start_failure <name> <expected line>: the layout in $run/<name> is made by the caller.
start_failure() {
  local dir=$run/$1
  cd "$dir"; wine64 "$dir/run.log" "$dir/omegapio_death_test.exe" start-failure "$dir/qoromegapioamd64win.dll" "$2"
}

case $case in
  caller-dies|helper-dies)
    full_layout "$run"
    cd "$run"; wine64 "$run/run.log" "$run/omegapio_death_test.exe" "$case" "$run/qoromegapioamd64win.dll" "$QOR_SIM_CSV" ;;
  start-failures)
    # What is missing or wrong beside the DLL, and the line that names it.
    lay_out "$run/no-helper" qoromegapioamd64win.dll sim/PIODA.dll
    start_failure no-helper "Error: qoromegapiox86host.exe not found beside qoromegapioamd64win.dll"
    lay_out "$run/no-driver" qoromegapioamd64win.dll qoromegapiox86host.exe
    start_failure no-driver "Error: PIODA.dll not found beside qoromegapiox86host.exe nor on the search path"
    # A PIODA.dll that needs a DLL which is not there: the simulator, its WINMM.DLL renamed.
    lay_out "$run/driver-needs-missing" qoromegapioamd64win.dll qoromegapiox86host.exe
    perl -0777 -pe 's/WINMM\.DLL/QORMI.DLL/gi' "$dist/sim/PIODA.dll" >"$run/driver-needs-missing/PIODA.dll"
    start_failure driver-needs-missing \
      "Error: PIODA.dll or a DLL it needs could not be loaded (PIODA.dll found beside qoromegapiox86host.exe)"
    lay_out "$run/other-build" qoromegapioamd64win.dll sim/PIODA.dll
    cp "$fixtures/other-build/qoromegapiox86host.exe" "$run/other-build/"
    start_failure other-build \
      "Error: qoromegapiox86host.exe is of another build (it refused the start, exit code 0x00000003)"
    lay_out "$run/not-a-program" qoromegapioamd64win.dll sim/PIODA.dll
    echo "not a program" >"$run/not-a-program/qoromegapiox86host.exe"
    start_failure not-a-program "Error: qoromegapiox86host.exe could not be started (Windows error 193)" ;;
  bad-requests)
    full_layout "$run"
    cd "$run"; wine64 "$run/run.log" "$run/omegapio_bad_requests.exe" "$run/qoromegapiox86host.exe" "$QOR_SIM_CSV" ;;
  plays-from-a-long-path)
    # Folder paths of more than 300 characters, in components Linux takes (wine's Z: is /).
    long=$run/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..100})
    full_layout "$long"
    # Loaded by its \\?\ form, as Windows loads from such a folder.
    dll='\\?\Z:'$(echo "$long/qoromegapioamd64win.dll" | tr / '\\')
    cd "$run"; wine64 "$run/run.log" "$long/omegapio_bridge_cases.exe" plays "$dll" "$QOR_SIM_CSV"
    # Loaded by its plain form, as a launcher may name it, from a folder of 308 characters, with
    # the helper's \\?\ form refused as some CreateProcess refuse it (an invalid name).
    plain=$run/plain/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/
    plain=$plain$(printf 'c%.0s' $(seq $((308 - 2 - ${#plain}))))
    full_layout "$plain"
    dll=Z:$(echo "$plain/qoromegapioamd64win.dll" | tr / '\\')
    cd "$run"; wine64 "$run/plain.log" "$plain/omegapio_bridge_cases.exe" plays "$dll" "$QOR_SIM_CSV" refusing-long-form ;;
  idle-death|unload-hung)
    full_layout "$run"
    cd "$run"; wine64 "$run/run.log" "$run/omegapio_bridge_cases.exe" "$case" "$run/qoromegapioamd64win.dll" "$QOR_SIM_CSV" ;;
  silent-helper|level-during-block|priority|inherit)
    full_layout "$run"
    cd "$run"; wine64 "$run/run.log" "$run/omegapio_bridge_cases.exe" "$case" "$run/qoromegapioamd64win.dll" ;;
  init-death)
    # The simulated board behind a driver that ends the helper at its first call, once.
    lay_out "$run" qoromegapioamd64win.dll qoromegapiox86host.exe
    cp "$dist/sim/PIODA.dll" "$run/PIODA-sim.dll"
    cp "$fixtures/ends-once/PIODA.dll" "$run/"
    export QOR_END_ONCE="Z:${run//\//\\}\\end-once"
    cd "$run"; wine64 "$run/run.log" "$run/omegapio_bridge_cases.exe" "$case" "$run/qoromegapioamd64win.dll" "$QOR_SIM_CSV" ;;
  probe)
    lay_out "$run" qoromegapioamd64win.dll qoromegapiox86host.exe
    cp "$fixtures/probe/PIODA.dll" "$run/"
    export QOR_PROBE_REPORT=$run/probe.txt
    cd "$run"; wine64 "$run/run.log" "$run/omegapio_bridge_cases.exe" probe "$run/qoromegapioamd64win.dll" "$QOR_PROBE_REPORT" ;;
  *) echo "run-bridge.sh: unknown case $case" >&2; exit 2 ;;
esac

# No helper of this run may outlive it.
bash "$checkout/tests/windows-common/helpers-left.sh" "$run" || failed=1
exit $failed
