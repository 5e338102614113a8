// Per-macroblock watermark check: every group of macroblocks carries, in the parities of
// chosen coefficients, the HMAC-MD5 of the group before it.
#pragma once

#include <cstdint>

namespace dcore {

struct WatermarkReport {
  int32_t tamperFlag;
  int32_t pictureCounter;
  int32_t macroblockIndex;
  // Comparisons made after the picture's first macroblock: those that check its own marks. A
  // picture without any proves nothing, however intact its report.
  int32_t comparisons;
};

constexpr int kWatermarkByteBufferSize = 1920;
constexpr int kWatermarkBitListSize = 130;
constexpr uint8_t kWatermarkBitUnset = 'X';

struct WatermarkGroupState {
  int16_t work[64];
  uint8_t marks[64];
  uint8_t markedCount;
  // Two byte buffers: the group being collected and the previous group, whose MAC is pending
  // (see below); they trade roles at each group boundary.
  uint8_t byteBuffers[2][kWatermarkByteBufferSize];
  int32_t currentBuffer;
  int32_t byteCount;
  uint8_t bits[kWatermarkBitListSize];
  int32_t bitCount;
  uint8_t expected[kWatermarkBitListSize];
  // The MAC behind `expected` is only computed when a comparison needs it: most groups of
  // plain areas carry no bits. Until then the previous group's bytes and key wait.
  int32_t macLength;
  int32_t macKey[16];
  int32_t macPending;
  int32_t busyHistory;
  int32_t latch;
  // Whether the expected bits are the MAC of a whole group this check saw, and whether the
  // group being collected was cut off by a picture that stopped early.
  int32_t macOfAGroup;
  int32_t groupCut;
};
// Process-wide; survives pictures and decoder instances.
extern WatermarkGroupState g_watermark;

// The bytes of the group being collected.
inline uint8_t* WatermarkGroupBytes(WatermarkGroupState& st) { return st.byteBuffers[st.currentBuffer]; }

// Level indices (stored level + 1) whose count tables exist and stay within the lists.
bool WatermarkLevelUsable(int levelIndex);

// True when the macroblock with this next column starts a group.
inline bool WatermarkGroupStart(int nextColumn) {
  return nextColumn != 0 && (nextColumn - 1) % 5 == 0;
}

// Marks block k's coefficients for the level: fills work (levels with the carrying
// parities cleared) and marks; returns the number of marks.
// When positions is given it receives each marked position once (at most 64) and
// *positionCount their number.
int WatermarkMarkBlock(int k, int levelIndex, const int16_t* levels, int16_t* work, uint8_t* marks,
                       uint8_t* positions = nullptr, int* positionCount = nullptr);

// levelsPresent, when given, says per block whether its copy holds any non-zero level (the
// macroblock layer knows); otherwise the copies are scanned.
void CheckMacroblockWatermark(int levelIndex, const int32_t key[16], int crossPicture,
                              int macroblockIndex, int nextColumn, const int16_t (*copies)[64],
                              const int16_t* codedSizes, WatermarkReport* report,
                              const uint8_t* levelsPresent = nullptr);

// The expected bits, computing a pending MAC first.
const uint8_t* WatermarkExpectedBits(WatermarkGroupState& st);

// Evaluates the comparisons still waiting for their MACs; the macroblock layer calls it at
// the end of every picture, before the report is read.
void WatermarkFlush();

// Starts the chain of a new stream as at start-up: nothing collected, no bytes before the first
// group, no comparison waiting. The report is kept.
void WatermarkStartChain();

// The picture stopped before its last macroblock: the group being collected is not the one the
// next group's mark was made from.
void WatermarkCutGroup();

// 1 when a collected bit differs from the expected one.
int CompareWatermarkBits(const WatermarkGroupState& st);

}  // namespace dcore
