// Pictures decoded by the core against libavcodec's decode of the same bitexact streams.
#include <gtest/gtest.h>

#include "DecoreTestUtil.h"

using namespace decoretest;

namespace {

struct StreamCase {
  const char* name;
  int width, height, frames;
  const char* options;
  // 0: I and P pictures bit-exact; otherwise the PSNR they must reach.
  double minAnchorPsnr;
  // The same for B pictures.
  double minBPsnr = 0;
};

// The area of whole macroblocks: a partial last row or column is left undecoded.
Bytes DecodedArea(const Bytes& pic, int w, int h) {
  int dw = w / 16 * 16, dh = h / 16 * 16;
  Bytes out;
  for (int y = 0; y < dh; ++y) out.insert(out.end(), pic.begin() + y * w, pic.begin() + y * w + dw);
  size_t off = size_t(w) * h;
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < dh / 2; ++y) {
      auto row = pic.begin() + off + p * (w / 2) * (h / 2) + y * (w / 2);
      out.insert(out.end(), row, row + dw / 2);
    }
  return out;
}

// Decodes every access unit and pairs each shown picture with libavcodec's picture in
// display order (anchors are shown one call late, B pictures at once).
void CompareWithFfmpeg(const StreamCase& c) {
  SCOPED_TRACE(c.name);
  testsupport::TempDir dir;
  Bytes stream = EncodeStream(dir, c.name, c.width, c.height, c.frames, c.options);
  std::vector<Bytes> aus = SplitAccessUnits(stream);
  std::vector<Bytes> ref = FfmpegDecode(dir.file(std::string(c.name) + ".m4v"), c.width, c.height);
  ASSERT_EQ(aus.size(), ref.size());
  DecoreSession session(c.width, c.height);
  ASSERT_EQ(session.initResult(), DECORE_OK);
  size_t shown = 0;
  int anchorsSeen = 0;
  for (size_t i = 0; i < aus.size(); ++i) {
    Bytes full;
    ASSERT_EQ(session.Decode(aus[i], &full), DECORE_OK) << "access unit " << i;
    EXPECT_EQ(session.lastMacroblockError(), 0) << "access unit " << i;
    int type = VopCodingType(aus[i]);
    if (type != 2 && anchorsSeen++ == 0) continue;  // nothing decoded yet is shown
    ASSERT_LT(shown, ref.size());
    Bytes pic = DecodedArea(full, c.width, c.height);
    Bytes expected = DecodedArea(ref[shown], c.width, c.height);
    if (type == 2 && c.minBPsnr > 0) {
      EXPECT_GE(Psnr(pic, expected), c.minBPsnr) << c.name << " B picture " << shown;
    } else if (type != 2 && c.minAnchorPsnr > 0) {
      EXPECT_GE(Psnr(pic, expected), c.minAnchorPsnr) << "picture " << shown;
    } else {
      EXPECT_TRUE(pic == expected) << c.name << " picture " << shown << " (coded type of the "
                                     << "call " << type << ") PSNR " << Psnr(pic, expected);
    }
    ++shown;
  }
  EXPECT_GE(shown + 1, ref.size());
}

class DecoreConformance : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecoreConformance, MatchesLibavcodec) { CompareWithFfmpeg(GetParam()); }

const StreamCase kCases[] = {
    {"qcif_ip", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 0},
    {"cif_ip_lowq", 352, 288, 8, "-bf 0 -g 4 -q:v 2", 0},
    {"cif_ip_highq", 352, 288, 8, "-bf 0 -g 8 -q:v 20", 0},
    {"d1_ip", 720, 576, 4, "-bf 0 -g 4 -q:v 5", 0},
    {"odd_rows_528x360", 528, 360, 5, "-bf 0 -g 5 -q:v 6", 0},
    {"mv4", 352, 288, 8, "-bf 0 -g 8 -flags +mv4 -q:v 4", 0},
    {"mpeg_quant", 352, 288, 6, "-bf 0 -g 6 -mpeg_quant 1 -q:v 4", 0},
    {"adaptive_quant", 352, 288, 6, "-bf 0 -g 6 -b:v 300k -lumi_mask 0.3 -p_mask 0.3 -qmin 2 -qmax 31", 0},
    {"interlaced", 352, 288, 6, "-bf 0 -g 6 -flags +ildct+ilme -q:v 4", 0},
    {"interlaced_mpeg_quant", 720, 576, 4, "-bf 0 -g 4 -flags +ildct+ilme -mpeg_quant 1 -q:v 3", 0},
    // A field-predicted macroblock in the previous picture must not leak into the vector
    // prediction of a four-vector macroblock at the same place.
    {"interlaced_mv4", 720, 576, 5, "-bf 0 -g 5 -flags +ildct+ilme+mv4 -q:v 3", 0},
    // Two B pictures between anchors: direct mode scales the co-located vectors by 1/3 and 2/3.
    {"b_frames", 352, 288, 10, "-bf 2 -g 10 -q:v 4", 0},
    {"b_frames_mv4", 352, 288, 9, "-bf 1 -g 9 -flags +mv4 -q:v 3", 0},
    // Five pictures a second: B pictures count their seconds from the older anchor.
    {"b_frames_across_seconds", 352, 288, 16, "-r 5 -bf 2 -g 16 -q:v 4", 0},
    // Field direct mode counts distances in fields, adjusted by the field order.
    {"interlaced_b_frames", 352, 288, 7, "-bf 1 -g 7 -flags +ildct+ilme -q:v 4", 0},
    {"interlaced_two_b_bottom_first", 352, 288, 9, "-bf 2 -g 9 -flags +ildct+ilme -top 0 -q:v 4", 0},
    {"interlaced_two_b_top_first", 352, 288, 9, "-bf 2 -g 9 -flags +ildct+ilme -top 1 -q:v 4", 0},
};

INSTANTIATE_TEST_SUITE_P(Streams, DecoreConformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
