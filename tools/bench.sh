#!/usr/bin/env bash
# Prints the performance figures of the analog output library (about 4 minutes):
#   stop latency, pacing at 1 and 8 channels, conversion against memcpy: the real
#     dist/qoromegapiox86win.dll on the simulated board (dist/sim/PIODA.dll) under wine;
#   conversion against memcpy and output step cost natively on the host: the binding's and
#     the engine's own sources in Google Benchmark programs.
# Figures only, no pass or fail. Under wine on this kind of machine the 32-bit code runs in
# qemu-i386 emulation, which slows it several times over.
#   bench.sh recording   only the cost of the library's recording (QOR_OMEGAPIO_RECORD) under
#                        wine: pacing at 1 and 8 channels with it off and on, alternating,
#                        QOR_BENCH_RECORDING_ROUNDS rounds (3) of QOR_BENCH_PACING_SECONDS (20
#                        here) each, about 4.5 min
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
run=$checkout/build/bench/run
only=${1:-}
pacing_seconds=${QOR_BENCH_PACING_SECONDS:-$([ "$only" = recording ] && echo 20 || echo 60)}

unset QOR_OMEGAPIO_RECORD  # each run below sets it or not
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
if [ "$only" = recording ]; then
  load() { cut -d' ' -f1-3 /proc/loadavg; }
  echo "load average at the start: $(load)"
  # Off and on alternate, so that both meet the same moments of the machine's load.
  for round in $(seq "${QOR_BENCH_RECORDING_ROUNDS:-3}"); do
    for channels in 1 8; do
      for recording in off on; do
        echo -n "round $round, recording $recording (load $(load)): "
        if [ $recording = on ]; then
          QOR_OMEGAPIO_RECORD=$run/recording-$channels.csv bench pacing "$channels" "$pacing_seconds"
        else
          bench pacing "$channels" "$pacing_seconds"
        fi
      done
    done
  done
  echo "load average at the end: $(load)"
  exit 0
fi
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
