#!/usr/bin/env bash
# The long soak and fault runs of the analog output library, side by side: natively under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer (the Linux
# library's and the simulator's sources built into the soak; 600 s each by default), and the
# real dist/qoromegapiox86win.dll on dist/sim/PIODA.dll under 32-bit wine, and
# dist/qoromegapioamd64win.dll with its helper under 64-bit wine (180 s each).
# Usage: tools/soak.sh [native seconds] [wine seconds] [seed]
# Logs and the simulator's CSV files in build/soak/; ends with each run's summary, and fails
# when any run found a problem or a sanitizer reported one.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
native_seconds=${1:-600} wine_seconds=${2:-180} seed=${3:-20261214}
out=$checkout/build/soak
mkdir -p "$out"
bash "$checkout/tools/build.sh" win32 win64 >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
cmake -S "$checkout" -B "$checkout/build/host" -G Ninja -DQOR_TARGET=host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$checkout/build/host" --target omegapio_soak_asan omegapio_soak_tsan >>"$out/build.log" 2>&1 \
  || { cat "$out/build.log"; exit 1; }
trap 'bash "$checkout/tools/wine-stop.sh"' EXIT

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$checkout/build/host/soak/omegapio_soak_asan" "$native_seconds" "$out/asan.csv" "$seed" >"$out/asan.log" 2>&1 &
asan=$!
TSAN_OPTIONS=halt_on_error=1 \
  "$checkout/build/host/soak/omegapio_soak_tsan" "$native_seconds" "$out/tsan.csv" "$seed" >"$out/tsan.log" 2>&1 &
tsan=$!
bash "$checkout/soak/run-wine.sh" "$checkout" "$checkout/build/win32/soak/omegapio_soak.exe" "$out/wine" "$wine_seconds" "$seed" \
  >"$out/wine.log" 2>&1 &
wine=$!
bash "$checkout/soak/run-wine64.sh" "$checkout" "$checkout/build/win64/soak/omegapio_soak.exe" \
  "$checkout/build/win32/soak/relay/PIODA.dll" "$out/wine64" "$wine_seconds" "$seed" >"$out/wine64.log" 2>&1 &
wine64=$!

# Each run's seconds and process id stay apart from the others' (one variable each).
declare -A asked=([asan]=$native_seconds [tsan]=$native_seconds [wine]=$wine_seconds [wine64]=$wine_seconds)
started=$SECONDS
failed=0
for run in asan tsan wine wine64; do
  pid=${!run}
  rc=0
  wait "$pid" || rc=$?
  echo "== $run (exit code $rc; asked for ${asked[$run]} s, ended after $((SECONDS - started)) s; log $out/$run.log)"
  sed -n '/^soak: [0-9]* s, [0-9]* start/,$p' "$out/$run.log"
  if [ "$rc" -ne 0 ] || grep -qE 'Sanitizer|runtime error|PROBLEM' "$out/$run.log"; then
    failed=1
    grep -E 'Sanitizer|runtime error|PROBLEM' "$out/$run.log" | head -20 || true
  fi
done
exit $failed
