// Recordings written by mkrecording, read back with the reader and decoded through the front
// ends, against ffmpeg decoding the same elementary streams.
#include <gtest/gtest.h>

#include <cmath>

#include "DecodingTestUtil.h"
#include "VideoTestUtil.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "recording/PsFile.h"
#include "recording/PsFormat.h"
#include "renderer/PixelType.h"
#include "tools/mkrecording/FramePattern.h"

extern "C" {
#include <libavutil/imgutils.h>
}

using decodingtest::Ffmpeg;

namespace {

// Runs the mkrecording tool with --quiet and stderr merged into the captured output. A failure
// then reports both the arguments and the tool's own messages. It returns true only for exit code
// 0, so callers can wrap it in ASSERT_TRUE and stop the test.
bool MakeRecording(const std::string& args) {
    std::string out;
    int rc = testsupport::RunCommand(testsupport::BuiltTool("tools/mkrecording/mkrecording") +
                                         " --quiet " + args + " 2>&1",
                                     &out);
    EXPECT_EQ(rc, 0) << args << "\n" << out;
    return rc == 0;
}

// Every packet of a channel as the reader returns it (size less the pad bytes).
std::vector<std::vector<uint8_t>> ReadChannel(PsFile& ps, uint16_t channel) {
    std::vector<std::vector<uint8_t>> packets;
    // One 2 MiB buffer is reused for every packet. On entry info.size is the room available; after
    // ReadPacket it is taken as the packet's length, and exactly that many bytes are copied out.
    std::vector<uint8_t> buffer(1 << 21);
    for (uint32_t i = 0; i < ps.GetEntryCount(channel); ++i) {
        PsFrameInfo info;
        info.channel = channel;
        info.index = i;
        info.buffer = buffer.data();
        info.size = uint32_t(buffer.size());
        EXPECT_EQ(ps.ReadPacket(&info), 0);
        packets.emplace_back(buffer.begin(), buffer.begin() + info.size);
    }
    return packets;
}

// Strips the packet header using the offset the format computes from the packet itself, expecting
// at least 32 header bytes before the elementary-stream payload.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& packet) {
    int offset = PsPacketPayloadOffset(packet.data(), uint32_t(packet.size()));
    EXPECT_GE(offset, 32);
    return std::vector<uint8_t>(packet.begin() + offset, packet.end());
}

// Returns -2 when the wrapper has no picture. This keeps "no picture" apart from -1, which the
// first test treats as a pattern too blurred to read.
int ShownFrame(const VideoDecoderWrapper& w) {
    PictureFrame p;
    if (!w.GetSourcePicture(&p)) return -2;
    return framepattern::Decode(p.data[0], p.linesize[0], p.width, p.height);
}

}  // namespace

