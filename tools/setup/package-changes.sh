#!/usr/bin/env bash
# Says what a run of the set-up changed in the build root, from its package lists before and
# after ("package version" a line, sorted, as dpkg-query writes them):
#   package-changes.sh BEFORE AFTER LIST
# When anything changed, LIST gets every change, one a line. An update's few changes are shown
# one a line; a first install's hundreds only as counts, with LIST named.
set -euo pipefail
usage="usage: package-changes.sh BEFORE AFTER LIST"
before=${1:?$usage} after=${2:?$usage} list=${3:?$usage}
shown=40

changes=$( { diff "$before" "$after" || true; } | awk '
  /^</ { old[$2] = $3 } /^>/ { new[$2] = $3 }
  END {
    for (p in new) print (p in old) ? "  upgraded " p " " old[p] " -> " new[p] : "  installed " p " " new[p]
    for (p in old) if (!(p in new)) print "  removed " p " " old[p]
  }' | sort -k2)
if [ -z "$changes" ]; then
  echo "build root: every package already current; nothing changed"
  exit 0
fi
mkdir -p "$(dirname "$list")"
printf '%s\n' "$changes" > "$list"
count() { grep -c "^  $1 " <<<"$changes" || true; }
if [ "$(wc -l <<<"$changes")" -le "$shown" ]; then
  echo "build root: $(wc -l <<<"$changes") packages changed:"
  echo "$changes"
else
  echo "build root: $(count installed) packages installed, $(count upgraded) upgraded, $(count removed) removed; each one a line in $list"
fi
