# Sourced by the set-up scripts: every failure ends with one line naming the step and why.
#   step "what this does" command [args...]   runs it; on failure reports and exits
#   fail "what this does" "why"                reports and exits
#   must_change "what"                         (a --check) names a change the root needs; exits
# Anything that fails outside a step is reported by the ERR trap with its line.
fail() {
  echo "$(basename "$0"): step '$1' failed: $2" >&2
  exit 1
}
step() {
  local name=$1 rc=0
  shift
  "$@" || rc=$?
  [ "$rc" -eq 0 ] || fail "$name" "'$1' exited with status $rc (its own message, if any, is above)"
}
# A set-up script's look at the root under the shared lock (its --check): it changes nothing,
# says the first change it finds ("build root: must ...") and ends with this status.
setup_must_change=10
must_change() {
  echo "build root: must $1"
  exit "$setup_must_change"
}
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR
