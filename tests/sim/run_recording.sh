#!/usr/bin/env bash
# Usage: run_recording.sh <root> <sim_stream_test.exe> <run dir> [<32-bit run's CSV>]
# The stream of run_stream.sh with the library's own recording on (QOR_OMEGAPIO_RECORD; the
# 64-bit DLL's helper inherits it): the recording holds the simulator's values line for line,
# starts held until the first value, ends held after the last block with the stop's zeros and
# an end line that lost nothing, and plot-recording reads it. Then a recording that cannot be
# opened: its one line on standard output, and the stream as usual; and one that cannot be
# written any more (/dev/full): its one line, once.
set -euo pipefail
root=$1 harness=$2 run=$3 reference=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
rec=$run/recording.csv
QOR_OMEGAPIO_RECORD=$rec bash "$here/run_stream.sh" "$root" "$harness" "$run" $reference

fail() { echo "FAIL: $*"; exit 1; }
strip() { tr -d '\r' <"$1"; }
# Channel and value of every value line, against the simulator's CSV.
if ! cmp -s <(strip "$rec" | grep -v '^#' | cut -d, -f2-) <(strip "$run/values.csv" | cut -d, -f2-); then
  diff <(strip "$rec" | grep -v '^#' | cut -d, -f2-) <(strip "$run/values.csv" | cut -d, -f2-) | head -20
  fail "the recording's values differ from the simulator's"
fi
echo "recording equal to the simulator's CSV, value for value: $(($(strip "$run/values.csv" | wc -l) - 1)) values"
# Where the holds are: the start's ends before the first value; a hold that the stop finds
# (the step after the last values may come before it) begins after the last value played.
strip "$rec" | awk -F, -v channels=5 '
  /^#hold/ { holds++; if (holds == 1 && $3 != "on") bad = "first hold line " $0
             if (holds == 1 && $4 != "-1") bad = "the start hold names a channel: " $0
             if (holds == 2 && (values != 0 || $3 != "off")) bad = "the start hold ends after a value: " $0
             lastOn = $3 == "on"; afterLast = 0; nonzeroAfter = 0; next }
  /^#end/ { end = $0; next }
  /^#/ || NR == 1 { next }
  { values++; afterLast++; if ($3 != "0") nonzeroAfter = afterLast }
  END {
    if (bad != "") { print "FAIL: " bad; exit 1 }
    if (afterLast < channels || nonzeroAfter > afterLast - channels || (lastOn && nonzeroAfter != 0)) {
      print "FAIL: values after the last hold: " afterLast ", the last not zero at " nonzeroAfter; exit 1 }
    if (end !~ /^#end,[0-9.]+,0$/) { print "FAIL: end line " end; exit 1 }
    print "holds in place: " holds " hold lines, " values " values"
  }'
bash "$root/tools/plot-recording.sh" --summary "$rec" >"$run/summary.txt" || fail "plot-recording cannot read it"
grep '^recorded' "$run/summary.txt" || true

# Three runs into one name, in parts of 4 KB, two runs kept: the third run's start moves the
# second's last part beside its others and removes the first run, and says so.
kept=$run.kept
rm -rf "$kept" && mkdir -p "$kept"
for n in 1 2 3; do
  QOR_OMEGAPIO_RECORD=$kept/rec.csv QOR_OMEGAPIO_RECORD_PART_MB=0.004 QOR_OMEGAPIO_RECORD_RUNS=2 \
    bash "$here/run_stream.sh" "$root" "$harness" "$run-kept-$n" $reference >/dev/null
done
others=$(cd "$kept" && ls | grep -Ev '^rec\.run00000[23]\.part[0-9]{4}\.csv$' | tr '\n' ' ')
[ "$others" = "rec.csv " ] || fail "kept files: $(ls "$kept" | tr '\n' ' ')"
parts=$(ls "$kept" | grep -c '^rec\.run000002\.part' || true)
[ "$parts" -ge 2 ] || fail "run 2 in $parts part(s) of 4 KB"
strip "$kept/rec.run000003.part0001.csv" | grep -q '^#removed,[0-9.]*,[1-9][0-9]*,' ||
  fail "run 3 does not say that run 1 was removed"
strip "$kept/rec.csv" | grep -q '^#part,[0-9.]*,3,' || fail "rec.csv is not run 3"
for file in "$kept"/rec*.csv; do
  bash "$root/tools/plot-recording.sh" --summary "$file" >/dev/null || fail "$file does not read"
done
cat "$kept"/rec.run000002.part*.csv | tr -d '\r' | grep -Ev '^(#|time_s)' | cut -d, -f2- >"$kept/run2.values"
tr -d '\r' <"$run-kept-2/values.csv" | tail -n +2 | cut -d, -f2- | cmp -s - "$kept/run2.values" ||
  fail "run 2's parts do not hold its values, value for value"
echo "kept runs: run 2 in $parts parts of 4 KB beside run 3, run 1 removed and said so"

# A recording that cannot be opened.
unwritable=$run/no-such-folder/recording.csv
QOR_OMEGAPIO_RECORD=$unwritable bash "$here/run_stream.sh" "$root" "$harness" "$run-unwritable" $reference \
  | tee "$run.unwritable.out"
line="QOR_OMEGAPIO_RECORD: cannot open $unwritable (No such file or directory); the stream plays without a recording"
grep -qxF "$line" <(tr -d '\r' <"$run.unwritable.out") || fail "no line: $line"
[ ! -e "$unwritable" ] || fail "$unwritable was made"
echo "unwritable recording: its line, and the stream as usual"

# A recording that cannot be written any more (wine's Z: is the root, so Z:\dev\full is
# /dev/full): its one line on standard output, once, and the stream as usual.
full='Z:\dev\full'
QOR_OMEGAPIO_RECORD=$full bash "$here/run_stream.sh" "$root" "$harness" "$run-full" $reference \
  | tee "$run.full.out"
line="QOR_OMEGAPIO_RECORD: cannot write $full (No space left on device); the recording is cut there, the stream plays on"
[ "$(tr -d '\r' <"$run.full.out" | grep -cxF "$line")" = 1 ] || fail "not once: $line"
[ "$(tr -d '\r' <"$run.full.out" | grep -c '^QOR_OMEGAPIO_RECORD')" = 1 ] || fail "other recording lines"
echo "recording that cannot be written: its line once, and the stream as usual"
