#!/usr/bin/env bash
# Seeds of the playback fuzzer: its input layout is the recording fuzzer's, so that corpus serves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cp "$here/corpus/recording/"* "$1/"
