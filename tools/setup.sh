#!/usr/bin/env bash
# On any Debian or Ubuntu host, as root: makes (or brings up to date) the pinned Debian 12
# build root, installs every toolchain and runtime in it, and builds everything into dist/
# there. Each script ends a failure with one line naming its step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup/make-root.sh"
bash "$here/setup/install-deps.sh"
bash "$here/build.sh"
