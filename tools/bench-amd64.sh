#!/usr/bin/env bash
# Prints the 64-bit DLL's figures beside the 32-bit DLL's (about 3 minutes; figures only, no
# pass or fail), both on the simulated board (dist/sim/PIODA.dll) under wine:
#   native_queueData for blocks of 100, 1k, 64k and 1M samples: qoromegapioamd64win.dll through
#     its helper under 64-bit wine, qoromegapiox86win.dll in-process under 32-bit wine;
#   stop latency, with the timer interrupting and silent, and the pace at 1 and 8 channels
#     (counted in the simulator's recording for the 64-bit DLL), of both;
#   the 64-bit DLL's board given back without native_cleanup, beside its stop: the JVM killed
#     mid-stream (0.0 on every channel, the helper gone) and FreeLibrary with the helper hung,
#     as the cases omegapio-bridge.caller-dies and .unload-hung print them, run after run.
#   QOR_BENCH_PACING_SECONDS  seconds of each pacing run (default 60)
#   QOR_BENCH_DEATH_RUNS      runs of each of those two cases (default 10)
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/bench-amd64
pacing_seconds=${QOR_BENCH_PACING_SECONDS:-60}
death_runs=${QOR_BENCH_DEATH_RUNS:-10}

mkdir -p "$out"
trap 'bash "$checkout/tools/wine-stop.sh"' EXIT
bash "$checkout/tools/build.sh" win32 win64 >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
for bits in 32 64; do
  rm -rf "$out/run$bits" && mkdir -p "$out/run$bits"
  cp "$checkout/dist/sim/PIODA.dll" "$out/run$bits/"
done
cp "$checkout/dist/qoromegapiox86win.dll" "$checkout/build/win32/bench/omegapio_bench.exe" "$out/run32/"
cp "$checkout/dist/qoromegapioamd64win.dll" "$checkout/dist/qoromegapiox86host.exe" \
   "$checkout/build/win64/bench/omegapio_bench.exe" "$out/run64/"
bench() {  # bench 32|64 <benchmark arguments...>
  local bits=$1 dll=qoromegapiox86win.dll
  shift
  [ "$bits" = 64 ] && dll=qoromegapioamd64win.dll
  (cd "$out/run$bits" && bash "$checkout/tools/wine-run.sh" "$bits" "$out/run$bits/omegapio_bench.exe" \
    "$out/run$bits/$dll" "$@")
}

echo "== native_queueData: the 32-bit DLL in-process (32-bit wine)"
bench 32 convert
echo "== native_queueData: the 64-bit DLL through its helper (64-bit wine)"
bench 64 convert
echo "== stop latency: the 32-bit DLL"
bench 32 stop 50
echo "== stop latency: the 64-bit DLL (the simulator's setting fixed at its helper's start)"
bench 64 stop 50 | tee "$out/stop64.txt"
QOR_SIM_NO_INTERRUPTS=1 bench 64 stop 50

# figure <log> <sed pattern capturing the milliseconds>: the figure a case printed, if any.
figure() { tr -d '\r' <"$1" | sed -n "s/^$2\$/\1/p"; }
# median_max <file of milliseconds, one a line>
median_max() {
  sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else printf "%.1f / %.1f ms (%d runs)", v[int((NR + 1) / 2)], v[NR], NR }'
}
echo "== the 64-bit DLL's board given back without native_cleanup: $death_runs runs of each case"
: >"$out/zeros.txt"; : >"$out/gone.txt"; : >"$out/unload.txt"
for ((run = 1; run <= death_runs; run++)); do
  for case in caller-dies unload-hung; do
    log=$out/$case-$run.log
    bash "$checkout/tests/omegapio-bridge/run-bridge.sh" "$checkout" "$checkout/build/win64/tests/omegapio-bridge" \
      "$checkout/build/win32/tests/omegapio-bridge" "$out/bridge-$case" "$case" >"$log" 2>&1 ||
      echo "run $run of $case failed: $log"
  done
  figure "$out/caller-dies-$run.log" 'recording ends with 0.0 on both channels \([0-9.]*\) ms after the kill' >>"$out/zeros.txt"
  figure "$out/caller-dies-$run.log" 'helper gone \([0-9.]*\) ms after the kill' >>"$out/gone.txt"
  figure "$out/unload-hung-$run.log" 'FreeLibrary with the helper hung: \([0-9.]*\) ms' >>"$out/unload.txt"
done
stop=$(sed -n 's/^stop latency, [^:]*: median \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 \/ \2 ms (50 runs)/p' "$out/stop64.txt")
echo "median / max                                   64-bit DLL                 goal"
printf '%-46s %-26s %s\n' "native_cleanup, interrupts at 4000 Hz (above)" "$stop" "the 32-bit DLL's stop bound" \
  "the JVM killed: 0.0 on both channels" "$(median_max "$out/zeros.txt")" "within 100 ms" \
  "the JVM killed: the helper gone" "$(median_max "$out/gone.txt")" "-" \
  "FreeLibrary with the helper hung" "$(median_max "$out/unload.txt")" "within 50 ms"
for channels in 1 8; do
  echo "== pacing, $channels channel(s): the 32-bit DLL, then the 64-bit DLL"
  bench 32 pacing "$channels" "$pacing_seconds"
  QOR_SIM_CSV=$out/run64/pacing-$channels.csv bench 64 pacing "$channels" "$pacing_seconds"
done
