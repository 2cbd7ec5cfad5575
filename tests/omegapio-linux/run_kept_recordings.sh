#!/usr/bin/env bash
# Usage: run_kept_recordings.sh <run dir> <plot-recording> <java command ... LinuxJvmTest>
# The library's recording over restarts of the JVM, with small parts (QOR_OMEGAPIO_RECORD_PART_MB)
# and a small bound (QOR_OMEGAPIO_RECORD_MAX_MB): two runs in one JVM, a run to its native_cleanup, runs killed at
# several moments (most of them while a part changes, with parts this small), and a last run
# to its end. Every run is kept; every file left reads on its own; the bound holds; what was
# removed is said; the newest run's parts hold its values without a gap.
set -euo pipefail
run=$1 plot=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$run"
mkdir -p "$run"
rec=$run/rec.csv
export QOR_OMEGAPIO_RECORD=$rec QOR_OMEGAPIO_RECORD_PART_MB=0.0625 QOR_OMEGAPIO_RECORD_MAX_MB=0.5
export QOR_SIM_INTERRUPT_RATE_FACTOR=4  # 800 steps a second: a part every 0.6 s
unset QOR_SIM_CSV

# Two runs in one JVM (a start, a play, a stop, twice), then one more to its native_cleanup.
"$@" child init:1,play,cleanup,init:1,play,cleanup >"$run/first.out" 2>&1 ||
  { cat "$run/first.out"; fail "two runs in one JVM"; }
grep -q "results: 0 0 0 0" "$run/first.out" || { cat "$run/first.out"; fail "two runs in one JVM"; }
for n in 1 2; do
  grep -q "^#part,[0-9.]*,$n,1" "$run"/rec.run00000$n.part0001.csv "$rec" 2>/dev/null ||
    fail "run $n of one JVM not kept: $(ls "$run" | tr '\n' ' ')"
done
"$@" stream-for 1 >"$run/first.out" 2>&1 || { cat "$run/first.out"; fail "the first run"; }
# Killed a few moments after a new part appears, each a little later than the last.
for delay in 0 0.01 0.05 0.2; do
  "$@" stream-for 60 >"$run/killed.out" 2>&1 &
  jvm=$!
  for _ in $(seq 600); do
    [ -n "$(ls "$run" | grep 'part0002')" ] && grep -q streaming "$run/killed.out" && break
    sleep 0.05
  done
  parts=$(ls "$run" | grep -c 'part' || true)
  # the next change of part
  for _ in $(seq 600); do
    [ "$(ls "$run" | grep -c 'part' || true)" -gt "$parts" ] && break
    sleep 0.01
  done
  sleep "$delay"
  kill -KILL "$jvm"
  wait "$jvm" 2>/dev/null || true
done
"$@" stream-for 3 >"$run/last.out" 2>&1 || { cat "$run/last.out"; fail "the last run"; }
ls -l "$run" | sed 's/^/  /'

# Every file reads on its own.
for file in "$run"/rec*.csv; do
  "$plot" --summary "$file" >"$file.summary" 2>&1 || { cat "$file.summary"; fail "$file does not read"; }
done
# Runs 1 to 3 and 8 reached native_cleanup, four between them were killed: eight runs, the newest
# under the name given.
grep -q '^#part,[0-9.]*,8,' "$rec" || fail "the newest run is not run 8: $(grep '^#part' "$rec")"
runs=$(ls "$run" | sed -n 's/^rec\.run\([0-9]*\)\.part[0-9]*\.csv$/\1/p' | sort -u | wc -l)
# The bound: 512 KB with parts of 64 KB; a part may run over by what one writer's period adds.
total=$(cat "$run"/rec*.csv | wc -c)
[ "$total" -le $((512 * 1024 + 65536)) ] || fail "$total bytes kept, over the bound"
# What was removed is said (the earliest runs went: 8 parts fit).
grep -qh '^#removed,' "$run"/rec*.csv || fail "no #removed line, though runs went: $runs runs left"
# The newest run: its parts in order, each later one starting with the state, its values
# block after block on every channel, to its stop's zeros.
cat $(ls "$run"/rec.run000008.part*.csv 2>/dev/null) "$rec" | awk -F, '
  /^#part/ { if ($4 != part + 1 && part != 0) bad = "part " $4 " after " part; part = $4; next }
  /^#/ || /^time_s/ { next }
  { if (last[$2] != "" && $3 != last[$2] && $3 != last[$2] + 1 && $3 != 0) bad = "channel " $2 ": " $3 " after " last[$2]
    last[$2] = $3; values++ }
  END { if (bad != "") { print "FAIL: " bad; exit 1 }
        print "newest run: " values " values in " part " parts, in order" }'
echo "kept: $runs earlier runs beside the newest, $total bytes in all"
