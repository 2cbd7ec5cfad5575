#!/usr/bin/env bash
# Prints the cost of the natives' loader (a few seconds); figures only, no pass or fail: the
# median over QOR_BENCH_LOADER_STARTS JVM starts (10) of one load of the host support
# library in OpenJDK 17 amd64, natively, each timed from the first call in a fresh JVM:
#   first load   QorNatives.loadHostSupport() from an empty cache (extraction included)
#   later load   QorNatives.loadHostSupport() with the file in the cache (checked again)
#   System.load  the same file, already on disk
# The three alternate start by start, so that each meets the same moments of the machine's load.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/bench-loader
starts=${QOR_BENCH_LOADER_STARTS:-10}
jdk=/usr/lib/jvm/java-17-openjdk-amd64
version=$(sed -n 's/^project(qor VERSION \([0-9.]*\).*/\1/p' "$checkout/CMakeLists.txt")
jar=$checkout/dist/qor-natives-$version.jar

[ -f "$jar" ] || { echo "no $jar: build first (tools/build.sh)"; exit 1; }
rm -rf "$out" && mkdir -p "$out"
"$jdk/bin/javac" --release 8 -Xlint:-options -cp "$jar" -d "$out/classes" "$checkout/bench/java/qor/natives/LoaderBench.java"
cache=$out/cache
bench() { "$jdk/bin/java" -Xshare:auto -XX:+UseSerialGC -XX:TieredStopAtLevel=1 -Dqor.natives.cache="$cache" \
  -cp "$jar:$out/classes" qor.natives.LoaderBench "$@"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "== the host support library loaded in OpenJDK 17 amd64, $starts JVM starts each, natively"
echo "load average at the start: $(load)"
for i in $(seq "$starts"); do
  rm -rf "$cache"
  bench loader >>"$out/first"
  bench loader >>"$out/later"
  bench system "$(ls "$cache/$version"-*/libqorjsupportamdlinux.so)" >>"$out/system"
done
printf '%-28s %8s %8s %8s\n' "ms from the call, per start" first later System.load
printf '%-28s %8s %8s %8s\n' median "$(median <"$out/first")" "$(median <"$out/later")" "$(median <"$out/system")"
printf '%-28s %8s %8s %8s\n' "fastest" "$(sort -g "$out/first" | head -1)" "$(sort -g "$out/later" | head -1)" \
  "$(sort -g "$out/system" | head -1)"
printf '%-28s %8s %8s %8s\n' "slowest" "$(sort -g "$out/first" | tail -1)" "$(sort -g "$out/later" | tail -1)" \
  "$(sort -g "$out/system" | tail -1)"
echo "later load minus System.load (medians): $(awk -v a="$(median <"$out/later")" -v b="$(median <"$out/system")" \
  'BEGIN { printf "%.2f ms", a - b }')"
echo "load average at the end: $(load)"
