#!/usr/bin/env bash
# Usage: bench/playback/run.sh [BUILD_DIR] [seek|open|keyflags|play|normal|all] [play, normal: mpeg4|h264|both [PANES [ROUNDS [d1|1080|blocks]]]]
# Writes its recordings into a temporary folder (removed afterwards) and prints, per part, our
# time beside the outside peers' on the same streams and their ratios (normal: ROUNDS, default 5,
# runs of each in turns). Without a display it starts a private Xvfb, whose CPU is then printed
# beside the player's and mpv's.
set -euo pipefail
build=${1:-build}
part=${2:-all}
bin="$build/bench/playback/bench_playback"
tool="$build/tools/mkrecording/mkrecording"
if [[ ! -x $bin || ! -x $tool ]]; then
  cmake --build "$build" --target bench_playback mkrecording
fi
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill $server 2>/dev/null; rm -rf "$work"' EXIT
# Not exec: the trap must still remove the recordings.
if [[ -z ${DISPLAY:-} ]]; then
  Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  server=$!
  for _ in $(seq 1 200); do
    [[ -s $work/display ]] && break
    sleep 0.05
  done
  DISPLAY=":$(head -n1 "$work/display")" BENCH_XSERVER_PID=$server "$bin" "$tool" "$work" "$part" "${@:3}"
else
  "$bin" "$tool" "$work" "$part" "${@:3}"
fi
