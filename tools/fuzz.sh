#!/usr/bin/env bash
# Runs the project's fuzz targets (fuzz/README.md) for as long as asked, side by side, each
# from its corpus and the inputs of the faults found before. A fault's input is kept and the
# target goes on fuzzing.
# Usage: tools/fuzz.sh [--keep] [seconds] [target...]   (default: 600 s, every target)
#   --keep   afterwards, the new inputs that reach code the corpus did not join fuzz/corpus/
# QOR_FUZZ_JOBS: targets run at once (default 4). Each target's new inputs, its faults' inputs
# (crash-*, leak-*, timeout-*, oom-*) and its log go to build/fuzz-runs/<target>/. Ends with one
# line a target, and fails when any found a fault.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
keep=0
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
fi
seconds=600
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
jobs=${QOR_FUZZ_JOBS:-4}
out=$checkout/build/fuzz-runs
mkdir -p "$out"
bash "$checkout/tools/build.sh" fuzz >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

declare -A fuzzer corpus
names=()
while read -r name binary folder; do
  fuzzer[$name]=$binary
  corpus[$name]=$folder
  names+=("$name")
done <"$checkout/build/fuzz/fuzz/targets"
chosen=("$@")
[ ${#chosen[@]} -gt 0 ] || chosen=("${names[@]}")
for name in "${chosen[@]}"; do
  [ -n "${fuzzer[$name]:-}" ] || { echo "fuzz.sh: no target $name (targets: ${names[*]})" >&2; exit 2; }
done

run() {
  local name=$1 work=$out/$1
  rm -rf "$work"
  mkdir -p "$work/corpus"
  local folders=() folder
  for folder in "$checkout/fuzz/corpus/${corpus[$name]}" "$checkout/fuzz/faults/${corpus[$name]}"; do
    [ -d "$folder" ] && folders+=("$folder")
  done
  # -fork: a fault ends only the child that met it; its input stays in the work folder.
  UBSAN_OPTIONS=print_stacktrace=1 "${fuzzer[$name]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -artifact_prefix="$work/" \
    "$work/corpus" "${folders[@]}" >"$work/log" 2>&1 || true
}

echo "fuzzing ${chosen[*]} for $seconds s each, $jobs at once; output in build/fuzz-runs/"
running=0
for name in "${chosen[@]}"; do
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run "$name" &
  running=$((running + 1))
done
wait

found=0
for name in "${chosen[@]}"; do
  work=$out/$name
  faults=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  inputs=$(find "$work/corpus" -type f | wc -l)
  # libFuzzer's last status line: "#<inputs run>: cov: <coverage points> ..."
  runs=$(grep -oE '^#[0-9]+: cov: [0-9]+' "$work/log" | tail -1 | sed -E 's/^#([0-9]+): cov: ([0-9]+)/\1 inputs run, coverage \2/' || true)
  echo "$name: $faults faults' inputs, $inputs new inputs (${runs:-no figures}); build/fuzz-runs/$name/"
  [ "$faults" -eq 0 ] || found=1
  if [ $keep -eq 1 ] && [ "$inputs" -gt 0 ]; then
    "${fuzzer[$name]}" -merge=1 "$checkout/fuzz/corpus/${corpus[$name]}" "$work/corpus" >>"$work/log" 2>&1
  fi
done
exit $found
