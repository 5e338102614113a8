#!/usr/bin/env bash
# Usage: bench/playback/audio-callback.sh [BUILD_DIR] [RESUMES] [SLOW_READ_US]
# Writes recordings with AAC, G.726 and G.711 sound into a temporary folder (removed afterwards),
# plays each from RESUMES (default 200) random places and prints the audio callback's longest
# and median run beside the length of the buffer it fills. With SLOW_READ_US, every read of the
# recordings' PS files first waits that many microseconds, as on a busy disk (the tests'
# read-fault fixture, preloaded).
set -euo pipefail
build=${1:-build}
resumes=${2:-200}
slow=${3:-0}
bin="$build/bench/playback/bench_audio_callback"
tool="$build/tools/mkrecording/mkrecording"
fixture="$build/tests/libclipora_readfault.so"
if [[ ! -x $bin || ! -x $tool ]]; then
  cmake --build "$build" --target bench_audio_callback mkrecording
fi
if (( slow > 0 )); then
  [[ -f $fixture ]] || cmake --build "$build" --target clipora_readfault
  export LD_PRELOAD=$fixture CLIPORA_READ_FAULT_FILE=.ps CLIPORA_READ_FAULT_DELAY_US=$slow
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not exec: the trap must still remove the recordings.
"$bin" "$tool" "$work" "$resumes"
