#!/usr/bin/env bash
# Mirror detection over the forms in which Debian 12 systems list their package sources, and
# the set-up's report of a failed step. Each case writes an APT folder and names the mirror
# that tools/debian-mirror.sh must find ("none": it must fail).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# case NAME EXPECTED FILE CONTENT [FILE CONTENT ...]  (FILE relative to the APT folder)
case_() {
  local name=$1 expected=$2 dir=$work/$1 got rc
  shift 2
  mkdir -p "$dir/sources.list.d"
  while [ $# -gt 0 ]; do printf '%s\n' "$2" > "$dir/$1"; shift 2; done
  got=$(bash "$root/tools/debian-mirror.sh" "$dir" 2>&1); rc=$?
  [ $rc -eq 0 ] || got=none
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "FAIL $name: expected '$expected', got '$got' (exit $rc)"
  fi
}

security='Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main'

case_ deb822 http://mirror.example/debian \
  sources.list.d/debian.sources "$security

Types: deb
URIs: http://mirror.example/debian/
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"

case_ deb822-folded-and-disabled http://second.example/debian \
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

case_ one-line http://ftp.example/debian \
  sources.list "deb http://ftp.example/debian bookworm main
deb http://security.example/debian-security bookworm-security main"

case_ one-line-options http://opt.example/debian \
  sources.list "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://opt.example/debian bookworm main contrib non-free-firmware"

case_ one-line-commented http://live.example/debian \
  sources.list "# deb http://old.example/debian bookworm main
#deb http://older.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb https://other.example/repo bookworm stable
deb http://live.example/debian bookworm main # trailing comment"

case_ both-forms-sources-list-first http://classic.example/debian \
  sources.list "deb http://classic.example/debian bookworm main" \
  sources.list.d/debian.sources "Types: deb
URIs: http://deb822.example/debian
Suites: bookworm
Components: main"

case_ extra-list-file http://listd.example/debian \
  sources.list.d/debian.list "deb http://listd.example/debian bookworm main"

case_ only-commented none \
  sources.list "# deb http://old.example/debian bookworm main" \
  sources.list.d/debian.sources "#Types: deb
#URIs: http://old.example/debian
#Suites: bookworm
#Components: main"

case_ other-suites-only none \
  sources.list "deb http://ftp.example/debian bullseye main
deb http://security.example/debian-security bookworm-security main"

case_ no-files none

# A failing step ends with one line that names it.
out=$(bash -c "set -euo pipefail; source '$root/tools/lib/steps.sh'; step 'install the widgets' false; echo after" 2>&1)
if [ "$out" = "bash: step 'install the widgets' failed: 'false' exited with status 1 (its own message, if any, is above)" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAIL failed step report: '$out'"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