// Nine video channels are written into one recording, each with its own codec and size. Every
// channel is read back, decoded here and by ffmpeg, and compared picture by picture.
TEST(RecordingDecode, EveryVideoChannelMatchesFfmpeg) {
    testsupport::TempDir dir;
    struct Channel {
        int channel;
        const char* codec;
        int width, height;
        // refFormat tells SplitRaw how to cut ffmpeg's raw output into pictures; refPixFmt is the
        // matching ffmpeg pixel format name.
        int refFormat;
        const char* refPixFmt;
    } channels[] = {
        {0, "mjpeg", 176, 144, 0, "yuvj420p"},     {1, "mjpeg422", 176, 144, 4, "yuvj422p"},
        {2, "mpeg1", 352, 288, 0, "yuv420p"},      {3, "mpeg2i", 720, 576, 0, "yuv420p"},
        {4, "h263", 352, 288, 0, "yuv420p"},       {5, "mpeg4", 352, 288, 0, "yuv420p"},
        {6, "h264", 352, 288, 0, "yuv420p"},       {7, "mpeg2", 352, 288, 0, "yuv420p"},
        {8, "mjpeggrey", 176, 144, 8, "gray"},
    };
    // Two B frames per anchor and a GOP of 8 exercise reordering. The 1.2 s duration is what the
    // 30-packet check below relies on.
    std::string args = "--out " + dir.file("r.ps") + " --b-frames 2 --gop 8 --duration 1.2";
    for (const Channel& c : channels)
        args += " --video " + std::to_string(c.channel) + ":" + c.codec + ":" + std::to_string(c.width) +
                "x" + std::to_string(c.height);
    ASSERT_TRUE(MakeRecording(args));
    PsFile ps;
    ASSERT_EQ(ps.Open(dir.file("r.ps"), 0, 0), 0);
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.codec);
        PsChannelInfo info;
        ASSERT_EQ(ps.GetChannelInfo(uint32_t(c.channel), &info), 0);
        std::vector<std::vector<uint8_t>> packets = ReadChannel(ps, uint16_t(c.channel));
        ASSERT_EQ(packets.size(), 30u);
        decodingtest::Packets payloads;
        std::vector<uint8_t> es;
        for (const auto& p : packets) {
            payloads.push_back(Payload(p));
            es.insert(es.end(), payloads.back().begin(), payloads.back().end());
        }
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("es"), es));
        // All three codec names beginning with "mjpeg" go to ffmpeg's mjpeg demuxer. The rest are
        // chosen by stream type, so MPEG-1 and both MPEG-2 channels fall through to mpegvideo.
        std::string format = std::string(c.codec).substr(0, 5) == "mjpeg" ? "mjpeg"
                             : info.streamType == PS_STREAM_H264 ? "h264"
                             : info.streamType == PS_STREAM_MPEG4 ? "m4v"
                             : info.streamType == PS_STREAM_H263 ? "h263" : "mpegvideo";
        // One thread and passthrough timing keep ffmpeg from dropping or duplicating frames, so
        // its pictures line up one to one with the packets.
        ASSERT_TRUE(Ffmpeg("-threads 1 -f " + format + " -i " + dir.file("es") + " -fps_mode passthrough -pix_fmt " +
                           c.refPixFmt + " -f rawvideo " + dir.file("ref.yuv")));
        std::vector<std::vector<uint8_t>> reference = decodingtest::SplitRaw(
            testsupport::ReadFileBytes(dir.file("ref.yuv")), c.width, c.height, c.refFormat);

        VideoDecoderWrapper w;
        w.SetDeblocking(true);
        // The size comes from the channel info in 16-pixel units, so it is always a multiple of
        // 16; for example, 22 units give 352.
        ASSERT_TRUE(w.Open(info.streamType, info.width16 * 16, info.height16 * 16, 1));
        std::vector<int> shown;
        std::vector<std::vector<uint8_t>> ours;
        // A picture is recorded only when got is set and the wrapper can hand out a source
        // picture. Its decoded pattern index is pushed alongside, so ours and shown always have
        // the same length.
        auto take = [&](int got) {
            PictureFrame p;
            if (!got || !w.GetSourcePicture(&p)) return;
            ours.push_back(decodingtest::FlattenPicture(p));
            shown.push_back(ShownFrame(w));
        };
        for (const auto& p : payloads) {
            int got = 0;
            ASSERT_GE(w.Decompress(&got, p.data(), int32_t(p.size())), 0) << "packet " << (&p - payloads.data());
            take(got);
        }
        // After the last packet, pictures held back for B-frame reordering are still pending.
        // Empty calls hand them out until none remain.
        while (w.GetPending() > 0) {
            int got = 0;
            w.Decompress(&got, nullptr, 0);
            take(got);
        }
        ASSERT_EQ(ours.size(), reference.size());
        // Exactly one picture per packet: nothing dropped or duplicated by either decoder.
        ASSERT_EQ(ours.size(), packets.size());
        // Display order: every legible pattern names its own position (the MPEG-1 encoder
        // blurs a few B pictures beyond reading).
        int legible = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_TRUE(ours[i] == reference[i]) << "picture " << i;
            if (shown[i] != -1) {
                EXPECT_EQ(shown[i], int(i)) << "picture " << i;
            }
            legible += shown[i] == int(i);
        }
        // At least three quarters of the pictures must show their own index; for 30 pictures that
        // is 30 * 3 / 4 = 22 in integer arithmetic.
        EXPECT_GE(legible, int(ours.size()) * 3 / 4);
    }
}

