#!/usr/bin/env bash
# Prints the performance figures of the analog output library (about 4 minutes):
#   stop latency, pacing at 1 and 8 channels, conversion against memcpy: the real
#     dist/qoromegapiox86win.dll on the simulated board (dist/sim/PIODA.dll) under wine;
#   conversion against memcpy and output step cost natively on the host: the binding's and
#     the engine's own sources in Google Benchmark programs.
# Figures only, no pass or fail. Under wine on this kind of machine the 32-bit code runs in
# qemu-i386 emulation, which slows it several times over.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
run=$checkout/build/bench/run
pacing_seconds=${QOR_BENCH_PACING_SECONDS:-60}

mkdir -p "$checkout/build/bench"
trap 'bash "$checkout/tools/wine-stop.sh"' EXIT
bash "$checkout/tools/build.sh" win32 >"$checkout/build/bench/build.log" 2>&1 || { cat "$checkout/build/bench/build.log"; exit 1; }
rm -rf "$run" && mkdir -p "$run"
cp "$checkout/dist/qoromegapiox86win.dll" "$checkout/dist/sim/PIODA.dll" \
   "$checkout/build/win32/bench/omegapio_bench.exe" "$run/"
bench() {
  (cd "$run" && bash "$checkout/tools/wine-run.sh" 32 "$run/omegapio_bench.exe" "$run/qoromegapiox86win.dll" "$@")
}

echo "== under wine (32-bit, qemu-i386), real DLL on the simulated board"
bench stop 50
# The simulated board's own lateness, apart from the library's lost waits.
for channels in 1 8; do
  rm -f "$run/timer.txt"
  QOR_SIM_TIMER_REPORT="$run/timer.txt" bench pacing "$channels" "$pacing_seconds"
  cat "$run/timer.txt"
done
bench convert

echo "== natively on the host (amd64): conversion (omegapio_convert_bench), output step (omegapio_engine_bench)"
if [ ! -f "$checkout/build/host/build.ninja" ]; then
  bash "$checkout/tools/build.sh" host >/dev/null
fi
cmake --build "$checkout/build/host" --target omegapio_convert_bench omegapio_engine_bench >/dev/null
host_bench=(--benchmark_min_time=0.5 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
medians() { grep -E '^Benchmark|_median' || true; }
"$checkout/build/host/bench/omegapio_convert_bench" "${host_bench[@]}" 2>/dev/null | medians
"$checkout/build/host/tests/omegapio-engine/omegapio_engine_bench" "${host_bench[@]}" \
  --benchmark_filter=BM_OutputStep 2>/dev/null | medians
