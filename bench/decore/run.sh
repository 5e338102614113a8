#!/bin/sh
# Usage: bench/decore/run.sh BUILD_DIR [FRAMES] [REPEATS]
# Encodes 704x576 streams with libavcodec (bitexact, one thread) from a mostly flat and from a
# detailed picture source and runs bench_decore on each.
set -e
build=${1:?build directory}
frames=${2:-200}
repeats=${3:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for source in testsrc2 cellauto; do
  echo "== $source"
  ffmpeg -nostdin -loglevel error -f lavfi -i $source=size=704x576:rate=25 -frames:v "$frames" \
    -threads 1 -c:v mpeg4 -flags +bitexact -fflags +bitexact -bf 0 -g 25 -q:v 4 -f m4v "$tmp/$source.m4v"
  "$build/bench/decore/bench_decore" "$tmp/$source.m4v" 704 576 "$repeats"
done
