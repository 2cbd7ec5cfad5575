#!/usr/bin/env bash
# Streams a sine and a ramp through dist/qoromegapiox86win.dll and the simulated board under
# wine for about 8 s, with one deliberate underrun, and draws build/demo/demo.png.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/demo
run=$out/run

bash "$root/tools/build.sh" win32 >/dev/null
rm -rf "$run" && mkdir -p "$run"
cp "$root/dist/qoromegapiox86win.dll" "$root/dist/sim/PIODA.dll" \
   "$root/build/win32/demo/omegapio_demo.exe" "$run/"

cd "$run"
trap 'bash "$root/tools/wine-stop.sh"' EXIT
QOR_SIM_CSV="$out/values.csv" bash "$root/tools/wine-run.sh" 32 "$run/omegapio_demo.exe" \
  "$run/qoromegapiox86win.dll" "$out/levels.csv"
gnuplot -e "values='$out/values.csv'; levels='$out/levels.csv'; out='$out/demo.png'" \
  "$root/demo/plot.gp"
echo "picture: $out/demo.png (data: $out/values.csv, $out/levels.csv)"
