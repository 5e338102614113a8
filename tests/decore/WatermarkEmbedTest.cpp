// Streams watermarked by the test embedder: intact ones verify, tampered ones report the
// picture and macroblock where the chain breaks, and libavcodec still decodes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "DecoreTestUtil.h"
#include "tools/wmembed/WatermarkEmbedder.h"

using namespace decoretest;

namespace {

const int32_t kKey[16] = {0x3a, 0x91, 0x07, 0xee, 0x5c, 0x12, 0xb4, 0x60,
                          0x0f, 0xd3, 0x48, 0x9a, 0x21, 0x7e, 0xc5, 0x33};
const uint8_t kKeyBytes[16] = {0x3a, 0x91, 0x07, 0xee, 0x5c, 0x12, 0xb4, 0x60,
                               0x0f, 0xd3, 0x48, 0x9a, 0x21, 0x7e, 0xc5, 0x33};
constexpr int kLevel = 4;
// Texture in every macroblock, the same on every run.
const char* const kTexture = "cellauto=seed=12345";

struct Verdict {
  int result, picture, macroblock;
};

// Decodes with the check on and returns the status after every access unit.
std::vector<Verdict> Verify(const Bytes& stream, int w, int h, int flags) {
  DecoreSession s(w, h);
  EXPECT_EQ(s.SetKey(flags, kLevel, kKeyBytes), DECORE_OK);
  std::vector<Verdict> v;
  for (const Bytes& au : SplitAccessUnits(stream)) {
    EXPECT_EQ(s.Decode(au), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), 0);
    Verdict x{};
    x.result = s.Status(&x.picture, &x.macroblock);
    v.push_back(x);
  }
  return v;
}

// Index of the first macroblock of the group after the one holding macroblock mb.
int NextGroupStart(int mb, int cols) {
  int col = mb % cols, row = mb / cols;
  int groupCol = col / 5 * 5;
  if (groupCol + 1 >= cols) groupCol -= 5;  // a row's last macroblock never starts a group
  int next = groupCol + 5;
  if (next + 1 >= cols) return (row + 1) * cols;
  return row * cols + next;
}

TEST(WatermarkEmbed, IntactStreamsVerifyAndStayDecodable) {
  struct Case { int w, h; const char* options; const char* source = "testsrc2"; } cases[] = {
      {176, 144, "-bf 0 -g 5 -q:v 3"},
      {352, 288, "-bf 0 -g 4 -flags +mv4 -q:v 5"},
      {352, 288, "-bf 2 -g 6 -q:v 5"},
      // Every other kind of stream the core accepts: field coding, MPEG quantisation, a
      // varying quantiser, the largest picture, and dense texture (escapes, busy macroblocks).
      {352, 288, "-bf 1 -g 6 -flags +ildct+ilme -q:v 4"},
      {352, 288, "-bf 0 -g 6 -mpeg_quant 1 -q:v 3"},
      {352, 288, "-bf 0 -g 6 -b:v 300k -lumi_mask 0.3 -p_mask 0.3 -qmin 2 -qmax 31"},
      {720, 576, "-bf 0 -g 3 -q:v 4"},
      {176, 144, "-bf 0 -g 3 -q:v 2", "mandelbrot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    testsupport::TempDir dir;
    Bytes plain = EncodeStream(dir, "plain", c.w, c.h, 6, c.options, c.source);
    wmembed::EmbedResult r = wmembed::EmbedWatermark(plain, c.w, c.h, kKey, kLevel);
    ASSERT_FALSE(r.stream.empty()) << r.error;
    EXPECT_GT(r.toggled, 0);
    for (int flags : {1, 3}) {
      auto verdicts = Verify(r.stream, c.w, c.h, flags);
      for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i].result, DECORE_WATERMARK_INTACT) << "picture " << i << " flags " << flags
                                                               << " mb " << verdicts[i].macroblock;
    }
    // The unmarked stream fails the check somewhere.
    auto plainVerdicts = Verify(plain, c.w, c.h, 3);
    bool anyTampered = false;
    for (const auto& v : plainVerdicts) anyTampered |= v.result == DECORE_WATERMARK_TAMPERED;
    EXPECT_TRUE(anyTampered);

    // libavcodec decodes the rewritten stream exactly as the core does.
    testsupport::WriteFileBytes(dir.file("marked.m4v"), r.stream);
    std::vector<Bytes> ref = FfmpegDecode(dir.file("marked.m4v"), c.w, c.h);
    std::vector<Bytes> aus = SplitAccessUnits(r.stream);
    ASSERT_EQ(ref.size(), aus.size());
    DecoreSession s(c.w, c.h);
    int anchors = 0;
    size_t shown = 0;
    for (const Bytes& au : aus) {
      Bytes pic;
      ASSERT_EQ(s.Decode(au, &pic), DECORE_OK);
      int type = VopCodingType(au);
      if (type != 2 && anchors++ == 0) continue;
      if (type != 2) EXPECT_TRUE(pic == ref[shown]) << "picture " << shown;
      ++shown;
    }
  }
}

