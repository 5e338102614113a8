#!/usr/bin/env bash
# Seeds for fuzz_decoding: tiny streams of every video type, split into pictures, and audio
# payloads, in the fuzzer's input layout. Written into the folder given as $1.
set -euo pipefail
out=${1:?corpus dir}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
enc() { ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 4 "$@"; }
enc -c:v mjpeg -pix_fmt yuvj422p -f mjpeg "$tmp/0"
enc -c:v mpeg1video -bf 1 -f mpeg1video "$tmp/1"
enc -c:v mpeg2video -flags +ildct+ilme -bf 1 -f mpeg2video "$tmp/2"
enc -s 128x96 -c:v h263 -f h263 "$tmp/3"
enc -c:v mpeg4 -bf 1 -f m4v "$tmp/4"
enc -c:v libx264 -bf 1 -x264-params aud=1:threads=1 -f h264 "$tmp/5"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=sample_rate=16000:duration=0.2 \
  -ac 1 -c:a aac -b:a 24k -f adts "$tmp/aac"
python3 - "$tmp" "$out" <<'PY'
import os, random, re, sys
tmp, out = sys.argv[1], sys.argv[2]
# Picture boundaries per type index.
marks = {0: rb'\xff\xd8', 1: rb'\x00\x00\x01\x00', 2: rb'\x00\x00\x01\x00', 3: rb'\x00\x00[\x80-\x83]',
         4: rb'\x00\x00\x01\xb6', 5: rb'\x00\x00\x00\x01\x09'}
def pack(type_index, options, packets):
    b = bytes([type_index, options])
    for p in packets:
        b += len(p).to_bytes(2, 'little') + p
    return b
for t, mark in marks.items():
    data = open(os.path.join(tmp, str(t)), 'rb').read()
    cuts = [m.start() for m in re.finditer(mark, data)]
    if t in (1, 2, 4):  # headers travel with the first picture
        cuts = [0] + cuts[1:]
    cuts = sorted(set(cuts)) + [len(data)]
    pics = [data[a:b] for a, b in zip(cuts, cuts[1:]) if b > a]
    open(os.path.join(out, 'video%d' % t), 'wb').write(pack(t, 0x32, pics + [b'']))
    open(os.path.join(out, 'video%d-keyref' % t), 'wb').write(pack(t, 0x13, pics[:3]))
random.seed(7)
payload = lambda n: bytes(random.getrandbits(8) for _ in range(n))
open(os.path.join(out, 'pcm'), 'wb').write(pack(6, 0, [payload(64), payload(4)]))
adpcm = bytearray(payload(96)); adpcm[28:31] = b'\x10\x00\x20'
open(os.path.join(out, 'adpcm'), 'wb').write(pack(7, 0, [bytes(adpcm), payload(20)]))
open(os.path.join(out, 'g726'), 'wb').write(pack(9, 8, [payload(50), payload(5)]))
adts = open(os.path.join(tmp, 'aac'), 'rb').read()
units, pos = [], 0
while pos + 7 <= len(adts):
    n = ((adts[pos+3] & 3) << 11) | (adts[pos+4] << 3) | (adts[pos+5] >> 5)
    h = 7 if adts[pos+1] & 1 else 9
    au = adts[pos+h:pos+n]
    units.append(bytes([0, 0x10, len(au) >> 5, (len(au) & 31) << 3]) + au)
    pos += n
open(os.path.join(out, 'aac'), 'wb').write(pack(8, 4, units[:6]))
PY
