# Sourced after lib/steps.sh by the enable-*.sh scripts, inside the build root: hands
# programs the kernel cannot run itself to the root's qemu user emulator through binfmt_misc.
# Idempotent; says what it did.
#   binfmt_enable NAME PROBE MAGIC MASK INTERPRETER
# PROBE is a small program of that kind (a dynamic loader) that answers --version; MAGIC and
# MASK are in binfmt_misc's \xNN notation.
#
# Flag F: the kernel opens the interpreter once, at registration, here in the root, and
# starts every such program with that open file, on the host and in any root alike. That is
# sound because the root's qemu is a static program: it needs no loader or library from the
# root it runs in, and it never takes the host's LD_PRELOAD, so a preloaded library reaches
# only the guest's own loader. Where the programs already run (the kernel runs them, or the
# host's own entry works here), nothing is registered.
#
# How long an entry lives: where the host has binfmt_misc mounted, the entry is the host's
# and stays until it is removed (echo -1 > /proc/sys/fs/binfmt_misc/NAME on the host) or the
# machine restarts. Where it has none mounted, each command mounts it in its own mount
# namespace; since Linux 6.7 the entries then live only while some mount of binfmt_misc does,
# so they end with the last command that has it mounted (nothing to remove; the next command
# registers again), while older kernels keep them as if the host had it mounted (remove them
# there after mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc). So every command
# mounts it before looking: another command's entry that works here then lasts as long as
# this command, not only as long as the other one.
# Registrations of concurrent commands take turns under a lock of their own: a command that
# holds the root's lock shared (a test run) cannot wait for it exclusive.
binfmt_dir=${QOR_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}
binfmt_lock=${QOR_BINFMT_LOCK:-/var/lib/qor-binfmt.lock}

binfmt_enable() {
  local name=$1 probe=$2 magic=$3 mask=$4 interpreter=$5
  local bm=$binfmt_dir what="register $1" fd
  [ -x "$probe" ] || fail "$what" "$probe is missing"
  if [ ! -f "$bm/register" ]; then
    in_root || fail "$what" "binfmt_misc is mounted only inside the build root's commands"
    mount -t binfmt_misc binfmt_misc "$bm" || fail "$what" "cannot mount binfmt_misc on $bm"
  fi
  if binfmt_runs "$probe"; then
    echo "$name: its programs already run here; nothing changed"
    return 0
  fi
  exec {fd}>>"$binfmt_lock"
  flock -x "$fd"
  # Another command may have registered it while this one waited.
  if binfmt_runs "$probe"; then
    exec {fd}>&-
    echo "$name: its programs already run here; nothing changed"
    return 0
  fi
  # An entry of ours that no longer works (disabled, or made from a root since removed) goes.
  if [ -f "$bm/$name" ]; then
    echo -1 > "$bm/$name" || fail "$what" "cannot remove the old entry $bm/$name"
  fi
  [ -x "$interpreter" ] || fail "$what" "$interpreter is missing (install qemu-user)"
  printf '%s' ":$name:M::$magic:$mask:$interpreter:F" > "$bm/register" ||
    fail "$what" "binfmt_misc refused the entry"
  exec {fd}>&-
  echo "$name: registered $interpreter in binfmt_misc (flag F)"
  binfmt_runs "$probe" ||
    fail "$what" "$probe still does not run; entry: $(tr '\n' ' ' < "$bm/$name")"
}

binfmt_runs() { timeout 30 "$1" --version >/dev/null 2>&1; }
