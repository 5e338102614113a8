#pragma once
// The block pattern with which every generated picture shows its frame number.
//
// Whole-picture layout (block pictures): the picture is cut into a 4 x 4 grid of equal cells
// (cell width = width / 4, height = height / 4, the remainder at the right and bottom edges
// stays grey). Cell k, counted row by row from the top left, carries bit k of the frame number
// (bit 0 the least significant): luma 235 (white) for a 1, luma 16 (black) for a 0. Chroma is
// neutral (128) everywhere.
//
// Corner layout (camera-like and ramp pictures): the same 4 x 4 bit cells, each width / 16 by
// height / 16, under one extra row of four cells reading white, black, white, black, all
// flush with the picture's bottom right corner. The extra row tells the corner apart from a
// whole-picture pattern, whose cells there are one colour.
//
// Frame numbers count from 0 per channel and wrap at 65536.
//
// Decoding averages the luma over the middle half of each cell (so that coding noise at the
// cell edges does not matter) and reads a bit as 1 above 128; a cell whose average lies
// between 64 and 192 makes the pattern unreadable. The corner layout is tried first.
#include <algorithm>
#include <cstdint>

namespace framepattern {

constexpr int kGrid = 4;
constexpr int kBits = kGrid * kGrid;
constexpr int kCornerDivisor = 16;  // corner cells are 1/16 of the picture's width and height
constexpr uint8_t kOne = 235;
constexpr uint8_t kZero = 16;
constexpr uint32_t kCornerSync = 0x5;  // the extra row, bit i = cell i from the left

// Draws the whole-picture pattern of `frame` into a luma plane of width x height.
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

// Level ramp (ramp pictures): the picture cut into kRampBands vertical bands of width / kRampBands
// (the remainder at the right edge continues the last band), band k of luma RampLevel(k), from
// black to white; the frame pattern goes into the bottom right corner (DrawCornerLuma).
constexpr int kRampBands = 16;
constexpr uint8_t RampLevel(int band) { return uint8_t(band * 255 / (kRampBands - 1)); }

inline void DrawRampLuma(uint8_t* y, int stride, int width, int height) {
    const int bandWidth = width / kRampBands;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            y[row * stride + col] = RampLevel(bandWidth > 0 ? std::min(col / bandWidth, kRampBands - 1) : 0);
}

struct CornerBox {
    int x, y, cw, ch;  // top left of the extra row, cell size
};

inline CornerBox Corner(int width, int height) {
    const int cw = width / kCornerDivisor, ch = height / kCornerDivisor;
    return {width - kGrid * cw, height - (kGrid + 1) * ch, cw, ch};
}

// Draws the corner pattern of `frame`, leaving the rest of the plane as it is.
inline void DrawCornerLuma(uint8_t* y, int stride, int width, int height, uint32_t frame) {
    const CornerBox b = Corner(width, height);
    const uint32_t bits = kCornerSync | (frame & 0xFFFF) << kGrid;
    for (int row = b.y; row < height; ++row) {
        const int cy = (row - b.y) / b.ch;
        for (int col = b.x; col < width; ++col) {
            const int cx = (col - b.x) / b.cw;
            y[row * stride + col] = ((bits >> (cy * kGrid + cx)) & 1) ? kOne : kZero;
        }
    }
}

// Reads `cells` cells of a grid with its top left at (x, top) and cells of cw x ch; -1 when a
// cell is unreadable.
inline long ReadCells(const uint8_t* y, int stride, int x, int top, int cw, int ch, int cells) {
    long bits = 0;
    for (int k = 0; k < cells; ++k) {
        int x0 = x + (k % kGrid) * cw + cw / 4, y0 = top + (k / kGrid) * ch + ch / 4;
        long sum = 0, n = 0;
        for (int row = y0; row < y0 + ch / 2; ++row) {
            for (int col = x0; col < x0 + cw / 2; ++col) {
                sum += y[row * stride + col];
                ++n;
            }
        }
        long avg = sum / n;
        if (avg > 64 && avg < 192) return -1;
        if (avg >= 192) bits |= 1L << k;
    }
    return bits;
}

// Frame number shown by a decoded luma plane, or -1 when no pattern can be read.
inline int Decode(const uint8_t* y, int stride, int width, int height) {
    const CornerBox b = Corner(width, height);
    if (b.cw >= 4 && b.ch >= 4) {
        long bits = ReadCells(y, stride, b.x, b.y, b.cw, b.ch, kBits + kGrid);
        if (bits >= 0 && (bits & 0xF) == long(kCornerSync)) return int(bits >> kGrid);
    }
    const int cw = width / kGrid, ch = height / kGrid;
    if (cw < 4 || ch < 4) return -1;
    return int(ReadCells(y, stride, 0, 0, cw, ch, kBits));
}

}  // namespace framepattern