// JPEG samples are full range, also in grey pictures (one component), for which the decoder
// names no range: a level ramp comes out at its own levels in RGB, and at the levels of
// limited-range YUV in the YUV frames that the Direct3D and OpenGL renderers expand, at the
// picture's own size and scaled.
TEST(RecordingDecode, JpegLevelsAreFullRangeInEveryPixelType) {
    testsupport::TempDir dir;
    const char* codecs[] = {"mjpeg", "mjpeg422", "mjpeggrey"};
    // Only the first packet of each channel is used, so a short duration suffices. Channels 0 to 2
    // carry one codec each, all at 352x288.
    std::string args = "--out " + dir.file("r.ps") + " --picture ramp --duration 0.1";
    for (int c = 0; c < 3; ++c) args += " --video " + std::to_string(c) + ":" + codecs[c] + ":352x288";
    ASSERT_TRUE(MakeRecording(args));
    PsFile ps;
    ASSERT_EQ(ps.Open(dir.file("r.ps"), 0, 0), 0);
    struct Type {
        int type;
        AVPixelFormat format;
        int luma;  // byte offset of a pixel's luma (or red), its step in bytes
        int step;
        bool yuv;
    };
    // Only plane 0 is sampled. In YUYV the luma byte leads each 2-byte pair, while in UYVY it is
    // the second, hence offset 1.
    const Type types[] = {
        {PIXEL_TYPE_BGR24, AV_PIX_FMT_BGR24, 0, 3, false},     {PIXEL_TYPE_RGB24, AV_PIX_FMT_RGB24, 0, 3, false},
        {PIXEL_TYPE_RGBA32, AV_PIX_FMT_RGBA, 0, 4, false},     {PIXEL_TYPE_YUV420P, AV_PIX_FMT_YUV420P, 0, 1, true},
        {PIXEL_TYPE_YV12, AV_PIX_FMT_YUV420P, 0, 1, true},     {PIXEL_TYPE_NV12, AV_PIX_FMT_NV12, 0, 1, true},
        {PIXEL_TYPE_YUV422, AV_PIX_FMT_YUYV422, 0, 2, true},   {PIXEL_TYPE_UYV422, AV_PIX_FMT_UYVY422, 1, 2, true},
    };
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(codecs[c]);
        const std::vector<std::vector<uint8_t>> packets = ReadChannel(ps, uint16_t(c));
        ASSERT_FALSE(packets.empty());
        const std::vector<uint8_t> payload = Payload(packets[0]);
        VideoDecoderWrapper w;
        // Every channel is opened as JPEG whatever its sampling, because all three codecs here are
        // JPEG variants.
        ASSERT_TRUE(w.Open(PS_STREAM_JPEG, 352, 288, 1));
        int got = 0;
        ASSERT_GE(w.Decompress(&got, payload.data(), int32_t(payload.size())), 0);
        ASSERT_TRUE(w.HasPicture());
        for (const Type& t : types) {
            // Each pixel type is converted at the source size, an odd width and half size. The
            // height keeps the aspect in integer arithmetic: 331 * 288 / 352 = 270, and 176 gives
            // 144.
            for (int outW : {352, 331, 176}) {
                SCOPED_TRACE(::testing::Message() << "pixel type " << t.type << " at " << outW);
                const int outH = outW * 288 / 352;
                uint8_t* planes[4] = {};
                int pitches[4] = {};
                // The buffer is ffmpeg's computed size for the format with alignment 1, so each
                // pitch is the packed row width, plus 64 spare bytes.
                std::vector<uint8_t> store(size_t(av_image_get_buffer_size(t.format, outW, outH, 1)) + 64);
                av_image_fill_arrays(planes, pitches, store.data(), t.format, outW, outH, 1);
                // YV12 stores V before U, so the plane pointers and pitches laid out for YUV420P
                // are swapped.
                if (t.type == PIXEL_TYPE_YV12) {
                    std::swap(planes[1], planes[2]);
                    std::swap(pitches[1], pitches[2]);
                }
                ASSERT_EQ(w.ConvertPicture(planes, pitches, t.type, outW, outH, 0, 0, 352, 288, nullptr), 0);
                // This is the band width in output pixels; at 352 wide each band is 352 /
                // kRampBands pixels.
                const double band = double(outW) / framepattern::kRampBands;
                for (int k = 0; k < framepattern::kRampBands; ++k) {
                    // The middle of the band, in the picture's top half (the frame pattern is
                    // in the bottom right corner).
                    double sum = 0;
                    int n = 0;
                    // Only the middle 40% of each band's width is averaged, from 0.3 to 0.7 of the
                    // band, keeping away from band edges. Rows run from an eighth to half the
                    // height.
                    for (int y = outH / 8; y < outH / 2; ++y)
                        for (int x = int((k + 0.3) * band); x < int((k + 0.7) * band); ++x, ++n)
                            sum += planes[0][size_t(y) * pitches[0] + size_t(x) * t.step + t.luma];
                    const double level = framepattern::RampLevel(k);
                    // RGB must reproduce the ramp level itself, while YUV must map full range onto
                    // 16..235: level 0 gives 16 and level 255 gives 16 + 219 = 235, each within
                    // 2.5.
                    EXPECT_NEAR(sum / n, t.yuv ? 16 + level * 219 / 255 : level, 2.5) << "band " << k;
                }
            }
        }
    }
}

