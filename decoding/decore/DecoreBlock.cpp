// Block layer: coefficient VLCs, intra DC/AC prediction, dequantisation and the inverse DCT.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoding/decore/DecoreInternal.h"

namespace dcore {

namespace {

// Picks the DC scaler from the quantiser in four bands; q = 10 gives 10 + 8 = 18, and q = 30 gives
// 2 * 30 - 16 = 44.
inline int LumaDcScaler(int q) { return q <= 4 ? 8 : q <= 8 ? 2 * q : q <= 24 ? q + 8 : 2 * q - 16; }
// Chroma uses three bands; q = 10 gives (10 + 13) / 2 = 11, and q = 30 gives 24.
inline int ChromaDcScaler(int q) { return q <= 4 ? 8 : q <= 24 ? (q + 13) / 2 : q - 6; }

// Only flags the error. Callers stop reading the block themselves, and the macroblock loop stops
// after the macroblock.
inline void SetError() { g.state->macroblockError = 1; }

// One decoded run-level event. ok is false when no table entry matched the bits.
struct Event {
  int last, run, level;  // level signed
  bool ok;
};

// One run-level event, escapes included.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline Event ReadEvent(BitCursor* r, bool intra) {
  // Every path peeks 12 bits and indexes a 4096-entry table. A length of 0 means no code matched,
  // and a run of 255 marks the escape code.
  const DecoreTables* t = g.tables;
  const TcoefEntry* table = intra ? t->intra : t->inter;
  const TcoefEntry* e = &table[BrPeek(r, 12)];
  if (e->length == 0) return {0, 0, 0, false};
  BrSkip(r, e->length);
  if (e->run != 255) {
    int sign = BrGet1(r);
    return {e->last, e->run, sign ? -e->level : e->level, true};
  }
  // Escape with a first bit of 0: the following code's level is raised by the table's largest
  // level for its last/run pair.
  if (!BrGet1(r)) {
    const TcoefEntry* e2 = &table[BrPeek(r, 12)];
    if (e2->length == 0 || e2->run == 255) return {0, 0, 0, false};
    BrSkip(r, e2->length);
    int level = e2->level + (intra ? t->maxLevelIntra : t->maxLevelInter)[e2->last][e2->run];
    return {e2->last, e2->run, BrGet1(r) ? -level : level, true};
  }
  // Escape bits 10: the following code's run is raised by the largest run for its last/level pair.
  // A second escape inside either mode is refused.
  if (!BrGet1(r)) {
    const TcoefEntry* e2 = &table[BrPeek(r, 12)];
    if (e2->length == 0 || e2->run == 255) return {0, 0, 0, false};
    BrSkip(r, e2->length);
    int run = e2->run + (intra ? t->maxRunIntra : t->maxRunInter)[e2->last][e2->level];
    return {e2->last, run, BrGet1(r) ? -e2->level : e2->level, true};
  }
  // Escape bits 11: fixed-length last (1 bit), run (6 bits) and a 12-bit two's-complement level,
  // each level field framed by a skipped marker bit.
  int last = static_cast<int>(BrGet1(r));
  int run = static_cast<int>(BrGet(r, 6));
  BrSkip(r, 1);
  int level = static_cast<int>(BrGet(r, 12));
  // Sign-extends the 12-bit level, so 0xFFF becomes -1.
  if (level & 0x800) level -= 0x1000;
  BrSkip(r, 1);
  return {last, run, level, true};
}

// The addend is q for odd q and q - 1 for even q. Level 3 at q = 4 gives 2*4*3 + 3 = 27, and level
// 3 at q = 5 gives 30 + 5 = 35. Negative levels mirror these.
inline int H263Dequant(int level, int q) {
  int add = (q & 1) ? q : q - 1;
  return level > 0 ? 2 * q * level + add : 2 * q * level - add;
}

// Clamps to the int16 range. The 64-bit argument lets callers pass sums that would overflow int.
inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Restores the 2x2 luma and the two chroma predictor slots of one macroblock to the reset DC of
// 1024 and zero AC rows and columns. The +1 offsets skip the store's border row and column.
void ResetIntraPredictors(int col, int row) {
  DecoreState* s = g.state;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      int idx = (2 * row + j + 1) * kLumaBlkStride + 2 * col + i + 1;
      s->dcLuma[idx] = 1024;
      s->acLuma[idx] = AcPredictor{};
    }
  int c = (row + 1) * kChromaBlkStride + col + 1;
  for (int p = 0; p < 2; ++p) {
    s->dcChroma[p][c] = 1024;
    s->acChroma[p][c] = AcPredictor{};
  }
}

