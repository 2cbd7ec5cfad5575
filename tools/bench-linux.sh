#!/usr/bin/env bash
# Prints the performance figures of the Linux development library natively (about 3.5 min):
# dist/sim/linux-amd64/libqoromegapiox86win.so with its simulated board, called from the
# OpenJDK 17 amd64 JVM through the test copy of qor.omegapio.OmegaPIO:
#   stop latency with and without interrupts, pacing at 1 and 8 channels, and the cost per
#   sample of native_queueData against System.arraycopy, in several JVMs
#   (QOR_BENCH_CONVERSION_JVMS, 5 by default), with the median ratio and its spread.
# Figures only, no pass or fail.
#   bench-linux.sh recording   only the cost of the library's recording (QOR_OMEGAPIO_RECORD):
#                              pacing at 1 and 8 channels with it off and on, alternating,
#                              QOR_BENCH_RECORDING_ROUNDS rounds (3) of QOR_BENCH_PACING_SECONDS
#                              (20 here) each, about 4.5 min
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/bench-linux
only=${1:-}
pacing_seconds=${QOR_BENCH_PACING_SECONDS:-$([ "$only" = recording ] && echo 20 || echo 60)}
conversion_jvms=${QOR_BENCH_CONVERSION_JVMS:-5}
jdk=/usr/lib/jvm/java-17-openjdk-amd64

mkdir -p "$out"
bash "$checkout/tools/build.sh" linux-amd64 >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
rm -rf "$out/classes"
"$jdk/bin/javac" --release 17 -d "$out/classes" \
  "$checkout/tests/omegapio-linux/java/qor/omegapio/OmegaPIO.java" \
  "$checkout/bench/java/qor/omegapio/LinuxBench.java"

# bench [VAR=value...] -- arguments: one JVM per figure, with only the given settings, and
# the options of jvm_options.
jvm_options=()
bench() {
  local settings=()
  while [ "$1" != "--" ]; do settings+=("$1"); shift; done
  shift
  env -u QOR_SIM_CSV -u QOR_SIM_DRIVER_FAIL -u QOR_SIM_NO_BOARD -u QOR_SIM_NO_INTERRUPTS -u QOR_OMEGAPIO_RECORD \
    "${settings[@]}" "$jdk/bin/java" -XX:+UseSerialGC "${jvm_options[@]}" \
    -Djava.library.path="$checkout/dist/sim/linux-amd64" -cp "$out/classes" qor.omegapio.LinuxBench "$@"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== natively (amd64): OpenJDK 17 calling dist/sim/linux-amd64/libqoromegapiox86win.so"
echo "load average at the start: $(load)"
if [ "$only" = recording ]; then
  # Off and on alternate, so that both meet the same moments of the machine's load.
  for round in $(seq "${QOR_BENCH_RECORDING_ROUNDS:-3}"); do
    for channels in 1 8; do
      for recording in off on; do
        settings=(QOR_SIM_CSV="$out/pacing-$channels.csv")
        [ $recording = on ] && settings+=(QOR_OMEGAPIO_RECORD="$out/recording-$channels.csv")
        echo -n "round $round, recording $recording (load $(load)): "
        bench "${settings[@]}" -- pacing "$channels" "$pacing_seconds" "$out/pacing-$channels.csv"
      done
    done
  done
  echo "load average at the end: $(load)"
  exit 0
fi
bench -- stop 50
bench QOR_SIM_NO_INTERRUPTS=1 -- stop 50
# The simulated board's own lateness, apart from the library's lost waits.
for channels in 1 8; do
  rm -f "$out/timer-$channels.txt"
  bench QOR_SIM_CSV="$out/pacing-$channels.csv" QOR_SIM_TIMER_REPORT="$out/timer-$channels.txt" -- \
    pacing "$channels" "$pacing_seconds" "$out/pacing-$channels.csv"
  cat "$out/timer-$channels.txt"
done
# One JVM's ratio moves with its own heap and JIT: each JVM alternates the library's calls
# with the baseline's, and the summary gives the median over the JVMs with its spread. The
# heap is touched beforehand, as a long-running JVM's is: a new array then costs what it
# costs in a stream, not the first touch of its pages.
jvm_options=(-Xms256m -Xmx256m -XX:+AlwaysPreTouch)
rm -f "$out/convert.tsv"
for jvm in $(seq "$conversion_jvms"); do
  echo "JVM $jvm of $conversion_jvms (load $(load)):"
  bench -- convert "$out/convert.tsv"
done
bench -- convert-summary "$out/convert.tsv"
echo "load average at the end: $(load)"
