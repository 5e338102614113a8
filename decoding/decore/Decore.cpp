#include "decoding/decore/Decore.h"

#include <algorithm>
#include <cstring>

#include "decoding/decore/DecoreInternal.h"
#include "decoding/decore/Watermark.h"

namespace dcore {

Globals g;
WatermarkReport g_report;
DecoreHooks g_hooks;

namespace {

bool g_firstInit = true;

void FillVlc(VlcEntry* table, int bits, const VlcCode* codes, int count, const int16_t* values) {
  for (int i = 0; i < count; ++i) {
    int len = codes[i].length;
    int first = codes[i].code << (bits - len);
    int n = 1 << (bits - len);
    for (int k = 0; k < n; ++k) {
      table[first + k].value = values ? values[i] : static_cast<int16_t>(i);
      table[first + k].length = static_cast<uint8_t>(len);
    }
  }
}

void FillTcoef(TcoefEntry* table, const RunLevelTable& t, uint8_t (*maxLevel)[64],
               uint8_t (*maxRun)[64]) {
  int i = 0;
  for (int last = 0; last < 2; ++last) {
    for (int run = 0; run < t.runs[last]; ++run) {
      for (int level = 1; level <= t.levelsPerRun[last][run]; ++level, ++i) {
        int len = t.codes[i].length;
        int first = t.codes[i].code << (12 - len);
        for (int k = 0; k < (1 << (12 - len)); ++k) {
          table[first + k] = {static_cast<uint8_t>(last), static_cast<uint8_t>(run),
                              static_cast<uint8_t>(level), static_cast<uint8_t>(len)};
        }
      }
    }
    for (int run = 0; run < 64; ++run) maxLevel[last][run] = MaxLevel(t, last, run);
    for (int level = 0; level < 64; ++level) {
      int r = MaxRun(t, last, level);
      maxRun[last][level] = static_cast<uint8_t>(r < 0 ? 0 : r + 1);  // 0: none
    }
  }
  int first = kTcoefEscape.code << (12 - kTcoefEscape.length);
  for (int k = 0; k < (1 << (12 - kTcoefEscape.length)); ++k) {
    table[first + k] = {0, 255, 0, kTcoefEscape.length};
  }
}


void ReadMatrix(DecoreBitReader* r, uint8_t* matrix) {
  int last = 0;
  int k = 0;
  for (; k < 64; ++k) {
    int v = static_cast<int>(BrGet(r, 8));
    if (v == 0) break;
    matrix[kZigzag[k]] = static_cast<uint8_t>(v);
    last = v;
  }
  for (; k < 64; ++k) matrix[kZigzag[k]] = static_cast<uint8_t>(last);
}

void SetPlanes(Picture* p, uint8_t* buffer, const DecoreState* s) {
  int S = s->initWidth + 64;
  int Sc = S / 2;
  int H = s->initHeight;
  uint8_t* cb = buffer + S * (H + 64);
  uint8_t* cr = cb + Sc * ((H + 64) / 2);
  p->y = {buffer + 32 * S + 32, S};
  p->cb = {cb + 16 * Sc + 16, Sc};
  p->cr = {cr + 16 * Sc + 16, Sc};
}

void ClearPictureBuffer(uint8_t* buffer, const DecoreState* s) {
  size_t S = static_cast<size_t>(s->initWidth) + 64;
  size_t lines = static_cast<size_t>(s->initHeight) + 64;
  std::memset(buffer, 16, S * lines);
  std::memset(buffer + S * lines, 128, 2 * (S / 2) * (lines / 2));
}

void SelectBuffers(DecoreState* s) {
  int cur, fwd, bwd;
  if (s->keyFrameReference) {
    fwd = 1;
    bwd = 2;
    cur = s->codingType == 0 ? 1 : 0;
  } else if (s->codingType != 2) {
    if (s->anchorToggle == 0) {
      cur = 2;
      fwd = 1;
      s->anchorToggle = 1;
    } else {
      cur = 1;
      fwd = 2;
      s->anchorToggle = 0;
    }
    bwd = cur;
  } else {
    cur = 0;
    fwd = s->anchorToggle == 1 ? 1 : 2;
    bwd = s->anchorToggle == 1 ? 2 : 1;
  }
  SetPlanes(&g.current, g.buffers[cur], s);
  SetPlanes(&g.forward, g.buffers[fwd], s);
  SetPlanes(&g.backward, g.buffers[bwd], s);
}

void InitPredictionBorders(DecoreState* s) {
  for (int i = 0; i < kMbStoreSize; ++i) s->mbType[i] = MB_INTRA;
  std::memset(s->mv, 0, sizeof(s->mv));
  for (int i = 0; i < kLumaBlkSize; ++i) s->dcLuma[i] = 1024;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kChromaBlkSize; ++i) s->dcChroma[c][i] = 1024;
  std::memset(s->acLuma, 0, sizeof(s->acLuma));
  std::memset(s->acChroma, 0, sizeof(s->acChroma));
}

bool IsVideoObjectStart(uint32_t v) { return (v & 0xFFFFFFE0u) == 0x00000100u; }
bool IsLayerStart(uint32_t v) { return (v & 0xFFFFFFF0u) == 0x00000120u; }

// Every macroblock that covers part of the picture is decoded, as the standard does.
void SetPictureArea(DecoreState* s, int width, int height) {
  s->width = width;
  s->height = height;
  s->mbCols = (width + 15) / 16;
  s->mbRows = (height + 15) / 16;
  s->mbCount = s->mbCols * s->mbRows;
}

// Decodes a picture whose header says vop_coded 0: the reference is repeated and no
// macroblock data is read.
void RepeatReference(DecoreState* s) {
  CopyPlane(g.forward.y, g.current.y, s->mbCols * 16, s->mbRows * 16);
  CopyPlane(g.forward.cb, g.current.cb, s->mbCols * 8, s->mbRows * 8);
  CopyPlane(g.forward.cr, g.current.cr, s->mbCols * 8, s->mbRows * 8);
  if (s->codingType != 2) {
    for (int row = 0; row < s->mbRows; ++row)
      for (int col = 0; col < s->mbCols; ++col) {
        int slot = MbSlot(col, row);
        s->mbType[slot] = MB_SKIPPED;
        std::memset(s->mv[slot], 0, sizeof(s->mv[slot]));
        s->anchorNotCoded[row * s->mbCols + col] = 1;
        s->anchorFieldPrediction[row * s->mbCols + col] = 0;
      }
  }
}

int Decode(DecoreFrame* frame, DecoreParams* params) {
  DecoreState* s = g.state;
  DecoreBitReader* r = g.reader;
  if (!s || !r || !g.tables) return DECORE_BAD_ARGUMENT;
  if (s->streamType != DECORE_STREAM_MPEG4 || !frame->bitstream || frame->length <= 0) {
    frame->macroblockError = s->macroblockError;
    return DECORE_DECODE_ERROR;
  }
  (void)params;
  BrStart(r, frame->bitstream, frame->length);
  int result = DECORE_DECODE_ERROR;
  // A layer header may follow a video object header of any id, or stand alone; a group header
  // may come without a layer header in front of it (its time code counts for the pictures).
  for (;;) {
    if (BrPastEnd(r)) break;
    uint32_t v = BrPeek32(r);
    if (IsVideoObjectStart(v) || IsLayerStart(v) || v == 0x000001B3u || v == 0x000001B6u) break;
    BrSkip(r, 8);
  }
  if (!BrPastEnd(r) && ReadVolHeader(s, g.tables, r) != DECORE_OK) {
    s->volRefused = 1;
  } else if (!BrPastEnd(r) && !s->volRefused) {
    ReadGovHeader(s, r);
    if (ReadVopHeader(s, r) == DECORE_OK) {
      SelectBuffers(s);
      if (!s->vopCoded) {
        RepeatReference(s);
        s->macroblockError = 0;
        if (s->codingType != 2 && !s->keyFrameReference) ExtendBorders(g.current, s);
        if (frame->renderFlag == 1) {
          const Picture& shown =
              (s->keyFrameReference || s->codingType == 2) ? g.current : g.forward;
          OutputPicture(shown, s, static_cast<uint8_t*>(frame->outputBuffer), frame->outputStride);
        }
      } else {
        DecodeVop(static_cast<uint8_t*>(frame->outputBuffer), frame->outputStride,
                  frame->renderFlag);
      }
      s->pictureCounter++;
      result = DECORE_OK;
    }
  }
  frame->macroblockError = s->macroblockError;
  return result;
}

}  // namespace

