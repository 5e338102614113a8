// Code tables of ISO/IEC 14496-2 (Visual) used by the decoder core, and the lookup tables
// built from them.
#pragma once

#include <cstdint>

namespace dcore {

struct VlcCode {
  uint16_t code;
  uint8_t length;
};

// Run/level VLC tables: codes listed by last (0, then 1), run ascending, level ascending.
// levelsPerRun[last][run] gives how many levels each run has.
struct RunLevelTable {
  const VlcCode* codes;
  int count;
  const uint8_t* levelsPerRun[2];
  int runs[2];
};

extern const RunLevelTable kIntraTcoef;
extern const RunLevelTable kInterTcoef;
constexpr VlcCode kTcoefEscape = {0x3, 7};

extern const VlcCode kMcbpcIntra[9];   // index: type 3 cbpc 0-3, type 4 cbpc 0-3, stuffing
extern const VlcCode kMcbpcInter[21];  // index: type * 4 + cbpc, then stuffing
extern const VlcCode kCbpy[16];        // by the intra CBPY value
extern const VlcCode kMvd[33];         // by magnitude; a sign bit follows a non-zero one
extern const VlcCode kDcSizeLuma[13];
extern const VlcCode kDcSizeChroma[13];

extern const uint8_t kZigzag[64];
extern const uint8_t kAlternateHorizontal[64];
extern const uint8_t kAlternateVertical[64];
extern const uint8_t kDefaultIntraMatrix[64];
extern const uint8_t kDefaultInterMatrix[64];
extern const uint8_t kChromaRounding[16];

// Largest level for (last, run) and largest run for (last, level), as the escape modes use.
int MaxLevel(const RunLevelTable& t, int last, int run);
int MaxRun(const RunLevelTable& t, int last, int level);

// Lookup entry: decoded value and code length (0: no code matches).
struct VlcEntry {
  int16_t value;
  uint8_t length;
  uint8_t pad;
};

// Run-level lookup by the next 12 bits. length 0: invalid; escape has run 255.
struct TcoefEntry {
  uint8_t last;
  uint8_t run;
  uint8_t level;
  uint8_t length;
};

}  // namespace dcore