inline bool IsIntraType(int t) { return t == MB_INTRA || t == MB_INTRA_Q; }

// Scales an AC predictor from the neighbour's quantiser qn to this one's, q, rounding half away
// from zero. For example, p = 10, qn = 8, q = 4 gives (80 + 2) / 4 = 20.
inline int Rescale(int p, int qn, int q) {
  if (p == 0 || qn == q) return p;
  int num = p * qn;
  return num > 0 ? (num + q / 2) / q : (num - q / 2) / q;
}

}  // namespace

// k is 0-3 for the luma blocks in raster order, then 4 and 5 for the two chroma planes. When coded
// is 0, only the DC, the prediction and the store updates run.
void DecodeIntraBlock(int k, int coded, int col, int row, int acPred, int quant, int pPicture, int dcVlc) {
  DecoreState* s = g.state;
  DecoreBitReader* r = g.reader;
  int16_t* blk = r->block;
  std::memset(blk, 0, 64 * sizeof(int16_t));
  uint32_t startByte = r->bitPos >> 3;
  const bool observe = s->watermarkEnabled || g_hooks.macroblock;

  // Done once per macroblock, with the first block, because the reset covers every block slot of
  // each neighbour.
  if (k == 0) {
    // Inter neighbours (skipped ones included) must not lend their stale intra predictors,
    // nor may macroblocks of an earlier video packet lend theirs.
    static const int kNeighbours[3][2] = {{-1, 0}, {0, -1}, {-1, -1}};
    for (const auto& n : kNeighbours) {
      int nc = col + n[0], nr = row + n[1];
      if (nc < 0 || nr < 0) continue;
      if ((pPicture && !IsIntraType(s->mbType[MbSlot(nc, nr)])) || nr * s->mbCols + nc < s->packetStart)
        ResetIntraPredictors(nc, nr);
    }
  }

  bool luma = k < 4;
  int scaler = luma ? LumaDcScaler(quant) : ChromaDcScaler(quant);
  int diff = 0;
  // Otherwise the differential is the first coefficient of the run-level codes.
  if (dcVlc) {
    int dcSize;
    if (luma) {
      const VlcEntry& e = g.tables->dcLuma[BrPeek(r, 11)];
      if (e.length == 0) { SetError(); return; }
      BrSkip(r, e.length);
      dcSize = e.value;
    } else {
      const VlcEntry& e = g.tables->dcChroma[BrPeek(r, 12)];
      if (e.length == 0) { SetError(); return; }
      BrSkip(r, e.length);
      dcSize = e.value;
    }
    if (dcSize) {
      int bits = static_cast<int>(BrGet(r, dcSize));
      diff = (bits >> (dcSize - 1)) ? bits : bits - (1 << dcSize) + 1;
      // Differentials longer than 8 bits carry a marker bit after them.
      if (dcSize > 8) BrSkip(r, 1);
    }
  }

  int16_t* dcStore;
  AcPredictor* acStore;
  int idx, stride;
  int leftMb[2], aboveMb[2];  // neighbour macroblock of the left and above blocks
  if (luma) {
    int bx = 2 * col + (k & 1), by = 2 * row + (k >> 1);
    stride = kLumaBlkStride;
    idx = (by + 1) * stride + bx + 1;
    dcStore = s->dcLuma;
    acStore = s->acLuma;
    leftMb[0] = (k & 1) ? col : col - 1;
    leftMb[1] = row;
    aboveMb[0] = col;
    aboveMb[1] = (k & 2) ? row : row - 1;
  } else {
    stride = kChromaBlkStride;
    idx = (row + 1) * stride + col + 1;
    dcStore = s->dcChroma[k - 4];
    acStore = s->acChroma[k - 4];
    leftMb[0] = col - 1;
    leftMb[1] = row;
    aboveMb[0] = col;
    aboveMb[1] = row - 1;
  }
  // a is the left DC, b the above-left and c the above. With a = b = 1024 and c = 800, |0| < 224,
  // so prediction is vertical from c = 800.
  int a = dcStore[idx - 1], b = dcStore[idx - stride - 1], c = dcStore[idx - stride];
  bool vertical = std::abs(a - b) < std::abs(b - c);
  int pred = vertical ? c : a;

  // An alternate_vertical_scan picture overrides AC prediction's scan choice. Otherwise,
  // predicting from above (vertical) reads along rows with the horizontal scan.
  const uint8_t* scan = kZigzag;
  if (s->alternateVerticalScan) scan = kAlternateVertical;
  else if (acPred) scan = vertical ? kAlternateHorizontal : kAlternateVertical;

  if (coded) {
    // A local copy of the position lets the loop keep it in registers. Its value is written back
    // even after an error.
    BitCursor c{r->data, r->bitPos, r->length};
    // When the DC came by its own codes, run-level events start at position 1.
    int i = dcVlc ? 1 : 0;
    for (;;) {
      uint32_t evStart = c.bitPos;
      Event ev = ReadEvent(&c, true);
      if (!ev.ok) { SetError(); break; }
      i += ev.run;
      // Runs that push the position past 63 are refused before the store into the 64-entry block.
      if (i > 63) { SetError(); break; }
      blk[scan[i]] = static_cast<int16_t>(ev.level);
      if (g_hooks.coefficient)
        g_hooks.coefficient(g_hooks.user, evStart, c.bitPos, 1, ev.last, ev.run, ev.level, scan[i], k);
      ++i;
      if (ev.last) break;
    }
    r->bitPos = c.bitPos;
  }
  if (!dcVlc) diff = blk[0];
  int half = scaler / 2;
  // Rounds the predictor to quantised units, half away from zero. With pred 800 and scaler 16:
  // (800 + 8) / 16 = 50; a diff of -2 gives qfDc 48 and a stored DC of 768.
  int qfDc = diff + (pred > 0 ? (pred + half) / scaler : (pred - half) / scaler);
  int dc = qfDc * scaler;
  dcStore[idx] = static_cast<int16_t>(dc);

  // Adds the neighbour's first row (from above) or first column (from the left). The neighbour's
  // values are rescaled only when they belong to another macroblock with its own quantiser.
  if (acPred) {
    if (vertical) {
      const AcPredictor& p = acStore[idx - stride];
      int qn = s->mbQuant[MbSlot(aboveMb[0], aboveMb[1])];
      bool other = aboveMb[1] != row;
      for (int i = 0; i < 7; ++i)
        blk[1 + i] = static_cast<int16_t>(blk[1 + i] + (other ? Rescale(p.row[i], qn, quant) : p.row[i]));
    } else {
      const AcPredictor& p = acStore[idx - 1];
      int qn = s->mbQuant[MbSlot(leftMb[0], leftMb[1])];
      bool other = leftMb[0] != col;
      for (int i = 0; i < 7; ++i)
        blk[8 * (i + 1)] =
            static_cast<int16_t>(blk[8 * (i + 1)] + (other ? Rescale(p.col[i], qn, quant) : p.col[i]));
    }
  }
  // Saves the predicted, still-quantised first row and column for the blocks to the right and
  // below.
  AcPredictor& mine = acStore[idx];
  for (int i = 0; i < 7; ++i) {
    mine.row[i] = blk[1 + i];
    mine.col[i] = blk[8 * (i + 1)];
  }
  if (observe) {
    std::memcpy(r->copies[k], blk, 64 * sizeof(int16_t));
    // The check's copy holds the quantised DC (qfDc), not the scaled one.
    r->copies[k][0] = static_cast<int16_t>(qfDc);
    r->levelsPresent[k] = 1;  // conservatively: the check still looks at every level
  }

  blk[0] = Sat16(dc);
  // H.263 quantisation leaves DC as scaled. The MPEG matrix path uses (|l| * w * q) >> 3, so l =
  // 2, w = 16, q = 4 gives 16.
  if (s->quantType == 0) {
    for (int i = 1; i < 64; ++i)
      if (blk[i]) blk[i] = Sat16(H263Dequant(blk[i], quant));
  } else {
    const uint8_t* w = g.tables->intraMatrix;
    int sum = blk[0];
    for (int i = 1; i < 64; ++i) {
      int l = blk[i];
      if (!l) continue;
      int m = (std::abs(l) * w[i] * quant) >> 3;
      blk[i] = Sat16(l < 0 ? -m : m);
      sum += blk[i];
    }
    // The encoder reconstructs intra blocks with the same mismatch control as inter ones;
    // leaving it out drifts from the encoder's pictures.
    if (!(sum & 1)) blk[63] ^= 1;
  }
  Idct(blk);
  // Bytes the block took in the access unit, counted in whole bytes from where it began.
  if (observe) r->codedSizes[k] = static_cast<int16_t>((r->bitPos >> 3) - startByte);
}