TEST(WatermarkEmbed, TamperedPicturesReportWhereTheChainBreaks) {
  using wmembed::TamperKind;
  struct Case {
    const char* name;
    int w, h;
    TamperKind kind;
    int picture, macroblock, flags;
    bool reported;
  } cases[] = {
      {"11 wide, parity, later group", 176, 144, TamperKind::FlipMarkedParity, 2, 40, 1, true},
      // A changed level breaks the MAC the next group carries, so it shows one group later.
      {"11 wide, level, later group", 176, 144, TamperKind::ChangeUnmarkedLevel, 2, 45, 1, true},
      {"11 wide, parity, first group", 176, 144, TamperKind::FlipMarkedParity, 2, 2, 3, true},
      {"11 wide, level, first group", 176, 144, TamperKind::ChangeUnmarkedLevel, 2, 1, 3, true},
      {"11 wide, parity, first group, no cross-picture", 176, 144, TamperKind::FlipMarkedParity, 2, 2, 1, false},
      {"11 wide, joined last macroblock", 176, 144, TamperKind::FlipMarkedParity, 2, 54, 1, true},
      {"22 wide, parity, later group", 352, 288, TamperKind::FlipMarkedParity, 2, 95, 1, true},
      {"22 wide, level, later group", 352, 288, TamperKind::ChangeUnmarkedLevel, 2, 120, 1, true},
      {"22 wide, parity, short last group", 352, 288, TamperKind::FlipMarkedParity, 2, 65, 1, true},
      {"22 wide, parity, first group", 352, 288, TamperKind::FlipMarkedParity, 2, 3, 3, true},
      // The last group of a picture is compared at the next picture's first macroblock.
      {"11 wide, parity, last group, cross-picture", 176, 144, TamperKind::FlipMarkedParity, 2, 94, 3, true},
      {"11 wide, parity, last group, no cross-picture", 176, 144, TamperKind::FlipMarkedParity, 2, 94, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    Bytes plain = EncodeStream(dir, "plain", c.w, c.h, 5, "-bf 0 -g 2 -q:v 6", kTexture);
    wmembed::EmbedResult r =
        wmembed::EmbedWatermark(plain, c.w, c.h, kKey, kLevel, {{c.picture, c.macroblock, c.kind}});
    ASSERT_FALSE(r.stream.empty()) << r.error;
    ASSERT_EQ(r.applied.size(), 1u) << "no suitable coefficient in that picture";
    int cols = c.w / 16;
    int mb = r.applied[0].macroblock;
    ASSERT_EQ(mb, c.macroblock) << "no suitable coefficient in the chosen macroblock";
    int expected = NextGroupStart(mb, cols);
    if (c.kind == TamperKind::ChangeUnmarkedLevel) expected = NextGroupStart(expected, cols);
    int reportPicture = c.picture;
    if (expected >= cols * (c.h / 16)) {
      expected -= cols * (c.h / 16);
      reportPicture++;
    }
    auto verdicts = Verify(r.stream, c.w, c.h, c.flags);
    for (size_t i = 0; i < verdicts.size(); ++i) {
      if (c.reported && static_cast<int>(i) == reportPicture) {
        EXPECT_EQ(verdicts[i].result, DECORE_WATERMARK_TAMPERED);
        EXPECT_EQ(verdicts[i].picture, reportPicture);
        EXPECT_EQ(verdicts[i].macroblock, expected);
      } else {
        EXPECT_EQ(verdicts[i].result, DECORE_WATERMARK_INTACT) << "picture " << i;
      }
    }
  }
}

// Each instance checks its stream's chain from the start, whatever an earlier instance (another
// channel under another key) left: with the comparisons across pictures on, a mark flipped in the
// first picture is reported there, and one flipped in the earlier stream's last group is not
// blamed on the next stream.
TEST(WatermarkEmbed, EveryInstanceStartsItsOwnChain) {
  const int32_t otherKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const uint8_t otherKeyBytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  testsupport::TempDir dir;
  Bytes plain = EncodeStream(dir, "plain", 176, 144, 3, "-bf 0 -g 3 -q:v 6", kTexture);
  struct Case {
    const char* name;
    wmembed::Tamper first, second;  // picture -1: none
    int reportedPicture, reportedMacroblock;  // of the second stream; -1: intact throughout
  } cases[] = {
      {"second stream, first picture", {-1, 0, {}}, {0, 40, wmembed::TamperKind::FlipMarkedParity}, 0, 44},
      {"first stream, last group", {2, 93, wmembed::TamperKind::FlipMarkedParity}, {-1, 0, {}}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tampers = [](const wmembed::Tamper& t) {
      return t.picture < 0 ? std::vector<wmembed::Tamper>{} : std::vector<wmembed::Tamper>{t};
    };
    wmembed::EmbedResult first = wmembed::EmbedWatermark(plain, 176, 144, otherKey, kLevel, tampers(c.first));
    wmembed::EmbedResult second = wmembed::EmbedWatermark(plain, 176, 144, kKey, kLevel, tampers(c.second));
    ASSERT_EQ(first.applied.size() + second.applied.size(), 1u);
    {
      DecoreSession s(176, 144);
      ASSERT_EQ(s.SetKey(3, kLevel, otherKeyBytes), DECORE_OK);
      for (const Bytes& au : SplitAccessUnits(first.stream)) ASSERT_EQ(s.Decode(au), DECORE_OK);
    }
    auto verdicts = Verify(second.stream, 176, 144, 3);
    for (size_t i = 0; i < verdicts.size(); ++i) {
      const bool reported = static_cast<int>(i) == c.reportedPicture;
      EXPECT_EQ(verdicts[i].result, reported ? DECORE_WATERMARK_TAMPERED : DECORE_WATERMARK_INTACT) << i;
      if (reported) EXPECT_EQ(verdicts[i].macroblock, c.reportedMacroblock);
    }
  }
}

TEST(WatermarkEmbed, CommandLineToolMarksAndTampers) {
  testsupport::TempDir dir;
  Bytes plain = EncodeStream(dir, "plain", 176, 144, 4, "-bf 0 -g 2 -q:v 6", kTexture);
  std::string out;
  std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/wmembed/wmembed")) + " " +
                    testsupport::ShellQuote(dir.file("plain.m4v")) + " " + testsupport::ShellQuote(dir.file("marked.m4v")) +
                    " 176x144 3a9107ee5c12b4600fd3489a217ec533 4 parity 2 40";
  ASSERT_EQ(testsupport::RunCommand(cmd, &out), 0) << out;
  int picture = -1, macroblock = -1;
  const char* line = std::strstr(out.c_str(), "tamper picture");
  ASSERT_NE(line, nullptr) << out;
  ASSERT_EQ(std::sscanf(line, "tamper picture %d macroblock %d", &picture, &macroblock), 2);
  EXPECT_EQ(picture, 2);
  auto verdicts = Verify(testsupport::ReadFileBytes(dir.file("marked.m4v")), 176, 144, 1);
  ASSERT_EQ(verdicts.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(verdicts[i].result, i == 2 ? DECORE_WATERMARK_TAMPERED : DECORE_WATERMARK_INTACT) << i;
  EXPECT_EQ(verdicts[2].macroblock, NextGroupStart(macroblock, 11));

  // A bad level is refused.
  cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/wmembed/wmembed")) + " " +
        testsupport::ShellQuote(dir.file("plain.m4v")) + " " + testsupport::ShellQuote(dir.file("x.m4v")) +
        " 176x144 3a9107ee5c12b4600fd3489a217ec533 7 2>&1";
  EXPECT_NE(testsupport::RunCommand(cmd, &out), 0);
}

}  // namespace
