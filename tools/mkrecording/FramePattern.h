#pragma once
// The block pattern with which every generated picture shows its frame number.
//
// The picture is cut into a 4 x 4 grid of equal cells (cell width = width / 4, height =
// height / 4, the remainder at the right and bottom edges stays grey). Cell k, counted row by
// row from the top left, carries bit k of the frame number (bit 0 the least significant):
// luma 235 (white) for a 1, luma 16 (black) for a 0. Chroma is neutral (128) everywhere.
// Frame numbers count from 0 per channel and wrap at 65536.
//
// Decoding averages the luma over the middle half of each cell (so that coding noise at the
// cell edges does not matter) and reads a bit as 1 above 128; a cell whose average lies
// between 64 and 192 makes the picture unreadable (-1).
#include <cstdint>

namespace framepattern {

constexpr int kGrid = 4;
constexpr int kBits = kGrid * kGrid;
constexpr uint8_t kOne = 235;
constexpr uint8_t kZero = 16;

// Draws the pattern of `frame` into a luma plane of width x height with the given stride.
inline void DrawLuma(uint8_t* y, int stride, int width, int height, uint32_t frame) {
    const int cw = width / kGrid, ch = height / kGrid;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            int cx = col / cw, cy = row / ch;
            uint8_t v = 128;
            if (cx < kGrid && cy < kGrid) v = ((frame >> (cy * kGrid + cx)) & 1) ? kOne : kZero;
            y[row * stride + col] = v;
        }
    }
}

// Frame number shown by a decoded luma plane, or -1 when the pattern cannot be read.
inline int Decode(const uint8_t* y, int stride, int width, int height) {
    const int cw = width / kGrid, ch = height / kGrid;
    if (cw < 4 || ch < 4) return -1;
    int frame = 0;
    for (int k = 0; k < kBits; ++k) {
        int x0 = (k % kGrid) * cw + cw / 4, y0 = (k / kGrid) * ch + ch / 4;
        long sum = 0, n = 0;
        for (int row = y0; row < y0 + ch / 2; ++row) {
            for (int col = x0; col < x0 + cw / 2; ++col) {
                sum += y[row * stride + col];
                ++n;
            }
        }
        long avg = sum / n;
        if (avg > 64 && avg < 192) return -1;
        if (avg >= 192) frame |= 1 << k;
    }
    return frame;
}

}  // namespace framepattern
