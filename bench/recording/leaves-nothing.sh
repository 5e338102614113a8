#!/usr/bin/env bash
# Test: a small run of run.sh leaves nothing in the temporary folder it was given.
# Usage: bench/recording/leaves-nothing.sh BUILD_DIR
set -euo pipefail
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TMPDIR=$tmp bash "$here/run.sh" "$1" 1 >/dev/null
left=$(ls -A "$tmp")
if [[ -n $left ]]; then
  echo "run.sh left behind in its temporary folder: $left" >&2
  exit 1
fi
