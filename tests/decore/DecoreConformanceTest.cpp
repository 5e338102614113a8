// Streams from libavcodec's encoder (and one other writer) decoded by the core against
// libavcodec's decode of the same streams: the pictures, the result code, the macroblock-error
// flag, and the watermark verdict once the stream is marked. A stream that uses a tool the core
// does not decode is refused as a whole, never decoded wrong.
#include <gtest/gtest.h>

#include "DecoreTestUtil.h"
#include "decoding/decore/DecoreInternal.h"
#include "tools/wmembed/WatermarkEmbedder.h"

using namespace decoretest;

namespace {

const int32_t kKey[16] = {0x5b, 0x02, 0xc7, 0x19, 0xe4, 0x70, 0x3d, 0xa8,
                          0x91, 0x26, 0xfa, 0x4e, 0x03, 0xb7, 0x6c, 0xd5};
constexpr int kLevel = 4;

struct StreamCase {
  const char* name;
  int width, height, frames;
  const char* options;
  // 0: I and P pictures bit-exact; otherwise the PSNR they must reach.
  double minAnchorPsnr = 0;
  // The same for B pictures.
  double minBPsnr = 0;
  // The size the core is opened with (a recorder's map may round up); 0: the stream's.
  int openWidth = 0, openHeight = 0;
  // Every access unit must be refused: the core does not decode the tool.
  bool refused = false;
  bool stripUserData = false;
  // Pictures of fewer than six macroblocks carry no comparison: a flipped mark cannot show.
  bool tamperShows = true;
  // A second stream of the same size appended with these options (a layer that changes
  // mid-recording); its pictures follow the first stream's.
  const char* thenOptions = nullptr;
};

StreamCase Unmarkable(StreamCase c) {
  c.tamperShows = false;
  return c;
}

StreamCase Refused(const char* name, int w, int h, const char* options, int openW = 0, int openH = 0) {
  StreamCase c{name, w, h, 4, options};
  c.openWidth = openW;
  c.openHeight = openH;
  c.refused = true;
  return c;
}

StreamCase Opened(const char* name, int w, int h, const char* options, int openW, int openH) {
  StreamCase c{name, w, h, 6, options};
  c.openWidth = openW;
  c.openHeight = openH;
  return c;
}

int OpenWidth(const StreamCase& c) { return c.openWidth ? c.openWidth : c.width; }
int OpenHeight(const StreamCase& c) { return c.openHeight ? c.openHeight : c.height; }

// Decodes every access unit and pairs each shown picture with libavcodec's picture in
// display order (anchors are shown one call late, B pictures at once).
void ComparePictures(const StreamCase& c, const Bytes& stream, const std::string& path) {
  std::vector<Bytes> aus = SplitAccessUnits(stream);
  std::vector<Bytes> ref = FfmpegDecode(path, c.width, c.height);
  ASSERT_EQ(aus.size(), ref.size());
  DecoreSession session(OpenWidth(c), OpenHeight(c));
  ASSERT_EQ(session.initResult(), DECORE_OK);
  size_t shown = 0;
  int anchorsSeen = 0;
  for (size_t i = 0; i < aus.size(); ++i) {
    ASSERT_EQ(session.Decode(aus[i]), DECORE_OK) << "access unit " << i;
    EXPECT_EQ(session.lastMacroblockError(), 0) << "access unit " << i;
    int type = VopCodingType(aus[i]);
    if (type != 2 && anchorsSeen++ == 0) continue;  // nothing decoded yet is shown
    ASSERT_LT(shown, ref.size());
    // The opened size may be larger: the shown picture is the stream's.
    Bytes pic = ShownPicture(session.output(), OpenWidth(c), c.width, c.height);
    const Bytes& expected = ref[shown];
    if (type == 2 && c.minBPsnr > 0) {
      EXPECT_GE(Psnr(pic, expected), c.minBPsnr) << "B picture " << shown;
    } else if (type != 2 && c.minAnchorPsnr > 0) {
      EXPECT_GE(Psnr(pic, expected), c.minAnchorPsnr) << "picture " << shown;
    } else {
      EXPECT_TRUE(pic == expected) << "picture " << shown << " (coded type of the call " << type << ") PSNR "
                                   << Psnr(pic, expected);
    }
    ++shown;
  }
  EXPECT_GE(shown + 1, ref.size());
}

// The stream marked by the test embedder verifies intact in every picture; with one marked
// coefficient of picture 1 flipped (a third into the picture, so that the group holding it is
// compared within the picture), that picture is the one reported.
void CheckVerdicts(const StreamCase& c, const Bytes& stream) {
  const uint8_t keyBytes[16] = {0x5b, 0x02, 0xc7, 0x19, 0xe4, 0x70, 0x3d, 0xa8,
                                0x91, 0x26, 0xfa, 0x4e, 0x03, 0xb7, 0x6c, 0xd5};
  const int macroblocks = ((c.width + 15) / 16) * ((c.height + 15) / 16);
  for (bool tamper : {false, true}) {
    if (tamper && !c.tamperShows) break;
    SCOPED_TRACE(tamper ? "tampered" : "intact");
    std::vector<wmembed::Tamper> tampers;
    if (tamper) tampers.push_back({1, macroblocks / 3, wmembed::TamperKind::FlipMarkedParity});
    wmembed::EmbedResult marked = wmembed::EmbedWatermark(stream, OpenWidth(c), OpenHeight(c), kKey, kLevel, tampers);
    ASSERT_FALSE(marked.stream.empty()) << marked.error;
    ASSERT_EQ(marked.applied.size(), tampers.size());
    DecoreSession s(OpenWidth(c), OpenHeight(c));
    // Without the comparisons across pictures: the first ones of a new instance compare
    // what an earlier one left.
    ASSERT_EQ(s.SetKey(1, kLevel, keyBytes), DECORE_OK);
    int firstTampered = -1;
    std::vector<Bytes> aus = SplitAccessUnits(marked.stream);
    for (size_t i = 0; i < aus.size(); ++i) {
      ASSERT_EQ(s.Decode(aus[i]), DECORE_OK) << i;
      EXPECT_EQ(s.lastMacroblockError(), 0) << i;
      int picture = -1, macroblock = -1;
      if (s.Status(&picture, &macroblock) == DECORE_WATERMARK_TAMPERED && firstTampered < 0) firstTampered = picture;
    }
    EXPECT_EQ(firstTampered, tamper ? 1 : -1);
  }
}

// Every access unit is refused, also the ones that carry a picture alone: nothing is counted,
// no macroblock error and no tamper report arise. A stream the core decodes goes on afterwards.
void CheckRefused(const StreamCase& c, const Bytes& stream) {
  DecoreSession s(OpenWidth(c), OpenHeight(c));
  ASSERT_EQ(s.initResult(), DECORE_OK);
  const uint8_t key[16] = {1, 2, 3};
  ASSERT_EQ(s.SetKey(3, kLevel, key), DECORE_OK);
  int before[2] = {-1, -1}, after[2] = {-1, -1};
  const int statusBefore = s.Status(&before[0], &before[1]);
  std::vector<Bytes> aus = SplitAccessUnits(stream);
  ASSERT_GT(aus.size(), 1u);
  for (size_t i = 0; i < aus.size(); ++i) {
    EXPECT_EQ(s.Decode(aus[i]), DECORE_DECODE_ERROR) << "access unit " << i;
    EXPECT_EQ(s.lastMacroblockError(), 0) << "access unit " << i;
  }
  EXPECT_EQ(static_cast<dcore::DecoreState*>(s.params().state)->pictureCounter, 0);
  EXPECT_EQ(s.Status(&after[0], &after[1]), statusBefore);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);

