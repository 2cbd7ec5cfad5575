#!/usr/bin/env bash
# Streams a sine and a ramp through dist/qoromegapiox86win.dll and the simulated board under
# wine for about 10 s, with a stretch of catch-up and one deliberate underrun. The simulator
# records the values it was given (build/demo/values.csv), the library its own recording of
# the run (QOR_OMEGAPIO_RECORD, build/demo/recording.csv: the same values with its holds,
# catch-up, clock checks and merged waits). Draws the library's recording into
# build/demo/demo.png with tools/plot-recording.sh; writes the viewer page beside it
# (build/demo/plot-recording.html) and a screenshot of it showing that recording in headless
# Chromium (build/demo/page.png).
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/demo
run=$out/run

bash "$checkout/tools/build.sh" win32 >/dev/null
rm -rf "$run" && mkdir -p "$run"
cp "$checkout/dist/qoromegapiox86win.dll" "$checkout/dist/sim/PIODA.dll" \
   "$checkout/build/win32/demo/omegapio_demo.exe" "$run/"

cd "$run"
trap 'bash "$checkout/tools/wine-stop.sh"' EXIT
QOR_SIM_CSV="$out/values.csv" QOR_OMEGAPIO_RECORD="$out/recording.csv" bash "$checkout/tools/wine-run.sh" 32 "$run/omegapio_demo.exe" \
  "$run/qoromegapiox86win.dll" "$out/levels.csv"
bash "$checkout/tools/plot-recording.sh" "$out/recording.csv" "$out/demo.png"
cmake --build "$checkout/build/host" --target plot-recording-page >"$out/page-build.log" 2>&1 ||
  { cat "$out/page-build.log"; exit 1; }
cp "$checkout/dist/plot-recording.html" "$out/"
python3 "$checkout/tools/lib/chromium_page.py" "$out/plot-recording.html" "$out/recording.csv" "$out/page.png"
echo "viewer page: $out/plot-recording.html (open it, drop recording.csv or values.csv on it); its screenshot: $out/page.png"
echo "data: the library's recording $out/recording.csv, the simulator's $out/values.csv," \
     "channel 0's queue level: $out/levels.csv"
