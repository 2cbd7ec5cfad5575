#!/usr/bin/env bash
# On the host: runs a command in the build root with the checkout at /src/qor, or a shell there
# when none is given, for development:  tools/in-root.sh [command [argument...]]
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
[ $# -gt 0 ] || set -- bash -l
root_run "$@"