  testsupport::TempDir dir;
  Bytes good = EncodeStream(dir, "good", OpenWidth(c), OpenHeight(c), 2, "-bf 0 -g 2 -q:v 4");
  for (const Bytes& au : SplitAccessUnits(good)) {
    EXPECT_EQ(s.Decode(au), DECORE_OK);
    EXPECT_EQ(s.lastMacroblockError(), 0);
  }
}

class DecoreConformance : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecoreConformance, MatchesLibavcodec) {
  const StreamCase& c = GetParam();
  testsupport::TempDir dir;
  Bytes stream = EncodeStream(dir, c.name, c.width, c.height, c.frames, c.options);
  if (c.thenOptions) {
    Bytes then = EncodeStream(dir, std::string(c.name) + "_then", c.width, c.height, c.frames, c.thenOptions);
    stream.insert(stream.end(), then.begin(), then.end());
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(std::string(c.name) + ".m4v"), stream));
  }
  if (c.stripUserData) {
    stream = StripUserData(stream);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(std::string(c.name) + ".m4v"), stream));
  }
  if (c.refused) {
    CheckRefused(c, stream);
    return;
  }
  ComparePictures(c, stream, dir.file(std::string(c.name) + ".m4v"));
  CheckVerdicts(c, stream);
}

StreamCase Then(StreamCase c, const char* thenOptions) {
  c.thenOptions = thenOptions;
  return c;
}