static void ExtendPlane(const Plane& p, const PlaneReach& a) {
  for (int y = 0; y < a.h; ++y) {
    uint8_t* row = p.origin + y * p.stride;
    std::memset(row - a.left, row[0], a.left);
    std::memset(row + a.w, row[a.w - 1], a.right);
  }
  const int span = a.left + a.w + a.right;
  const uint8_t* first = p.origin - a.left;
  const uint8_t* last = p.origin + (a.h - 1) * p.stride - a.left;
  for (int y = 1; y <= a.top; ++y) std::memcpy(p.origin - y * p.stride - a.left, first, span);
  for (int y = 1; y <= a.bottom; ++y) std::memcpy(p.origin + (a.h - 1 + y) * p.stride - a.left, last, span);
}

void ExtendBorders(const Picture& p, const DecoreState* s) {
  ExtendPlane(p.y, LumaReach(*s));
  ExtendPlane(p.cb, ChromaReach(*s));
  ExtendPlane(p.cr, ChromaReach(*s));
}

void CopyPlane(const Plane& from, const Plane& to, int w, int h) {
  if (from.origin == to.origin) return;  // a non-coded I picture in key-frame reference mode
  for (int y = 0; y < h; ++y) std::memcpy(to.origin + y * to.stride, from.origin + y * from.stride, w);
}