TEST(RecordingDecode, KeyFrameReferenceRecordingsShowTheTargetPicture) {
    testsupport::TempDir dir;
    ASSERT_TRUE(MakeRecording("--out " + dir.file("k.ps") +
                              " --key-frame-ref 1 --gop 10 --duration 0.8 --video 0:mpeg4:352x288"
                              " --video 1:h264:352x288 --video 2:mpeg2:352x288 --video 3:h263:352x288"));
    PsFile ps;
    ASSERT_EQ(ps.Open(dir.file("k.ps"), 0, 0), 0);
    PsFileInfo fileInfo;
    ASSERT_EQ(ps.GetFileInfo(&fileInfo), 0);
    // The tool must have marked the file as a key-frame-reference recording, since the decoders
    // below take the mode from this flag.
    ASSERT_NE(fileInfo.keyFrameRef, 0);
    for (uint16_t channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        PsChannelInfo info;
        ASSERT_EQ(ps.GetChannelInfo(channel, &info), 0);
        std::vector<std::vector<uint8_t>> packets = ReadChannel(ps, channel);
        // A 0.8 s duration yields 20 packets per channel, two GOPs of 10.
        ASSERT_EQ(packets.size(), 20u);
        VideoDecoderWrapper w;
        w.SetDeblocking(true);
        w.SetKeyFrameReference(fileInfo.keyFrameRef != 0);
        ASSERT_TRUE(w.Open(info.streamType, 352, 288, 1));
        // Decoding any picture right after its key picture shows that picture.
        for (size_t i = 0; i < packets.size(); ++i) {
            std::vector<uint8_t> p = Payload(packets[i]);
            int got = 0;
            ASSERT_GE(w.Decompress(&got, p.data(), int32_t(p.size())), 0);
            // In this mode every packet produces a picture immediately, with no reordering delay,
            // and that picture's pattern must be its own index.
            ASSERT_EQ(got, 1) << i;
            EXPECT_EQ(ShownFrame(w), int(i));
        }
        // A fresh decoder is fed only packet 10 and then the target, skipping everything in
        // between. For target 10 the same packet goes in twice; for 17 the picture must still read
        // 17.
        VideoDecoderWrapper seek;
        seek.SetKeyFrameReference(true);
        ASSERT_TRUE(seek.Open(info.streamType, 352, 288, 1));
        for (size_t i : {size_t(10), size_t(17)}) {
            int got = 0;
            std::vector<uint8_t> key = Payload(packets[10]), target = Payload(packets[i]);
            seek.Decompress(&got, key.data(), int32_t(key.size()));
            seek.Decompress(&got, target.data(), int32_t(target.size()));
            EXPECT_EQ(ShownFrame(seek), int(i));
        }
    }
}

