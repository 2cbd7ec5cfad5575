#!/usr/bin/env bash
# Ends every wine process of this checkout's prefixes (see wine-run.sh). Under qemu-i386 the
# prefix's system processes do not always leave with the last program, so the commands that
# run wine call this when they are done.
checkout=$(cd "$(dirname "$0")/.." && pwd)
for prefix in "$checkout"/build/wine32 "$checkout"/build/wine64 "$checkout"/build/wine*-board-marks; do
  [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null
done
exit 0
