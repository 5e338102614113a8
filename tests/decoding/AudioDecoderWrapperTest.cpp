#include "decoding/AudioDecoderWrapper.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DecodingTestUtil.h"
#include "decoding/G711.h"
#include "decoding/G726Codec.h"
#include "decoding/IMA_ADPCM.h"
#include "recording/PsFormat.h"

using decodingtest::Ffmpeg;

namespace {

// An ADPCM payload: 32-byte header with the initial predictor and step index, then the codes.
std::vector<uint8_t> AdpcmPayload(int16_t predictor, uint8_t index, size_t codeBytes) {
    std::vector<uint8_t> p(32 + codeBytes);
    p[28] = uint8_t(predictor & 0xFF);
    p[29] = uint8_t((predictor >> 8) & 0xFF);
    p[30] = index;
    for (size_t i = 0; i < codeBytes; ++i) p[32 + i] = uint8_t(i * 37 + 11);
    return p;
}

// A recording packet around a payload: 32-byte header, `groups` side-data groups, the payload
// and `pad` zero bytes announced in byte 29.
std::vector<uint8_t> Packet(const std::vector<uint8_t>& payload, int groups, int pad, uint8_t fill) {
    std::vector<uint8_t> p(32, 0);
    p[2] = 1;
    p[3] = 0xC0;
    p[8] = uint8_t(23 + 4 * groups);
    p[20] = uint8_t(0x80 | (11 + 4 * groups));
    p[29] = uint8_t(0xC0 | pad);
    for (int i = 0; i < 4 * groups; ++i) p.push_back(fill);
    p.insert(p.end(), payload.begin(), payload.end());
    for (int i = 0; i < pad; ++i) p.push_back(fill);  // non-zero so that decoding them would show
    return p;
}

}  // namespace

TEST(AudioDecoderWrapper, OpenByStreamType) {
    AudioDecoderWrapper w;
    for (uint8_t type : {PS_STREAM_PCM, PS_STREAM_ADPCM, PS_STREAM_G726, PS_STREAM_AAC}) {
        EXPECT_TRUE(w.Open(type, 8000, 0)) << int(type);
        EXPECT_EQ(w.GetStreamType(), type);
    }
    for (uint8_t type : {uint8_t(0), uint8_t(PS_STREAM_MP2), uint8_t(PS_STREAM_MP3), uint8_t(PS_STREAM_H264)}) {
        EXPECT_FALSE(w.Open(type, 8000, 0)) << int(type);
        EXPECT_EQ(w.GetStreamType(), 0);
    }
    int16_t out[16];
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(w.Decode(out, sizeof out, data, 8), -1);  // closed
}

TEST(AudioDecoderWrapper, G726BitsFollowTheBitRate) {
    struct Case {
        int rate, bits;
    } cases[] = {{0, 4},     {16000, 2}, {23999, 2}, {24000, 3}, {31999, 3},
                 {32000, 4}, {39999, 4}, {40000, 5}, {64000, 5}, {15999, 4}};
    for (const Case& c : cases) {
        AudioDecoderWrapper w;
        ASSERT_TRUE(w.Open(PS_STREAM_G726, 8000, c.rate));
        EXPECT_EQ(w.GetG726Bits(), c.bits) << c.rate;
    }
}

TEST(AudioDecoderWrapper, PcmAndG726Sizes) {
    AudioDecoderWrapper w;
    ASSERT_TRUE(w.Open(PS_STREAM_PCM, 8000, 0));
    int16_t out[512];
    const uint8_t four[4] = {0xFF, 0x7F, 0x00, 0x80};
    EXPECT_EQ(w.Decode(out, sizeof out, four, 4), 8);
    EXPECT_EQ(out[2], G711::ULawDecode(uint8_t(0x00)));
    EXPECT_EQ(w.Decode(out, sizeof out, four, 3), -1);  // the minimum is 4 bytes
    EXPECT_EQ(w.Decode(out, 7, four, 4), -1);           // output too small
    EXPECT_EQ(w.Decode(nullptr, 8, four, 4), -1);
    EXPECT_EQ(w.Decode(out, 8, nullptr, 4), -1);

    ASSERT_TRUE(w.Open(PS_STREAM_G726, 8000, 0));
    std::vector<uint8_t> codes(100, 0x35);
    EXPECT_EQ(w.Decode(out, 400, codes.data(), 100), 400);
    G726Codec ref;
    int16_t expect[200];
    ref.Decode(expect, codes.data(), 0, 800);
    EXPECT_TRUE(std::equal(expect, expect + 200, out));
    EXPECT_EQ(w.Decode(out, 399, codes.data(), 100), -1);
    // At 2 bits a byte gives 4 samples: the output test is sized by the code size.
    ASSERT_TRUE(w.Open(PS_STREAM_G726, 8000, 16000));
    EXPECT_EQ(w.Decode(out, 400, codes.data(), 100), -1);
    EXPECT_EQ(w.Decode(out, 800, codes.data(), 100), 800);
}

