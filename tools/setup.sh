#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: install every toolchain and runtime, then build everything.
# Each script ends a failure with one line naming its step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-deps.sh"
bash "$here/enable-i386.sh"
bash "$here/build.sh"