#define kOwnMatricesOptions                                                                                   \
  "-mpeg_quant 1 -q:v 4 "                                                                                     \
  "-intra_matrix 8,9,10,11,12,13,14,15,9,10,11,12,13,14,15,16,10,11,12,13,14,15,16,17,11,12,13,14,15,16,17,18," \
  "12,13,14,15,16,17,18,19,13,14,15,16,17,18,19,20,14,15,16,17,18,19,20,21,15,16,17,18,19,20,21,22 "            \
  "-inter_matrix 16,20,24,28,32,36,40,44,20,24,28,32,36,40,44,48,24,28,32,36,40,44,48,52,28,32,36,40,44,48,52," \
  "56,32,36,40,44,48,52,56,60,36,40,44,48,52,56,60,64,40,44,48,52,56,60,64,68,44,48,52,56,60,64,68,72"

const StreamCase kCases[] = {
    {"qcif_ip", 176, 144, 12, "-bf 0 -g 6 -q:v 4"},
    {"cif_ip_lowq", 352, 288, 8, "-bf 0 -g 4 -q:v 2"},
    {"cif_ip_highq", 352, 288, 8, "-bf 0 -g 8 -q:v 20"},
    {"d1_ip", 720, 576, 4, "-bf 0 -g 4 -q:v 5"},
    {"mv4", 352, 288, 8, "-bf 0 -g 8 -flags +mv4 -q:v 4"},
    {"mpeg_quant", 352, 288, 6, "-bf 0 -g 6 -mpeg_quant 1 -q:v 4"},
    {"mpeg_quant_own_matrices", 352, 288, 6, "-bf 1 -g 6 " kOwnMatricesOptions},
    {"adaptive_quant", 352, 288, 6, "-bf 0 -g 6 -b:v 300k -lumi_mask 0.3 -p_mask 0.3 -qmin 2 -qmax 31"},
    // Decisions by rate distortion and other comparison functions change no syntax.
    {"rd_decisions", 352, 288, 6, "-bf 1 -g 6 -mbd rd -cmp satd -subcmp satd -trellis 1 -flags +mv4 -q:v 3"},
    {"interlaced", 352, 288, 6, "-bf 0 -g 6 -flags +ildct+ilme -q:v 4"},
    {"interlaced_mpeg_quant", 720, 576, 4, "-bf 0 -g 4 -flags +ildct+ilme -mpeg_quant 1 -q:v 3"},
    // A field-predicted macroblock in the previous picture must not leak into the vector
    // prediction of a four-vector macroblock at the same place.
    {"interlaced_mv4", 720, 576, 5, "-bf 0 -g 5 -flags +ildct+ilme+mv4 -q:v 3"},
    // Two B pictures between anchors: direct mode scales the co-located vectors by 1/3 and 2/3.
    {"b_frames", 352, 288, 10, "-bf 2 -g 10 -q:v 4"},
    {"b_frames_mv4", 352, 288, 9, "-bf 1 -g 9 -flags +mv4 -q:v 3"},
    // Five pictures a second: B pictures count their seconds from the older anchor.
    {"b_frames_across_seconds", 352, 288, 16, "-r 5 -bf 2 -g 16 -q:v 4"},
    // Groups that start in another second than the anchor before them: the group's time code
    // is the second the next anchor and the B pictures before it count from.
    {"b_frames_groups_across_seconds", 352, 288, 16, "-r 5 -bf 2 -g 4 -q:v 4"},
    // Field direct mode counts distances in fields, adjusted by the field order.
    {"interlaced_b_frames", 352, 288, 7, "-bf 1 -g 7 -flags +ildct+ilme -q:v 4"},
    {"interlaced_two_b_bottom_first", 352, 288, 9, "-bf 2 -g 9 -flags +ildct+ilme -top 0 -q:v 4"},
    {"interlaced_two_b_top_first", 352, 288, 9, "-bf 2 -g 9 -flags +ildct+ilme -top 1 -q:v 4"},
    // A time base finer than the frame period: fields are counted in frames, not in ticks.
    {"interlaced_two_b_ntsc", 352, 288, 9, "-r 30000/1001 -bf 2 -g 9 -flags +ildct+ilme -top 0 -q:v 4"},
    // A later layer that loads no matrix quantises with the default ones, not the earlier layer's.
    Then({"own_matrices_then_default", 352, 288, 4, "-bf 0 -g 4 " kOwnMatricesOptions}, "-bf 0 -g 4 -mpeg_quant 1 -q:v 4"),
    // The scan of the alternate vertical scan flag also orders the coefficients of inter blocks.
    {"alternate_scan", 352, 288, 6, "-bf 0 -g 6 -flags +ildct+ilme -alternate_scan 1 -q:v 4"},
    {"alternate_scan_b_frames", 352, 288, 7, "-bf 1 -g 7 -flags +ildct+ilme+mv4 -alternate_scan 1 -q:v 3"},
    // Video packets: predictions stop at a packet's first macroblock, and its header sets the
    // quantiser.
    {"resync_markers", 176, 144, 8, "-bf 0 -g 8 -ps 300 -q:v 4"},
    {"resync_markers_small_packets", 352, 288, 6, "-bf 0 -g 6 -ps 100 -flags +mv4 -q:v 3"},
    {"resync_markers_b_frames", 352, 288, 9, "-bf 2 -g 9 -ps 200 -q:v 4"},
    // Where libavcodec differs in B pictures: at a packet's start it resets the predictors of
    // frame and top-field vectors but keeps those of bottom-field vectors (the core resets
    // all, as at a row's start); and it zeroes the stored vector of the block left of a
    // packet's first four-vector macroblock, which its direct mode then uses where the core
    // uses the vector the anchor was decoded with.
    {"resync_markers_interlaced", 352, 288, 7, "-bf 1 -g 7 -flags +ildct+ilme -ps 300 -q:v 4", 0, 45},
    {"resync_markers_mv4_b_frames", 352, 288, 9, "-bf 2 -g 9 -ps 100 -flags +mv4 -q:v 4", 0, 45},
    // Partial macroblocks at the right and bottom edges are decoded, and later pictures
    // predict from them.
    {"width_184", 184, 144, 6, "-bf 0 -g 6 -q:v 4"},
    {"height_136", 176, 136, 6, "-bf 0 -g 6 -q:v 4"},
    {"odd_rows_528x360", 528, 360, 5, "-bf 0 -g 5 -q:v 6"},
    {"odd_size_b_frames", 186, 146, 7, "-bf 1 -g 7 -flags +mv4 -q:v 4"},
    {"odd_size_interlaced", 200, 120, 6, "-bf 1 -g 6 -flags +ildct+ilme -q:v 4"},
    Unmarkable({"one_partial_macroblock", 8, 8, 4, "-bf 0 -g 4 -q:v 4"}),
    Unmarkable({"one_macroblock_column", 16, 48, 6, "-bf 0 -g 6 -flags +mv4 -q:v 4"}),
    Unmarkable({"small_odd", 26, 22, 6, "-bf 1 -g 6 -q:v 4"}),
    // A recorder's map that rounds the size up to whole macroblocks.
    Opened("width_184_opened_192", 184, 144, "-bf 0 -g 6 -q:v 4", 192, 144),
    Opened("height_136_opened_144", 176, 136, "-bf 1 -g 6 -q:v 4", 176, 144),
    // Extended pixel aspect ratio: its two bytes are read.
    {"pixel_aspect_3_2", 176, 144, 6, "-bf 0 -g 6 -q:v 4 -vf setsar=3/2"},
    // A layer that has more macroblocks than the buffers were opened for.
    Refused("width_184_opened_176", 184, 144, "-bf 0 -g 4 -q:v 4", 176, 144),
    Refused("height_136_opened_128", 176, 136, "-bf 0 -g 4 -q:v 4", 176, 128),
    Refused("data_partitioning", 176, 144, "-bf 0 -g 4 -ps 300 -data_partitioning 1 -q:v 4"),
    Refused("quarter_sample", 176, 144, "-bf 0 -g 4 -flags +qpel -q:v 4"),
};

// Another writer: Xvid's streams once their user data is taken out (the core refuses user
// data right after the layer header).
StreamCase Xvid(const char* name, const char* options, bool refused) {
  StreamCase c{name, 176, 144, refused ? 4 : 6, options};
  c.refused = refused;
  c.stripUserData = true;
  return c;
}
const StreamCase kOtherWriter[] = {
    Xvid("xvid", "-c:v libxvid -bf 0 -g 6 -q:v 4", false),
    Xvid("xvid_interlaced", "-c:v libxvid -bf 0 -g 6 -flags +ildct -q:v 4", false),
    Xvid("xvid_global_motion", "-c:v libxvid -bf 0 -g 4 -gmc 1 -q:v 4", true),
    Xvid("xvid_quarter_sample", "-c:v libxvid -bf 0 -g 4 -flags +qpel -q:v 4", true),
};

INSTANTIATE_TEST_SUITE_P(Streams, DecoreConformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(OtherWriter, DecoreConformance, ::testing::ValuesIn(kOtherWriter),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
