// mkrecording --watermark: the key lands in the channel's map entry and the channel's
// packets verify intact through the core, while an unmarked channel does not.
#include <gtest/gtest.h>

#include "DecoreTestUtil.h"
#include "decoding/decore/DecoreInternal.h"
#include "recording/PsFile.h"

using namespace decoretest;
using testsupport::BuiltTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

std::vector<Bytes> ChannelPackets(PsFile& f, uint16_t channel) {
  std::vector<Bytes> packets;
  std::vector<uint8_t> buf(PS_MAX_PACKET_SIZE);
  for (uint32_t i = 0; i < f.GetEntryCount(channel); ++i) {
    PsFrameInfo info;
    info.channel = channel;
    info.index = i;
    info.buffer = buf.data();
    info.size = uint32_t(buf.size());
    EXPECT_EQ(f.ReadPacket(&info), 0);
    int at = PsPacketPayloadOffset(buf.data(), info.size);
    if (at < 0) break;
    packets.emplace_back(buf.begin() + at, buf.begin() + info.size);
  }
  return packets;
}

// Pictures reported tampered when the packets are verified with the map entry's key.
int TamperedPictures(const std::vector<Bytes>& packets, const PsChannelInfo& ci, int w, int h) {
  DecoreSession s(w, h);
  EXPECT_EQ(s.SetKey(ci.watermarkFlags, ci.watermarkValue, ci.watermarkKey), DECORE_OK);
  int tampered = 0;
  for (const Bytes& p : packets) {
    EXPECT_EQ(s.Decode(p), DECORE_OK);
    int pic, mb;
    if (s.Status(&pic, &mb) == DECORE_WATERMARK_TAMPERED) ++tampered;
  }
  return tampered;
}

TEST(MkRecordingWatermark, MarkedChannelVerifiesAndCarriesItsKey) {
  testsupport::TempDir dir;
  std::string out = dir.file("wm.ps");
  // At 176x144 the pattern's cell edges cross 8x8 blocks, so pictures carry marked levels.
  const std::string key = "00112233445566778899aabbccddeeff";
  std::string log;
  int rc = RunCommand(ShellQuote(BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                          ShellQuote(out) + " --video 0:mpeg4:176x144 --video 1:mpeg4:176x144 --b-frames 1" +
                          " --duration 1 --watermark 0:" + key + ":3:3 2>&1",
                      &log);
  ASSERT_EQ(rc, 0) << log;
  PsFile f;
  ASSERT_EQ(f.Open(out, 0, 0), 0);
  PsChannelInfo marked, plain;
  ASSERT_EQ(f.GetChannelInfo(0, &marked), 0);
  ASSERT_EQ(f.GetChannelInfo(1, &plain), 0);
  EXPECT_EQ(marked.watermarkFlags, 3);
  EXPECT_EQ(marked.watermarkValue, 3);
  EXPECT_EQ(marked.watermarkKey[0], 0x00);
  EXPECT_EQ(marked.watermarkKey[5], 0x55);
  EXPECT_EQ(marked.watermarkKey[15], 0xff);
  EXPECT_EQ(plain.watermarkFlags, 0);

  std::vector<Bytes> packets = ChannelPackets(f, 0);
  ASSERT_GE(packets.size(), 20u);
  EXPECT_EQ(TamperedPictures(packets, marked, 176, 144), 0);
  // Another key, or the unmarked channel, finds broken chains.
  PsChannelInfo wrongKey = marked;
  wrongKey.watermarkKey[7] ^= 1;
  EXPECT_GT(TamperedPictures(packets, wrongKey, 176, 144), 0);
  EXPECT_GT(TamperedPictures(ChannelPackets(f, 1), marked, 176, 144), 0);
}

}  // namespace

namespace {

// --encoder-options reach the encoder (its resync markers are in the packets, marked intact as
// well), and a size that is not whole macroblocks is written as it is, the map keeping the
// whole macroblocks.
TEST(MkRecordingWatermark, EncoderOptionsAndPartialMacroblocks) {
  testsupport::TempDir dir;
  std::string out = dir.file("tools.ps");
  std::string log;
  int rc = RunCommand(ShellQuote(BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                          ShellQuote(out) + " --duration 1 --video 0:mpeg4:184x136 --encoder-options 0:ps=200" +
                          " --watermark 0:00112233445566778899aabbccddeeff 2>&1",
                      &log);
  ASSERT_EQ(rc, 0) << log;
  PsFile f;
  ASSERT_EQ(f.Open(out, 0, 0), 0);
  PsChannelInfo ci;
  ASSERT_EQ(f.GetChannelInfo(0, &ci), 0);
  EXPECT_EQ(ci.width16, 11);
  EXPECT_EQ(ci.height16, 8);
  std::vector<Bytes> packets = ChannelPackets(f, 0);
  ASSERT_GE(packets.size(), 20u);
  DecoreSession s(184, 136);
  ASSERT_EQ(s.Decode(packets[0]), DECORE_OK);
  const auto* state = static_cast<const dcore::DecoreState*>(s.params().state);
  EXPECT_EQ(state->resyncMarkerDisable, 0);
  EXPECT_EQ(state->width, 184);
  EXPECT_EQ(state->height, 136);
  EXPECT_EQ(TamperedPictures(packets, ci, 184, 136), 0);
}

}  // namespace
