#!/usr/bin/env bash
# The set-up and the commands that use the build root, under the root's lock: with a command
# in the root holding the lock shared, a set-up of a current root ends without waiting for it,
# and one that must change the root waits, says for what, and makes the change once the
# command has ended. In scratch folders, with a lock of their own: bubblewrap is a stand-in
# that holds the root (the command qor-test-hold) until told to let go, answers install-deps.sh's
# look at the root (--check) as STUB_CHECK says, and records every other command it is given.
#   root_lock_test.sh [CHECKOUT]    (default: this checkout)
set -uo pipefail
checkout=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"   # apt fetches the mirror's files as its own user
passed=0 failed=0

# A mirror on disk (make-root.sh fetches one file of each suite), and a made root.
mkdir -p "$work/mirror/dists/bookworm" "$work/mirror/dists/bookworm-security" "$work/bin" "$work/root/etc/apt"
touch "$work/mirror/dists/bookworm/InRelease" "$work/mirror/dists/bookworm-security/InRelease"
export QOR_ROOT_MARK=/.qor-test-root QOR_ROOTFS=$work/root QOR_ROOT_SPACE_MB=0 \
       QOR_DEBIAN_MIRROR=file://$work/mirror QOR_DEBIAN_SECURITY_MIRROR=file://$work/mirror
touch "$work/root$QOR_ROOT_MARK"
current_sources="deb file://$work/mirror bookworm main
deb file://$work/mirror bookworm-updates main
deb file://$work/mirror bookworm-backports main
deb file://$work/mirror bookworm-security main"
cat > "$work/bin/bwrap" <<EOF
#!/bin/bash
case " \$* " in
  *" qor-test-hold "*) while [ ! -f "$work/let-go" ]; do sleep 0.05; done ;;
  *"install-deps.sh --check "*)
    if [ "\${STUB_CHECK:-current}" = current ]; then
      echo "build root: every package already current; nothing changed"
    else
      echo "build root: must \$STUB_CHECK"; exit 10
    fi ;;
  *) echo "\$*" >> "$work/commands" ;;
esac
EOF
printf '#!/bin/sh\necho "apt-get must not run here" >&2\nexit 99\n' > "$work/bin/apt-get"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/debootstrap"
chmod +x "$work"/bin/*
export PATH=$work/bin:$PATH

check() {   # check NAME EXPECTED GOT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "FAIL $1: expected '$2', got '$3'"; sed 's/^/    /' "$work/out" 2>/dev/null
  fi
}
# A command in the root, holding its lock shared until let go.
hold() {
  rm -f "$work/let-go"
  bash -c 'source "$1/tools/lib/root.sh"; root_run qor-test-hold' bash "$checkout" &
  holder=$!
  for _ in $(seq 100); do flock -n -x "$QOR_ROOTFS.lock" true 2>/dev/null || return 0; sleep 0.05; done
  echo "FAIL: the holder never took the lock"; exit 1
}
let_go() { touch "$work/let-go"; wait "$holder"; holder=""; }
holding() { [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null && echo holding || echo "let go"; }
# start SCRIPT [VAR=value...]: runs a set-up script in the background, its output in $work/out.
start() {
  local script=$1; shift
  rm -f "$work/commands"
  env "$@" bash "$checkout/$script" >"$work/out" 2>&1 &
  started=$!
}
# Waits, bounded, for the started script to say it waits; then for nothing.
await_waiting() {
  for _ in $(seq 200); do grep -q 'waiting for the build root' "$work/out" && return 0; sleep 0.05; done
}
# Waits for the started script to end while the holder holds, bounded; sets rc, or "still
# running" when it did not end (and then lets the holder go, so that it ends).
await_end() {
  for _ in $(seq 600); do kill -0 "$started" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$started" 2>/dev/null; then
    rc="still running"
    let_go
    wait "$started"
  else
    wait "$started"; rc="exit $?"
  fi
}
commands() { grep -c "$1" "$work/commands" 2>/dev/null || echo 0; }

# A current root: the whole set-up (its build a stand-in's too) ends while the command runs.
printf '%s\n' "$current_sources" > "$work/root/etc/apt/sources.list"
hold
start tools/setup.sh
await_end
got="$rc, $(holding)"
grep -q 'waiting' "$work/out" && got="$got, waited"
grep -q 'install-deps.sh$' "$work/commands" 2>/dev/null && got="$got, installed"
[ "$(commands 'tools/build.sh')" = 1 ] && got="$got, built"
check current-root-waits-for-nothing "exit 0, holding, built" "$got"
[ -z "$holder" ] || let_go

# Packages to install: install-deps.sh waits for the command, says for what, then installs.
hold
start tools/setup/install-deps.sh STUB_CHECK="install or upgrade 2 packages (a b)"
await_waiting
got="$(holding), $(commands 'install-deps.sh$') run(s)"
let_go
wait "$started"; rc=$?
got="$got; exit $rc, $(commands 'install-deps.sh$') run(s)"
grep -q 'waiting for the build root: another command is using it, and this one must install or upgrade 2 packages (a b)' \
  "$work/out" && got="$got, said for what"
check packages-to-install "holding, 0 run(s); exit 0, 1 run(s), said for what" "$got"

# Sources to point at the mirror: make-root.sh waits likewise, then writes them.
echo "deb http://elsewhere.example/debian bookworm main" > "$work/root/etc/apt/sources.list"
hold
start tools/setup/make-root.sh
await_waiting
got="$(holding), $(grep -c elsewhere "$work/root/etc/apt/sources.list") old"
let_go
wait "$started"; rc=$?
got="$got; exit $rc"
[ "$(cat "$work/root/etc/apt/sources.list")" = "$current_sources" ] && got="$got, sources set"
grep -q "this one must point its package sources at file://$work/mirror" "$work/out" && got="$got, said for what"
check sources-to-change "holding, 1 old; exit 0, sources set, said for what" "$got"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
