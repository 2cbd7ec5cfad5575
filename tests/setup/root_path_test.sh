#!/usr/bin/env bash
# Where a file named on a command's line lands when the command runs itself again in the build
# root. Each case starts a command from a folder with one argument and names the host path that
# argument must reach ("root:P": P inside the root, the host's folder not bound over the root's;
# "word:W": W reaches the command unchanged). bubblewrap is replaced by a stand-in that records
# its arguments, and the landing place is read back from its binds and working folder.
#   root_path_test.sh [ROOT_SH]    (default: this checkout's tools/lib/root.sh)
set -uo pipefail
root_sh=${1:-$(cd "$(dirname "$0")/../.." && pwd)/tools/lib/root.sh}
checkout=$(cd "$(dirname "$root_sh")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# A root to enter (both marks: this one is a stand-in's, not the build root's), the stand-ins,
# and the host folders of the cases.
export QOR_ROOT_MARK=/.qor-test-root QOR_ROOTFS=$work/rootfs
mkdir -p "$QOR_ROOTFS" "$work/bin" "$work/out/sub" "$work/other" "$work/nobody"
touch "$QOR_ROOTFS$QOR_ROOT_MARK" "$QOR_ROOTFS/.qor-build-root" "$work/out/rec.csv" "$work/other/rec.csv"
cat > "$work/bin/bwrap" <<EOF
#!/bin/sh
printf '%s\0' "\$@" > "$work/bwrap.args"
# The root's lock must be held while the command runs.
if flock -n -x "$QOR_ROOTFS.lock" true 2>/dev/null; then echo free; else echo held; fi > "$work/lock"
EOF
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 && exit 0\nexec /usr/bin/id "$@"\n' > "$work/nobody/id"
chmod +x "$work/bin/bwrap" "$work/nobody/id"

# run FOLDER ARG [PATH]: the command started from FOLDER with ARG; sets rc and err.
run() {
  rm -f "$work/bwrap.args" "$work/lock"
  err=$(cd "$1" && PATH="${3:-$work/bin}:$work/bin:$PATH" \
        bash -c 'source "$1"; root_reexec "$2" "$3"' bash "$root_sh" "$checkout/tools/build.sh" "$2" 2>&1)
  rc=$?
}

# landing: where the command's last argument lands on the host, read from the recorded
# bubblewrap arguments: the mount whose destination lies longest above it (later ones win ties).
landing() {
  local args=() i dest src path cwd=/ best=-1 where=""
  mapfile -d '' args < "$work/bwrap.args"
  local n=${#args[@]}
  path=${args[$((n - 1))]}
  for ((i = 0; i < n; i++)); do [ "${args[$i]}" = --chdir ] && cwd=${args[$((i + 1))]}; done
  [[ $path == /* ]] || path=$cwd/$path
  path=$(realpath -m -s -- "$path")
  for ((i = 0; i < n; i++)); do
    case ${args[$i]} in
      --bind|--dev-bind|--ro-bind|--ro-bind-try) src=${args[$((i + 1))]} dest=${args[$((i + 2))]} ;;
      --tmpfs) src=tmpfs: dest=${args[$((i + 1))]} ;;
      *) continue ;;
    esac
    [ "$src" = "$QOR_ROOTFS" ] && src=root:
    dest=${dest%/}
    case $path/ in "$dest"/*) ;; *) continue ;; esac
    [ "${#dest}" -ge "$best" ] || continue
    best=${#dest}
    case $src in
      root:|tmpfs:) where=$src$path ;;
      *) where=$src${path#"$dest"} ;;
    esac
  done
  echo "$where"
}

check() {   # check NAME EXPECTED GOT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "FAIL $1: expected '$2', got '$3'"
  fi
}

# case NAME FOLDER ARG EXPECTED   ("refused": one line, exit 1, no command run)
case_() {
  local got
  run "$2" "$3"
  if [[ $4 == refused ]]; then
    got="exit $rc, $(printf '%s\n' "$err" | grep -c .) line(s)"
    [ -f "$work/bwrap.args" ] && got="$got, bubblewrap started"
    check "$1" "exit 1, 1 line(s)" "$got"
    return
  fi
  if [ ! -f "$work/bwrap.args" ]; then
    got="no command run (exit $rc: $err)"
  elif [[ $4 == word:* ]]; then
    got=$(tr '\0' '\n' < "$work/bwrap.args" | tail -n 1); got=word:$got
  else
    got=$(landing)
  fi
  check "$1" "$4" "$got"
}

case_ bare-existing-outside "$work/out" rec.csv "$work/out/rec.csv"
case_ bare-new-outside "$work/out" out.png "$work/out/out.png"
case_ relative-outside "$work/out" sub/out.png "$work/out/sub/out.png"
case_ parent-outside "$work/out" ../other/rec.csv "$work/other/rec.csv"
case_ bare-in-checkout "$checkout/tools" out.png "$checkout/tools/out.png"
case_ relative-in-checkout "$checkout" build/x.png "$checkout/build/x.png"
case_ absolute-outside "$checkout" "$work/other/new.png" "$work/other/new.png"
case_ word-outside "$work/out" 600 word:600
case_ option-outside "$work/out" --from word:--from
case_ system-folder "$checkout" /usr/share/new.png root:/usr/share/new.png
case_ top-folder "$checkout" /qor-no-such-file root:/qor-no-such-file
# The root's home stays its own: a command started from /root works in the checkout, and a
# file directly in /root cannot reach it.
case_ from-home /root 600 word:600
check home-not-bound "" "$(tr '\0' '\n' < "$work/bwrap.args" 2>/dev/null | grep -A 2 -x -- --bind | grep -x /root)"
case_ file-in-home "$checkout" /root/qor-no-such-file.png refused
case_ home-itself "$work/out" /root refused

# The root is used under its lock, held shared (only the set-up holds it exclusive).
run "$work/out" rec.csv
check lock-held-while-running held "$(cat "$work/lock" 2>/dev/null || echo "no command run")"

# A command started by one that uses the root (the lock held shared, and said so) may not take
# it exclusive: it would wait for its own starter for ever.
rm -f "$work/bwrap.args"
exec {held}>>"$QOR_ROOTFS.lock"
flock -s "$held"
err=$(cd "$work/out" && QOR_ROOT_LOCK_HELD="shared $QOR_ROOTFS.lock" PATH="$work/bin:$PATH" \
      timeout 5 bash -c 'source "$1"; root_lock_mode=exclusive root_run true' bash "$root_sh" 2>&1)
rc=$?
exec {held}>&-
got="exit $rc, $(printf '%s\n' "$err" | grep -c .) line(s)"
[ -f "$work/bwrap.args" ] && got="$got, bubblewrap started"
check shared-not-made-exclusive "exit 1, 1 line(s)" "$got"

# Anyone but root gets one line before anything is tried.
run "$work/out" rec.csv "$work/nobody"
got="exit $rc, $(printf '%s\n' "$err" | grep -c .) line(s)"
[ -f "$work/bwrap.args" ] && got="$got, bubblewrap started"
check non-root-user "exit 1, 1 line(s)" "$got"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
