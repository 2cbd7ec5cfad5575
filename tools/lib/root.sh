# Sourced by the project's commands: the pinned Debian 12 build root where every toolchain and
# runtime lives and every build and test runs, whatever the host.
#   QOR_ROOTFS          where the root lies (default /var/lib/qor/bookworm); made absolute and
#                       normal here, once, so that every step of a command names one folder
#   root_run CMD...     runs CMD in the root, the checkout at /src/qor, in a clean environment,
#                       in the folder the command was started in; holds the root's lock shared,
#                       or exclusive where the command set root_lock_mode=exclusive (it
#                       changes the root)
#   root_lock shared|exclusive [WHAT]
#                       holds the root's lock until the shell ends: exclusive while changing
#                       the root (the set-up), shared while using it (every root_run). A
#                       shell that holds it shared itself may then take it exclusive, to
#                       change what it found out of date under the shared lock; WHAT, the
#                       change, is named when it must wait for that
#   root_reexec "$0" "$@"
#                       first line of a command that must run in the root: on the host it runs
#                       the same command there instead and exits with its status. Arguments
#                       that name files (a recording to draw, a folder to write to) reach it:
#                       in the checkout by their path at /src/qor, elsewhere by their folder,
#                       bound at the same path (one directly in /root is refused)
# The root is entered with bubblewrap: every mount it makes lives in a mount namespace of its
# own and goes with the last process in it, also when the command fails or is interrupted.
QOR_ROOTFS=$(realpath -m -- "${QOR_ROOTFS:-/var/lib/qor/bookworm}")
# Beside the root, not in it: it exists before the root is made.
QOR_ROOT_LOCK=$QOR_ROOTFS.lock
# Present only inside a root, written when the root is made (the set-up's tests name another).
QOR_ROOT_MARK=${QOR_ROOT_MARK:-/.qor-build-root}
QOR_CHECKOUT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The checkout's one path in the root, so that nothing built depends on where it lies on the
# host. Not /qor itself, the prefix that debug information gives our sources: a build whose
# path that prefix map leaves alone lays out its line tables otherwise than a build elsewhere.
QOR_INSIDE=/src/qor

root_binds=()   # more --bind pairs for root_run (root_path adds them)

in_root() { [ -f "$QOR_ROOT_MARK" ]; }

# One line, before anything else is tried, for a user who cannot enter the root.
root_check_user() {
  [ "$(id -u)" -eq 0 ] && return 0
  echo "$(basename "$0"): the build root is made and entered as root; run this as root (for example with sudo)" >&2
  return 1
}