void OutputPicture(const Picture& p, const DecoreState* s, uint8_t* out, int stride) {
  int w = std::min(s->width, s->initWidth);
  int h = std::min(s->height, s->initHeight);
  if (!out || w <= 0 || h <= 0 || stride < w) return;
  for (int y = 0; y < h; ++y) std::memcpy(out + y * stride, p.y.origin + y * p.y.stride, w);
  uint8_t* cr = out + stride * h;
  uint8_t* cb = out + stride * h * 5 / 4;
  for (int y = 0; y < h / 2; ++y) {
    std::memcpy(cr + y * (stride / 2), p.cr.origin + y * p.cr.stride, w / 2);
    std::memcpy(cb + y * (stride / 2), p.cb.origin + y * p.cb.stride, w / 2);
  }
}

void BuildTables(DecoreTables* t) {
  std::memset(t, 0, sizeof(*t));
  FillTcoef(t->intra, kIntraTcoef, t->maxLevelIntra, t->maxRunIntra);
  FillTcoef(t->inter, kInterTcoef, t->maxLevelInter, t->maxRunInter);
  int16_t mcbpcI[9] = {3, 3 | 16, 3 | 32, 3 | 48, 4, 4 | 16, 4 | 32, 4 | 48, MB_STUFFING};
  for (auto& e : t->mcbpcIntra) e.value = MB_INVALID;
  FillVlc(t->mcbpcIntra, 9, kMcbpcIntra, 9, mcbpcI);
  int16_t mcbpcP[21];
  for (int i = 0; i < 20; ++i) mcbpcP[i] = static_cast<int16_t>((i / 4) | ((i & 3) << 4));
  mcbpcP[20] = MB_STUFFING;
  for (auto& e : t->mcbpcInter) e.value = MB_INVALID;
  FillVlc(t->mcbpcInter, 9, kMcbpcInter, 21, mcbpcP);
  FillVlc(t->cbpy, 6, kCbpy, 16, nullptr);
  FillVlc(t->mvd, 12, kMvd, 33, nullptr);
  FillVlc(t->dcLuma, 11, kDcSizeLuma, 13, nullptr);
  FillVlc(t->dcChroma, 12, kDcSizeChroma, 13, nullptr);
  std::memcpy(t->intraMatrix, kDefaultIntraMatrix, 64);
  std::memcpy(t->interMatrix, kDefaultInterMatrix, 64);
}