// The coefficients fill an inter residual. On a bad code the function returns before the
// transform, leaving the dequantised values so far in the block.
void DecodeInterBlock(int k, int quant) {
  DecoreState* s = g.state;
  DecoreBitReader* r = g.reader;
  int16_t* blk = r->block;
  std::memset(blk, 0, 64 * sizeof(int16_t));
  uint32_t startByte = r->bitPos >> 3;
  const bool observe = s->watermarkEnabled || g_hooks.macroblock;
  const bool mpeg = s->quantType != 0;
  const uint8_t* w = g.tables->interMatrix;
  // The coefficient copies the watermark check reads follow the same scan as the picture.
  const uint8_t* scan = s->alternateVerticalScan ? kAlternateVertical : kZigzag;
  int sum = 0;
  int i = 0;
  BitCursor c{r->data, r->bitPos, r->length};
  for (;;) {
    uint32_t evStart = c.bitPos;
    Event ev = ReadEvent(&c, false);
    if (!ev.ok) {
      r->bitPos = c.bitPos;
      SetError();
      return;
    }
    i += ev.run;
    if (i > 63) {
      SetError();
      break;
    }
    int pos = scan[i];
    if (observe) {
      r->copies[k][pos] = static_cast<int16_t>(ev.level);
      // A block counts as carrying levels only once a non-zero level is read.
      r->levelsPresent[k] |= ev.level != 0;
    }
    if (g_hooks.coefficient)
      g_hooks.coefficient(g_hooks.user, evStart, c.bitPos, 0, ev.last, ev.run, ev.level, pos, k);
    int v;
    if (mpeg) {
      // MPEG inter dequantisation: ((2|l| + 1) * w * q) >> 4. For l = 1, w = 16, q = 4: 3 * 64 =
      // 192, and 192 >> 4 = 12.
      int m = ((2 * std::abs(ev.level) + 1) * w[pos] * quant) >> 4;
      v = ev.level < 0 ? -m : m;
    } else {
      v = H263Dequant(ev.level, quant);
    }
    blk[pos] = Sat16(v);
    sum += blk[pos];
    ++i;
    if (ev.last) break;
  }
  r->bitPos = c.bitPos;
  // Mismatch control: an even coefficient sum flips the lowest bit of the last coefficient, so the
  // sum turns odd.
  if (mpeg && !(sum & 1)) blk[63] ^= 1;
  Idct(blk);
  if (observe) r->codedSizes[k] = static_cast<int16_t>((r->bitPos >> 3) - startByte);
}

