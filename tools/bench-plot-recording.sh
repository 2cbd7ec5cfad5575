#!/usr/bin/env bash
# Prints the figures of plot-recording (about 4 minutes); figures only, no pass or fail:
#   the step interval of 60 s recordings (8 channels kept fed, as the pacing benchmarks do):
#     the Linux library in the OpenJDK 17 JVM natively, and the DLL on the simulated board
#     under wine;
#   the time to summarize and to draw recordings of 1 and 10 million lines, beside mawk
#   summing their values column in the same run;
#   the viewer page on the same recordings in headless Chromium: the time until they are on
#   screen, the time of one zoom, the reader's memory;
#   the viewer page on a day's recording (3.8 GB) and, where the disk holds it with 20 GB to
#   spare, a week's (26 GB) in the library's line form, beside --summary and wc -l on the file.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/bench-plot-recording
seconds=${QOR_BENCH_PACING_SECONDS:-60}
jdk=/usr/lib/jvm/java-17-openjdk-amd64
host=$checkout/build/host
reader=$host/plot-recording/plot-recording

mkdir -p "$out"
trap 'bash "$checkout/tools/wine-stop.sh"' EXIT
{
  bash "$checkout/tools/build.sh" win32 linux-amd64
  [ -f "$host/build.ninja" ] || bash "$checkout/tools/build.sh" host
  cmake --build "$host" --target plot-recording make_recording make_library_recording plot-recording-page
} >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at the start: $(load)"

echo "== step timing, 8 channels kept fed for $seconds s (plus 1 s of settling)"
rm -rf "$out/classes" "$out/run" && mkdir -p "$out/run"
"$jdk/bin/javac" --release 17 -d "$out/classes" \
  "$checkout/tests/omegapio-linux/java/qor/omegapio/OmegaPIO.java" \
  "$checkout/bench/java/qor/omegapio/LinuxBench.java"
env -u QOR_SIM_DRIVER_FAIL -u QOR_SIM_NO_BOARD -u QOR_SIM_NO_INTERRUPTS QOR_SIM_CSV="$out/jvm.csv" \
  "$jdk/bin/java" -XX:+UseSerialGC -Djava.library.path="$checkout/dist/sim/linux-amd64" \
  -cp "$out/classes" qor.omegapio.LinuxBench pacing 8 "$seconds" "$out/jvm.csv"
echo "-- natively: the Linux library in the JVM ($out/jvm.csv)"
"$reader" --summary "$out/jvm.csv"

cp "$checkout/dist/qoromegapiox86win.dll" "$checkout/dist/sim/PIODA.dll" \
   "$checkout/build/win32/bench/omegapio_bench.exe" "$out/run/"
(cd "$out/run" && QOR_SIM_CSV="$out/wine.csv" bash "$checkout/tools/wine-run.sh" 32 \
   "$out/run/omegapio_bench.exe" "$out/run/qoromegapiox86win.dll" pacing 8 "$seconds")
echo "-- under wine: the DLL on the simulated board ($out/wine.csv)"
"$reader" --summary "$out/wine.csv"

# Median wall time of three runs, in seconds; the file is read once before, so that every
# command finds it in the page cache.
median_of_3() {
  local times=() t0
  for _ in 1 2 3; do
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    times+=("$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
echo "== reading large recordings (8 channels, written as the simulator writes them), median of 3"
printf '%-10s %-8s %-22s %-22s %-8s\n' lines MB "summary (--summary)" "summary and picture" mawk
for lines in 1000000 10000000; do
  rec=$out/lines-$lines.csv
  [ -f "$rec" ] || "$host/bench/make_recording" "$lines" "$rec"
  cat "$rec" >/dev/null
  summary=$(median_of_3 "$reader" --summary "$rec")
  picture=$(median_of_3 "$reader" "$rec" "$out/lines-$lines.png")
  mawk_s=$(median_of_3 mawk -F, '{s += $3} END {print s}' "$rec")
  printf '%-10s %-8s %-22s %-22s %-8s\n' "$lines" "$(( $(stat -c %s "$rec") / 1000000 ))" \
    "$summary s" "$picture s" "$mawk_s s"
done
echo "== the viewer page (dist/plot-recording.html) in headless Chromium, the same recordings, median of 3"
python3 "$checkout/bench/viewer_bench.py" "$checkout/dist/plot-recording.html" "$reader" \
  "$out/lines-1000000.csv" "$out/lines-10000000.csv"
echo "== the viewer page on a day's and a week's recording (the library's line form), beside --summary and wc -l"
python3 "$checkout/bench/viewer_day_bench.py" "$checkout/dist/plot-recording.html" "$reader" \
  "$host/tests/plot-recording/make_library_recording" "$out/day" 3800 26000
echo "load average at the end: $(load)"