TEST(AudioDecoderWrapper, AdpcmHeaderAndSizes) {
    AudioDecoderWrapper w;
    ASSERT_TRUE(w.Open(PS_STREAM_ADPCM, 8000, 0));
    std::vector<uint8_t> payload = AdpcmPayload(-1234, 40, 256);  // 288 bytes
    std::vector<int16_t> out(600);
    EXPECT_EQ(w.Decode(out.data(), 1024, payload.data(), int32_t(payload.size())), 1024);
    IMA_ADPCM ref;
    ref.predictor = -1234;
    ref.stepIndex = 40;
    std::vector<int16_t> expect(512);
    ref.Decode(expect.data(), payload.data() + 32, 0, 256 * 8);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
    EXPECT_EQ(w.Decode(out.data(), 1023, payload.data(), int32_t(payload.size())), -1);
    // Shorter than the header: no sound, and no negative length turned into a huge count.
    for (int32_t length : {4, 16, 31}) {
        out.assign(out.size(), 777);
        EXPECT_EQ(w.Decode(out.data(), 1200, payload.data(), length), -1) << length;
        EXPECT_EQ(out[0], 777);
    }
    EXPECT_EQ(w.Decode(out.data(), 1200, payload.data(), 32), 0);
}

// The payload of a packet runs from 9 + byte 8 (past the side data) to the end less the pad
// bytes; neither side data nor pad bytes are decoded as sound.
TEST(AudioDecoderWrapper, PacketPayloadExcludesSideDataAndPad) {
    AudioDecoderWrapper w;
    ASSERT_TRUE(w.Open(PS_STREAM_PCM, 8000, 0));
    std::vector<uint8_t> payload(100);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x80 + i);
    std::vector<uint8_t> packet = Packet(payload, 3, 16, 0x01);
    std::vector<int16_t> out(400, 555);
    uint32_t sizeWithoutPad = uint32_t(packet.size() - 16);  // as the reader returns it
    EXPECT_EQ(w.DecodePacket(out.data(), 800, packet.data(), sizeWithoutPad), 200);
    for (size_t i = 0; i < payload.size(); ++i)
        ASSERT_EQ(out[i], G711::ULawDecode(payload[i])) << i;
    EXPECT_EQ(out[100], 555);
    // A header that points past the packet, or a packet shorter than its header, is refused.
    packet[8] = 250;
    EXPECT_EQ(w.DecodePacket(out.data(), 800, packet.data(), 100), -1);
    EXPECT_EQ(w.DecodePacket(out.data(), 800, packet.data(), 20), -1);
    EXPECT_EQ(w.DecodePacket(out.data(), 800, nullptr, 100), -1);
}

// AAC access units with the 4-byte AU header against ffmpeg's decode of the same stream.
TEST(AudioDecoderWrapper, AacMatchesFfmpeg) {
    testsupport::TempDir dir;
    for (int rate : {8000, 16000, 32000, 48000}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(Ffmpeg("-f lavfi -i \"sine=frequency=440:sample_rate=" + std::to_string(rate) +
                           ":duration=0.5\" -ac 1 -c:a aac -b:a 32k -f adts " + dir.file("a.aac")));
        ASSERT_TRUE(Ffmpeg("-threads 1 -i " + dir.file("a.aac") + " -f s16le -ac 1 " + dir.file("ref.raw")));
        std::vector<int16_t> theirs = decodingtest::ToSamples(testsupport::ReadFileBytes(dir.file("ref.raw")));
        std::vector<uint8_t> adts = testsupport::ReadFileBytes(dir.file("a.aac"));

        AudioDecoderWrapper w;
        ASSERT_TRUE(w.Open(PS_STREAM_AAC, rate, 0));
        std::vector<int16_t> ours;
        size_t pos = 0;
        int units = 0;
        while (pos + 7 <= adts.size()) {
            size_t frame = ((adts[pos + 3] & 3u) << 11) | (adts[pos + 4] << 3) | (adts[pos + 5] >> 5);
            size_t header = (adts[pos + 1] & 1) ? 7 : 9;
            ASSERT_GT(frame, header);
            size_t au = frame - header;
            std::vector<uint8_t> payload = {0x00, 0x10, uint8_t(au >> 5), uint8_t((au & 31) << 3)};
            payload.insert(payload.end(), adts.begin() + long(pos + header), adts.begin() + long(pos + frame));
            int16_t pcm[2048];
            int n = w.Decode(pcm, sizeof pcm, payload.data(), int32_t(payload.size()));
            ASSERT_GE(n, 0) << "unit " << units;
            ours.insert(ours.end(), pcm, pcm + n / 2);
            pos += frame;
            ++units;
        }
        ASSERT_GT(units, 3);
        EXPECT_EQ(ours, theirs);
    }
}

TEST(AudioDecoderWrapper, AacRejectsBadHeaders) {
    AudioDecoderWrapper w;
    ASSERT_TRUE(w.Open(PS_STREAM_AAC, 16000, 0));
    int16_t pcm[2048];
    uint8_t bad[20] = {0x00, 0x08, 0x01, 0x80};
    EXPECT_EQ(w.Decode(pcm, sizeof pcm, bad, 20), -1);
    // AU size 12 needs 16 bytes.
    uint8_t shortUnit[15] = {0x00, 0x10, 0x00, 12 << 3};
    EXPECT_EQ(w.Decode(pcm, sizeof pcm, shortUnit, 15), -1);
}
