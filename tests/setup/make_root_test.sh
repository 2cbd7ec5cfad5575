#!/usr/bin/env bash
# Making the build root, with stand-ins for debootstrap and the host's tools, in scratch
# folders only: which folder QOR_ROOTFS names (trailing slash, relative, .., a mount point),
# that nothing the set-up did not make is ever removed, a failed debootstrap's report, the
# checks before anything starts, and two set-ups at once.
#   make_root_test.sh [MAKE_ROOT_SH]    (default: this checkout's tools/setup/make-root.sh)
set -uo pipefail
# In a mount namespace of its own: the mount point of a case is seen by nothing else.
[ -n "${QOR_TEST_OWN_MOUNTS:-}" ] ||
  exec env QOR_TEST_OWN_MOUNTS=1 unshare --mount --propagation private bash "$0" "$@"
make_root=${1:-$(cd "$(dirname "$0")/../.." && pwd)/tools/setup/make-root.sh}
work=$(mktemp -d)
trap 'umount -q "$work/case-mount-point/m" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"   # apt fetches the mirror's files as its own user
passed=0 failed=0

# A mirror on disk (the set-up fetches one file of each suite before starting), and the
# stand-ins: debootstrap records its target and makes the little the set-up writes into;
# apt-get must never run. The roots' mark is a test mark, so that this runs in a build root too.
mkdir -p "$work/mirror/dists/bookworm" "$work/mirror/dists/bookworm-security" "$work/bin" "$work/arm64"
touch "$work/mirror/dists/bookworm/InRelease" "$work/mirror/dists/bookworm-security/InRelease"
cat > "$work/bin/debootstrap" <<'EOF'
#!/bin/sh
# debootstrap [OPTION...] SUITE TARGET MIRROR
eval "target=\${$(($# - 1))}"
echo "$target" >> "$STUB_CALLS"
sleep "${STUB_DEBOOTSTRAP_SECONDS:-0}"
echo "I: Retrieving InRelease"
if [ -n "${STUB_DEBOOTSTRAP_FAILS:-}" ]; then
  echo "E: Couldn't find these debs: stub-package"; exit 1
