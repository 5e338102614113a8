#!/usr/bin/env bash
# Usage: bench/playback/audio-callback.sh [BUILD_DIR] [RESUMES]
# Writes recordings with AAC, G.726 and G.711 sound into a temporary folder (removed afterwards),
# plays each from RESUMES (default 200) random places and prints the audio callback's longest
# and median run beside the length of the buffer it fills.
set -euo pipefail
build=${1:-build}
resumes=${2:-200}
bin="$build/bench/playback/bench_audio_callback"
tool="$build/tools/mkrecording/mkrecording"
if [[ ! -x $bin || ! -x $tool ]]; then
  cmake --build "$build" --target bench_audio_callback mkrecording
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not exec: the trap must still remove the recordings.
"$bin" "$tool" "$work" "$resumes"
