// Start-code search, VOL/GOV/VOP headers, their rejections, and the picture buffers.
#include <gtest/gtest.h>

#include "DecoreTestUtil.h"
#include "StreamWriter.h"
#include "decoding/decore/DecoreInternal.h"
#include "decoding/decore/DecoreTables.h"

using namespace decoretest;

namespace {

constexpr int kW = 176, kH = 144, kMbs = 99;

dcore::DecoreState* State(DecoreSession& s) { return static_cast<dcore::DecoreState*>(s.params().state); }

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

Bytes Vol(const VolFields& v = VolFields()) {
  BitWriter w;
  WriteVol(w, v);
  return w.bytes();
}

// A VOP of flat intra macroblocks (or all skipped for P, all co-located-skipped for B).
Bytes Vop(int type, int mbs = kMbs, int resolution = 25, int coded = 1) {
  BitWriter w;
  WriteVopHeader(w, type, 4, resolution, coded);
  if (!coded) return w.bytes();
  for (int i = 0; i < mbs; ++i) {
    if (type == 0) WriteFlatIntraMacroblock(w);
    else if (type == 1) w.PutBit(1);
  }
  w.Stuff();
  return w.bytes();
}

TEST(DecoreHeaders, JunkBeforeTheFirstStartCodeIsSkippedBytewise) {
  DecoreSession s(kW, kH);
  Bytes au = Join({0x12, 0x00, 0x00, 0x00, 0xB2, 0xFF}, Join(Vol(), Vop(0)));
  Bytes pic;
  EXPECT_EQ(s.Decode(au, &pic), DECORE_OK);
  EXPECT_EQ(State(s)->pictureCounter, 1);

  // The same start code shifted by four bits is not found.
  BitWriter shifted;
  shifted.Put(0xF, 4);
  for (uint8_t b : Join(Vol(), Vop(0))) shifted.Put(b, 8);
  EXPECT_EQ(s.Decode(shifted.bytes()), DECORE_DECODE_ERROR);
  EXPECT_EQ(State(s)->pictureCounter, 1);
}

TEST(DecoreHeaders, FlatIntraPictureShowsMidGreyOneCallLate) {
  DecoreSession s(kW, kH);
  Bytes first, second;
  ASSERT_EQ(s.Decode(Join(Vol(), Vop(0)), &first), DECORE_OK);
  // A VOP without a VOL keeps the earlier layer's values.
  ASSERT_EQ(s.Decode(Vop(1), &second), DECORE_OK);
  EXPECT_EQ(s.lastMacroblockError(), 0);
  EXPECT_EQ(second, Bytes(kW * kH * 3 / 2, 128));
}

TEST(DecoreHeaders, TimeIncrementWidthFollowsTheResolution) {
  struct Case { int resolution, bits; } cases[] = {{30000, 15}, {1, 1}, {16, 4}, {25, 5}, {0, 1}};
  for (const auto& c : cases) {
    DecoreSession s(kW, kH);
    VolFields v;
    v.resolution = c.resolution;
    BitWriter w;
    WriteVol(w, v);
    // VOP header with an all-ones increment of the expected width.
    w.StartCode(0xB6);
    w.Put(0, 2);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put((1u << c.bits) - 1, c.bits);
    w.Put(1, 1);
    w.Put(1, 1);
    w.Put(0, 3);
    w.Put(4, 5);
    for (int i = 0; i < kMbs; ++i) WriteFlatIntraMacroblock(w);
    w.Stuff();
    EXPECT_EQ(s.Decode(w.bytes()), DECORE_OK) << c.resolution;
    EXPECT_EQ(State(s)->timeIncrement, (1 << c.bits) - 1) << c.resolution;
    EXPECT_EQ(s.lastMacroblockError(), 0) << c.resolution;
  }
}

TEST(DecoreHeaders, ShortIntraMatrixRepeatsItsLastValue) {
  DecoreSession s(kW, kH);
  VolFields v;
  v.quantType = 1;
  v.intraMatrix = {8, 16, 0};
  ASSERT_EQ(s.Decode(Join(Vol(v), Vop(0))), DECORE_OK);
  auto* t = static_cast<dcore::DecoreTables*>(s.params().tables);
  EXPECT_EQ(t->intraMatrix[0], 8);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(t->intraMatrix[i], 16) << i;
  EXPECT_EQ(t->interMatrix[63], dcore::kDefaultInterMatrix[63]);
}

// One layer field set away from the default.
struct LayerCase {
  const char* name;
  void (*set)(VolFields&);
};

// A layer with a tool the core does not decode is refused, and so are the pictures that come
// without a layer after it; a layer the core decodes ends the refusal.
TEST(DecoreHeaders, UnsupportedToolsAreRejectedAndDecodingGoesOn) {
  const LayerCase cases[] = {
      {"data partitioned", [](VolFields& v) { v.dataPartitioned = 1; }},
      {"scalability", [](VolFields& v) { v.scalability = 1; }},
      {"grayscale shape", [](VolFields& v) { v.shape = 3; }},
      {"binary shape", [](VolFields& v) { v.shape = 1; }},
      {"complexity estimation", [](VolFields& v) { v.complexityDisable = 0; }},
      {"static sprite", [](VolFields& v) { v.sprite = 1; }},
      {"global motion compensation", [](VolFields& v) { v.verid = 2, v.sprite = 2; }},
      {"quarter sample", [](VolFields& v) { v.verid = 2, v.quarterSample = 1; }},
      {"4:2:2 chroma", [](VolFields& v) { v.chromaFormat = 2; }},
      {"12-bit samples", [](VolFields& v) { v.bitsPerPixel = 12; }},
      {"quantiser of 4 bits", [](VolFields& v) { v.quantPrecision = 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VolFields v;
    c.set(v);
    DecoreSession s(kW, kH);
    EXPECT_EQ(s.Decode(Join(Vol(v), Vop(0))), DECORE_DECODE_ERROR);
    EXPECT_EQ(s.Decode(Vop(0)), DECORE_DECODE_ERROR);
    EXPECT_EQ(State(s)->pictureCounter, 0);
    EXPECT_EQ(s.Decode(Join(Vol(), Vop(0))), DECORE_OK);
    EXPECT_EQ(s.Decode(Vop(1)), DECORE_OK);
  }
}

// Fields a layer may carry that change no decoding: they are read, so the fields after them
// stay in step.
TEST(DecoreHeaders, OptionalLayerFieldsAreReadInStep) {
  const LayerCase cases[] = {
      {"extended pixel aspect ratio", [](VolFields& v) { v.aspect = 15; }},
      {"control parameters with 4:2:0", [](VolFields& v) { v.chromaFormat = 1; }},
      {"8-bit samples stated explicitly", [](VolFields& v) { v.not8Bit = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VolFields v;
    c.set(v);
    v.width = 160;  // read after the optional fields
    DecoreSession s(kW, kH);
    EXPECT_EQ(s.Decode(Join(Vol(v), Vop(0, 90))), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), 0);
    EXPECT_EQ(State(s)->width, 160);
    if (v.aspect == 15) {
      EXPECT_EQ(State(s)->parWidth * 100 + State(s)->parHeight, 1112);
    }
  }
}

// The user data the standard allows after a group header is passed over.
TEST(DecoreHeaders, GovAndItsUserDataAreConsumedButUserDataAfterTheLayerFails) {
  DecoreSession s(kW, kH);
  BitWriter gov;
  gov.StartCode(0xB3);
  gov.Put(0x12345, 18);
  gov.Put(1, 1);
  gov.Put(0, 1);
  gov.Stuff();
  ASSERT_EQ(s.Decode(Join(Join(Vol(), gov.bytes()), Vop(0))), DECORE_OK);
  EXPECT_EQ(State(s)->timeCode, 0x12345);
  EXPECT_EQ(State(s)->closedGov, 1);

  Bytes userData = {0x00, 0x00, 0x01, 0xB2, 'x', 'y'};
  const Bytes twice = Join(userData, {0x00, 0x00, 0x01, 0xB2, 0x00, 0x00, 0x00, 'z'});
  EXPECT_EQ(s.Decode(Join(Join(gov.bytes(), userData), Vop(1))), DECORE_OK);
  EXPECT_EQ(s.Decode(Join(Join(Join(Vol(), gov.bytes()), twice), Vop(0))), DECORE_OK);
  EXPECT_EQ(s.lastMacroblockError(), 0);
  EXPECT_EQ(State(s)->pictureCounter, 3);
  EXPECT_EQ(s.Decode(Join(Join(Vol(), userData), Vop(0))), DECORE_DECODE_ERROR);
}

// Pictures before the first layer header have no layer values to be decoded with: they are
// refused (as after a layer the core does not decode), not decoded with made-up ones.
TEST(DecoreHeaders, PicturesBeforeAnyLayerAreRefused) {
  DecoreSession s(kW, kH);
  EXPECT_EQ(s.Decode(Vop(0)), DECORE_DECODE_ERROR);
  EXPECT_EQ(s.Decode(Vop(1)), DECORE_DECODE_ERROR);
  EXPECT_EQ(s.lastMacroblockError(), 0);
  EXPECT_EQ(State(s)->pictureCounter, 0);
  EXPECT_EQ(s.Decode(Join(Vol(), Vop(0))), DECORE_OK);
  EXPECT_EQ(s.Decode(Vop(1)), DECORE_OK);
  EXPECT_EQ(State(s)->pictureCounter, 2);
}

TEST(DecoreHeaders, ByteAlignedLayerFollowedByFullStuffingByteDecodes) {
  // Choose a fixed increment width that makes the layer end on a byte boundary, so the
  // stuffing is a whole 0x7F byte.
  for (int resolution = 2; resolution < 300; ++resolution) {
    VolFields v;
    v.resolution = resolution;
    v.fixedIncrement = 1;
    v.stuff = false;
    BitWriter w;
    WriteVol(w, v);
    if (!w.aligned()) continue;
    w.Stuff();
    ASSERT_EQ(w.bytes().back(), 0x7F);
    DecoreSession s(kW, kH);
    EXPECT_EQ(s.Decode(Join(w.bytes(), Vop(0, kMbs, resolution))), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), 0);
    return;
  }
  FAIL() << "no byte-aligned layer found";
}

// A layer smaller than the opened size is decoded with its own macroblocks and shown at its
// own size; one with more macroblocks than the buffers were opened for is refused, and so are
// the pictures that follow it until a layer that fits.
TEST(DecoreHeaders, LayerSizeOtherThanTheOpenedOne) {
  struct Case { int w, h, result, macroblocks; } cases[] = {
      {176, 160, DECORE_DECODE_ERROR, 0}, {192, 144, DECORE_DECODE_ERROR, 0},
      {176, 128, DECORE_OK, 88},          {160, 144, DECORE_OK, 90},
      {170, 140, DECORE_OK, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    VolFields v;
    v.width = c.w;
    v.height = c.h;
    DecoreSession s(kW, kH);
    const int mbs = c.macroblocks ? c.macroblocks : kMbs;
    std::vector<uint8_t> out(kW * kH * 3 / 2 + 64, 0xEE);
    DecoreFrame f{};
    std::vector<Bytes> aus = {Join(Vol(v), Vop(0, mbs)), Vop(1, mbs)};
    for (const Bytes& au : aus) {
      f.outputBuffer = out.data();
      f.bitstream = au.data();
      f.length = static_cast<int32_t>(au.size());
      f.renderFlag = 1;
      f.outputStride = kW;
      EXPECT_EQ(decore(1, DECORE_DECODE, &f, &s.params()), c.result);
      EXPECT_EQ(f.macroblockError, 0);
    }
    EXPECT_EQ(State(s)->pictureCounter, c.result == DECORE_OK ? 2 : 0);
    for (size_t i = kW * kH * 3 / 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "overrun at " << i;
    if (c.result != DECORE_OK) {
      EXPECT_EQ(out[0], 0xEE);  // nothing shown
      // A layer that fits is decoded again.
      EXPECT_EQ(s.Decode(Join(Vol(), Vop(0))), DECORE_OK);
      continue;
    }
    // The second call shows the flat grey picture at the layer's size: rows of c.w samples.
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[(c.h - 1) * kW + c.w - 1], 128);
    if (c.w < kW) {
      EXPECT_EQ(out[c.w], 0xEE);
    }
    // Cr follows the layer's rows, Cb a quarter of them later.
    EXPECT_EQ(out[c.h * kW], 128);
    EXPECT_EQ(out[c.h * kW * 5 / 4 + (c.h / 2 - 1) * (kW / 2) + c.w / 2 - 1], 128);
  }
}

TEST(DecoreHeaders, NonCodedVopRepeatsTheReferenceWithoutATamperReport) {
  DecoreSession s(kW, kH);
  const uint8_t key[16] = {9, 8, 7};
  ASSERT_EQ(s.SetKey(3, 2, key), DECORE_OK);
  Bytes shown;
  ASSERT_EQ(s.Decode(Join(Vol(), Vop(0)), &shown), DECORE_OK);
  ASSERT_EQ(s.Decode(Vop(1, kMbs, 25, 0), &shown), DECORE_OK);
  EXPECT_EQ(s.lastMacroblockError(), 0);
  ASSERT_EQ(s.Decode(Vop(1), &shown), DECORE_OK);
  EXPECT_EQ(shown, Bytes(kW * kH * 3 / 2, 128));  // the repeated picture
  int pic, mb;
  EXPECT_EQ(s.Status(&pic, &mb), DECORE_WATERMARK_INTACT);
  EXPECT_EQ(State(s)->pictureCounter, 3);
}

TEST(DecoreHeaders, TruncatedPictureReadsZerosAndStopsWithAMacroblockError) {
  DecoreSession s(kW, kH);
  Bytes au = Join(Vol(), Vop(0));
  au.resize(au.size() - 30);
  EXPECT_EQ(s.Decode(au), DECORE_OK);
  EXPECT_EQ(s.lastMacroblockError(), 1);
  int pic = -1, mb = -1;
  EXPECT_EQ(s.Status(&pic, &mb), DECORE_WATERMARK_TAMPERED);
  EXPECT_EQ(pic, 0);
  EXPECT_GT(mb, 0);
  EXPECT_LE(mb, kMbs);
}

TEST(DecoreMacroblocks, RunPastTheLastPositionIsAMacroblockError) {
  DecoreSession s(kW, kH);
  BitWriter w;
  WriteVol(w, VolFields());
  WriteVopHeader(w, 0, 4, 25);
  w.Put(1, 1);     // INTRA, cbpc 0
  w.Put(0, 1);     // ac_pred 0
  w.Put(0x2, 5);   // CBPY 8: block 0 coded
  w.Put(0x3, 3);   // DC size 0
  w.Put(0x3, 7);   // escape
  w.Put(0x3, 2);   // fixed-length mode
  w.Put(1, 1);     // last
  w.Put(63, 6);    // run 63 from position 1
  w.Put(1, 1);
  w.Put(1, 12);
  w.Put(1, 1);
  for (int i = 1; i < kMbs; ++i) WriteFlatIntraMacroblock(w);
  w.Stuff();
  EXPECT_EQ(s.Decode(w.bytes()), DECORE_OK);
  EXPECT_EQ(s.lastMacroblockError(), 1);
  int pic = -1, mb = -1;
  EXPECT_EQ(s.Status(&pic, &mb), DECORE_WATERMARK_TAMPERED);
  EXPECT_EQ(mb, 1);
}

// Every macroblock of an I or P picture is coded, skipped ones too: one whose data ends before
// its last macroblock, at the next picture's start code or at the end of the data, was cut
// short, and is reported at its first missing macroblock. The first picture's reports stand
// wherever they land, its sixth macroblock included.
TEST(DecoreMacroblocks, PicturesCutShortOrFailingAreReported) {
  struct Case {
    const char* name;
    int type, macroblocks;
    bool nextPicture;  // the next picture's data follows in the same call
    int reported;      // -1 intact
  } cases[] = {
      {"I picture cut after index 4, at a start code", 0, 5, true, 5},
      {"I picture cut after index 59, at the end", 0, 60, false, 60},
      {"P picture cut after index 59, at a start code", 1, 60, true, 60},
      {"P picture cut after index 0, at the end", 1, 1, false, 1},
      {"P picture whole", 1, kMbs, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoreSession s(kW, kH);
    const uint8_t key[16] = {4, 2};
    ASSERT_EQ(s.SetKey(1, 2, key), DECORE_OK);  // the check clears the report of each picture
    Bytes au = Join(Vol(), Vop(c.type, c.macroblocks));
    if (c.type == 1) {
      ASSERT_EQ(s.Decode(Join(Vol(), Vop(0))), DECORE_OK);
      au = Vop(1, c.macroblocks);
    }
    if (c.nextPicture) au = Join(au, Vop(1));
    EXPECT_EQ(s.Decode(au), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), c.reported >= 0 ? 1 : 0);
    int pic = -1, mb = -1;
    EXPECT_EQ(s.Status(&pic, &mb), c.reported >= 0 ? DECORE_WATERMARK_TAMPERED : DECORE_WATERMARK_INTACT);
    if (c.reported >= 0) {
      EXPECT_EQ(pic, c.type == 1 ? 1 : 0);
      EXPECT_EQ(mb, c.reported);
    }
  }
  // A code no table holds, in the first picture's fifth macroblock.
  DecoreSession s(kW, kH);
  BitWriter w;
  WriteVol(w, VolFields());
  WriteVopHeader(w, 0, 4, 25);
  for (int i = 0; i < 4; ++i) WriteFlatIntraMacroblock(w);
  w.Put(0, 9);  // no MCBPC code starts with nine zeros
  w.Put(0xFFFF, 16);
  EXPECT_EQ(s.Decode(w.bytes()), DECORE_OK);
  int pic = -1, mb = -1;
  EXPECT_EQ(s.Status(&pic, &mb), DECORE_WATERMARK_TAMPERED);
  EXPECT_EQ(pic, 0);
  EXPECT_EQ(mb, 5);
}

TEST(DecoreMacroblocks, DquantIsClampedToTheQuantiserRange) {
  struct Case { int vopQuant, dquantCode, expected; } cases[] = {{2, 1, 1}, {30, 3, 31}, {10, 0, 9}};
  for (const auto& c : cases) {
    DecoreSession s(kW, kH);
    BitWriter w;
    WriteVol(w, VolFields());
    WriteVopHeader(w, 0, c.vopQuant, 25);
    w.Put(0x1, 4);  // INTRA_Q, cbpc 0
    w.Put(0, 1);
    w.Put(0x3, 4);  // CBPY 0
    w.Put(c.dquantCode, 2);
    for (int k = 0; k < 4; ++k) w.Put(0x3, 3);
    for (int k = 0; k < 2; ++k) w.Put(0x3, 2);
    for (int i = 1; i < kMbs; ++i) WriteFlatIntraMacroblock(w);
    w.Stuff();
    ASSERT_EQ(s.Decode(w.bytes()), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), 0);
    EXPECT_EQ(State(s)->mbQuant[dcore::MbSlot(0, 0)], c.expected) << c.vopQuant;
  }
}

// An intra macroblock whose DC differentials are all `diff` (0 or 1), written the way the
// macroblock's starting quantiser selects: DC size codes, or the first run-level code (then
// the blocks with a differential are coded). A dquant macroblock carries no differential.
void WriteIntraMacroblock(BitWriter& w, bool dcCodes, int diff, int dquantCode = -1) {
  const bool coded = !dcCodes && diff != 0;
  if (dquantCode >= 0) w.Put(0x1, 4);  // INTRA_Q, cbpc 0
  else if (coded) w.Put(0x3, 3);       // INTRA, cbpc 3
  else w.Put(0x1, 1);                  // INTRA, cbpc 0
  w.Put(0, 1);                         // ac_pred_flag
  if (coded) w.Put(0x3, 2);            // CBPY 15
  else w.Put(0x3, 4);                  // CBPY 0
  if (dquantCode >= 0) w.Put(dquantCode, 2);
  for (int k = 0; k < 6; ++k) {
    if (dcCodes) {
      if (k < 4) w.Put(0x3, diff ? 2 : 3);  // luma size 1 '11', size 0 '011'
      else w.Put(diff ? 0x2 : 0x3, 2);       // chroma size 1 '10', size 0 '11'
      if (diff) w.Put(1, 1);                              // +1
    } else if (coded) {
      // last 1, run 0, level 1 of the intra table (the first code after those of last 0).
      const dcore::RunLevelTable& t = dcore::kIntraTcoef;
      int i = 0;
      for (int run = 0; run < t.runs[0]; ++run) i += t.levelsPerRun[0][run];
      w.Put(t.codes[i].code, t.codes[i].length);
      w.Put(0, 1);
    }
  }
}

// intra_dc_vlc_thr switches the DC differential to the run-level codes from a quantiser on;
// the quantiser compared is the one a macroblock starts with, before its own dquant. Each
// macroblock is written the way that reading selects, and libavcodec agrees.
TEST(DecoreMacroblocks, IntraDcCodesFollowTheQuantiserTheMacroblockStartsWith) {
  static const int kFrom[8] = {32, 13, 15, 17, 19, 21, 23, 0};
  struct Case { int threshold, vopQuant, dquantCode, dquant; } cases[] = {
      {1, 12, 3, +2},  // the dquant macroblock still has DC codes, the next ones not
      {1, 14, 1, -2},  // the other way round
      {3, 16, 2, +1},
      {7, 10, 0, -1},  // never DC codes
      {0, 31, 1, -2},  // always DC codes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold * 100 + c.vopQuant);
    BitWriter w;
    WriteVol(w, VolFields());
    w.StartCode(0xB6);
    w.Put(0, 2);  // I
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(0, 5);
    w.Put(1, 1);
    w.Put(1, 1);  // vop_coded
    w.Put(c.threshold, 3);
    w.Put(c.vopQuant, 5);
    int quant = c.vopQuant;
    WriteIntraMacroblock(w, quant < kFrom[c.threshold], 0);
    WriteIntraMacroblock(w, quant < kFrom[c.threshold], 0, c.dquantCode);
    quant += c.dquant;
    for (int i = 2; i < kMbs; ++i) WriteIntraMacroblock(w, quant < kFrom[c.threshold], i == 2 || i == 40);
    w.Stuff();
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("dc.m4v"), w.bytes()));
    std::vector<Bytes> ref = FfmpegDecode(dir.file("dc.m4v"), kW, kH);
    ASSERT_EQ(ref.size(), 1u);
    DecoreSession s(kW, kH);
    Bytes pic;
    ASSERT_EQ(s.Decode(w.bytes()), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), 0);
    ASSERT_EQ(s.Decode(Vop(1), &pic), DECORE_OK);  // shows the intra picture
    EXPECT_TRUE(pic == ref[0]) << Psnr(pic, ref[0]);
    EXPECT_NE(pic[2 * 16], pic[0]) << "the differentials of macroblock 2 are applied";
  }
}

