// Recordings in which every P picture is predicted from the preceding key picture.
#include <gtest/gtest.h>

#include "DecodingTestUtil.h"
#include "VideoTestUtil.h"
#include "decoding/KeyPicture.h"
#include "decoding/VideoDecoderWrapper.h"
#include "recording/PsFormat.h"

using decodingtest::Ffmpeg;

TEST(KeyFrameReference, EveryPictureShowsItsTarget) {
    testsupport::TempDir dir;
    // Six generated frames; frames 1 to 5 each become the second picture of a two-picture clip.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 6 -pix_fmt yuv420p -f rawvideo " +
                       dir.file("frames.yuv")));
    // No B pictures and a long GOP, so the second picture of each clip is a P picture; the h263
    // options carry no -bf.
    struct Codec {
        int type;
        const char* encode;
    } codecs[] = {
        {PS_STREAM_MPEG4, "-c:v mpeg4 -bf 0 -g 100 -f m4v"},
        {PS_STREAM_H264, "-c:v libx264 -bf 0 -g 100 -qp 26 -x264-params threads=1:rc-lookahead=0:mbtree=0:scenecut=0 -f h264"},
        {PS_STREAM_MPEG2, "-c:v mpeg2video -bf 0 -g 100 -f mpeg2video"},
        {PS_STREAM_H263, "-c:v h263 -g 100 -f h263"},
    };
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.encode);
        // Pair k: the key picture and picture k, so that picture k is predicted from the key.
        decodingtest::Packets stream;
        std::vector<std::vector<uint8_t>> targets;
        for (int k = 1; k <= 5; ++k) {
            std::string pair = dir.file("pair" + std::to_string(k));
            // The select keeps frame 0 and frame k, and setpts renumbers them as consecutive
            // frames.
            ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt yuv420p -s 352x288 -r 25 -i " + dir.file("frames.yuv") +
                               " -vf \"select='eq(n\\,0)+eq(n\\," + std::to_string(k) +
                               ")',setpts=N/25/TB\" " + codec.encode + " " + pair));
            decodingtest::Packets packets =
                decodingtest::SplitStream(codec.type, testsupport::ReadFileBytes(pair));
            ASSERT_EQ(packets.size(), 2u);
            EXPECT_TRUE(IsKeyPicture(codec.type, packets[0].data(), int(packets[0].size())));
            EXPECT_FALSE(IsKeyPicture(codec.type, packets[1].data(), int(packets[1].size())));
            if (stream.empty()) stream.push_back(packets[0]);
            // The encoders produce identical bytes for the same key frame, so one key plus five P
            // pictures form a stream in which every P refers to that key.
            ASSERT_TRUE(stream[0] == packets[0]);  // the same key picture every time
            stream.push_back(packets[1]);
            // ffmpeg decodes each clip on one thread, and its second picture becomes the target
            // for picture k.
            ASSERT_TRUE(Ffmpeg("-threads 1 -i " + pair + " -fps_mode passthrough -f rawvideo " + pair + ".yuv"));
            std::vector<std::vector<uint8_t>> decoded = decodingtest::SplitRaw(
                testsupport::ReadFileBytes(pair + ".yuv"), 352, 288, 0 /* yuv420p */);
            ASSERT_EQ(decoded.size(), 2u);
            targets.push_back(decoded[1]);
        }

        VideoDecoderWrapper w;
        // This switch makes each P picture decode against the key picture rather than the previous
        // one.
        w.SetKeyFrameReference(true);
        w.SetDeblocking(true);
        ASSERT_TRUE(w.Open(uint8_t(codec.type), 352, 288, 1));
        std::vector<std::vector<uint8_t>> shown = decodingtest::DecodeAll(w, stream);
        ASSERT_EQ(shown.size(), stream.size());
        // shown[0] is the key itself, so picture k is compared with targets[k - 1].
        for (size_t k = 1; k < shown.size(); ++k) EXPECT_TRUE(shown[k] == targets[k - 1]) << "picture " << k;

        // Decoded as an ordinary chain the later pictures come out wrong.
        VideoDecoderWrapper chain;
        chain.SetDeblocking(true);
        ASSERT_TRUE(chain.Open(uint8_t(codec.type), 352, 288, 1));
        std::vector<std::vector<uint8_t>> wrong = decodingtest::DecodeAll(chain, stream);
        ASSERT_EQ(wrong.size(), stream.size());
        // Only the last picture is checked, since picture 1's predecessor is the key and would
        // decode correctly either way.
        EXPECT_FALSE(wrong.back() == targets.back());
    }
}