fi
mkdir -p "$target/usr/sbin" "$target/etc/apt"
EOF
printf '#!/bin/sh\nexit 0\n' > "$work/bin/bwrap"
printf '#!/bin/sh\necho "apt-get must not run here" >&2\nexit 99\n' > "$work/bin/apt-get"
printf '#!/bin/sh\n[ "$1" = -m ] && echo aarch64 && exit 0\nexec /usr/bin/uname "$@"\n' > "$work/arm64/uname"
chmod +x "$work"/bin/* "$work/arm64/uname"
export QOR_ROOT_MARK=/.qor-test-root QOR_ROOT_SPACE_MB=0 \
       QOR_DEBIAN_MIRROR=file://$work/mirror QOR_DEBIAN_SECURITY_MIRROR=file://$work/mirror
export PATH=$work/bin:$PATH STUB_CALLS=$work/debootstrap.calls

# run_make_root ROOTFS [VAR=value...]: runs the set-up's first step from the case's folder; sets rc, out.
run_make_root() {
  local rootfs=$1; shift
  out=$(cd "$dir" && env QOR_ROOTFS="$rootfs" "$@" bash "$make_root" 2>&1); rc=$?
}
calls() { cat "$work/debootstrap.calls" 2>/dev/null; }
check() {   # check NAME EXPECTED GOT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "FAIL $1: expected '$2', got '$3'"; echo "$out" | sed 's/^/    /'
  fi
}
# Either mark: the test also runs against a script that knows only the build root's own.
is_root() { [ -f "$1/.qor-test-root" ] || [ -f "$1/.qor-build-root" ]; }
fresh() { dir=$work/case-$1; mkdir -p "$dir"; rm -f "$work/debootstrap.calls"; }

# case NAME QOR_ROOTFS EXPECTED KEPT PREPARE   (@ stands for the case's own scratch folder)
#   EXPECTED  made:F  the root is made at F, by debootstrap into F.new beside it
#             kept:F  F is a root already and stays one; nothing is made
#             stop    one line, nothing made
#   KEPT      files, in the case's folder, that must be there afterwards (- for none)
case_() {
  local name=$1 rootfs=${2//@/$work/case-$1} expected=${3//@/$work/case-$1} kept=$4 got f
  fresh "$name"
  (cd "$dir" && eval "$5")
  run_make_root "$rootfs"
  case $expected in
    made:*) got="exit $rc"
            [ "$(calls)" = "${expected#made:}.new" ] || got="$got, debootstrap into '$(calls)'"
            is_root "${expected#made:}" && got="$got, made:${expected#made:}"
            [ -e "${expected#made:}.new" ] && got="$got, work folder left"
            expected="exit 0, $expected" ;;
    kept:*) got="exit $rc"
            [ -n "$(calls)" ] && got="$got, debootstrap into '$(calls)'"
            is_root "${expected#kept:}" && got="$got, kept:${expected#kept:}"
            expected="exit 0, $expected" ;;
    stop)   got="exit $rc, $(printf '%s\n' "$out" | grep -c .) line(s)"
            [ -n "$(calls)" ] && got="$got, debootstrap into '$(calls)'"
            expected="exit 1, 1 line(s)" ;;
  esac
  for f in $kept; do [ "$f" = - ] || [ -e "$dir/$f" ] || got="$got, $f removed"; done
  check "$name" "$expected" "$got"
}

marks='mkdir -p etc/apt && touch .qor-test-root .qor-build-root'
case_ new-folder        @/r/bookworm      made:@/r/bookworm  -          :
case_ trailing-slash    @/r/bookworm/     made:@/r/bookworm  -          :
case_ relative          r/bookworm        made:@/r/bookworm  -          :
case_ dot-dot           @/x/../r/bookworm made:@/r/bookworm  -          :
case_ empty-folder      @/r               made:@/r           -          'mkdir r'
case_ our-work-folder   @/r               made:@/r           -          'mkdir r.new && touch r.new/.qor-unfinished-root r.new/half-made'
case_ existing-root     @/r               kept:@/r           r/keep     "mkdir r && cd r && $marks keep"
case_ root-by-dot-dot   @/r/../r/         kept:@/r           r/keep     "mkdir r && cd r && $marks keep"
case_ other-folder      @/d               stop               d/keep     'mkdir d && touch d/keep'
case_ hidden-files-only @/h               stop               h/.keep    'mkdir h && touch h/.keep'
case_ mount-point       @/m               stop               -          'mkdir m && mount -t tmpfs qor-test m'
case_ parent-of-root    @/q               stop               q/bookworm/keep "mkdir -p q/bookworm && cd q/bookworm && $marks keep"
case_ a-file            @/f               stop               f          'touch f'
case_ other-work-folder @/r               stop               r.new/keep 'mkdir r.new && touch r.new/keep'

# A failed debootstrap: its own last lines, and where its whole log is.
fresh debootstrap-fails
run_make_root "$dir/r" STUB_DEBOOTSTRAP_FAILS=1
got="exit $rc"
grep -q "E: Couldn't find these debs: stub-package" <<<"$out" && got="$got, its message"
grep -qF "$dir/r.new.log" <<<"$out" && got="$got, its log"
check debootstrap-fails "exit 1, its message, its log" "$got"

# Too little space, or a host of another architecture: one line before anything is made.
fresh no-space
run_make_root "$dir/r" QOR_ROOT_SPACE_MB=999999999
got="exit $rc, $(printf '%s\n' "$out" | grep -c .) line(s)"; [ -n "$(calls)" ] && got="$got, debootstrap ran"
check no-space "exit 1, 1 line(s)" "$got"
fresh arm64-host
run_make_root "$dir/r" PATH="$work/arm64:$PATH"
got="exit $rc, $(printf '%s\n' "$out" | grep -c .) line(s)"; [ -n "$(calls)" ] && got="$got, debootstrap ran"
check arm64-host "exit 1, 1 line(s)" "$got"

# Two first set-ups at once: one makes the root, the other waits and finds it made.
fresh two-at-once
(cd "$dir" && QOR_ROOTFS=$dir/r STUB_DEBOOTSTRAP_SECONDS=2 bash "$make_root" >"$dir/first.log" 2>&1; echo $? >"$dir/first.rc") &
first=$!
sleep 0.5
run_make_root "$dir/r" STUB_DEBOOTSTRAP_SECONDS=2
wait "$first"
got="exit $(cat "$dir/first.rc") and $rc, debootstrap ran $(calls | grep -c .) time(s)"
is_root "$dir/r" && got="$got, made"
check two-at-once "exit 0 and 0, debootstrap ran 1 time(s), made" "$got"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
