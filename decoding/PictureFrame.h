#pragma once
// A decoded picture as the picture converter and the lens transforms see it: planes, pitches,
// size and libavutil pixel format. A lens transform may redescribe it to point at its own
// output buffer (no pixels copied); the converter then reads from there.
#include <cstdint>

struct PictureFrame {
    int width = 0;
    int height = 0;
    int format = -1;  // AVPixelFormat
    bool fullRange = false;  // JPEG-range YUV
    const uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
};
