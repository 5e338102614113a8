// Macroblock layer and motion-compensated prediction.
#include <algorithm>
#include <cstring>

#include "decoding/decore/DecoreInternal.h"
#include "decoding/decore/Watermark.h"

namespace dcore {

namespace {

int g_quant;  // running quantiser of the picture

struct Vec {
  int x, y;
};

inline int Median(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

inline void SetError() { g.state->macroblockError = 1; }

int ReadMvdComponent(DecoreBitReader* r, int fcode) {
  const VlcEntry& e = g.tables->mvd[BrPeek(r, 12)];
  if (e.length == 0) {
    SetError();
    return 0;
  }
  BrSkip(r, e.length);
  int mag = e.value;
  if (mag == 0) return 0;
  int negative = BrGet1(r);
  int diff = mag;
  if (fcode > 1) {
    int residual = static_cast<int>(BrGet(r, fcode - 1));
    diff = ((mag - 1) << (fcode - 1)) + residual + 1;
  }
  return negative ? -diff : diff;
}

inline int WrapVector(int v, int fcode) {
  int scale = 1 << (fcode - 1);
  int low = -32 * scale, high = 32 * scale - 1, range = 64 * scale;
  if (v < low) v += range;
  else if (v > high) v -= range;
  return v;
}

// Whether the macroblock at (col, row) can lend its vector: inside the picture and in the
// current video packet.
bool Available(int col, int row) {
  const DecoreState* s = g.state;
  return col >= 0 && col < s->mbCols && row >= 0 && row * s->mbCols + col >= s->packetStart;
}

// Vector of block b of the macroblock at (col, row) of the current I/P picture as a
// prediction candidate; a field-predicted macroblock gives the average of its field vectors.
Vec Candidate(int col, int row, int b) {
  const DecoreState* s = g.state;
  int slot = MbSlot(col, row);
  if (s->anchorFieldPrediction[row * s->mbCols + col]) {
    int sx = s->mv[slot][0][0] + s->mv[slot][2][0];
    int sy = s->mv[slot][0][1] + s->mv[slot][2][1];
    return {(sx >> 1) | (sx & 1), (sy >> 1) | (sy & 1)};
  }
  return {s->mv[slot][b][0], s->mv[slot][b][1]};
}

// The median of the left, above and above-right candidates. Candidates outside the picture
// or the video packet do not count: one such is taken as zero, with two the third is the
// prediction, with three it is zero.
Vec PredictVector(int col, int row, int block) {
  // Neighbour (macroblock offset, row offset, block) of the left, above and above-right candidates.
  static const int kNeighbour[4][3][3] = {
      {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
      {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
      {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
  };
  Vec v[3];
  bool valid[3];
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    const int* n = kNeighbour[block][i];
    int c = col + n[0], rw = row + n[1];
    valid[i] = Available(c, rw);
    v[i] = valid[i] ? Candidate(c, rw, n[2]) : Vec{0, 0};
    count += valid[i];
  }
  if (count == 1) return valid[0] ? v[0] : valid[1] ? v[1] : v[2];
  return {Median(v[0].x, v[1].x, v[2].x), Median(v[0].y, v[1].y, v[2].y)};
}

// One vector read against a predictor; field vectors halve the vertical predictor.
Vec ReadVector(DecoreBitReader* r, Vec pred, int fcode, bool field) {
  int px = pred.x, py = field ? pred.y / 2 : pred.y;
  int dx = ReadMvdComponent(r, fcode);
  int dy = ReadMvdComponent(r, fcode);
  return {WrapVector(px + dx, fcode), WrapVector(py + dy, fcode)};
}

inline int ChromaFromLuma(int v) { return (v >> 1) | (v & 1); }

inline int ChromaFromSum(int sum) {
  int mag = sum < 0 ? -sum : sum;
  int c = (mag >> 4) * 2 + kChromaRounding[mag & 15];
  return sum < 0 ? -c : c;
}

// Half-sample interpolation of a W-wide block (W a constant so the rows vectorise).
template <int W>
void Interpolate(uint8_t* dst, int dstStride, const uint8_t* s, int refStride, int h, int mode,
                 int rounding) {
  switch (mode) {
    case 0:
      for (int j = 0; j < h; ++j) std::memcpy(dst + j * dstStride, s + j * refStride, W);
      break;
    case 1:
      for (int j = 0; j < h; ++j, s += refStride, dst += dstStride)
        for (int i = 0; i < W; ++i) dst[i] = static_cast<uint8_t>((s[i] + s[i + 1] + 1 - rounding) >> 1);
      break;
    case 2:
      for (int j = 0; j < h; ++j, s += refStride, dst += dstStride)
        for (int i = 0; i < W; ++i)
          dst[i] = static_cast<uint8_t>((s[i] + s[i + refStride] + 1 - rounding) >> 1);
      break;
    default:
      for (int j = 0; j < h; ++j, s += refStride, dst += dstStride)
        for (int i = 0; i < W; ++i)
          dst[i] = static_cast<uint8_t>(
              (s[i] + s[i + 1] + s[i + refStride] + s[i + refStride + 1] + 2 - rounding) >> 2);
      break;
  }
}

// Half-sample prediction of a w x h block from a plane whose decoded area is a.w x a.h. A
// reference beyond the replicated border (direct-mode vectors get there) is read with its
// sample positions clamped to the decoded area, which is what the border replicates; leaving
// the block unpredicted would show stale samples.
void Predict(uint8_t* dst, int dstStride, const uint8_t* ref, int refStride, int x, int y,
             int mvx, int mvy, int w, int h, const PlaneReach& a, int rounding) {
  int ix = x + (mvx >> 1), iy = y + (mvy >> 1);
  const uint8_t* s;
  uint8_t clamped[17 * 17];
  if (ix < -a.left || ix + w + 1 > a.w + a.right || iy < -a.top || iy + h + 1 > a.h + a.bottom) {
    for (int j = 0; j <= h; ++j) {
      const uint8_t* row = ref + std::min(a.h - 1, std::max(0, iy + j)) * refStride;
      for (int i = 0; i <= w; ++i) clamped[j * 17 + i] = row[std::min(a.w - 1, std::max(0, ix + i))];
    }
    s = clamped;
    refStride = 17;
  } else {
    s = ref + iy * refStride + ix;
  }
  int mode = (mvx & 1) | ((mvy & 1) << 1);
  if (w == 16) Interpolate<16>(dst, dstStride, s, refStride, h, mode, rounding);
  else Interpolate<8>(dst, dstStride, s, refStride, h, mode, rounding);
}

// Half-sample prediction of a w x h block of one field (parity sel) of a plane, at field row
// yField. Outside the picture the field's samples are the frame's edge rows, as libavcodec
// reads them (and as the replicated border holds them): a row above or below the picture is the
// frame's first or last row, whichever field that belongs to.
void PredictField(uint8_t* dst, int dstStride, const Plane& ref, int sel, int x, int yField, int mvx,
                  int mvy, int w, int h, const PlaneReach& a, int rounding) {
  int ix = x + (mvx >> 1), iy = yField + (mvy >> 1);
  const int first = 2 * iy + sel, last = 2 * (iy + h) + sel;  // the extra row interpolation reads
  const uint8_t* s;
  int stride;
  uint8_t clamped[17 * 17];
  if (ix < -a.left || ix + w + 1 > a.w + a.right || first < -a.top || last >= a.h + a.bottom) {
    for (int j = 0; j <= h; ++j) {
      const uint8_t* row = ref.origin + std::min(a.h - 1, std::max(0, first + 2 * j)) * ref.stride;
      for (int i = 0; i <= w; ++i) clamped[j * 17 + i] = row[std::min(a.w - 1, std::max(0, ix + i))];
    }
    s = clamped;
    stride = 17;
  } else {
    s = ref.origin + first * ref.stride + ix;
    stride = 2 * ref.stride;
  }
  int mode = (mvx & 1) | ((mvy & 1) << 1);
  if (w == 16) Interpolate<16>(dst, dstStride, s, stride, h, mode, rounding);
  else Interpolate<8>(dst, dstStride, s, stride, h, mode, rounding);
}

struct MbVectors {
  int count;      // 1, 2 (fields) or 4
  Vec v[4];       // field vectors in field units
  int fieldRef[2];
};

// Destination of one macroblock's prediction: its luma and chroma samples.
struct MbDest {
  uint8_t *y, *cb, *cr;
  int ly, cs;
};

MbDest DestInPicture(const Picture& p, int col, int row) {
  return {p.y.origin + row * 16 * p.y.stride + col * 16, p.cb.origin + row * 8 * p.cb.stride + col * 8,
          p.cr.origin + row * 8 * p.cr.stride + col * 8, p.y.stride, p.cb.stride};
}

// Predicts the whole macroblock (luma and chroma) from ref.
void PredictMacroblock(const MbDest& d, const Picture& ref, int col, int row, const MbVectors& mv,
                       int rounding) {
  const DecoreState* s = g.state;
  const PlaneReach luma = LumaReach(*s), chroma = ChromaReach(*s);
  int x = col * 16, y = row * 16;
  int ly = d.ly, cs = d.cs;
  uint8_t* dy = d.y;
  uint8_t* dcb = d.cb;
  uint8_t* dcr = d.cr;
  if (mv.count == 1) {
    Vec v = mv.v[0];
    Predict(dy, ly, ref.y.origin, ref.y.stride, x, y, v.x, v.y, 16, 16, luma, rounding);
    int cx = ChromaFromLuma(v.x), cy = ChromaFromLuma(v.y);
    Predict(dcb, cs, ref.cb.origin, ref.cb.stride, x / 2, y / 2, cx, cy, 8, 8, chroma, rounding);
    Predict(dcr, cs, ref.cr.origin, ref.cr.stride, x / 2, y / 2, cx, cy, 8, 8, chroma, rounding);
  } else if (mv.count == 4) {
    int sx = 0, sy = 0;
    for (int b = 0; b < 4; ++b) {
      int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
      Predict(dy + 8 * (b >> 1) * ly + 8 * (b & 1), ly, ref.y.origin, ref.y.stride, bx, by, mv.v[b].x,
              mv.v[b].y, 8, 8, luma, rounding);
      sx += mv.v[b].x;
      sy += mv.v[b].y;
    }
    int cx = ChromaFromSum(sx), cy = ChromaFromSum(sy);
    Predict(dcb, cs, ref.cb.origin, ref.cb.stride, x / 2, y / 2, cx, cy, 8, 8, chroma, rounding);
    Predict(dcr, cs, ref.cr.origin, ref.cr.stride, x / 2, y / 2, cx, cy, 8, 8, chroma, rounding);
  } else {
    for (int f = 0; f < 2; ++f) {
      Vec v = mv.v[f];
      int sel = mv.fieldRef[f];
      PredictField(dy + f * ly, 2 * ly, ref.y, sel, x, y / 2, v.x, v.y, 16, 8, luma, rounding);
      int cx = ChromaFromLuma(v.x), cy = ChromaFromLuma(v.y);
      PredictField(dcb + f * cs, 2 * cs, ref.cb, sel, x / 2, y / 4, cx, cy, 8, 4, chroma, rounding);
      PredictField(dcr + f * cs, 2 * cs, ref.cr, sel, x / 2, y / 4, cx, cy, 8, 4, chroma, rounding);
    }
  }
}

// Direct-mode vectors of ISO/IEC 14496-2: the co-located anchor vectors scaled by the B
// picture's share of the anchor distance, corrected by the delta. False when the times give
// no usable scale (the macroblock is then predicted at zero motion).
bool DirectVectors(int col, int row, Vec delta, MbVectors* fwd, MbVectors* bwd) {
  const DecoreState* s = g.state;
  const int64_t trd = s->anchorDistance, trb = s->bDistance;
  if (trd <= 0 || trb <= 0 || trb >= trd) return false;
  const int16_t(*co)[2] = s->mv[MbSlot(col, row)];
  fwd->count = bwd->count = 4;
  for (int b = 0; b < 4; ++b) {
    int f[2], k[2];
    const int d[2] = {delta.x, delta.y};
    for (int c = 0; c < 2; ++c) {
      int m = co[b][c];
      f[c] = static_cast<int>(trb * m / trd) + d[c];
      k[c] = d[c] == 0 ? static_cast<int>((trb - trd) * m / trd) : f[c] - m;
    }
    fwd->v[b] = {f[0], f[1]};
    bwd->v[b] = {k[0], k[1]};
  }
  return true;
}

// Field direct mode: each field scales the co-located field vector by distances counted in
// fields (two a frame period, whatever the time base's ticks); forward from the field the
// co-located vector used, backward from the same parity.
bool FieldDirectVectors(int index, int col, int row, Vec delta, MbVectors* fwd, MbVectors* bwd) {
  const DecoreState* s = g.state;
  const int16_t(*co)[2] = s->mv[MbSlot(col, row)];
  fwd->count = bwd->count = 2;
  for (int f = 0; f < 2; ++f) {
    int sel = s->anchorFieldSelect[index][f];
    int adjust = s->topFieldFirst ? f - sel : sel - f;
    int64_t trd = s->anchorFieldDistance + adjust, trb = s->bFieldDistance + adjust;
    if (trd <= 0 || trb <= 0 || trb >= trd) {
      fwd->count = bwd->count = 1;
      fwd->v[0] = bwd->v[0] = {0, 0};
      return false;
    }
    const int m[2] = {co[2 * f][0], co[2 * f][1] / 2};
    const int d[2] = {delta.x, delta.y};
    int fv[2], bv[2];
    for (int c = 0; c < 2; ++c) {
      fv[c] = static_cast<int>(trb * m[c] / trd) + d[c];
      bv[c] = d[c] == 0 ? static_cast<int>((trb - trd) * m[c] / trd) : fv[c] - m[c];
    }
    fwd->v[f] = {fv[0], fv[1]};
    bwd->v[f] = {bv[0], bv[1]};
    fwd->fieldRef[f] = sel;
    bwd->fieldRef[f] = f;
  }
  return true;
}

// Destination of block k of the macroblock in the current picture.
inline uint8_t* BlockDest(int k, int col, int row, int dctType, int* stride) {
  const Picture& p = g.current;
  if (k < 4) {
    int x = col * 16 + 8 * (k & 1);
    if (dctType) {
      *stride = 2 * p.y.stride;
      return p.y.origin + (row * 16 + ((k >> 1) & 1)) * p.y.stride + x;
    }
    *stride = p.y.stride;
    return p.y.origin + (row * 16 + 8 * ((k >> 1) & 1)) * p.y.stride + x;
  }
  const Plane& c = k == 4 ? p.cb : p.cr;
  *stride = c.stride;
  return c.origin + row * 8 * c.stride + col * 8;
}

void AddResiduals(int cbp, int col, int row, int dctType) {
  DecoreBitReader* r = g.reader;
  for (int k = 0; k < 6; ++k) {
    if (!(cbp & (32 >> k))) continue;
    DecodeInterBlock(k, g_quant);
    int stride;
    uint8_t* d = BlockDest(k, col, row, dctType, &stride);
    AddBlock(r->block, d, stride);
  }
}

inline void ClampQuant() { g_quant = std::min(31, std::max(1, g_quant)); }

void Advance(int* col, int* row) {
  if (++*col == g.state->mbCols) {
    *col = 0;
    ++*row;
  }
}

}  // namespace

void DecodeMacroblock(int index, int col, int row) {
  DecoreState* s = g.state;
  DecoreBitReader* r = g.reader;
  const bool observe = s->watermarkEnabled || g_hooks.macroblock;
  if (observe) {
    std::memset(r->copies, 0, sizeof(r->copies));
    std::memset(r->codedSizes, 0, sizeof(r->codedSizes));
    std::memset(r->levelsPresent, 0, sizeof(r->levelsPresent));
  }
  if (s->watermarkEnabled && col == 0 && row == 0) g_report.tamperFlag = g_report.comparisons = 0;
  int slot = MbSlot(col, row);
  int dctType = 0, fieldPrediction = 0, notCoded = 0;
  int fieldRef[2] = {0, 1};
  // The four-vector candidates inside this macroblock must not see the previous picture's
  // field flag at this position.
  s->anchorFieldPrediction[index] = 0;
  int type;
  // Macroblock stuffing is no macroblock: in a P picture the one that follows starts again with
  // its not_coded bit, in an I picture with its MCBPC.
  int value = MB_STUFFING;
  for (;;) {
    if (s->codingType != 0 && BrGet1(r)) {
      notCoded = 1;
      break;
    }
    const VlcEntry& e = s->codingType == 0 ? g.tables->mcbpcIntra[BrPeek(r, 9)]
                                           : g.tables->mcbpcInter[BrPeek(r, 9)];
    if (e.length == 0) {
      SetError();
      return;
    }
    BrSkip(r, e.length);
    value = e.value;
    if (value != MB_STUFFING) break;
  }
  if (notCoded) {
    type = MB_SKIPPED;
    std::memset(s->mv[slot], 0, sizeof(s->mv[slot]));
    MbVectors zero{};
    zero.count = 1;
    PredictMacroblock(DestInPicture(g.current, col, row), g.forward, col, row, zero, 0);
  } else {
    type = value & 7;
    int cbpc = (value >> 4) & 3;
    bool intra = type == MB_INTRA || type == MB_INTRA_Q;
    int acPred = intra ? BrGet1(r) : 0;
    const VlcEntry& ce = g.tables->cbpy[BrPeek(r, 6)];
    if (ce.length == 0) {
      SetError();
      return;
    }
    BrSkip(r, ce.length);
    int cbpy = intra ? ce.value : 15 - ce.value;
    int cbp = (cbpy << 2) | cbpc;
    // intra_dc_vlc_thr compares the quantiser the macroblock starts with, before its dquant.
    static const int kDcVlcBelow[8] = {32, 13, 15, 17, 19, 21, 23, 0};
    const int dcVlc = g_quant < kDcVlcBelow[s->intraDcVlcThr & 7];
    if (type == MB_INTER_Q || type == MB_INTRA_Q) {
      static const int kDquant[4] = {-1, -2, 1, 2};
      g_quant += kDquant[BrGet(r, 2)];
      ClampQuant();
    }
    if (s->interlaced) {
      if (intra || cbp) dctType = BrGet1(r);
      if (!intra && type != MB_INTER4V) {
        fieldPrediction = BrGet1(r);
        if (fieldPrediction) {
          fieldRef[0] = BrGet1(r);
          fieldRef[1] = BrGet1(r);
        }
      }
    }
    if (intra) {
      std::memset(s->mv[slot], 0, sizeof(s->mv[slot]));
      for (int k = 0; k < 6; ++k) {
        DecodeIntraBlock(k, (cbp >> (5 - k)) & 1, col, row, acPred, g_quant, s->codingType != 0, dcVlc);
        int stride;
        uint8_t* d = BlockDest(k, col, row, dctType, &stride);
        PutBlock(r->block, d, stride);
      }
    } else {
      MbVectors mv{};
      int fcode = s->fcodeForward < 1 ? 1 : s->fcodeForward;
      if (type == MB_INTER4V) {
        mv.count = 4;
        for (int b = 0; b < 4; ++b) {
          mv.v[b] = ReadVector(r, PredictVector(col, row, b), fcode, false);
          s->mv[slot][b][0] = static_cast<int16_t>(mv.v[b].x);
          s->mv[slot][b][1] = static_cast<int16_t>(mv.v[b].y);
        }
      } else if (fieldPrediction) {
        mv.count = 2;
        Vec pred = PredictVector(col, row, 0);
        for (int f = 0; f < 2; ++f) {
          mv.v[f] = ReadVector(r, pred, fcode, true);
          mv.fieldRef[f] = fieldRef[f];
          for (int k = 0; k < 2; ++k) {
            s->mv[slot][2 * f + k][0] = static_cast<int16_t>(mv.v[f].x);
            s->mv[slot][2 * f + k][1] = static_cast<int16_t>(mv.v[f].y * 2);
          }
        }
      } else {
        mv.count = 1;
        mv.v[0] = ReadVector(r, PredictVector(col, row, 0), fcode, false);
        for (int b = 0; b < 4; ++b) {
          s->mv[slot][b][0] = static_cast<int16_t>(mv.v[0].x);
          s->mv[slot][b][1] = static_cast<int16_t>(mv.v[0].y);
        }
      }
      PredictMacroblock(DestInPicture(g.current, col, row), g.forward, col, row, mv, s->roundingType);
      AddResiduals(cbp, col, row, dctType);
    }
  }
  s->mbType[slot] = static_cast<int8_t>(type);
  s->mbQuant[slot] = static_cast<int8_t>(g_quant);
  s->anchorNotCoded[index] = static_cast<uint8_t>(notCoded);
  s->anchorFieldPrediction[index] = static_cast<uint8_t>(fieldPrediction);
  s->anchorFieldSelect[index][0] = static_cast<uint8_t>(fieldRef[0]);
  s->anchorFieldSelect[index][1] = static_cast<uint8_t>(fieldRef[1]);
  int nextCol = col + 1 == s->mbCols ? 0 : col + 1;
  if (g_hooks.macroblock) g_hooks.macroblock(g_hooks.user, index, nextCol, r->copies, r->codedSizes);
  if (s->watermarkEnabled) {
    CheckMacroblockWatermark(s->watermarkLevelIndex, s->watermarkKey, s->watermarkCrossPicture,
                             index, nextCol, r->copies, r->codedSizes, &g_report, r->levelsPresent);
    g_report.pictureCounter = s->pictureCounter;
  }
}

void DecodeMacroblockB(int index, int col, int row) {
  DecoreState* s = g.state;
  DecoreBitReader* r = g.reader;
  if (col == 0) std::memset(s->bPred, 0, sizeof(s->bPred));
  int dctType = 0;
  if (s->anchorNotCoded[index]) {
    MbVectors zero{};
    zero.count = 1;
    PredictMacroblock(DestInPicture(g.current, col, row), g.forward, col, row, zero, 0);
    return;
  }
  int type = B_DIRECT;
  int cbpb = 0;
  const bool directSkipped = BrGet1(r);  // modb 1: direct, no further bits
  if (!directSkipped) {
    bool hasCbpb = !BrGet1(r);
    if (BrGet1(r)) type = B_DIRECT;
    else if (BrGet1(r)) type = B_INTERPOLATED;
    else if (BrGet1(r)) type = B_BACKWARD;
    else if (BrGet1(r)) type = B_FORWARD;
    else {
      SetError();
      return;
    }
    if (hasCbpb) cbpb = static_cast<int>(BrGet(r, 6));
    if (type != B_DIRECT && cbpb) {
      if (BrGet1(r)) {
        g_quant += BrGet1(r) ? 2 : -2;
        ClampQuant();
      }
    }
  }
  int fieldPrediction = 0;
  int fieldRef[2][2] = {{0, 1}, {0, 1}};
  bool useFwd = type == B_FORWARD || type == B_INTERPOLATED;
  bool useBwd = type == B_BACKWARD || type == B_INTERPOLATED;
  if (s->interlaced) {
    if (cbpb) dctType = BrGet1(r);
    if (type != B_DIRECT) {
      fieldPrediction = BrGet1(r);
      if (fieldPrediction) {
        if (useFwd) {
          fieldRef[0][0] = BrGet1(r);
          fieldRef[0][1] = BrGet1(r);
        }
        if (useBwd) {
          fieldRef[1][0] = BrGet1(r);
          fieldRef[1][1] = BrGet1(r);
        }
      }
    }
  }
  MbVectors mv[2]{};
  mv[0].count = mv[1].count = 1;
  if (type == B_DIRECT) {
    Vec delta{0, 0};
    if (!directSkipped) {
      delta.x = ReadMvdComponent(r, 1);
      delta.y = ReadMvdComponent(r, 1);
    }
    // Zero motion would predict moving areas from the wrong place.
    if (!s->anchorFieldPrediction[index]) DirectVectors(col, row, delta, &mv[0], &mv[1]);
    else FieldDirectVectors(index, col, row, delta, &mv[0], &mv[1]);
  } else {
    for (int dir = 0; dir < 2; ++dir) {
      if (dir == 0 ? !useFwd : !useBwd) continue;
      int fcode = dir == 0 ? s->fcodeForward : s->fcodeBackward;
      if (fcode < 1) fcode = 1;
      int16_t* p = s->bPred[dir];
      int16_t* pb = s->bPred[dir + 2];
      if (fieldPrediction) {
        mv[dir].count = 2;
        Vec top = ReadVector(r, {p[0], p[1]}, fcode, true);
        Vec bottom = ReadVector(r, {pb[0], pb[1]}, fcode, true);
        mv[dir].v[0] = top;
        mv[dir].v[1] = bottom;
        mv[dir].fieldRef[0] = fieldRef[dir][0];
        mv[dir].fieldRef[1] = fieldRef[dir][1];
        p[0] = static_cast<int16_t>(top.x);
        p[1] = static_cast<int16_t>(top.y * 2);
        pb[0] = static_cast<int16_t>(bottom.x);
        pb[1] = static_cast<int16_t>(bottom.y * 2);
      } else {
        Vec v = ReadVector(r, {p[0], p[1]}, fcode, false);
        mv[dir].v[0] = v;
        p[0] = pb[0] = static_cast<int16_t>(v.x);
        p[1] = pb[1] = static_cast<int16_t>(v.y);
      }
    }
  }
  if (type != B_BACKWARD) PredictMacroblock(DestInPicture(g.current, col, row), g.forward, col, row, mv[0], 0);
  if (type != B_FORWARD) {
    if (type == B_BACKWARD) {
      PredictMacroblock(DestInPicture(g.current, col, row), g.backward, col, row, mv[1], 0);
    } else {
      // Predict into a scratch macroblock and average.
      alignas(16) uint8_t tmp[16 * 16 + 2 * 8 * 8] = {};
      PredictMacroblock({tmp, tmp + 256, tmp + 320, 16, 8}, g.backward, col, row, mv[1], 0);
      const Picture& c = g.current;
      uint8_t* dy = c.y.origin + row * 16 * c.y.stride + col * 16;
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
          dy[j * c.y.stride + i] =
              static_cast<uint8_t>((dy[j * c.y.stride + i] + tmp[j * 16 + i] + 1) >> 1);
      for (int pl = 0; pl < 2; ++pl) {
        const Plane& cp = pl == 0 ? c.cb : c.cr;
        const uint8_t* src = tmp + 256 + 64 * pl;
        uint8_t* d = cp.origin + row * 8 * cp.stride + col * 8;
        for (int j = 0; j < 8; ++j)
          for (int i = 0; i < 8; ++i)
            d[j * cp.stride + i] = static_cast<uint8_t>((d[j * cp.stride + i] + src[j * 8 + i] + 1) >> 1);
      }
    }
  }
  AddResiduals(cbpb, col, row, dctType);
}

namespace {

// Resync markers: 16 zeros and a one in I pictures, one zero more for each step of the
// vector range in P pictures; B pictures take the larger range, and at least 17 zeros.
int ResyncMarkerZeros(const DecoreState* s) {
  if (s->codingType == 0) return 16;
  int fcode = std::max(1, s->fcodeForward);
  if (s->codingType == 2) fcode = std::max({fcode, s->fcodeBackward, 2});
  return 15 + fcode;
}

// Macroblock stuffing codes (in P pictures with the not_coded bit 0 in front) may also come
// after a picture's or a video packet's last macroblock.
void SkipMacroblockStuffing(DecoreBitReader* r, int codingType) {
  if (codingType == 2) return;
  const int bits = codingType == 0 ? 9 : 10;
  while (BrPeek(r, bits) == 1) BrSkip(r, bits);
}

// next_resync_marker stuffing (a 0 bit and 1 bits to the boundary, a whole 0x7F byte when
// aligned) followed by a resync marker.
bool AtResyncMarker(const DecoreBitReader* r, int zeros) {
  int n = 8 - static_cast<int>(r->bitPos & 7);
  if (BrPeek(r, n) != (1u << (n - 1)) - 1) return false;
  BitCursor c{r->data, r->bitPos + static_cast<uint32_t>(n), r->length};
  return BrPeek(&c, zeros + 1) == 1;
}

// The header of a video packet; false when it does not belong to this picture. The header
// extension repeats the picture's own header fields and is checked only for the coding type.
bool ReadVideoPacketHeader(DecoreState* s, DecoreBitReader* r, int zeros, int* firstMacroblock) {
  uint32_t stuffing = r->bitPos;
  BrSkip(r, 8 - static_cast<int>(r->bitPos & 7));
  if (g_hooks.packetStart) g_hooks.packetStart(g_hooks.user, stuffing, r->bitPos);
  BrSkip(r, zeros + 1);
  *firstMacroblock = static_cast<int>(BrGet(r, BitsFor(s->mbCount)));
  int quant = static_cast<int>(BrGet(r, s->quantPrecision));
  if (BrGet1(r)) {
    while (BrGet1(r))
      if (BrPastEnd(r)) return false;
    BrSkip(r, 1);
    BrSkip(r, BitsFor(s->timeIncrementResolution) + 1);
    int type = static_cast<int>(BrGet(r, 2));
    BrSkip(r, 3);  // intra_dc_vlc_thr
    if (type != 0) BrSkip(r, 3);
    if (type == 2) BrSkip(r, 3);
    if (type != s->codingType) return false;
  }
  g_quant = quant;
  ClampQuant();
  return true;
}

}  // namespace

void DecodeVop(uint8_t* out, int outStride, int render) {
  DecoreState* s = g.state;
  DecoreBitReader* r = g.reader;
  s->macroblockError = 0;
  s->packetStart = 0;
  g_quant = s->quant;
  ClampQuant();
  bool bPicture = s->codingType == 2;
  const int markerZeros = ResyncMarkerZeros(s);
  int index = 0, col = 0, row = 0;
  while (index < s->mbCount) {
    if (index > 0 && !s->resyncMarkerDisable && AtResyncMarker(r, markerZeros)) {
      int first = -1;
      bool ok = ReadVideoPacketHeader(s, r, markerZeros, &first);
      // B macroblocks whose co-located macroblock was skipped carry no bits: a packet may
      // begin after them.
      while (ok && bPicture && index < first && s->anchorNotCoded[index]) {
        DecodeMacroblockB(index, col, row);
        ++index;
        Advance(&col, &row);
      }
      if (!ok || first != index) {
        SetError();
        ++index;
        break;
      }
      s->packetStart = index;
      std::memset(s->bPred, 0, sizeof(s->bPred));
    }
    if (bPicture) {
      DecodeMacroblockB(index, col, row);
    } else {
      if (g_hooks.macroblockStart) g_hooks.macroblockStart(g_hooks.user, index, r->bitPos);
      DecodeMacroblock(index, col, row);
    }
    ++index;
    if (s->macroblockError) break;
    Advance(&col, &row);
    SkipMacroblockStuffing(r, s->codingType);
    if (BrAtStartCodeAfterStuffing(r)) {
      // B macroblocks whose co-located anchor macroblock was skipped carry no bits, so the
      // data can end before them.
      while (bPicture && index < s->mbCount && s->anchorNotCoded[index]) {
        DecodeMacroblockB(index, col, row);
        ++index;
        Advance(&col, &row);
      }
      break;
    }
  }
  // Every macroblock of an I or P picture is coded (skipped ones too): one whose data ends at a
  // start code before its last macroblock was cut short, and the pictures predicted from it
  // show what it lost.
  if (!bPicture && !s->macroblockError && index < s->mbCount) s->macroblockError = 1;
  if (g_hooks.pictureEnd) g_hooks.pictureEnd(g_hooks.user, s->codingType, r->bitPos);
  if (!bPicture) WatermarkFlush();
  if (!bPicture && s->macroblockError) {
    if (s->watermarkEnabled) WatermarkCutGroup();
    g_report.tamperFlag = 1;
    g_report.macroblockIndex = index;
    g_report.pictureCounter = s->pictureCounter;
  }
  if (!bPicture && (!s->keyFrameReference || s->codingType == 0)) ExtendBorders(g.current, s);
  if (render == 1) {
    const Picture& shown = (s->keyFrameReference || bPicture) ? g.current : g.forward;
    OutputPicture(shown, s, out, outStride);
  }
}

}  // namespace dcore
