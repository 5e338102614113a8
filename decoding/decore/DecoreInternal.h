// Records and process-wide state shared by the decoder core's translation units.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoding/decore/Decore.h"
#include "decoding/decore/DecoreTables.h"
#include "decoding/decore/Watermark.h"

namespace dcore {

constexpr int kMbCols = DECORE_MAX_MB_COLS;
constexpr int kMbRows = DECORE_MAX_MB_ROWS;
// Macroblock stores: a border row above and a border column on each side.
constexpr int kMbStride = kMbCols + 2;
constexpr int kMbStoreSize = kMbStride * (kMbRows + 1);
inline int MbSlot(int col, int row) { return (row + 1) * kMbStride + col + 1; }
// Block stores: a border row above and a border column on the left.
constexpr int kLumaBlkStride = 2 * kMbCols + 1;
constexpr int kLumaBlkSize = kLumaBlkStride * (2 * kMbRows + 1);
constexpr int kChromaBlkStride = kMbCols + 1;
constexpr int kChromaBlkSize = kChromaBlkStride * (kMbRows + 1);

enum MbType : int8_t {
  MB_SKIPPED = -1,
  MB_INTER = 0,
  MB_INTER_Q = 1,
  MB_INTER4V = 2,
  MB_INTRA = 3,
  MB_INTRA_Q = 4,
  MB_STUFFING = 5,
  MB_INVALID = 7,
};
enum BType { B_DIRECT = 6, B_INTERPOLATED = 7, B_BACKWARD = 8, B_FORWARD = 9 };

struct DecoreBitReader {
  const uint8_t* data;   // start of the access unit
  uint32_t bitPos;       // bits consumed from data
  int32_t length;        // bytes in the access unit
  int16_t block[64];
  int16_t copies[6][64];
  int16_t codedSizes[6];
  uint8_t levelsPresent[6];  // a copy holds a non-zero level
};

struct AcPredictor {
  int16_t row[7];  // positions 1-7
  int16_t col[7];  // positions 8, 16, ..., 56
};

struct DecoreState {
  int32_t streamType;
  // The picture area: the opened size, replaced by each accepted VOL (never larger than the
  // opened size, so the borders and partial macroblocks stay inside the buffers).
  int32_t width, height;
  int32_t initWidth, initHeight;
  int32_t mbCols, mbRows, mbCount;  // whole and partial macroblocks of the picture area
  int32_t pictureCounter;
  int32_t keyFrameReference;
  int32_t anchorToggle;
  int32_t outputFormat;
  int32_t postProcessing;
  int32_t watermarkEnabled;
  int32_t watermarkLevelIndex;
  int32_t watermarkKey[16];
  int32_t watermarkCrossPicture;
  int32_t macroblockError;
  // No usable VOL: none yet since DECORE_INIT, or the last one used a tool or size the core
  // cannot decode. VOPs are refused until a VOL the core can decode.
  int32_t volRefused;

  // VOL
  int32_t volId, randomAccessibleVol, objectTypeIndication, isObjectLayerIdentifier;
  int32_t verid, priority, aspectRatioInfo, volControlParameters, chromaFormat, lowDelay;
  int32_t vbvParameters, vbv[6];
  int32_t shape, timeIncrementResolution, fixedVopRate, fixedVopTimeIncrement;
  int32_t volWidth, volHeight;
  int32_t interlaced, obmcDisable, spriteEnable, not8Bit, quantPrecision, bitsPerPixel;
  int32_t quantType, loadIntraQuantMat, loadNonIntraQuantMat, quarterSample;
  int32_t complexityEstimationDisable, resyncMarkerDisable, dataPartitioned, reversibleVlc;
  int32_t scalability;
  int32_t parWidth, parHeight;
  // GOV
  int32_t timeCode, closedGov, brokenLink;
  // VOP
  int32_t codingType, moduloTimeBase, timeIncrement, vopCoded, roundingType;
  int32_t horizontalRef, verticalRef, changeConvRatioDisable, constantAlpha, constantAlphaValue;
  int32_t intraDcVlcThr, quant, fcodeForward, shapeCodingType, topFieldFirst;
  int32_t alternateVerticalScan, fcodeBackward;
  // Display times of the anchors, for the temporal scaling of direct-mode vectors:
  // seconds of the newer and older anchor, the newer anchor's time, the anchor distance and
  // the current B picture's distance from the older anchor (all in time-increment ticks).
  int32_t anchorSeconds, olderAnchorSeconds;
  int64_t anchorTime, anchorDistance, bDistance;
  // Field direct mode counts in fields: the frame period (taken from the first B picture's
  // distance, as libavcodec does; 0 before it) and the two distances above in fields.
  int64_t framePeriod, anchorFieldDistance, bFieldDistance;

