#!/usr/bin/env bash
# Usage: bench/transactions/run.sh [BUILD_DIR] [LIMIT_SECONDS]
# Open time and peak memory of the player on a recording with 2,000 and 20,000 transaction
# ports, each beside the same recording without transactions.
set -euo pipefail
build=${1:-build}
limit=${2:-120}
if [[ ! -x $build/app/clipora || ! -x $build/tools/mkrecording/mkrecording ]]; then
  cmake --build "$build" --target clipora mkrecording
fi
here=$(dirname "$0")
if [[ -z ${DISPLAY:-} ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$here/measure.py" "$build" "$limit"
else
  python3 "$here/measure.py" "$build" "$limit"
fi
