# Sourced by the project's commands: the pinned Debian 12 build root where every toolchain and
# runtime lives and every build and test runs, whatever the host.
#   QOR_ROOTFS          where the root lies (default /var/lib/qor/bookworm)
#   root_run CMD...     runs CMD in the root, the checkout at /src/qor, in a clean environment
#   root_reexec "$0" "$@"
#                       first line of a command that must run in the root: on the host it runs
#                       the same command there instead and exits with its status. Arguments
#                       that name files (a recording to draw, a folder to write to) reach it:
#                       in the checkout by their path at /src/qor, elsewhere by their folder,
#                       bound at the same path
# The root is entered with bubblewrap: every mount it makes lives in a mount namespace of its
# own and goes with the last process in it, also when the command fails or is interrupted.
QOR_ROOTFS=${QOR_ROOTFS:-/var/lib/qor/bookworm}
QOR_ROOT_MARK=/.qor-build-root   # present only inside a root, written when the root is made
QOR_CHECKOUT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The checkout's one path in the root, so that nothing built depends on where it lies on the
# host. Not /qor itself, the prefix that debug information gives our sources: a build whose
# path that prefix map leaves alone lays out its line tables otherwise than a build elsewhere.
QOR_INSIDE=/src/qor

root_binds=()   # more --bind pairs for root_run (root_path adds them)

in_root() { [ -f "$QOR_ROOT_MARK" ]; }

root_run() {
  if [ ! -f "$QOR_ROOTFS$QOR_ROOT_MARK" ]; then
    echo "$(basename "$0"): no build root at $QOR_ROOTFS: run tools/setup.sh first" >&2
    return 1
  fi
  # Only the project's own settings pass in: what the host's locale, PATH or tools say must
  # not reach the build.
  local env=(--clearenv --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
             --setenv HOME /root --setenv LANG C.UTF-8 --setenv TERM "${TERM:-dumb}")
  local var
  while IFS='=' read -r var _; do
    env+=(--setenv "$var" "${!var}")
  done < <(env | grep -E '^(QOR_[A-Z0-9_]+|CTEST_[A-Z0-9_]+)=' | grep -v '^QOR_ROOTFS=')
  # The host's working folder, where it lies in the checkout.
  local cwd=$QOR_INSIDE
  case $PWD/ in "$QOR_CHECKOUT"/*) cwd=$QOR_INSIDE${PWD#"$QOR_CHECKOUT"} ;; esac
  # --unshare-pid: whatever the command leaves running (a wineserver, a stuck JVM) ends with it.
  # --cap-add ALL: as root on the host, root in the root (apt, dpkg, binfmt_misc).
  bwrap --bind "$QOR_ROOTFS" / --bind "$QOR_CHECKOUT" "$QOR_INSIDE" \
    --dev-bind /dev /dev --proc /proc --ro-bind /sys /sys --perms 1777 --tmpfs /tmp \
    --ro-bind-try /etc/resolv.conf /etc/resolv.conf "${root_binds[@]}" \
    --unshare-pid --die-with-parent --cap-add ALL --chdir "$cwd" "${env[@]}" "$@"
}

# root_path ARG: sets REPLY to ARG as the root sees it; a folder outside the checkout joins
# root_binds (so no command substitution around it).
root_path() {
  local arg=$1 abs folder
  REPLY=$arg
  # Only what names a file: an option, a pattern or a word stays as it is. A bare name needs
  # nothing where the working folder lies in the checkout (the root works in the same folder).
  [[ $arg == -* ]] && return 0
  if [[ $arg == */* ]]; then
    [ -e "$arg" ] || [ -d "$(dirname -- "$arg")" ] || return 0
  else
    case $PWD/ in "$QOR_CHECKOUT"/*) return 0 ;; esac
    [ -e "$arg" ] || return 0
  fi
  abs=$(realpath -m -- "$arg")
  case $abs in
    "$QOR_CHECKOUT"|"$QOR_CHECKOUT"/*) REPLY=$QOR_INSIDE${abs#"$QOR_CHECKOUT"}; return 0 ;;
  esac
  folder=$abs
  [ -d "$folder" ] || folder=$(dirname "$abs")
  case $folder/ in
    # The root's own system folders stay the root's.
    /|/usr/*|/etc/*|/bin/*|/sbin/*|/lib*|/var/lib/*|/opt/*|/proc/*|/sys/*|/dev/*|/run/*|/boot/*) ;;
    *) [ -d "$folder" ] && root_binds+=(--bind "$folder" "$folder") ;;
  esac
  REPLY=$abs
}

root_reexec() {
  in_root && return 0
  local script arg args=()
  script=$(realpath --relative-to="$QOR_CHECKOUT" "$1")
  shift
  for arg in "$@"; do root_path "$arg"; args+=("$REPLY"); done
  local rc=0
  root_run bash "$QOR_INSIDE/$script" "${args[@]}" || rc=$?
  exit "$rc"
}