// Which of the three buffers a plane pointer lies in.
int BufferOf(DecoreSession& s, const uint8_t* p) {
  int size = (kW + 64) * (kH + 64) + 2 * (kW / 2 + 64) * (kH / 2 + 64);
  for (int i = 0; i < 3; ++i) {
    auto* b = static_cast<uint8_t*>(s.params().pictureBuffer[i]);
    if (p >= b && p < b + size) return i;
  }
  return -1;
}

TEST(DecorePictureBuffers, ReferenceSelectionSequences) {
  struct Step { int type, current, forward, backward; };
  struct Case { const char* name; int keyFrameReference; std::vector<Step> steps; } cases[] = {
      {"I P P", 0, {{0, 1, 2, 1}, {1, 2, 1, 2}, {1, 1, 2, 1}}},
      {"I P B", 0, {{0, 1, 2, 1}, {1, 2, 1, 2}, {2, 0, 1, 2}}},
      {"key-frame reference I P P", 1, {{0, 1, 1, 2}, {1, 0, 1, 2}, {1, 0, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoreSession s(kW, kH, c.keyFrameReference);
    bool first = true;
    for (const auto& step : c.steps) {
      Bytes au = Vop(step.type);
      if (first) au = Join(Vol(), au);
      first = false;
      ASSERT_EQ(s.Decode(au), DECORE_OK);
      EXPECT_EQ(BufferOf(s, dcore::g.current.y.origin), step.current);
      EXPECT_EQ(BufferOf(s, dcore::g.forward.y.origin), step.forward);
      EXPECT_EQ(BufferOf(s, dcore::g.backward.y.origin), step.backward);
    }
  }
}

TEST(DecorePictureBuffers, OutputPlanesAreYThenCrThenCb) {
  DecoreSession s(352, 288, 1);
  // Intra picture whose chroma DC differs: Cb darker than Cr.
  BitWriter w;
  VolFields v;
  v.width = 352;
  v.height = 288;
  WriteVol(w, v);
  WriteVopHeader(w, 0, 4, 25);
  for (int i = 0; i < 396; ++i) {
    w.Put(1, 1);
    w.Put(0, 1);
    w.Put(0x3, 4);
    for (int k = 0; k < 4; ++k) w.Put(0x3, 3);
    // chroma dct_dc_size 1: Cb differential -1 ('0'), Cr +1 ('1'), only in the first macroblock
    if (i == 0) {
      w.Put(0x2, 2); w.Put(0, 1);
      w.Put(0x2, 2); w.Put(1, 1);
    } else {
      w.Put(0x3, 2);
      w.Put(0x3, 2);
    }
  }
  w.Stuff();
  std::vector<uint8_t> out(352 * 288 * 3 / 2, 0);
  DecoreFrame f{};
  Bytes au = w.bytes();
  f.outputBuffer = out.data();
  f.bitstream = au.data();
  f.length = static_cast<int32_t>(au.size());
  f.renderFlag = 1;
  f.outputStride = 352;
  ASSERT_EQ(decore(1, DECORE_DECODE, &f, &s.params()), DECORE_OK);
  EXPECT_EQ(out[0], 128);
  EXPECT_GT(out[101376], 128);  // Cr
  EXPECT_LT(out[126720], 128);  // Cb
}

}  // namespace

namespace {

// The caller hands over picture buffers with undefined contents; the first anchor is shown
// one call late and must not show them.
TEST(DecorePictureBuffers, FirstCallAfterInitShowsBlackNotLeftoverMemory) {
  DecoreParams p{};
  p.streamType = DECORE_STREAM_MPEG4;
  p.width = kW;
  p.height = kH;
  p.outputFormat = DECORE_OUTPUT_YV12;
  DecoreMemorySizes m{};
  ASSERT_EQ(decore(1, DECORE_GET_MEMORY_SIZES, &p, &m), DECORE_OK);
  std::vector<Bytes> pictures;
  for (int i = 0; i < 3; ++i) pictures.emplace_back(size_t(m.pictureBuffer[i]), 0xCD);
  Bytes scratch(size_t(m.scratchBuffer), 0xCD), state(size_t(m.state), 0),
      tables(size_t(m.tables), 0), reader(size_t(m.bitReader), 0);
  for (int i = 0; i < 3; ++i) p.pictureBuffer[i] = pictures[i].data();
  p.scratchBuffer = scratch.data();
  p.state = state.data();
  p.tables = tables.data();
  p.bitReader = reader.data();
  int32_t keyFrameReference = 0;
  ASSERT_EQ(decore(1, DECORE_INIT, &p, &keyFrameReference), DECORE_OK);

  Bytes au = Join(Vol(), Vop(0));
  Bytes out(kW * kH * 3 / 2, 0xEE);
  DecoreFrame f{};
  f.outputBuffer = out.data();
  f.bitstream = au.data();
  f.length = static_cast<int32_t>(au.size());
  f.renderFlag = 1;
  f.outputStride = kW;
  ASSERT_EQ(decore(1, DECORE_DECODE, &f, &p), DECORE_OK);
  Bytes black(kW * kH, 16);
  black.resize(kW * kH * 3 / 2, 128);
  EXPECT_EQ(out, black);
}

}  // namespace

namespace {

// Direct mode scales the co-located vectors by the anchors' distance in time; pictures that
// all carry the same time give no distance and must not divide by it.
TEST(DecoreMacroblocks, DirectModeWithoutAnchorDistanceDecodes) {
  DecoreSession s(kW, kH);
  ASSERT_EQ(s.Decode(Join(Vol(), Vop(0))), DECORE_OK);
  BitWriter p;
  WriteVopHeader(p, 1, 4, 25);
  for (int i = 0; i < kMbs; ++i) {
    p.PutBit(0);     // coded
    p.PutBit(1);     // MCBPC: INTER, cbpc 0
    p.Put(0x3, 2);   // CBPY: no luma blocks
    p.Put(0x3, 2);   // zero vector
  }
  p.Stuff();
  ASSERT_EQ(s.Decode(p.bytes()), DECORE_OK);
  BitWriter b;
  WriteVopHeader(b, 2, 4, 25);
  for (int i = 0; i < kMbs; ++i) b.PutBit(1);  // modb: direct, nothing coded
  b.Stuff();
  Bytes shown;
  ASSERT_EQ(s.Decode(b.bytes(), &shown), DECORE_OK);
  EXPECT_EQ(s.lastMacroblockError(), 0);
  EXPECT_EQ(shown, Bytes(kW * kH * 3 / 2, 128));
}

}  // namespace

namespace {

// A block whose reference lies beyond the extended border predicts from the picture's edge
// like one inside it, instead of keeping what the buffer held (black from INIT).
TEST(DecoreMacroblocks, ReferenceBeyondTheBorderPredictsFromTheEdge) {
  struct Case { int mvx; uint8_t luma; } cases[] = {{-40, 128}, {-32, 128}, {-64, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mvx);
    DecoreSession s(kW, kH);
    ASSERT_EQ(s.Decode(Join(Vol(), Vop(0))), DECORE_OK);
    BitWriter p;
    WriteVopHeader(p, 1, 4, 25, 1, 2);
    p.PutBit(0);    // coded
    p.PutBit(1);    // MCBPC: INTER, cbpc 0
    p.Put(0x3, 2);  // CBPY: no luma blocks
    // fcode 2: |difference| = (magnitude - 1) * 2 + residual + 1
    int diff = -c.mvx;
    p.Put(dcore::kMvd[(diff - 1) / 2 + 1].code, dcore::kMvd[(diff - 1) / 2 + 1].length);
    p.PutBit(1);  // negative
    p.PutBit((diff - 1) & 1);
    p.PutBit(1);  // vertical 0
    for (int i = 1; i < kMbs; ++i) p.PutBit(1);
    p.Stuff();
    ASSERT_EQ(s.Decode(p.bytes()), DECORE_OK);
    Bytes shown;
    ASSERT_EQ(s.Decode(Vop(1), &shown), DECORE_OK);  // shows the previous P picture
    EXPECT_EQ(s.lastMacroblockError(), 0);
    EXPECT_EQ(shown[0], c.luma);
    EXPECT_EQ(shown[15 * kW + 15], c.luma);
    EXPECT_EQ(shown[16], 128);  // the next macroblock, skipped
  }
}

}  // namespace