  // Per-macroblock stores.
  int8_t mbType[kMbStoreSize];
  int8_t mbQuant[kMbStoreSize];
  int16_t mv[kMbStoreSize][4][2];
  uint8_t anchorNotCoded[kMbCols * kMbRows];
  uint8_t anchorFieldPrediction[kMbCols * kMbRows];
  uint8_t anchorFieldSelect[kMbCols * kMbRows][2];  // reference field of each field vector
  int16_t bPred[4][2];  // forward, backward, forward bottom field, backward bottom field
  // Index of the first macroblock of the current video packet: prediction never reaches
  // macroblocks before it.
  int32_t packetStart;

  // Intra prediction stores.
  int16_t dcLuma[kLumaBlkSize];
  int16_t dcChroma[2][kChromaBlkSize];
  AcPredictor acLuma[kLumaBlkSize];
  AcPredictor acChroma[2][kChromaBlkSize];
};

struct DecoreTables {
  TcoefEntry intra[4096];
  TcoefEntry inter[4096];
  VlcEntry mcbpcIntra[512];
  VlcEntry mcbpcInter[512];
  VlcEntry cbpy[64];
  VlcEntry mvd[4096];
  VlcEntry dcLuma[2048];
  VlcEntry dcChroma[4096];
  uint8_t intraMatrix[64];
  uint8_t interMatrix[64];
  uint8_t maxLevelIntra[2][64];
  uint8_t maxRunIntra[2][64];
  uint8_t maxLevelInter[2][64];
  uint8_t maxRunInter[2][64];
};

struct Plane {
  uint8_t* origin;
  int stride;
};

// The decoded area of a plane (whole macroblocks, partial ones included: later pictures
// predict from all of their samples) and how far around it the buffer holds the edge
// samples replicated: the full border, less on the right and below when partial macroblocks
// reach into the border of the opened size.
struct PlaneReach {
  int w, h;
  int left, top, right, bottom;
};
inline PlaneReach LumaReach(const struct DecoreState& s);
inline PlaneReach ChromaReach(const struct DecoreState& s);
struct Picture {
  Plane y, cb, cr;
};

// Process-wide current buffers (one instance at a time).
struct Globals {
  DecoreState* state;
  DecoreTables* tables;
  DecoreBitReader* reader;
  uint8_t* buffers[3];
  Picture current, forward, backward;
};
extern Globals g;

extern WatermarkReport g_report;

// Optional observers for the test-only watermark embedder; null in the player.
struct DecoreHooks {
  // One coefficient event: bit span in the access unit, event values and scan position.
  void (*coefficient)(void* user, uint32_t bitStart, uint32_t bitEnd, int intra, int last,
                      int run, int level, int position, int block);
  // After every I/P macroblock, with the coefficient copies the check reads.
  void (*macroblock)(void* user, int index, int nextColumn, const int16_t (*copies)[64],
                     const int16_t* codedSizes);
  // After the macroblock loop: where the macroblock data ended.
  void (*pictureEnd)(void* user, int codingType, uint32_t bitPos);
  void* user;
  // A video packet header: where its stuffing begins and where its resync marker begins.
  void (*packetStart)(void* user, uint32_t stuffingStart, uint32_t markerStart);
  // Where a macroblock of an I or P picture begins.
  void (*macroblockStart)(void* user, int index, uint32_t bitPos);
};
extern DecoreHooks g_hooks;

// ---- bit reader ----
// The reader's position alone, for hot loops that keep it in registers; the functions below
// take either this or the DecoreBitReader record.
struct BitCursor {
  const uint8_t* data;
  uint32_t bitPos;
  int32_t length;
};

template <class R>
inline void BrStart(R* r, const uint8_t* data, int32_t length) {
  r->data = data;
  r->bitPos = 0;
  r->length = length < 0 ? 0 : length;
}

// 32 bits from the current position; bytes past the access unit read as zero.
template <class R>
inline uint32_t BrPeek32(const R* r) {
  uint32_t byte = r->bitPos >> 3;
  uint64_t v;
  if (static_cast<uint64_t>(byte) + 8 <= static_cast<uint64_t>(r->length)) {
    std::memcpy(&v, r->data + byte, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
  } else {
    v = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      uint64_t at = uint64_t(byte) + i;
      v = (v << 8) | (at < uint64_t(r->length) ? r->data[at] : 0);
    }
  }
  return static_cast<uint32_t>((v << (r->bitPos & 7)) >> 32);
}
template <class R>
inline uint32_t BrPeek(const R* r, int n) {
  return n == 0 ? 0 : BrPeek32(r) >> (32 - n);
}
template <class R>
inline void BrSkip(R* r, int n) { r->bitPos += static_cast<uint32_t>(n); }
template <class R>
inline uint32_t BrGet(R* r, int n) {
  uint32_t v = BrPeek(r, n);
  BrSkip(r, n);
  return v;
}
template <class R>
inline uint32_t BrGet1(R* r) { return BrGet(r, 1); }
template <class R>
inline void BrAlign(R* r) { r->bitPos = (r->bitPos + 7) & ~7u; }
template <class R>
inline const uint8_t* BrBytePointer(const R* r) { return r->data + (r->bitPos >> 3); }
template <class R>
inline bool BrPastEnd(const R* r) {
  return (r->bitPos >> 3) >= static_cast<uint32_t>(r->length);
}
// Header transitions: a next_start_code stuffing (a 0 bit and 1 bits to the boundary, or a
// whole 0x7F byte when already aligned) is passed over.
template <class R>
inline void BrNextStartCode(R* r) {
  if (r->bitPos & 7) {
    BrAlign(r);
  } else if (BrPeek(r, 8) == 0x7F) {
    BrSkip(r, 8);
  }
}
// The n bits after the byte-alignment stuffing.
template <class R>
inline uint32_t BrBytesAlignedPeek(const R* r, int n) {
  uint32_t count;
  if ((r->bitPos & 7) == 0) {
    count = BrPeek(r, 8) == 0x7F ? 8 : 0;
  } else {
    count = 8 - (r->bitPos & 7);
  }
  BitCursor copy{r->data, r->bitPos + count, r->length};
  return BrPeek(&copy, n);
}

// True when next_start_code stuffing (a 0 bit then 1 bits to the boundary, or 0x7F when
// aligned) is followed by 23 zero bits. The stuffing bits themselves are checked: trailing
// skipped macroblocks ("1" bits) can end a picture inside its last byte.
template <class R>
inline bool BrAtStartCodeAfterStuffing(const R* r) {
  int n = 8 - static_cast<int>(r->bitPos & 7);
  if (BrPeek(r, n) != (1u << (n - 1)) - 1) return false;
  return BrBytesAlignedPeek(r, 23) == 0;
}

// Bits of a field that counts up to n - 1 (vop_time_increment, macroblock_number): at least 1.
inline int BitsFor(int n) {
  int bits = 1;
  while (bits < 16 && (1 << bits) < n) ++bits;
  return bits;
}

inline PlaneReach LumaReach(const DecoreState& s) {
  int w = s.mbCols * 16, h = s.mbRows * 16;
  return {w, h, 32, 32, std::min(32, s.initWidth + 32 - w), std::min(32, s.initHeight + 32 - h)};
}
inline PlaneReach ChromaReach(const DecoreState& s) {
  int w = s.mbCols * 8, h = s.mbRows * 8;
  return {w, h, 16, 16, std::min(16, (s.initWidth + 64) / 2 - 16 - w),
          std::min(16, (s.initHeight + 64) / 2 - 16 - h)};
}

// ---- layers ----
void BuildTables(DecoreTables* t);
int ReadVolHeader(DecoreState* s, DecoreTables* t, DecoreBitReader* r);
void ReadGovHeader(DecoreState* s, DecoreBitReader* r);
int ReadVopHeader(DecoreState* s, DecoreBitReader* r);
void DecodeVop(uint8_t* out, int outStride, int render);
void ExtendBorders(const Picture& p, const DecoreState* s);
void CopyPlane(const Plane& from, const Plane& to, int w, int h);
void OutputPicture(const Picture& p, const DecoreState* s, uint8_t* out, int stride);
void DecodeMacroblock(int index, int col, int row);
void DecodeMacroblockB(int index, int col, int row);
// Intra block: leaves clipped-ready spatial values in reader->block.
// dcVlc: the DC differential has codes of its own (else it is the first run-level code).
void DecodeIntraBlock(int blockNum, int coded, int col, int row, int acPred, int quant,
                      int pPicture, int dcVlc);
// Inter block: spatial residual in reader->block. Returns false on a decoding error.
void DecodeInterBlock(int blockNum, int quant);
void Idct(int16_t* block);
void PutBlock(const int16_t* block, uint8_t* dst, int stride);
void AddBlock(const int16_t* block, uint8_t* dst, int stride);

}  // namespace dcore
