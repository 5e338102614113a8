#!/usr/bin/env bash
# Usage: bench/recording/scan.sh [BUILD_DIR] [MEGABYTES]
# Times the open of a recording without its index whose halves are parted by MEGABYTES (default
# 256) of bytes that are no packets, of each kind in turn, against `cat` reading the same file,
# in a temporary folder that is removed afterwards.
set -euo pipefail
build=${1:-build}
megabytes=${2:-256}
bin="$build/bench/recording/bench_scan"
if [[ ! -x $bin ]]; then
  cmake --build "$build" --target bench_scan
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not exec: the trap must still remove the recording.
"$bin" "$work" "$megabytes"
