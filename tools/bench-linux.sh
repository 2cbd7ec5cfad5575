#!/usr/bin/env bash
# Prints the performance figures of the Linux development library natively (about 2.5 min):
# dist/sim/linux-amd64/libqoromegapiox86win.so with its simulated board, called from the
# OpenJDK 17 amd64 JVM through the test copy of qor.omegapio.OmegaPIO:
#   stop latency with and without interrupts, pacing at 1 and 8 channels, and the cost per
#   sample of native_queueData against System.arraycopy.
# Figures only, no pass or fail.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/bench-linux
pacing_seconds=${QOR_BENCH_PACING_SECONDS:-60}
jdk=/usr/lib/jvm/java-17-openjdk-amd64

mkdir -p "$out"
bash "$checkout/tools/build.sh" linux-amd64 >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
rm -rf "$out/classes"
"$jdk/bin/javac" --release 17 -d "$out/classes" \
  "$checkout/tests/omegapio-linux/java/qor/omegapio/OmegaPIO.java" \
  "$checkout/bench/java/qor/omegapio/LinuxBench.java"

# bench [VAR=value...] -- arguments: one JVM per figure, with only the given settings.
bench() {
  local settings=()
  while [ "$1" != "--" ]; do settings+=("$1"); shift; done
  shift
  env -u QOR_SIM_CSV -u QOR_SIM_DRIVER_FAIL -u QOR_SIM_NO_BOARD -u QOR_SIM_NO_INTERRUPTS \
    "${settings[@]}" "$jdk/bin/java" -XX:+UseSerialGC \
    -Djava.library.path="$checkout/dist/sim/linux-amd64" -cp "$out/classes" qor.omegapio.LinuxBench "$@"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== natively (amd64): OpenJDK 17 calling dist/sim/linux-amd64/libqoromegapiox86win.so"
echo "load average at the start: $(load)"
bench -- stop 50
bench QOR_SIM_NO_INTERRUPTS=1 -- stop 50
for channels in 1 8; do
  bench QOR_SIM_CSV="$out/pacing-$channels.csv" -- pacing "$channels" "$pacing_seconds" "$out/pacing-$channels.csv"
done
bench -- convert
echo "load average at the end: $(load)"
