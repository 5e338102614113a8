// The entry point's options, records, result codes and the limits it enforces.
#include <gtest/gtest.h>

#include <utility>

#include "DecoreTestUtil.h"
#include "StreamWriter.h"
#include "decoding/decore/DecoreInternal.h"

using namespace decoretest;

namespace {

Bytes FlatIntraPicture(int w, int h) {
  BitWriter bw;
  VolFields v;
  v.width = w;
  v.height = h;
  WriteVol(bw, v);
  WriteVopHeader(bw, 0, 4, v.resolution);
  // Only whole macroblocks are written, (w/16)*(h/16) of them, which is 99 for 176x144.
  for (int i = 0; i < (w / 16) * (h / 16); ++i) WriteFlatIntraMacroblock(bw);
  bw.Stuff();
  return bw.bytes();
}

// Handle 0 is refused for every option, including 0x4001, which handle 1 decodes like
// DECORE_DECODE.
TEST(DecoreApi, HandleZeroIsRefusedForEveryOption) {
  DecoreSession s(176, 144);
  int32_t a = 0, b = 0;
  const int32_t options[] = {DECORE_DECODE, DECORE_GET_MEMORY_SIZES, DECORE_INIT, DECORE_RELEASE,
                         DECORE_SET_POSTPROCESSING, DECORE_SET_OUTPUT_FORMAT,
                         DECORE_GET_WATERMARK_STATUS, DECORE_SET_WATERMARK_KEY, 0x4001};
  for (int32_t option : options) {
    EXPECT_EQ(decore(0, option, &a, &b), DECORE_BAD_ARGUMENT) << option;
  }
}

TEST(DecoreApi, MemorySizesFollowThePictureSize) {
  DecoreParams p{};
  p.width = 352;
  p.height = 288;
  DecoreMemorySizes m{};
  ASSERT_EQ(decore(1, DECORE_GET_MEMORY_SIZES, &p, &m), DECORE_OK);
  // For 352x288, luma takes 416*352 and each chroma plane 240*208, each dimension being the
  // plane's size plus 64: 146432 + 99840 = 246272 bytes per buffer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.pictureBuffer[i], 416 * 352 + 2 * 240 * 208);
  EXPECT_EQ(m.pictureBuffer[0], 246272);
  // This is one picture at 4:2:0 with no border: 352*288*3/2.
  EXPECT_EQ(m.scratchBuffer, 152064);
  EXPECT_GT(m.state, 0);
  EXPECT_GT(m.tables, 0);
  EXPECT_GT(m.bitReader, 0);

  // Sizes whose buffers cannot be described in the int32 fields are refused.
  for (auto wh : {std::pair<int, int>{-16, 288}, {352, 0}, {100000, 100000}}) {
    p.width = wh.first;
    p.height = wh.second;
    EXPECT_EQ(decore(1, DECORE_GET_MEMORY_SIZES, &p, &m), DECORE_BAD_ARGUMENT) << wh.first << "x" << wh.second;
  }
}

// A partial macroblock counts: 721 samples take 46 macroblock columns.
TEST(DecoreApi, InitRefusesPicturesBeyondTheMacroblockStores) {
  // 720x576 is exactly 45x36 macroblocks. One more column (736 or 721) or row (592 or 577) is
  // refused, as are 1920x1080, a zero width and 176x1, while 176x8 and 2x2 open.
  struct Case { int w, h, expected; } cases[] = {
      {720, 576, DECORE_OK},           {736, 576, DECORE_BAD_ARGUMENT}, {720, 592, DECORE_BAD_ARGUMENT},
      {721, 576, DECORE_BAD_ARGUMENT}, {720, 577, DECORE_BAD_ARGUMENT}, {1920, 1080, DECORE_BAD_ARGUMENT},
      {0, 144, DECORE_BAD_ARGUMENT},   {176, 1, DECORE_BAD_ARGUMENT},   {176, 8, DECORE_OK},
      {2, 2, DECORE_OK},
  };
  for (const auto& c : cases) {
    DecoreSession s(c.w, c.h);
    EXPECT_EQ(s.initResult(), c.expected) << c.w << "x" << c.h;
  }
}

TEST(DecoreApi, StatusAfterInitInAFreshProcessIsIntact) {
  DecoreSession s(176, 144);
  int pic = -1, mb = -1;
  // Before any decode, the report counts are zero.
  EXPECT_EQ(s.Status(&pic, &mb), DECORE_WATERMARK_INTACT);
  EXPECT_EQ(pic, 0);
  EXPECT_EQ(mb, 0);
}

// A report of the first picture at its sixth macroblock is a picture cut short or a macroblock
// that failed to decode there (the comparison that could land there is not made): it stands.
TEST(DecoreApi, EveryStoredReportStands) {
  DecoreSession s(176, 144);
  struct Case { int counter, index, expected; } cases[] = {
      {0, 5, DECORE_WATERMARK_TAMPERED}, {0, 6, DECORE_WATERMARK_TAMPERED},
      {1, 5, DECORE_WATERMARK_TAMPERED}, {3, 0, DECORE_WATERMARK_TAMPERED}};
  for (const auto& c : cases) {
    // The global report is written directly, so Status must return it as tampered with its picture
    // and macroblock unchanged, whatever values they hold.
    dcore::g_report = {1, c.counter, c.index};
    int pic = -1, mb = -1;
    EXPECT_EQ(s.Status(&pic, &mb), c.expected) << c.counter << "/" << c.index;
    EXPECT_EQ(pic, c.counter);
    EXPECT_EQ(mb, c.index);
  }
}

TEST(DecoreApi, PostProcessingLevelIsChecked) {
  DecoreSession s(176, 144);
  // Levels from 0 to 100 inclusive are accepted; one step outside either end is refused.
  for (int32_t level : {-1, 101}) EXPECT_EQ(decore(1, DECORE_SET_POSTPROCESSING, &level, nullptr), DECORE_BAD_ARGUMENT);
  for (int32_t level : {0, 100}) EXPECT_EQ(decore(1, DECORE_SET_POSTPROCESSING, &level, nullptr), DECORE_OK);
}

TEST(DecoreApi, OtherStreamTypesDecodeNothing) {
  DecoreSession s(176, 144);
  s.params().streamType = 0;
  auto* st = static_cast<dcore::DecoreState*>(s.params().state);
  // Both the caller's record and the state's copy are cleared, so the decode below fails and
  // counts no picture.
  st->streamType = 0;
  EXPECT_EQ(s.Decode(FlatIntraPicture(176, 144)), DECORE_DECODE_ERROR);
  EXPECT_EQ(st->pictureCounter, 0);
}

TEST(DecoreApi, UnlistedOptionDecodesLikeDecode) {
  DecoreSession s(176, 144);
  Bytes au = FlatIntraPicture(176, 144);
  std::vector<uint8_t> out(176 * 144 * 3 / 2, 7);
  DecoreFrame f{};
  f.outputBuffer = out.data();
  f.bitstream = au.data();
  f.length = static_cast<int32_t>(au.size());
  f.renderFlag = 0;
  f.outputStride = 176;
  EXPECT_EQ(decore(1, 0x4001, &f, &s.params()), DECORE_OK);
  EXPECT_EQ(static_cast<dcore::DecoreState*>(s.params().state)->pictureCounter, 1);
  // The picture is still decoded and counted: only the copy to the output is skipped.
  EXPECT_EQ(out[0], 7);  // render flag 0 writes nothing
}

TEST(DecoreApi, UnusableWatermarkLevelGivesNoKey) {
  DecoreSession s(176, 144);
  const uint8_t key[16] = {1, 2, 3};
  auto* st = static_cast<dcore::DecoreState*>(s.params().state);
  // Levels outside 0..6 are refused and leave watermarking off.
  for (int level : {-1, 7, 8, 100, -100}) {
    EXPECT_EQ(s.SetKey(1, level, key), DECORE_BAD_ARGUMENT) << level;
    EXPECT_EQ(st->watermarkEnabled, 0) << level;
  }
  for (int level : {0, 6}) {
    EXPECT_EQ(s.SetKey(3, level, key), DECORE_OK) << level;
    EXPECT_EQ(st->watermarkEnabled, 1);
    // The state stores the level plus one, so 0 gives 1 and 6 gives 7; mode 3 sets
    // watermarkCrossPicture.
    EXPECT_EQ(st->watermarkLevelIndex, level + 1);
    EXPECT_EQ(st->watermarkCrossPicture, 1);
  }
}

}  // namespace

namespace {

// Missing records or picture buffers are refused instead of decoded into.
TEST(DecoreApi, DecodeWithoutItsBuffersIsRefused) {
  DecoreSession s(176, 144);
  Bytes au = FlatIntraPicture(176, 144);
  DecoreFrame f{};
  f.bitstream = au.data();
  f.length = static_cast<int32_t>(au.size());
  for (int missing = 0; missing < 4; ++missing) {
    // Each case edits a copy of the session's record, so only one buffer is missing at a time:
    // indices 0 to 2 drop a picture buffer, and 3 drops the bit reader.
    DecoreParams p = s.params();
    if (missing < 3) p.pictureBuffer[missing] = nullptr;
    else p.bitReader = nullptr;
    EXPECT_EQ(decore(1, DECORE_DECODE, &f, &p), DECORE_BAD_ARGUMENT) << missing;
  }
  // No refused call counted a picture.
  EXPECT_EQ(static_cast<dcore::DecoreState*>(s.params().state)->pictureCounter, 0);
}

}  // namespace