// Audio of every codec and rate, with side data in every packet, decoded packet by packet.
TEST(RecordingDecode, AudioChannelsFollowTheTone) {
    testsupport::TempDir dir;
    struct Case {
        const char* codec;
        int rate;
        // minSnr is the lowest acceptable signal-to-noise ratio in dB against the ideal tone.
        double minSnr;
    } cases[] = {
        {"g711", 8000, 30}, {"pcmu", 16000, 30},  {"adpcm", 8000, 15},  {"adpcm", 32000, 20},
        {"g726-4", 8000, 15}, {"g726-4", 48000, 20}, {"aac", 8000, 10}, {"aac", 16000, 10},
        {"aac", 32000, 10}, {"aac", 48000, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.rate));
        ASSERT_TRUE(MakeRecording("--out " + dir.file("a.ps") + " --audio 17:" + c.codec + " --audio-rate " +
                                  std::to_string(c.rate) + " --side-data 17:12 --duration 1"));
        PsFile ps;
        ASSERT_EQ(ps.Open(dir.file("a.ps"), 0, 0), 0);
        PsChannelInfo info;
        ASSERT_EQ(ps.GetChannelInfo(17, &info), 0);
        AudioDecoderWrapper w;
        // The decoder is opened at the sample rate stored in the channel info, not the rate
        // requested from the tool.
        ASSERT_TRUE(w.Open(info.streamType, info.sampleRate, 0));
        std::vector<int16_t> pcm;
        std::vector<int16_t> out(1 << 16);
        for (const auto& packet : ReadChannel(ps, 17)) {
            // The whole packet goes to the decoder, header included, unlike the video tests.
            // Capacity and result are in bytes, so n / 2 gives int16 samples.
            int n = w.DecodePacket(out.data(), int32_t(out.size() * 2), packet.data(), uint32_t(packet.size()));
            ASSERT_GT(n, 0);
            pcm.insert(pcm.end(), out.begin(), out.begin() + n / 2);
        }
        // At least 0.8 s of audio must come out; at 8000 Hz that means more than 6400 samples.
        ASSERT_GT(pcm.size(), size_t(c.rate) * 8 / 10);
        // The tone of channel 17 is 350 Hz at amplitude 8000; AAC adds its encoder delay.
        double best = -1e9;
        // AAC's output is searched over lags up to 2048 samples for its encoder delay; other
        // codecs are compared at lag 0 only.
        for (int lag = 0; lag <= (std::string(c.codec) == "aac" ? 2048 : 0); ++lag) {
            double sig = 0, err = 0;
            // The first 64 samples after the lag are skipped before comparing.
            for (size_t i = size_t(lag) + 64; i < pcm.size(); ++i) {
                double t = double(i - size_t(lag)) / c.rate;
                double ref = std::round(8000.0 * std::sin(2 * M_PI * 350.0 * t));
                sig += ref * ref;
                err += (pcm[i] - ref) * (pcm[i] - ref);
            }
            // SNR is 10·log10(signal/error), with the error floored at 1 so a perfect match cannot
            // divide by zero. An error a thousandth of the signal gives 30 dB, and the best lag is
            // kept.
            best = std::max(best, 10 * std::log10(sig / std::max(err, 1.0)));
        }
        EXPECT_GT(best, c.minSnr);
    }
}