// Separable fixed-point 8x8 inverse DCT (cosine constants scaled by 2^14 * sqrt(2)). Sums are
// 64-bit: coefficients from corrupt data can reach the 16-bit limits.
namespace {
// W4 is the DC weight. The row pass adds 1 << 10 to round its 11-bit shift.
constexpr int W1 = 22725, W2 = 21407, W3 = 19266, W4 = 16383, W5 = 12873, W6 = 8867, W7 = 4520;
constexpr int kRowShift = 11, kColShift = 20;

inline void IdctRow(int16_t* row) {
  // A row holding only DC transforms to eight equal values, about DC * W4 >> 11 = DC * 8. The
  // shift goes through uint16 so a negative DC is not shifted as a signed value.
  if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
    int16_t v = static_cast<int16_t>(static_cast<uint16_t>(row[0]) << 3);
    for (int i = 0; i < 8; ++i) row[i] = v;
    return;
  }
  int64_t a0 = int64_t(W4) * row[0] + (1 << (kRowShift - 1));
  int64_t a1 = a0, a2 = a0, a3 = a0;
  a0 += W2 * row[2];
  a1 += W6 * row[2];
  a2 -= W6 * row[2];
  a3 -= W2 * row[2];
  int64_t b0 = int64_t(W1) * row[1] + W3 * row[3];
  int64_t b1 = int64_t(W3) * row[1] - W7 * row[3];
  int64_t b2 = int64_t(W5) * row[1] - W1 * row[3];
  int64_t b3 = int64_t(W7) * row[1] - W5 * row[3];
  // The second half of the row is skipped when positions 4-7 are all zero.
  if (row[4] | row[5] | row[6] | row[7]) {
    a0 += W4 * row[4] + W6 * row[6];
    a1 += -W4 * row[4] - W2 * row[6];
    a2 += -W4 * row[4] + W2 * row[6];
    a3 += W4 * row[4] - W6 * row[6];
    b0 += W5 * row[5] + W7 * row[7];
    b1 += -W1 * row[5] - W5 * row[7];
    b2 += W7 * row[5] + W3 * row[7];
    b3 += W3 * row[5] - W1 * row[7];
  }
  // Even part a and odd part b give mirrored outputs: index n is a + b, and index 7 - n is a - b.
  row[0] = Sat16((a0 + b0) >> kRowShift);
  row[7] = Sat16((a0 - b0) >> kRowShift);
  row[1] = Sat16((a1 + b1) >> kRowShift);
  row[6] = Sat16((a1 - b1) >> kRowShift);
  row[2] = Sat16((a2 + b2) >> kRowShift);
  row[5] = Sat16((a2 - b2) >> kRowShift);
  row[3] = Sat16((a3 + b3) >> kRowShift);
  row[4] = Sat16((a3 - b3) >> kRowShift);
}

