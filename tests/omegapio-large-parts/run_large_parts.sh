#!/usr/bin/env bash
# Usage: run_large_parts.sh wine32|linux <omegapio_large_parts program> <run dir>
# The recording with parts above 4 GB (QOR_OMEGAPIO_RECORD_PART_MB=4200, _MAX_MB=8500), written
# by the recording's own code under 32-bit wine or on Linux, and read back here after each run:
#   1. a long run: parts 1 and 2 past 2 GB and 4 GB to their change of part, part 1 removed
#      at the second change, part 3 past 2 GB;
#   2. a restart: the part above 4 GB removed for the bound, said exactly in the new run;
#   3. a restart with a bound of 4 MB: the part between 2 GB and 4 GB removed, said exactly.
# The parts are holes but for the lines the writer writes around 2 GB, 4 GB and each part's
# end: a few MB on disk. They are removed at the end, whatever the outcome.
set -euo pipefail
case=$1 program=$2 run=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
part_mb=4200 max_mb=8500

rm -rf "$run"
mkdir -p "$run"
trap 'rm -f "$run"/rec*' EXIT
# Gigabytes on disk where the file system keeps no holes.
truncate -s 1G "$run/rec.probe"
if [ "$(stat -c %b "$run/rec.probe")" -gt 2048 ]; then
  echo "SKIP: $run keeps no holes in its files"
  exit 77
fi
rm -f "$run/rec.probe"

if [ "$case" = wine32 ]; then
  # As a Windows application names it.
  export QOR_OMEGAPIO_RECORD="Z:$(echo "$run/rec.csv" | tr / '\\')"
else
  export QOR_OMEGAPIO_RECORD=$run/rec.csv
fi
play() {  # <part MB> <max MB> <long|short> <log>
  local rc=0
  if [ "$case" = wine32 ]; then
    QOR_OMEGAPIO_RECORD_PART_MB=$1 QOR_OMEGAPIO_RECORD_MAX_MB=$2 \
      timeout -k 10 200 bash "$root/tools/wine-run.sh" 32 "$program" "$3" >"$run/$4" 2>&1 || rc=$?
  else
    QOR_OMEGAPIO_RECORD_PART_MB=$1 QOR_OMEGAPIO_RECORD_MAX_MB=$2 \
      timeout -k 10 200 "$program" "$3" >"$run/$4" 2>&1 || rc=$?
  fi
  cat "$run/$4"
  [ "$rc" -eq 0 ] || { echo "FAIL: the $3 run ended with status $rc"; exit 1; }
}
check() {
  python3 "$here/check_large_parts.py" "$1" "$run" $part_mb || { ls -ls "$run" | sed 's/^/  /'; exit 1; }
}

play $part_mb $max_mb long long.log
check long
play $part_mb $max_mb short restart.log
check restart
play 1 4 short small-bound.log
check small-bound
ls -ls "$run" | sed 's/^/  /'
