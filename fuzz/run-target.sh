#!/usr/bin/env bash
# Runs one fuzz target (README.md here):
#   run-target.sh replay FUZZER FOLDER...                each input in the folders, once
#   run-target.sh bounded FUZZER SECONDS WORK FOLDER...  fuzzing for SECONDS from the folders'
#                                                        inputs; new inputs and the input of a
#                                                        fault go to WORK, made anew
# Exit status 0 when no input failed. A missing folder holds no input.
set -euo pipefail
mode=$1 fuzzer=$2
shift 2
# A slow input is a fault too; the engine's targets start a thread or two per input.
options=(-timeout=20 -rss_limit_mb=2560)
export UBSAN_OPTIONS=print_stacktrace=1
case $mode in
  replay)
    inputs=()
    for folder in "$@"; do
      [ -d "$folder" ] || continue
      for f in "$folder"/*; do [ -f "$f" ] && inputs+=("$f"); done
    done
    [ ${#inputs[@]} -gt 0 ] || { echo "no inputs in $*"; exit 1; }
    echo "replaying ${#inputs[@]} inputs"
    "$fuzzer" "${options[@]}" "${inputs[@]}" && exit 0
    # One failed: each on its own, so that every failing input is named.
    failed=()
    for f in "${inputs[@]}"; do
      "$fuzzer" "${options[@]}" "$f" >/dev/null 2>&1 || failed+=("$f")
    done
    echo "${#failed[@]} of ${#inputs[@]} inputs failed:"
    printf '  %s\n' "${failed[@]}"
    exit 1
    ;;
  bounded)
    seconds=$1 work=$2
    shift 2
    rm -rf "$work"
    mkdir -p "$work/corpus"
    folders=()
    for folder in "$@"; do [ -d "$folder" ] && folders+=("$folder"); done
    status=0
    "$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" "${folders[@]}" || status=$?
    if [ $status -ne 0 ]; then
      for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -f "$f" ] || continue
        echo "the failing input: $f (replay: $fuzzer $f)"
        od -A d -c "$f" | head -20
      done
    fi
    exit $status
    ;;
  *)
    echo "run-target.sh: replay or bounded, not $mode" >&2
    exit 2
    ;;
esac
