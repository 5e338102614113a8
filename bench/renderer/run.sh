#!/usr/bin/env bash
# Usage: bench/renderer/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-3}
bin="$build/bench/renderer/bench_renderer"
if [[ ! -x $bin ]]; then
  cmake --build "$build" --target bench_renderer
fi
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$bin" "$seconds"
fi
exec "$bin" "$seconds"
