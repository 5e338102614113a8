// Mutated packets through the video and audio decoder front ends and the picture converter.
// Input: byte 0 selects the stream type, byte 1 the options (bit 0 key-frame reference, bit 1
// deblocking, bits 4-7 the pixel type), then packets as a 16-bit little-endian length and data.
// A length of 0 asks the video decoder for a held picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "recording/PsFormat.h"
#include "renderer/PixelType.h"

namespace {

const uint8_t kTypes[] = {PS_STREAM_JPEG, PS_STREAM_MPEG1, PS_STREAM_MPEG2, PS_STREAM_H263,
                          PS_STREAM_MPEG4, PS_STREAM_H264, PS_STREAM_PCM,   PS_STREAM_ADPCM,
                          PS_STREAM_AAC,  PS_STREAM_G726, PS_STREAM_MP2};
const int kPixelTypes[] = {PIXEL_TYPE_YUV420P, PIXEL_TYPE_YUV422, PIXEL_TYPE_RGB24, PIXEL_TYPE_BGR24,
                           PIXEL_TYPE_RGBA32,  PIXEL_TYPE_UYV422, PIXEL_TYPE_NV12,  PIXEL_TYPE_YV12};

void Convert(VideoDecoderWrapper& video, int pixelType, int packetIndex) {
    if (!video.HasPicture()) return;
    // Exactly sized planes: any write past them is caught.
    const int w = 37 + packetIndex % 5, h = 29;
    std::vector<uint8_t> y(size_t(w) * h * 4), u(size_t(w) * h), v(size_t(w) * h);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int pitches[3] = {w * 4, w, w};
    int sw = video.GetWidth(), sh = video.GetHeight();
    video.ConvertPicture(planes, pitches, pixelType, w, h, 0, 0, sw, sh, nullptr);
    video.ConvertPicture(planes, pitches, pixelType, w, h, sw / 3 + 1, sh / 4 + 1, sw / 2, sh / 2, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t type = kTypes[data[0] % sizeof kTypes];
    uint8_t options = data[1];
    int pixelType = kPixelTypes[(options >> 4) % (sizeof kPixelTypes / sizeof kPixelTypes[0])];
    size_t pos = 2;

    VideoDecoderWrapper video;
    AudioDecoderWrapper audio;
    bool isVideo = type <= PS_STREAM_H264;
    if (isVideo) {
        video.SetKeyFrameReference(options & 1);
        video.SetDeblocking(options & 2);
        if (!video.Open(type, 176, 144, 1)) return 0;
    } else if (!audio.Open(type, (options & 4) ? 16000 : 8000, (options & 8) ? 16000 : 0)) {
        return 0;
    }
    std::vector<int16_t> pcm(8192);
    for (int index = 0; pos + 2 <= size && index < 64; ++index) {
        size_t length = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (length > size - pos) length = size - pos;
        // A private copy of exactly the packet's size: reads past it are caught.
        std::vector<uint8_t> packet(data + pos, data + pos + length);
        pos += length;
        if (isVideo) {
            int got = 0;
            video.Decompress(&got, length ? packet.data() : nullptr, int32_t(length));
            Convert(video, pixelType, index);
        } else {
            audio.Decode(pcm.data(), int32_t(pcm.size() * 2), packet.data(), int32_t(length));
            audio.DecodePacket(pcm.data(), int32_t(pcm.size() * 2), packet.data(), uint32_t(length));
        }
    }
    if (isVideo) {
        int got = 0;
        for (int guard = 0; video.GetPending() > 0 && guard < 16; ++guard) video.Decompress(&got, nullptr, 0);
        Convert(video, pixelType, 0);
    }
    return 0;
}
