#!/usr/bin/env bash
# Streams a sine and a ramp through dist/qoromegapiox86win.dll and the simulated board under
# wine for about 10 s, with a stretch of catch-up and one deliberate underrun, and draws the
# recording into build/demo/demo.png with tools/plot-recording.sh; writes the viewer page beside
# the recording (build/demo/plot-recording.html) and a screenshot of it showing the recording
# in headless Chromium (build/demo/page.png).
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
QOR_SIM_CSV="$out/values.csv" bash "$checkout/tools/wine-run.sh" 32 "$run/omegapio_demo.exe" \
  "$run/qoromegapiox86win.dll" "$out/levels.csv"
bash "$checkout/tools/plot-recording.sh" "$out/values.csv" "$out/demo.png"
cmake --build "$checkout/build/host" --target plot-recording-page >"$out/page-build.log" 2>&1 ||
  { cat "$out/page-build.log"; exit 1; }
cp "$checkout/dist/plot-recording.html" "$out/"
python3 "$checkout/tools/lib/chromium_page.py" "$out/plot-recording.html" "$out/values.csv" "$out/page.png"
echo "viewer page: $out/plot-recording.html (open it, drop values.csv on it); its screenshot: $out/page.png"
echo "data: $out/values.csv, channel 0's queue level: $out/levels.csv"
