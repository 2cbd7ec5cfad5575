#!/usr/bin/env bash
# Usage: wine-run.sh 32|64 program.exe [args...]
# Runs a Windows program under wine in a prefix of this checkout's own (made on first use).
# The wine server lingers 10 s after the last program, so runs close together start fast,
# and then exits by itself.
set -euo pipefail
bits=$1; shift
checkout=$(cd "$(dirname "$0")/.." && pwd)
# QOR_WINE_PREFIX: another prefix, for programs whose named objects others must not see.
export WINEPREFIX="${QOR_WINE_PREFIX:-$checkout/build/wine$bits}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $bits in
  32) export WINEARCH=win32; loader=/usr/lib/wine/wine ;;
  64) export WINEARCH=win64; loader=/usr/lib/wine/wine64 ;;
  *) echo "wine-run.sh: 32 or 64" >&2; exit 2 ;;
esac
mkdir -p "$checkout/build"
(
  flock 9
  # 9>&-: a wine server started here must not inherit the lock and hold it for its lifetime.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$loader" wineboot -i >/dev/null 2>&1 9>&- || true
  fi
  /usr/lib/wine/wineserver -p10 2>/dev/null 9>&- || true
) 9>"${QOR_WINE_PREFIX:-$checkout/build/.wine$bits}.lock"
exec "$loader" "$@"