inline void IdctCol(int16_t* col) {
  // Folds the 2^19 rounding of the 20-bit shift into the DC term, as (1 << 19) / W4 = 32, before
  // the multiply.
  int64_t a0 = int64_t(W4) * (col[0] + ((1 << (kColShift - 1)) / W4));
  int64_t a1 = a0, a2 = a0, a3 = a0;
  a0 += W2 * col[16];
  a1 += W6 * col[16];
  a2 -= W6 * col[16];
  a3 -= W2 * col[16];
  int64_t b0 = int64_t(W1) * col[8] + W3 * col[24];
  int64_t b1 = int64_t(W3) * col[8] - W7 * col[24];
  int64_t b2 = int64_t(W5) * col[8] - W1 * col[24];
  int64_t b3 = int64_t(W7) * col[8] - W5 * col[24];
  // Each of the lower four inputs is added only when non-zero.
  if (col[32]) {
    a0 += W4 * col[32];
    a1 -= W4 * col[32];
    a2 -= W4 * col[32];
    a3 += W4 * col[32];
  }
  if (col[40]) {
    b0 += W5 * col[40];
    b1 -= W1 * col[40];
    b2 += W7 * col[40];
    b3 += W3 * col[40];
  }
  if (col[48]) {
    a0 += W6 * col[48];
    a1 -= W2 * col[48];
    a2 += W2 * col[48];
    a3 -= W6 * col[48];
  }
  if (col[56]) {
    b0 += W7 * col[56];
    b1 -= W5 * col[56];
    b2 += W3 * col[56];
    b3 -= W1 * col[56];
  }
  col[0] = Sat16((a0 + b0) >> kColShift);
  col[8] = Sat16((a1 + b1) >> kColShift);
  col[16] = Sat16((a2 + b2) >> kColShift);
  col[24] = Sat16((a3 + b3) >> kColShift);
  col[32] = Sat16((a3 - b3) >> kColShift);
  col[40] = Sat16((a2 - b2) >> kColShift);
  col[48] = Sat16((a1 - b1) >> kColShift);
  col[56] = Sat16((a0 - b0) >> kColShift);
}
}  // namespace

// Every 8-byte word from position 8 to 63 is ORed together. A zero result proves that rows 1-7 are
// all zero.
void Idct(int16_t* block) {
  uint64_t lower = 0;
  for (int i = 8; i < 64; i += 4) {
    uint64_t w;
    std::memcpy(&w, block + i, sizeof(w));
    lower |= w;
  }
  if (lower == 0) {
    // Only the first row is coded (most inter blocks): every column is constant.
    IdctRow(block);
    for (int i = 0; i < 8; ++i) {
      // Each column then holds only its top value, so one column step, with the same folded
      // rounding, fills all eight rows.
      int16_t v = Sat16((int64_t(W4) * (block[i] + ((1 << (kColShift - 1)) / W4))) >> kColShift);
      for (int j = 0; j < 8; ++j) block[8 * j + i] = v;
    }
    return;
  }
  // Rows first, then columns, in place in the same block.
  for (int i = 0; i < 8; ++i) IdctRow(block + 8 * i);
  for (int i = 0; i < 8; ++i) IdctCol(block + i);
}

// Both paths write eight rows of eight bytes, clamped to 0-255. The SSE2 pack saturates the same
// way the scalar clamp does.
void PutBlock(const int16_t* block, uint8_t* dst, int stride) {
#if defined(__SSE2__)
  for (int j = 0; j < 8; ++j, dst += stride) {
    __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(row, row));
  }
#else
  for (int j = 0; j < 8; ++j, dst += stride)
    for (int i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(std::min(255, std::max(0, int(block[8 * j + i]))));
#endif
}

// Adds the residual to the prediction already in dst. The SSE2 path saturates the 16-bit sum
// before packing to 0-255, matching the scalar clamp for these ranges.
void AddBlock(const int16_t* block, uint8_t* dst, int stride) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < 8; ++j, dst += stride) {
    __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
    __m128i sum = _mm_adds_epi16(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
  }
#else
  for (int j = 0; j < 8; ++j, dst += stride)
    for (int i = 0; i < 8; ++i)
      dst[i] = static_cast<uint8_t>(std::min(255, std::max(0, dst[i] + block[8 * j + i])));
#endif
}

}  // namespace dcore
