# Sourced after lib/steps.sh by enable-i386.sh and enable-arm.sh: hands programs the kernel
# cannot run itself to a qemu user emulator through binfmt_misc. Idempotent; says what it did.
#   binfmt_enable NAME PROBE MAGIC MASK INTERPRETER FLAGS
# PROBE is a small program of that kind (a dynamic loader) that answers --version; MAGIC and
# MASK are in binfmt_misc's \xNN notation.
binfmt_enable() {
  local name=$1 probe=$2 magic=$3 mask=$4 interpreter=$5 flags=$6
  local bm=/proc/sys/fs/binfmt_misc what="register $1"
  [ -x "$probe" ] || fail "$what" "$probe is missing"
  if binfmt_runs "$probe"; then
    echo "$name: its programs already run here; nothing changed"
    return 0
  fi
  if [ ! -f "$bm/register" ]; then
    mount -t binfmt_misc binfmt_misc "$bm" || fail "$what" "cannot mount binfmt_misc on $bm"
    echo "mounted binfmt_misc on $bm"
  fi
  if [ ! -f "$bm/$name" ]; then
    [ -x "$interpreter" ] || fail "$what" "$interpreter is missing (install qemu-user)"
    printf '%s' ":$name:M::$magic:$mask:$interpreter:$flags" > "$bm/register" ||
      fail "$what" "binfmt_misc refused the entry"
    echo "$name: registered $interpreter in binfmt_misc${flags:+ (flag $flags)}"
  fi
  binfmt_runs "$probe" ||
    fail "$what" "$probe still does not run; entry: $(tr '\n' ' ' < "$bm/$name")"
}

binfmt_runs() { timeout 30 "$1" --version >/dev/null 2>&1; }