// A VOL that uses a tool the core does not decode (or a size that does not fit the buffers)
// is refused rather than decoded wrong; the caller keeps refusing its VOPs.
int ReadVolHeader(DecoreState* s, DecoreTables* t, DecoreBitReader* r) {
  if (IsVideoObjectStart(BrPeek32(r))) {
    BrSkip(r, 32);
    if (!IsLayerStart(BrPeek32(r))) return DECORE_DECODE_ERROR;
  }
  uint32_t layer = BrPeek32(r);
  if (!IsLayerStart(layer)) return DECORE_OK;
  BrSkip(r, 32);
  s->volId = layer & 0xF;
  s->randomAccessibleVol = BrGet1(r);
  s->objectTypeIndication = BrGet(r, 8);
  s->isObjectLayerIdentifier = BrGet1(r);
  if (s->isObjectLayerIdentifier) {
    s->verid = BrGet(r, 4);
    s->priority = BrGet(r, 3);
  } else {
    s->verid = 1;
    s->priority = 1;
  }
  s->aspectRatioInfo = BrGet(r, 4);
  if (s->aspectRatioInfo == 15) {  // extended pixel aspect ratio
    s->parWidth = BrGet(r, 8);
    s->parHeight = BrGet(r, 8);
  }
  s->volControlParameters = BrGet1(r);
  if (s->volControlParameters) {
    s->chromaFormat = BrGet(r, 2);
    s->lowDelay = BrGet1(r);
    s->vbvParameters = BrGet1(r);
    if (s->vbvParameters) {
      s->vbv[0] = BrGet(r, 15); BrSkip(r, 1);
      s->vbv[1] = BrGet(r, 15); BrSkip(r, 1);
      s->vbv[2] = BrGet(r, 15); BrSkip(r, 1);
      s->vbv[3] = BrGet(r, 3);
      s->vbv[4] = BrGet(r, 11); BrSkip(r, 1);
      s->vbv[5] = BrGet(r, 15); BrSkip(r, 1);
    }
    if (s->chromaFormat != 1) return DECORE_DECODE_ERROR;  // 4:2:0 only
  }
  s->shape = BrGet(r, 2);
  BrSkip(r, 1);
  s->timeIncrementResolution = BrGet(r, 16);
  BrSkip(r, 1);
  s->fixedVopRate = BrGet1(r);
  if (s->fixedVopRate) s->fixedVopTimeIncrement = BrGet(r, BitsFor(s->timeIncrementResolution));
  // Only rectangular pictures can be decoded; other shapes would be written past the output.
  if (s->shape != 0) return DECORE_DECODE_ERROR;
  BrSkip(r, 1);
  int w = BrGet(r, 13);
  BrSkip(r, 1);
  int h = BrGet(r, 13);
  BrSkip(r, 1);
  s->volWidth = w;
  s->volHeight = h;
  // The buffers and their borders were laid out for the opened size.
  if (w < 2 || h < 2 || w > s->initWidth || h > s->initHeight) return DECORE_DECODE_ERROR;
  SetPictureArea(s, w, h);
  s->interlaced = BrGet1(r);
  // Overlapped motion compensation is not applied: encoders that leave this bit clear do not
  // use it either (no profile the recorders use has it).
  s->obmcDisable = BrGet1(r);
  s->spriteEnable = BrGet(r, s->verid == 1 ? 1 : 2);
  // Sprites and global motion compensation bring fields and macroblock syntax of their own.
  if (s->spriteEnable) return DECORE_DECODE_ERROR;
  s->not8Bit = BrGet1(r);
  if (s->not8Bit) {
    s->quantPrecision = BrGet(r, 4);
    s->bitsPerPixel = BrGet(r, 4);
    if (s->quantPrecision != 5 || s->bitsPerPixel != 8) return DECORE_DECODE_ERROR;
  } else {
    s->quantPrecision = 5;
    s->bitsPerPixel = 8;
  }
  s->quantType = BrGet1(r);
  if (s->quantType) {
    // A layer that loads no matrix uses the default one, also after a layer that loaded its own.
    s->loadIntraQuantMat = BrGet1(r);
    if (s->loadIntraQuantMat)
      ReadMatrix(r, t->intraMatrix);
    else
      std::memcpy(t->intraMatrix, kDefaultIntraMatrix, 64);
    s->loadNonIntraQuantMat = BrGet1(r);
    if (s->loadNonIntraQuantMat)
      ReadMatrix(r, t->interMatrix);
    else
      std::memcpy(t->interMatrix, kDefaultInterMatrix, 64);
  }
  s->quarterSample = s->verid != 1 ? BrGet1(r) : 0;
  if (s->quarterSample) return DECORE_DECODE_ERROR;  // vectors are decoded in half samples
  s->complexityEstimationDisable = BrGet1(r);
  // Its header (not parsed) would put every following field out of step.
  if (!s->complexityEstimationDisable) return DECORE_DECODE_ERROR;
  s->resyncMarkerDisable = BrGet1(r);
  s->dataPartitioned = BrGet1(r);
  if (s->dataPartitioned) return DECORE_DECODE_ERROR;
  s->reversibleVlc = 0;
  // Later object layer versions add these two tools; skipping their bits would put every
  // following field out of step (libavcodec writes version 5 layers when B-frames are on).
  if (s->verid != 1) {
    int newpred = BrGet1(r);
    if (newpred) return DECORE_DECODE_ERROR;
    int reducedResolution = BrGet1(r);
    if (reducedResolution) return DECORE_DECODE_ERROR;
  }
  s->scalability = BrGet1(r);
  if (s->scalability) return DECORE_DECODE_ERROR;
  DecoreBitReader look = *r;
  BrNextStartCode(&look);
  if (BrPeek32(&look) == 0x000001B2u) return DECORE_DECODE_ERROR;
  s->volRefused = 0;
  return DECORE_OK;
}