root_lock() {
  local want=$1 what=${2:-} flag=-s doing="changing it" held=""
  [ "$want" = exclusive ] && flag=-x doing="using it${what:+, and this one must $what}"
  # Held already by this command or by the one that started it (the descriptor is inherited).
  held=${QOR_ROOT_LOCK_HELD:-}
  [ "${held#* }" = "$QOR_ROOT_LOCK" ] && held=${held%% *} || held=""
  case $held/$want in
    exclusive/*|shared/shared) return 0 ;;
    shared/exclusive)
      # Only this shell's own hold is changed: a starter's would make it wait for itself.
      if [ -z "${root_lock_fd:-}" ]; then
        echo "$(basename "$0"): cannot change the build root from a command that is using it" >&2
        return 1
      fi ;;
    *) mkdir -p "$(dirname "$QOR_ROOT_LOCK")"
       exec {root_lock_fd}>>"$QOR_ROOT_LOCK" ;;
  esac
  # From shared to exclusive, flock lets the shared hold go first: two set-ups that both found
  # a change to make never wait for each other, and each makes its change in turn.
  if ! flock -n "$flag" "$root_lock_fd"; then
    echo "$(basename "$0"): waiting for the build root: another command is $doing ($QOR_ROOT_LOCK)" >&2
    flock "$flag" "$root_lock_fd"
  fi
  export QOR_ROOT_LOCK_HELD="$want $QOR_ROOT_LOCK"
}

# root_bindable FOLDER: a host folder that may be bound at its own path in the root; the root's
# own system folders, its home /root (HOME of every command in it) and the root itself stay
# the root's. Folders below /root may be bound.
root_bindable() {
  [ "$1" != / ] && [ "$1" != /root ] && [ -d "$1" ] || return 1
  case $1/ in
    /usr/*|/etc/*|/bin/*|/sbin/*|/lib*|/var/lib/*|/opt/*|/proc/*|/sys/*|/dev/*|/run/*|/boot/*) return 1 ;;
    "$QOR_ROOTFS"/*) return 1 ;;
  esac
}

root_run() {
  root_check_user || return 1
  if [ ! -f "$QOR_ROOTFS$QOR_ROOT_MARK" ]; then
    echo "$(basename "$0"): no build root at $QOR_ROOTFS: run tools/setup.sh first" >&2
    return 1
  fi
  root_lock "${root_lock_mode:-shared}" || return 1
  # Only the project's own settings pass in: what the host's locale, PATH or tools say must
  # not reach the build.
  local env=(--clearenv --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
             --setenv HOME /root --setenv LANG C.UTF-8 --setenv TERM "${TERM:-dumb}")
  local var
  while IFS='=' read -r var _; do
    env+=(--setenv "$var" "${!var}")
  done < <(env | grep -E '^(QOR_[A-Z0-9_]+|CTEST_[A-Z0-9_]+)=' | grep -vE '^QOR_(ROOTFS|ROOT_LOCK_HELD)=')
  # The host's working folder: its place in the checkout, or the folder itself, so that a bare
  # file name lands where it was given.
  local cwd=$QOR_INSIDE cwd_bind=()
  case $PWD/ in
    "$QOR_CHECKOUT"/*) cwd=$QOR_INSIDE${PWD#"$QOR_CHECKOUT"} ;;
    *) if root_bindable "$PWD"; then cwd_bind=(--bind "$PWD" "$PWD"); cwd=$PWD; fi ;;
  esac
  # --unshare-pid: whatever the command leaves running (a wineserver, a stuck JVM) ends with it.
  # --cap-add ALL: as root on the host, root in the root (apt, dpkg, binfmt_misc).
  bwrap --bind "$QOR_ROOTFS" / --bind "$QOR_CHECKOUT" "$QOR_INSIDE" \
    --dev-bind /dev /dev --proc /proc --ro-bind /sys /sys --perms 1777 --tmpfs /tmp \
    --ro-bind-try /etc/resolv.conf /etc/resolv.conf "${cwd_bind[@]}" "${root_binds[@]}" \
    --unshare-pid --die-with-parent --cap-add ALL --chdir "$cwd" "${env[@]}" "$@"
}

# root_path ARG: sets REPLY to ARG as the root sees it; a folder outside the checkout joins
# root_binds (so no command substitution around it). A file directly in /root cannot reach
# the root, whose /root is its own: one line, and false.
root_path() {
  local arg=$1 abs folder
  REPLY=$arg
  # Only what names a file: an option, a pattern or a word stays as it is. A bare name needs
  # nothing where the root works in the same folder (root_run).
  [[ $arg == -* ]] && return 0
  if [[ $arg == */* ]]; then
    [ -e "$arg" ] || [ -d "$(dirname -- "$arg")" ] || return 0
  else
    case $PWD/ in "$QOR_CHECKOUT"/*) return 0 ;; esac
    root_bindable "$PWD" && return 0
    [ -e "$arg" ] || return 0
  fi
  abs=$(realpath -m -- "$arg")
  case $abs in
    "$QOR_CHECKOUT"|"$QOR_CHECKOUT"/*) REPLY=$QOR_INSIDE${abs#"$QOR_CHECKOUT"}; return 0 ;;
  esac
  folder=$abs
  [ -d "$folder" ] || folder=$(dirname "$abs")
  if [ "$folder" = /root ]; then
    echo "$(basename "$0"): $abs: it lies in /root, which the build root keeps as its own home; use a folder below /root or elsewhere" >&2
    return 1
  fi
  root_bindable "$folder" && root_binds+=(--bind "$folder" "$folder")
  REPLY=$abs
}

root_reexec() {
  in_root && return 0
  local script arg args=()
  script=$(realpath --relative-to="$QOR_CHECKOUT" "$1")
  shift
  for arg in "$@"; do root_path "$arg" || exit 1; args+=("$REPLY"); done
  local rc=0
  root_run bash "$QOR_INSIDE/$script" "${args[@]}" || rc=$?
  exit "$rc"
}
