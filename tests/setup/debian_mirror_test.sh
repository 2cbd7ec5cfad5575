#!/usr/bin/env bash
# Mirror detection over the forms in which Debian systems list their package sources, with
# Debian's default awk (mawk) and with GNU awk, which stops reading at its first exit; and the
# set-up's report of a failed step. Each case writes an APT folder and names the mirror that
# tools/setup/debian-mirror.sh must find for a suite ("none": it must fail).
#   debian_mirror_test.sh [DEBIAN_MIRROR_SH]    (default: this checkout's)
set -uo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
mirror_sh=${1:-$checkout/tools/setup/debian-mirror.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# The awks to try, each as the only "awk" on a PATH of its own.
awks=()
for awk in mawk gawk; do
  path=$(command -v "$awk") || { failed=$((failed + 1)); echo "FAIL $awk is not installed"; continue; }
  mkdir -p "$work/bin-$awk" && ln -s "$path" "$work/bin-$awk/awk"
  awks+=("$awk")
done

# case NAME SUITE EXPECTED FILE CONTENT [FILE CONTENT ...]  (FILE relative to the APT folder)
case_() {
  local name=$1 suite=$2 expected=$3 dir=$work/$1 got rc awk
  shift 3
  mkdir -p "$dir/sources.list.d"
  while [ $# -gt 0 ]; do mkdir -p "$(dirname "$dir/$1")"; printf '%s\n' "$2" > "$dir/$1"; shift 2; done
  for awk in "${awks[@]}"; do
    got=$(PATH="$work/bin-$awk:$PATH" bash "$mirror_sh" "$suite" "$dir" 2>&1); rc=$?
    [ $rc -eq 0 ] || got="none (exit $rc: $got)"
    [ "$expected" = none ] && [ $rc -eq 1 ] && got=none
    if [ "$got" = "$expected" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1)); echo "FAIL $name with $awk: expected '$expected', got '$got'"
    fi
  done
}

security='Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main'

case_ deb822 bookworm http://mirror.example/debian \
  sources.list.d/debian.sources "$security

Types: deb
URIs: http://mirror.example/debian/
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"

case_ deb822-folded-and-disabled bookworm http://second.example/debian \
  sources.list.d/a.sources "# Types: deb
# URIs: http://commented.example/debian
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://source-only.example/debian
Suites: bookworm
Components: main

Types: deb
URIs: http://second.example/debian
Suites:
 bookworm
Components: main"

case_ one-line bookworm http://ftp.example/debian \
  sources.list "deb http://ftp.example/debian bookworm main
deb http://security.example/debian-security bookworm-security main"

case_ one-line-options bookworm http://opt.example/debian \
  sources.list "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://opt.example/debian bookworm main contrib non-free-firmware"

case_ one-line-commented bookworm http://live.example/debian \
  sources.list "# deb http://old.example/debian bookworm main
#deb http://older.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb https://other.example/repo bookworm stable
deb http://live.example/debian bookworm main # trailing comment"

case_ both-forms-sources-list-first bookworm http://classic.example/debian \
  sources.list "deb http://classic.example/debian bookworm main" \
  sources.list.d/debian.sources "Types: deb
URIs: http://deb822.example/debian
Suites: bookworm
Components: main"

case_ extra-list-file bookworm http://listd.example/debian \
  sources.list.d/debian.list "deb http://listd.example/debian bookworm main"

case_ only-commented bookworm none \
  sources.list "# deb http://old.example/debian bookworm main" \
  sources.list.d/debian.sources "#Types: deb
#URIs: http://old.example/debian
#Suites: bookworm
#Components: main"

case_ other-suites-only bookworm none \
  sources.list "deb http://ftp.example/debian bullseye main
deb http://security.example/debian-security bookworm-security main"

case_ no-files bookworm none

case_ trixie-host trixie http://trixie.example/debian \
  sources.list.d/debian.sources "Types: deb
URIs: http://trixie.example/debian
Suites: trixie trixie-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://security.example/debian-security
Suites: trixie-security
Components: main"

case_ trixie-security trixie-security http://security.example/debian-security \
  sources.list "deb http://trixie.example/debian trixie main
deb http://security.example/debian-security/ trixie-security main"

# A trailing comment is no part of the entry, not even a component named in it.
case_ one-line-comment-names-main bookworm http://real.example/debian \
  sources.list "deb http://comment.example/debian bookworm contrib # not main
deb http://real.example/debian bookworm main#no space before the comment"

# Enabled takes APT's booleans, in any case.
case_ deb822-disabled-capitals bookworm http://enabled.example/debian \
  sources.list.d/debian.sources "Types: deb
URIs: http://no.example/debian
Suites: bookworm
Components: main
Enabled: No

Types: deb
URIs: http://false.example/debian
Suites: bookworm
Components: main
Enabled: FALSE

Types: deb
URIs: http://enabled.example/debian
Suites: bookworm
Components: main
Enabled: Yes"

# Debian's cloud images name a mirror list on disk; its first http(s) mirror counts.
for suite in bookworm bookworm-security; do
  cloud_sources="Types: deb deb-src
URIs: mirror+file://$work/cloud-image-$suite/mirrors/debian.list
Suites: bookworm bookworm-updates bookworm-backports
Components: main

Types: deb deb-src
URIs: mirror+file:$work/cloud-image-$suite/mirrors/debian-security.list
Suites: bookworm-security
Components: main"
  case $suite in bookworm) expected=https://cdn.example/debian ;; *) expected=https://deb.example/debian-security ;; esac
  case_ cloud-image-$suite $suite $expected \
    sources.list.d/debian.sources "$cloud_sources" \
    mirrors/debian.list "# the nearest first
tor+http://hidden.example/debian
https://cdn.example/debian/	priority:1	type:archive
http://second.example/debian" \
    mirrors/debian-security.list "https://deb.example/debian-security"
done

case_ one-line-mirror-list bookworm http://listed.example/debian \
  sources.list "deb [arch=amd64] mirror+file://$work/one-line-mirror-list/mirrors/debian.list bookworm main" \
  mirrors/debian.list "http://listed.example/debian"

# A list that is missing, or must be fetched, names nothing here; a later entry still counts.
case_ mirror-list-missing bookworm none \
  sources.list.d/debian.sources "Types: deb
URIs: mirror+file:///nonexistent/mirrors/debian.list
Suites: bookworm
Components: main"

case_ mirror-list-remote bookworm http://plain.example/debian \
  sources.list "deb mirror+https://mirrors.example/debian.list bookworm main
deb mirror://mirrors.example/debian.list bookworm main
deb http://plain.example/debian bookworm main"

# Two files that both name the suite: the reader must not stop at the first.
case_ two-matching-files bookworm http://first.example/debian \
  sources.list "deb http://first.example/debian bookworm main" \
  sources.list.d/second.list "deb http://second.example/debian bookworm main" \
  sources.list.d/third.sources "Types: deb
URIs: http://third.example/debian
Suites: bookworm
Components: main"

# A failing step ends with one line that names it.
out=$(bash -c "set -euo pipefail; source '$checkout/tools/lib/steps.sh'; step 'install the widgets' false; echo after" 2>&1)
if [ "$out" = "bash: step 'install the widgets' failed: 'false' exited with status 1 (its own message, if any, is above)" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAIL failed step report: '$out'"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