void ReadGovHeader(DecoreState* s, DecoreBitReader* r) {
  BrNextStartCode(r);
  if (BrPeek32(r) != 0x000001B3u) return;
  BrSkip(r, 32);
  s->timeCode = BrGet(r, 18);
  // The next anchor, and the B pictures coded after it, count their seconds from the group's
  // time code, not from the anchor before (libavcodec's encoder starts a group at the second of
  // the first B picture it shows): direct mode would otherwise scale by the wrong distances.
  s->anchorSeconds = (s->timeCode >> 13) * 3600 + ((s->timeCode >> 7) & 63) * 60 + (s->timeCode & 63);
  s->closedGov = BrGet1(r);
  s->brokenLink = BrGet1(r);
  // The user data the standard allows after the group header.
  BrNextStartCode(r);
  while (!BrPastEnd(r) && BrPeek32(r) == 0x000001B2u) {
    BrSkip(r, 32);
    while (!BrPastEnd(r) && (BrPeek32(r) >> 8) != 1u) BrSkip(r, 8);
  }
}

// a / b rounded to the nearest, halves away from zero (b > 0).
static int64_t RoundedDiv(int64_t a, int64_t b) { return (a >= 0 ? a + b / 2 : a - b / 2) / b; }

int ReadVopHeader(DecoreState* s, DecoreBitReader* r) {
  BrNextStartCode(r);
  if (BrGet(r, 32) != 0x000001B6u) return DECORE_DECODE_ERROR;
  s->codingType = BrGet(r, 2);
  int seconds = 0;
  while (BrGet1(r)) {
    s->moduloTimeBase++;
    seconds++;
    if (BrPastEnd(r)) return DECORE_DECODE_ERROR;
  }
  BrSkip(r, 1);
  s->timeIncrement = BrGet(r, BitsFor(s->timeIncrementResolution));
  BrSkip(r, 1);
  // A B picture's seconds count from the older anchor, an anchor's from the anchor before.
  if (s->codingType != 2) {
    s->olderAnchorSeconds = s->anchorSeconds;
    s->anchorSeconds += seconds;
    int64_t t = int64_t(s->anchorSeconds) * s->timeIncrementResolution + s->timeIncrement;
    s->anchorDistance = t - s->anchorTime;
    s->anchorTime = t;
  } else {
    int64_t t = int64_t(s->olderAnchorSeconds + seconds) * s->timeIncrementResolution +
                s->timeIncrement;
    s->bDistance = s->anchorDistance - (s->anchorTime - t);
    if (s->framePeriod <= 0 && s->bDistance > 0 && s->bDistance < s->anchorDistance) s->framePeriod = s->bDistance;
    const int64_t period = s->framePeriod > 0 ? s->framePeriod : 1, older = s->anchorTime - s->anchorDistance;
    s->anchorFieldDistance = 2 * (RoundedDiv(s->anchorTime, period) - RoundedDiv(older, period));
    s->bFieldDistance = 2 * (RoundedDiv(t, period) - RoundedDiv(older, period));
  }
  s->vopCoded = BrGet1(r);
  if (!s->vopCoded) {
    BrAlign(r);
    return DECORE_OK;
  }
  s->roundingType = (s->shape != 2 && s->codingType == 1) ? BrGet1(r) : 0;
  if (s->shape != 0) return DECORE_DECODE_ERROR;  // never reached: VOL refuses other shapes
  if (!s->complexityEstimationDisable) return DECORE_DECODE_ERROR;
  s->intraDcVlcThr = BrGet(r, 3);
  if (s->interlaced) {
    s->topFieldFirst = BrGet1(r);
    s->alternateVerticalScan = BrGet1(r);
  } else {
    s->topFieldFirst = 1;
    s->alternateVerticalScan = 0;
  }
  s->quant = BrGet(r, s->quantPrecision);
  if (s->codingType != 0) s->fcodeForward = BrGet(r, 3);
  if (s->codingType == 2) s->fcodeBackward = BrGet(r, 3);
  return DECORE_OK;
}

}  // namespace dcore

