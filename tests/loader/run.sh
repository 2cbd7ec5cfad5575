#!/usr/bin/env bash
# Runs a command of the loader's tests in an environment of its own, from an empty folder:
#   run.sh FOLDER [VAR=value...] -- COMMAND [ARG...]
# FOLDER (the cache and whatever the case writes) is emptied first; the variables are set for
# COMMAND only (a Windows PATH would hide the commands of the wrapper itself).
set -euo pipefail
folder=$1
shift
vars=()
while [ "$1" != "--" ]; do vars+=("$1"); shift; done
shift
rm -rf "$folder" && mkdir -p "$folder"
exec env "${vars[@]}" "$@"
