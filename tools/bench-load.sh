#!/usr/bin/env bash
# Prints the pace of the output under load (about 7 minutes, 14 with QOR_BENCH_BEFORE): output
# steps per second and signalled waits lost with 0, 2 and 4 busy loops and with a memory-heavy
# load beside it, for 1 and 8 channels, natively (dist/sim/linux-amd64/libqoromegapiox86win.so
# in the OpenJDK 17 JVM) and under wine (dist/qoromegapiox86win.dll on dist/sim/PIODA.dll).
# The program, its JVM or wine, and the load share the same two cores (taskset), as on a
# busy two-core PC. The simulated board's own lateness is counted apart from the library's
# lost waits (QOR_SIM_TIMER_REPORT). Figures only, no pass or fail.
#   QOR_BENCH_CORES     the two cores, by default the machine's last two (pick ones that others
#                       use least)
#   QOR_BENCH_SECONDS   length of each run after 1 s of settling, 20 by default
#   QOR_BENCH_BEFORE    a folder of this checkout holding another build's dist/ (for example
#                       an earlier commit's, copied after its tools/build.sh): each case runs
#                       with its libraries too, right before this checkout's, under the same load
#   QOR_BENCH_ONLY      "native" or "wine" for one half only
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/bench-load
last_core=$(( $(nproc) - 1 ))
cores=${QOR_BENCH_CORES:-$(( last_core > 0 ? last_core - 1 : 0 )),$last_core}
seconds=${QOR_BENCH_SECONDS:-20}
only=${QOR_BENCH_ONLY:-}
jdk=/usr/lib/jvm/java-17-openjdk-amd64

mkdir -p "$out"
bash "$checkout/tools/build.sh" linux-amd64 win32 >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
dists=(dist)
[ -z "${QOR_BENCH_BEFORE:-}" ] || dists=("$QOR_BENCH_BEFORE" dist)
rm -rf "$out/classes" "$out/run"
"$jdk/bin/javac" --release 17 -d "$out/classes" \
  "$checkout/tests/omegapio-linux/java/qor/omegapio/OmegaPIO.java" \
  "$checkout/bench/java/qor/omegapio/LinuxBench.java"
for d in "${dists[@]}"; do   # wine runs each from a folder of its own
  mkdir -p "$out/run/$d"
  cp "$checkout/$d/qoromegapiox86win.dll" "$checkout/$d/sim/PIODA.dll" \
     "$checkout/build/win32/bench/omegapio_bench.exe" "$out/run/$d/"
done

load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; bash "$checkout/tools/wine-stop.sh"' EXIT
# start_load KIND: 0, 2 or 4 busy loops, or "memory" (two processes filling 64 MiB buffers
# over and over, far beyond the caches), all at normal priority on the two cores.
start_load() {
  local i
  case $1 in
    memory)
      for i in 1 2; do
        taskset -c "$cores" dd if=/dev/zero of=/dev/null bs=64M 2>/dev/null &
        load_pids+=($!)
      done ;;
    *)
      for ((i = 0; i < $1; i++)); do
        taskset -c "$cores" bash -c 'while :; do :; done' &
        load_pids+=($!)
      done ;;
  esac
}
load_name() { case $1 in memory) echo "memory (2 x dd, 64 MiB blocks)" ;; *) echo "$1 busy loops" ;; esac; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
# What the simulated board says of its own timer in the run (its report, when it writes one).
timer_report() {
  if [ -s "$1" ]; then tail -n 1 "$1"; else echo "timer: no report (a simulator that does not count its lateness)"; fi
}

native_run() {  # dist channels
  local dist=$checkout/$1 csv=$out/pacing.csv report=$out/timer-native.txt
  shift
  rm -f "$csv" "$report"
  env -u QOR_SIM_DRIVER_FAIL -u QOR_SIM_NO_BOARD -u QOR_SIM_NO_INTERRUPTS \
    QOR_SIM_CSV="$csv" QOR_SIM_TIMER_REPORT="$report" \
    taskset -c "$cores" "$jdk/bin/java" -XX:+UseSerialGC -Djava.library.path="$dist/sim/linux-amd64" \
    -cp "$out/classes" qor.omegapio.LinuxBench pacing "$1" "$seconds" "$csv"
  timer_report "$report"
}
wine_run() {  # dist channels
  local run=$out/run/$1 report=$out/timer-wine.txt
  shift
  rm -f "$report"
  (cd "$run" && env -u QOR_SIM_CSV -u QOR_SIM_NO_INTERRUPTS QOR_SIM_TIMER_REPORT="$report" \
    taskset -c "$cores" bash "$checkout/tools/wine-run.sh" 32 "$run/omegapio_bench.exe" \
    "$run/qoromegapiox86win.dll" pacing "$1" "$seconds")
  timer_report "$report"
}

echo "== pace under load on cores $cores (the program and the load share them), ${seconds} s a run, libraries of: ${dists[*]}"
for side in native wine; do
  [ -z "$only" ] || [ "$only" = "$side" ] || continue
  if [ "$side" = native ]; then
    echo "-- natively: OpenJDK 17 calling libqoromegapiox86win.so with the simulated board"
  else
    echo "-- under wine (32-bit): omegapio_bench.exe calling qoromegapiox86win.dll on the simulated PIODA.dll"
    bash "$checkout/tools/wine-stop.sh"  # a wine server of this run's own, on the same cores
  fi
  for channels in 1 8; do
    for kind in 0 2 4 memory; do
      start_load "$kind"
      sleep 1
      echo "  $(load_name "$kind"), $channels channel(s):"
      for d in "${dists[@]}"; do
        echo "    $d/, load average at the start $(loadavg):"
        "${side}_run" "$d" "$channels" | sed 's/^/      /'
      done
      echo "    load average at the end $(loadavg)"
      stop_load
    done
  done
done
