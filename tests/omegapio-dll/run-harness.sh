#!/usr/bin/env bash
# Usage: run-harness.sh [--standin <PIODA.dll>] <harness build dir> <library> <run dir> [scenario...]
# Puts the library beside the stand-in PIODA.dll and the harness, and runs it under wine:
# 32-bit for qoromegapiox86win.dll; 64-bit for qoromegapioamd64win.dll, with its helper
# qoromegapiox86host.exe (from beside the library) and the 32-bit stand-in named by --standin.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
standin=
if [ "${1:-}" = --standin ]; then
  standin=$2
  shift 2
fi
harness_dir=$1 library=$2 run=$3
shift 3
rm -rf "$run"
mkdir -p "$run"
cp "$harness_dir/omegapio_dll_harness.exe" "$library" "$run/"
case $(basename "$library") in
  qoromegapioamd64win.dll)
    bits=64
    cp "$(dirname "$library")/qoromegapiox86host.exe" "${standin:?--standin is needed for the 64-bit DLL}" "$run/" ;;
  *)
    bits=32
    cp "$harness_dir/PIODA.dll" "$run/" ;;
esac
cd "$run"
# Judged by the harness's own last line and by no unhandled exception, not by wine's exit
# status alone; bounded below the test's time-out, and no helper may outlive the run.
rc=0
timeout -k 10 1100 bash "$root/tools/wine-run.sh" $bits "$run/omegapio_dll_harness.exe" "$@" >"$run/run.log" 2>&1 || rc=$?
cat "$run/run.log"
failed=0
if grep -q 'Unhandled' "$run/run.log"; then echo "run-harness.sh: an unhandled exception"; failed=1; fi
if ! tr -d '\r' <"$run/run.log" | tail -n 1 | grep -qE '^[1-9][0-9]* scenario\(s\), 0 failure\(s\)$'; then
  echo "run-harness.sh: the harness did not end with its own passing line (exit status $rc)"; failed=1
elif [ "$rc" -ne 0 ]; then
  echo "run-harness.sh: exit status $rc"; failed=1
fi
[ $bits = 64 ] && { bash "$root/tests/windows-common/helpers-left.sh" "$run" || failed=1; }
exit $failed
