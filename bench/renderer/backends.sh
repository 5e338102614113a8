#!/usr/bin/env bash
# Usage: bench/renderer/backends.sh [BUILD_DIR] [ROUNDS_SCALE]
# Runs the back-end comparison on a private Xvfb whose CPU time is counted with the program's.
set -euo pipefail
build=${1:-build}
scale=${2:-1}
bin="$build/bench/renderer/bench_renderer_backends"
cmake --build "$build" --target bench_renderer_backends d3dx9_43 >/dev/null
dir=$(mktemp -d "${TMPDIR:-/tmp}/clipora-bench-XXXXXX")
Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp 5>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
DISPLAY=":$(head -n1 "$dir/display")" BENCH_XSERVER_PID=$server "$bin" "$scale"
