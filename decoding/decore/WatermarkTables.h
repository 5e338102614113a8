// Constants of the watermark scheme: which coefficients carry bits, how many per level,
// the order bits are taken in, and where the key bytes sit in the MAC's key block.
// A recorder family's own values replace this header without touching the code.
#pragma once

#include <cstdint>

namespace dcore {

// Positions (natural order, 0-63) tried in luma blocks. They avoid the first row and
// column so that intra AC prediction never reaches a marked coefficient.
constexpr uint8_t kWatermarkLumaPositions[33] = {
    9,  10, 17, 18, 11, 19, 25, 26, 27, 12, 20, 28, 33, 34, 35, 36, 13,
    21, 29, 37, 41, 42, 43, 44, 45, 14, 22, 30, 38, 46, 49, 50, 51,
};

// Positions tried in chroma blocks; repeats count again.
constexpr uint8_t kWatermarkChromaPositions[20] = {
    9, 10, 17, 18, 11, 19, 25, 26, 9, 27, 12, 20, 33, 34, 10, 28, 35, 41, 17, 42,
};

// Entries of the position lists tried, by level index (stored level + 1).
constexpr uint8_t kWatermarkLumaCounts[8] = {0, 6, 10, 14, 18, 24, 28, 33};
constexpr uint8_t kWatermarkChromaCounts[9] = {0, 4, 6, 8, 10, 12, 14, 17, 20};

// Marks per block at most.
constexpr int kWatermarkLumaMarks = 5;
constexpr int kWatermarkChromaMarks = 3;

// Order in which marked coefficients give up their parity bits.
constexpr uint8_t kWatermarkExtractionScan[64] = {
    7,  36, 1,  30, 59, 24, 53, 18, 47, 12, 41, 6,  35, 0,  29, 58,
    23, 52, 17, 46, 11, 40, 5,  34, 63, 28, 57, 22, 51, 16, 45, 10,
    39, 4,  33, 62, 27, 56, 21, 50, 15, 44, 9,  38, 3,  32, 61, 26,
    55, 20, 49, 14, 43, 8,  37, 2,  31, 60, 25, 54, 19, 48, 13, 42,
};

// Key block of the MAC: key byte kWatermarkKeyOrder[i] goes to kWatermarkKeyPositions[i];
// the other 48 bytes are zero.
constexpr uint8_t kWatermarkKeyPositions[16] = {
    3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63,
};
constexpr uint8_t kWatermarkKeyOrder[16] = {
    0, 7, 14, 5, 12, 3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9,
};

}  // namespace dcore
