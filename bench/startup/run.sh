#!/usr/bin/env bash
# Usage: bench/startup/run.sh [BUILD_DIR] [ROUNDS]
# Time from starting the player on a recording to its first painted picture, beside
# `ffmpeg -frames:v 1` and `mpv --frames=1` on its first camera's elementary stream in a container
# (the program stream is ours; the peers' demuxers misread it), for a short one-camera recording
# and a 16-camera hour; then a self-contained player made of each (started without arguments, as
# its recipient starts it) beside the installed player on the same recording. Medians of ROUNDS
# (default 7) runs, the programs in turns.
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
player="$build/app/clipora"
tool="$build/tools/mkrecording/mkrecording"
extract="$build/bench/startup/bench_elementary_stream"
if [[ ! -x $player || ! -x $tool || ! -x $extract ]]; then
  cmake --build "$build" --target clipora mkrecording bench_elementary_stream
fi
command -v mpv >/dev/null || { echo "startup bench: mpv is missing (scripts/install-deps installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "writing the recordings..."
"$tool" --quiet --out "$work/one.ps" --video 0:mpeg4:704x576 --picture camera --duration 20 --audio 16
args="--duration 3600 --gop 25"
for c in $(seq 0 15); do args="$args --video $c:mpeg4:32x32"; done
"$tool" --quiet --out "$work/hour.ps" $args
for name in one hour; do
  "$extract" "$work/$name.ps" 0 "$work/$name.m4v"
  ffmpeg -v error -y -r 25 -i "$work/$name.m4v" -c copy "$work/$name.mkv"
done

cat > "$work/measure.py" <<'PY'
import os, signal, statistics, subprocess, sys, time
player, rounds, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
env = dict(os.environ, CLIPORA_TRACE="1")

def ours(path, program=None):
    t0 = time.monotonic()
    command = [program] if program else [player, path]
    p = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env, text=True)
    shown = None
    for line in p.stderr:
        if "first picture painted" in line:
            shown = (time.monotonic() - t0) * 1000
            break
    p.send_signal(signal.SIGTERM)
    p.communicate(timeout=20)
    if shown is None:
        sys.exit("the player showed no picture of " + (program or path))
    return shown

def peer(cmd):
    t0 = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.monotonic() - t0) * 1000

for path in files:
    # The peers' input: the first camera's elementary stream, remuxed beside the recording.
    stream = path[:-len(".ps")] + ".mkv"
    runs = {"player": [], "ffmpeg": [], "mpv": []}
    for _ in range(rounds):
        runs["player"].append(ours(path))
        runs["ffmpeg"].append(peer(["ffmpeg", "-v", "quiet", "-i", stream, "-map", "0:v:0", "-an", "-frames:v", "1", "-f", "null", "-"]))
        # A plain X11 window, as the player draws without a graphics card.
        runs["mpv"].append(peer(["mpv", "--no-config", "--really-quiet", "--no-audio", "--frames=1", "--vo=x11",
                                 "--hwdec=no", stream]))
    m = {k: statistics.median(v) for k, v in runs.items()}
    print("%-9s first picture: player %5.0f ms, ffmpeg -frames:v 1 %5.0f ms, mpv --frames=1 %5.0f ms;"
          " player/mpv %.2f, player/ffmpeg %.2f" % (os.path.basename(path), m["player"], m["ffmpeg"], m["mpv"],
                                                   m["player"] / m["mpv"], m["player"] / m["ffmpeg"]))

for path in files:
    bundle = path + ".bundle"
    subprocess.run([player, "-c", "-i", path, "-o", bundle], check=True)
    runs = {"installed": [], "bundle": []}
    for _ in range(rounds):
        runs["installed"].append(ours(path))
        runs["bundle"].append(ours(path, bundle))
    m = {k: statistics.median(v) for k, v in runs.items()}
    print("%-9s first picture: installed player %5.0f ms, bundle %5.0f ms; bundle/installed %.2f"
          % (os.path.basename(path), m["installed"], m["bundle"], m["bundle"] / m["installed"]))
PY

run=(python3 "$work/measure.py" "$player" "$rounds" "$work/one.ps" "$work/hour.ps")
if [[ -z ${DISPLAY:-} ]]; then
  xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}"
else
  "${run[@]}"
fi
