#!/usr/bin/env bash
# The loader's cases that take several JVM starts, each checked here and by LoaderTest:
#   jvm_cases.sh CASE WORK FIXTURE DIST JAVA...
#   cache           extracted owner-only, used again as it is, an altered copy replaced, a folder
#                   others may write or another user owns refused, the next root tried, and
#                   one error naming every root when none works
#   two-at-once     ten rounds of two JVMs loading at once from an empty cache
#   killed          a JVM killed while it extracts, then a new start
#   mounts          (in a mount namespace of its own) a cache on a tmpfs mounted noexec, then
#                   also java.io.tmpdir on a read-only mount
#   older-versions  copies of older versions removed, but not one a running JVM uses, nor a
#                   newer version's
#   jlink           a runtime image with the module qor.natives (jlink of JAVA's JDK) loads the
#                   host support library from the module's own resources
# JAVA is the JVM's command. Prints "FAIL ..." for each failed check; exits 1 on any.
set -uo pipefail
case=$1 work=$2 fixture=$3 dist=$4
shift 4
java=("$@")
if [ "$case" = mounts ] && [ -z "${QOR_LOADER_NAMESPACE:-}" ]; then
  QOR_LOADER_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$case" "$work" "$fixture" "$dist" "$@"
fi
version=$(basename "$(ls "$dist"/qor-natives-[0-9]*.jar)" .jar)
version=${version#qor-natives-}
jar=$dist/qor-natives-$version.jar
cp=$jar:$fixture/classes
library=libqorjsupportamdlinux.so
failed=0
fail() { echo "FAIL $*"; failed=1; }
rm -rf "$work" && mkdir -p "$work"
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done' EXIT

# load [VAR=value...] -- [JVM option...]: one start that loads and answers (LoaderTest load)
load() {
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  env "${vars[@]}" "${java[@]}" "$@" -cp "$cp" qor.natives.LoaderTest load linux-amd64 >"$work/out" 2>&1
  local rc=$?
  grep -q ' 0 failed$' "$work/out" && [ $rc -eq 0 ] || { cat "$work/out"; fail "a load failed (exit $rc)"; }
}
# refused [VAR=value...] -- [JVM option...] -- TEXT...: the load is refused with each TEXT
refused() {
  local vars=() options=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  env "${vars[@]}" "${java[@]}" "${options[@]}" -cp "$cp" qor.natives.LoaderTest refused "$@" >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "refused as expected: no"; }
  grep -q 'refused as expected' "$work/out" || fail "no refusal"
  sed -n '/refused as expected/,/ passed, /p' "$work/out" | sed '$d'
}
same() { cmp -s "$dist/$library" "$1" || fail "$1 is not dist/'s $library"; }
mode() { stat -c %A "$1"; }

case $case in
cache)
  cache=$work/cache
  load -- -Dqor.natives.cache="$cache"
  folder=$(ls -d "$cache/$version"-*)
  [ "$(mode "$cache")" = drwx------ ] || fail "cache folder $(mode "$cache")"
  [ "$(mode "$folder")" = drwx------ ] || fail "version folder $(mode "$folder")"
  same "$folder/$library"
  [ -z "$(find "$cache" -name '*.tmp')" ] || fail "temporary files left: $(find "$cache" -name '*.tmp')"
  before=$(stat -c '%i %Y.%y' "$folder/$library")
  load -- -Dqor.natives.cache="$cache"
  [ "$(stat -c '%i %Y.%y' "$folder/$library")" = "$before" ] || fail "a right copy was written again"
  printf 'x' >>"$folder/$library"
  load -- -Dqor.natives.cache="$cache"
  same "$folder/$library"
  chmod 777 "$folder"
  refused -- -Dqor.natives.cache="$cache" -- "$cache (-Dqor.natives.cache): $folder may be written by others (rwxrwxrwx)" \
    "Set -Dqor.natives.cache=<folder>" "-Dqor.natives.path=<folder>"
  chmod 700 "$folder"
  chown nobody "$cache"
  refused -- -Dqor.natives.cache="$cache" -- "$cache is owned by nobody, not by this JVM's user root"
  chown root "$cache"
  # No -Dqor.natives.cache: $XDG_CACHE_HOME, then java.io.tmpdir.
  mkdir -p "$work/xdg" "$work/tmp" "$work/tmp-other/qor-natives-root"
  : >"$work/xdg/qor-natives"
  chown nobody "$work/tmp-other/qor-natives-root"
  load XDG_CACHE_HOME="$work/xdg" -- -Djava.io.tmpdir="$work/tmp"
  same "$(ls -d "$work/tmp/qor-natives-root/$version"-*)/$library"
  refused XDG_CACHE_HOME="$work/xdg" -- -Djava.io.tmpdir="$work/tmp-other" -- \
    "tried:
  $work/xdg/qor-natives (\$XDG_CACHE_HOME): $work/xdg/qor-natives is not a folder
  $work/tmp-other/qor-natives-root (java.io.tmpdir): $work/tmp-other/qor-natives-root is owned by nobody"
  ;;
