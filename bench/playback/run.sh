#!/usr/bin/env bash
# Usage: bench/playback/run.sh [BUILD_DIR] [seek|open|play|normal|all] [play, normal: mpeg4|h264|both [PANES [ROUNDS [d1|1080|blocks]]]]
# Writes its recordings into a temporary folder (removed afterwards) and prints, per part, our
# time beside ffmpeg's on the same streams and their ratio.
set -euo pipefail
build=${1:-build}
part=${2:-all}
bin="$build/bench/playback/bench_playback"
tool="$build/tools/mkrecording/mkrecording"
if [[ ! -x $bin || ! -x $tool ]]; then
  cmake --build "$build" --target bench_playback mkrecording
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not exec: the trap must still remove the recordings.
if [[ -z ${DISPLAY:-} ]]; then
  xvfb-run -a -s "-screen 0 1600x1200x24" "$bin" "$tool" "$work" "$part" "${@:3}"
else
  "$bin" "$tool" "$work" "$part" "${@:3}"
fi
