#!/usr/bin/env bash
# Usage: bench/recording/run.sh [BUILD_DIR] [MEGABYTES]
# Writes a recording of MEGABYTES (default 1024) into a temporary folder, times our
# authentication against `openssl dgst -sha256 -hmac` over the same bytes and the scan open of
# the recording without its index against `cat`, prints both ratios, and removes the folder.
set -euo pipefail
build=${1:-build}
megabytes=${2:-1024}
bin="$build/bench/recording/bench_recording"
if [[ ! -x $bin ]]; then
  cmake --build "$build" --target bench_recording
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not exec: the trap must still remove the recording.
"$bin" "$work" "$megabytes"