two-at-once)
  for round in $(seq 10); do
    rm -rf "$work/cache"
    for jvm in 1 2; do
      "${java[@]}" -Dqor.natives.cache="$work/cache" -cp "$cp" qor.natives.LoaderTest load linux-amd64 \
        >"$work/out-$jvm" 2>&1 &
      pids[$jvm]=$!
    done
    for jvm in 1 2; do
      wait "${pids[$jvm]}"; rc=$?
      grep -q ' 0 failed$' "$work/out-$jvm" && [ $rc -eq 0 ] ||
        { cat "$work/out-$jvm"; fail "round $round, JVM $jvm (exit $rc)"; }
    done
    same "$(ls -d "$work/cache/$version"-*)/$library"
  done
  pids=()
  ;;
killed)
  "${java[@]}" -Dqor.natives.cache="$work/cache" -cp "$cp" qor.natives.LoaderTest stall "$jar" >"$work/stall" 2>&1 &
  pids=($!)
  for _ in $(seq 600); do grep -q stalled "$work/stall" && break; sleep 0.1; done
  grep -q stalled "$work/stall" || { cat "$work/stall"; fail "the extraction never stalled"; }
  partial=$(find "$work/cache" -name "*.tmp")
  [ -n "$partial" ] && [ "$(stat -c %s "$partial")" -eq 4096 ] || fail "no half-written temporary file: $partial"
  [ ! -e "$(dirname "$partial")/$library" ] || fail "the library is in place before it is whole"
  kill -9 "${pids[0]}"; wait "${pids[0]}" 2>/dev/null; pids=()
  load -- -Dqor.natives.cache="$work/cache"
  same "$(dirname "$partial")/$library"
  [ -z "$(find "$work/cache" -name '*.tmp')" ] || fail "the killed JVM's temporary file stays"
  ;;
mounts)
  mkdir -p "$work/noexec" "$work/ro" "$work/tmp"
  mount -t tmpfs -o noexec,size=16m qor-loader-noexec "$work/noexec" || fail "cannot mount a tmpfs"
  mount -t tmpfs -o size=1m qor-loader-ro "$work/ro" && mount -o remount,ro "$work/ro" || fail "cannot mount read-only"
  load XDG_CACHE_HOME="$work/noexec" -- -Djava.io.tmpdir="$work/tmp"
  same "$(ls -d "$work/tmp/qor-natives-root/$version"-*)/$library"
  refused XDG_CACHE_HOME="$work/noexec" -- -Djava.io.tmpdir="$work/ro" -- \
    "$work/noexec/qor-natives (\$XDG_CACHE_HOME): no program may run from it (mounted noexec?)" \
    "$work/ro/qor-natives-root (java.io.tmpdir): Read-only file system"
  ;;
older-versions)
  cache=$work/cache
  hold() { "${java[@]}" -Dqor.natives.cache="$cache" -cp "$fixture/jars/old-$1.jar:$fixture/classes" \
    qor.natives.LoaderTest hold; }
  mkfifo "$work/stdin"
  hold 0.9.1 <"$work/stdin" >"$work/hold-0.9.1" 2>&1 &
  pids=($!)
  exec 3>"$work/stdin"
  for _ in $(seq 600); do grep -q holding "$work/hold-0.9.1" && break; sleep 0.1; done
  grep -q holding "$work/hold-0.9.1" || { cat "$work/hold-0.9.1"; fail "0.9.1 did not load"; }
  # 0.9.0 loads and ends, leaving its copy (its start keeps 0.9.1's, which is newer)
  hold 0.9.0 </dev/null >"$work/hold-0.9.0" 2>&1 || { cat "$work/hold-0.9.0"; fail "0.9.0 did not load"; }
  newer=$cache/99.0.0-0123456789abcdef   # a newer version's copy, whose application may run again
  mkdir "$newer" && : >"$newer/.lock" && cp "$dist/$library" "$newer/"
  [ -d "$(echo "$cache"/0.9.0-*)" ] && [ -d "$(echo "$cache"/0.9.1-*)" ] || fail "the old versions' folders: $(ls "$cache")"
  load -- -Dqor.natives.cache="$cache"
  [ ! -e "$(echo "$cache"/0.9.0-*)" ] || fail "0.9.0, used by no JVM, stays"
  held=$(echo "$cache"/0.9.1-*)
  [ -f "$held/$library" ] || fail "0.9.1, in use, was removed"
  [ -f "$(echo "$cache/$version"-*)/$library" ] || fail "the current version's copy is gone"
  [ -f "$newer/$library" ] || fail "a newer version's copy was removed"
  exec 3>&-
  wait "${pids[0]}"; pids=()
  load -- -Dqor.natives.cache="$cache"
  [ ! -e "$held" ] || fail "0.9.1 stays after its JVM ended"
  ;;
jlink)
  jdk=$(dirname "$(dirname "$(readlink -f "$(command -v "${java[0]}")")")")
  "$jdk/bin/jlink" --module-path "$jar" --add-modules qor.natives --output "$work/image" >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "jlink refused the module"; }
  "$work/image/bin/java" --list-modules | grep -qx "qor.natives\(@.*\)\?" || fail "the image lacks the module"
  "$work/image/bin/java" -Dqor.natives.cache="$work/cache" -cp "$fixture/plain" qor.loadertest.DenyTest allowed \
    >"$work/out" 2>&1 && grep -q ' 0 failed$' "$work/out" || { cat "$work/out"; fail "the image did not load the library"; }
  same "$(ls -d "$work/cache/$version"-*)/$library"
  ;;
*) fail "unknown case $case" ;;
esac
[ $failed -eq 0 ] && echo "PASS $case"
exit $failed
