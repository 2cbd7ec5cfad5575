#!/usr/bin/env bash
# Prints the Debian archive URI that this system's APT sources use for SUITE, so that the build
# root comes from the mirror the host already uses. Usage: debian-mirror.sh SUITE [APT_DIR]
# (default /etc/apt); SUITE is the host's own, such as trixie, or trixie-security for the
# security archive. Reads the classic one-line entries (sources.list, sources.list.d/*.list,
# with or without [options]) and deb822 stanzas (sources.list.d/*.sources) in APT's own
# order; commented-out and disabled entries, deb-src and other suites do not count. The
# first "deb" entry for SUITE with component main wins. An entry that names a mirror list on
# disk (mirror+file:, as Debian's cloud images do) gives the list's first http(s) mirror; one
# whose list must be fetched (mirror:, mirror+http:) gives nothing here. Exits 1 when there
# is no mirror.
set -euo pipefail
suite=${1:?usage: debian-mirror.sh SUITE [APT_DIR]}
apt=${2:-/etc/apt}

one_line_entries() {
  awk -v suite="$suite" '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      line = $0
      sub(/^[ \t]*deb[ \t]+/, "", line)
      if (line ~ /^\[/) { if (!sub(/^\[[^]]*\][ \t]*/, "", line)) next }
      n = split(line, f, /[ \t]+/)
      if (n < 3 || f[2] != suite) next
      for (i = 3; i <= n; i++) if (f[i] == "main") { print f[1]; next }
    }' "$1"
}

deb822_entries() {
  awk -v suite="$suite" '
    # A boolean field as APT reads it: these words, in any case, say no.
    function off(v) { v = tolower(v); return v == "no" || v == "false" || v == "off" || v == "without" || v == "disable" }
    function has(key, word,   n, i, w) {
      n = split(val[key], w, /[ \t]+/)
      for (i = 1; i <= n; i++) if (w[i] == word) return 1
      return 0
    }
    function flush(   u) {
      if (has("types", "deb") && has("suites", suite) && has("components", "main") &&
          !off(val["enabled"]) && split(val["uris"], u, /[ \t]+/) > 0)
        print u[1]
      split("", val); key = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (key != "") { v = $0; sub(/^[ \t]+/, "", v); val[key] = val[key] " " v } next }
    {
      key = tolower($0); sub(/:.*/, "", key)
      v = $0; sub(/^[^:]*:[ \t]*/, "", v); sub(/[ \t]+$/, "", v)
      val[key] = v
    }
    END { flush() }' "$1"
}

# mirror+file:PATH: the first http(s) mirror in that list (a URI a line, tab-separated settings
# after it, # comments).
from_lists() {
  local uri list
  while read -r uri; do
    case $uri in
      mirror+file:*)
        list=${uri#mirror+file:}; list=/${list#"${list%%[!/]*}"}
        if [ -r "$list" ]; then awk '{ sub(/#.*/, "") } $1 ~ /^https?:\/\// { print $1; exit }' "$list"; fi ;;
      mirror:*|mirror+*) ;;
      *) echo "$uri" ;;
    esac
  done
}

# The last reader takes every line: one that stopped at the first would end the writers with
# SIGPIPE, and pipefail would turn a found mirror into a failure.
{
  [ -f "$apt/sources.list" ] && one_line_entries "$apt/sources.list"
  for f in "$apt"/sources.list.d/*; do
    case $f in
      *.list) one_line_entries "$f" ;;
      *.sources) deb822_entries "$f" ;;
    esac
  done
} | from_lists | awk 'NF && !found { sub(/\/+$/, ""); print; found = 1 } END { exit !found }'