using namespace dcore;

int32_t decore(uintptr_t handle, int32_t option, void* param1, void* param2) {
  if (handle == 0) return DECORE_BAD_ARGUMENT;
  switch (option) {
    case DECORE_GET_MEMORY_SIZES: {
      auto* p = static_cast<DecoreParams*>(param1);
      auto* m = static_cast<DecoreMemorySizes*>(param2);
      if (!p || !m) return DECORE_BAD_ARGUMENT;
      int64_t W = p->width, H = p->height;
      // Sizes that do not fit the int32 fields (or negative ones) would make the caller
      // allocate the wrong amount.
      if (W <= 0 || H <= 0 || W > 32768 || H > 32768) return DECORE_BAD_ARGUMENT;
      int64_t pic = (W + 64) * (H + 64) + 2 * (W / 2 + 64) * (H / 2 + 64);
      for (int i = 0; i < 3; ++i) m->pictureBuffer[i] = static_cast<int32_t>(pic);
      m->scratchBuffer = static_cast<int32_t>(W * H + 2 * ((W * H) / 4));
      m->state = sizeof(DecoreState);
      m->tables = sizeof(DecoreTables);
      m->bitReader = sizeof(DecoreBitReader);
      return DECORE_OK;
    }
    case DECORE_INIT: {
      auto* p = static_cast<DecoreParams*>(param1);
      if (!p || !p->state || !p->tables || !p->bitReader) return DECORE_BAD_ARGUMENT;
      for (int i = 0; i < 3; ++i)
        if (!p->pictureBuffer[i]) return DECORE_BAD_ARGUMENT;
      // The per-macroblock stores end at 45 x 36 macroblocks.
      if (p->width < 2 || p->height < 2 || (p->width + 15) / 16 > kMbCols ||
          (p->height + 15) / 16 > kMbRows)
        return DECORE_BAD_ARGUMENT;
      g.state = static_cast<DecoreState*>(p->state);
      g.tables = static_cast<DecoreTables*>(p->tables);
      g.reader = static_cast<DecoreBitReader*>(p->bitReader);
      for (int i = 0; i < 3; ++i) g.buffers[i] = static_cast<uint8_t*>(p->pictureBuffer[i]);
      DecoreState* s = g.state;
      s->postProcessing = 0;
      s->initWidth = p->width;
      s->initHeight = p->height;
      SetPictureArea(s, p->width, p->height);
      // Pictures have nothing to be decoded with before the first VOL: a recording whose packet
      // with the VOL is lost would show errors, read as tampering, in every picture after it.
      s->volRefused = 1;
      s->quantPrecision = 5;
      s->bitsPerPixel = 8;
      s->quantType = 0;
      s->complexityEstimationDisable = 1;
      s->pictureCounter = 0;
      if (g_firstInit) {
        s->timeIncrementResolution = 15;
        g_firstInit = false;
      }
      BuildTables(g.tables);
      InitPredictionBorders(s);
      // The first anchor is shown one call late, and undecoded or unpredicted areas keep
      // what the buffers held: start them black instead of showing uninitialised memory.
      for (int i = 0; i < 3; ++i) ClearPictureBuffer(g.buffers[i], s);
      s->anchorToggle = 1;
      SetPlanes(&g.current, g.buffers[1], s);
      SetPlanes(&g.forward, g.buffers[2], s);
      SetPlanes(&g.backward, g.buffers[1], s);
      s->outputFormat = p->outputFormat;
      s->watermarkEnabled = 0;
      // A new stream's first groups must not be compared with what an earlier instance left: a
      // mark changed at the end of one channel would be blamed on the next one's first picture,
      // and a stale mismatch at the first group boundary would latch out that picture's own.
      WatermarkStartChain();
      s->keyFrameReference = param2 ? *static_cast<int32_t*>(param2) : 0;
      s->streamType = p->streamType;
      return DECORE_OK;
    }
    case DECORE_RELEASE:
      return DECORE_OK;
    case DECORE_SET_POSTPROCESSING: {
      if (!param1) return DECORE_BAD_ARGUMENT;
      int32_t level = *static_cast<int32_t*>(param1);
      if (level < 0 || level > 100) return DECORE_BAD_ARGUMENT;
      if (g.state) g.state->postProcessing = level != 0;
      return DECORE_OK;
    }
    case DECORE_SET_OUTPUT_FORMAT: {
      auto* p = static_cast<DecoreParams*>(param1);
      if (!p) return DECORE_BAD_ARGUMENT;
      if (g.state) g.state->outputFormat = p->outputFormat;
      return DECORE_OK;
    }
    case DECORE_PROBE_HEADER:
      return DECORE_BAD_ARGUMENT;
    case DECORE_GET_WATERMARK_STATUS: {
      if (param1) *static_cast<int32_t*>(param1) = g_report.pictureCounter;
      if (param2) *static_cast<int32_t*>(param2) = g_report.macroblockIndex;
      // Every report stands, also one of the first picture at its sixth macroblock: the first
      // comparison of a stream is not made, so a report there is a picture cut short or a
      // macroblock that failed to decode.
      return g_report.tamperFlag == 0 ? DECORE_WATERMARK_INTACT : DECORE_WATERMARK_TAMPERED;
    }
    case DECORE_GET_WATERMARK_COMPARISONS:
      if (!param1) return DECORE_BAD_ARGUMENT;
      *static_cast<int32_t*>(param1) = g_report.comparisons;
      return DECORE_OK;
    case DECORE_SET_WATERMARK_KEY: {
      auto* p = static_cast<DecoreParams*>(param1);
      auto* k = static_cast<WatermarkKeyBlock*>(param2);
      if (!p || !k || !p->state) return DECORE_BAD_ARGUMENT;
      g.state = static_cast<DecoreState*>(p->state);
      DecoreState* s = g.state;
      s->watermarkEnabled = k->flags & 1;
      s->watermarkCrossPicture = k->flags >> 1;
      s->watermarkLevelIndex = k->level + 1;
      for (int i = 0; i < 16; ++i) s->watermarkKey[i] = k->key[i];
      // A level outside the count tables gives no usable key: the check stays off.
      if (!WatermarkLevelUsable(s->watermarkLevelIndex)) {
        s->watermarkEnabled = 0;
        return DECORE_BAD_ARGUMENT;
      }
      return DECORE_OK;
    }
    default: {
      auto* f = static_cast<DecoreFrame*>(param1);
      auto* p = static_cast<DecoreParams*>(param2);
      if (!f || !p || !p->state || !p->tables || !p->bitReader) return DECORE_BAD_ARGUMENT;
      for (int i = 0; i < 3; ++i)
        if (!p->pictureBuffer[i]) return DECORE_BAD_ARGUMENT;
      g.state = static_cast<DecoreState*>(p->state);
      g.tables = static_cast<DecoreTables*>(p->tables);
      g.reader = static_cast<DecoreBitReader*>(p->bitReader);
      for (int i = 0; i < 3; ++i) g.buffers[i] = static_cast<uint8_t*>(p->pictureBuffer[i]);
      if (g.state->mbCount == 0) {  // never initialised
        f->macroblockError = 0;
        return DECORE_DECODE_ERROR;
      }
      return Decode(f, p);
    }
  }
}
