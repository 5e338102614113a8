/*
 * Runs the mkrecording generator with different options and reads the result back through PsFile.
 * The checks cover the stream map fields, frame types, times, event flags, side data and
 * authentication. ReadChannelPayloads joins one channel's payloads into an elementary stream.
 * DecodeLuma and DecodePatterns hand that stream to ffmpeg and read each picture's frame number
 * with framepattern::Decode; the audio samples are decoded and compared with a sine. Other tests
 * check that the output is byte-for-byte repeatable, that bad options are refused and that ffprobe
 * accepts the stream. The last test uses Summarize to compare each damaged variant with an
 * undamaged recording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <cstdio>

#include "GeneratedRecording.h"
#include "recording/PsFile.h"
#include "support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

using testsupport::BuiltTool;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The vectors are parallel: frames[i] and side[i] belong to the i-th entry read, and elementary is
// every payload of the channel joined in order, ready for a decoder.
struct ChannelData {
    std::vector<uint8_t> elementary;  // payloads joined
    std::vector<PsFrameInfo> frames;
    std::vector<std::vector<uint8_t>> side;
};

// Reads each entry into one maximum-size buffer and slices off the payload after the header, at
// the offset PsPacketPayloadOffset returns.
ChannelData ReadChannelPayloads(PsFile& f, uint16_t channel) {
    ChannelData d;
    std::vector<uint8_t> buf(PS_MAX_PACKET_SIZE);
    uint8_t side[PS_MAX_SIDE_DATA];
    for (uint32_t i = 0; i < f.GetEntryCount(channel); ++i) {
        PsFrameInfo info;
        info.channel = channel;
        info.index = i;
        info.buffer = buf.data();
        // size and sideDataSize go in as capacities. The code then uses them as the lengths read:
        // info.size ends the payload slice and sideDataSize bounds the side copy.
        info.size = uint32_t(buf.size());
        info.sideData = side;
        info.sideDataSize = sizeof side;
        EXPECT_EQ(f.ReadPacket(&info), 0);
        int at = PsPacketPayloadOffset(buf.data(), info.size);
        // Payloads are expected to start at least 32 bytes in. A negative offset cannot be sliced,
        // so the loop stops there.
        EXPECT_GE(at, 32);
        if (at < 0) break;
        d.elementary.insert(d.elementary.end(), buf.begin() + at, buf.begin() + info.size);
        d.side.emplace_back(side, side + info.sideDataSize);
        // Both buffers are reused for the next entry, so the stored info must not keep pointers to
        // them.
        info.buffer = nullptr;
        info.sideData = nullptr;
        d.frames.push_back(info);
    }
    return d;
}

// Decodes an elementary stream with ffmpeg into one luma plane per picture.
std::vector<std::vector<uint8_t>> DecodeLuma(const TempDir& dir, const std::vector<uint8_t>& es,
                                             const std::string& format, int width, int height) {
    std::string raw = dir.file("es.raw"), gray = dir.file("out.gray");
    EXPECT_TRUE(WriteFileBytes(raw, es));
    std::string log;
    // passthrough makes ffmpeg write one gray picture per decoded picture, without duplicating or
    // dropping any to fit a frame rate.
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -f " + format + " -i " + raw +
                             " -fps_mode passthrough -f rawvideo -pix_fmt gray " + gray + " 2>&1",
                         &log),
              0)
        << log;
    auto y = ReadFileBytes(gray);
    std::vector<std::vector<uint8_t>> pictures;
    // The gray planes come back to back and are cut into width*height pictures. A trailing partial
    // plane is dropped.
    for (size_t at = 0; at + size_t(width * height) <= y.size(); at += size_t(width * height))
        pictures.emplace_back(y.begin() + long(at), y.begin() + long(at) + width * height);
    return pictures;
}

// The frame pattern of every picture of an elementary stream.
std::vector<int> DecodePatterns(const TempDir& dir, const std::vector<uint8_t>& es, const std::string& format,
                                int width, int height) {
    std::vector<int> numbers;
    for (const auto& y : DecodeLuma(dir, es, format, width, height))
        numbers.push_back(framepattern::Decode(y.data(), width, width, height));
    return numbers;
}

}  // namespace

// Every codec's packets decode (with ffmpeg) to pictures showing their frame numbers, and the
// map and frame types describe them.
TEST(MkRecording, EveryVideoCodecDecodesToItsFramePatterns) {
    TempDir dir;
    struct Case {
        const char* codec;
        const char* format;
        uint8_t streamType;
        bool allKey;
        int width, height;
    } cases[] = {
        {"mpeg4", "m4v", PS_STREAM_MPEG4, false, 176, 144},
        {"h264", "h264", PS_STREAM_H264, false, 320, 240},
        {"mjpeg", "mjpeg", PS_STREAM_JPEG, true, 176, 144},
        {"mjpeggrey", "mjpeg", PS_STREAM_JPEG, true, 176, 144},
        {"mpeg2", "mpegvideo", PS_STREAM_MPEG2, false, 176, 144},
        {"mpeg1", "mpegvideo", PS_STREAM_MPEG1, false, 176, 144},
        {"h263", "h263", PS_STREAM_H263, false, 176, 144},
    };
    // Three picture kinds times seven codecs gives 21 generated recordings, each overwriting that
    // codec's file.
    for (const char* picture : {"blocks", "camera", "ramp"})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + picture);
        std::string ps = dir.file(std::string(c.codec) + ".ps");
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // 1.2 s at 10 fps gives the 12 entries expected, and a GOP of 4 puts key pictures at 0, 4
        // and 8.
        ASSERT_EQ(rectest::MakeRecording(ps, std::string("--video 2:") + c.codec + ":" + size + " --audio 17 --fps 10 --gop 4 --duration 1.2 "
                               "--picture " + picture),
                  0);
        PsFile f;
        ASSERT_EQ(f.OpenStandalone(ps), 0);
        PsChannelInfo ci;
        ASSERT_EQ(f.GetChannelInfo(2, &ci), 0);
        EXPECT_EQ(ci.streamType, c.streamType);
        // Video stream ids are 0xE0 plus the channel, so channel 2 gives 0xE2.
        EXPECT_EQ(ci.streamId, 0xE2);
        // Dimensions are stored in 16-pixel units; for example 176x144 is held as 11 and 9.
        EXPECT_EQ(ci.width16 * 16, c.width);
        EXPECT_EQ(ci.height16 * 16, c.height);
        ASSERT_EQ(f.GetEntryCount(2), 12u);
        auto data = ReadChannelPayloads(f, 2);
        for (size_t i = 0; i < data.frames.size(); ++i) {
            // For example, entry 5 of a GOP-4 codec is a P picture with framesSinceKey 1. Every
            // MJPEG picture is a key with 0.
            bool key = c.allKey || i % 4 == 0;
            EXPECT_EQ(data.frames[i].frameType, key ? PS_FRAME_I : PS_FRAME_P) << i;
            EXPECT_EQ(data.frames[i].framesSinceKey, c.allKey ? 0u : i % 4) << i;
            // 36,000,000 ms is 10:00:00 into the day, and each picture adds 100 ms at 10 fps.
            EXPECT_EQ(data.frames[i].msOfDay, 36000000u + 100 * i) << i;
        }
        std::vector<int> expect;
        for (int i = 0; i < 12; ++i) expect.push_back(i);
        EXPECT_EQ(DecodePatterns(dir, data.elementary, c.format, c.width, c.height), expect);
        EXPECT_EQ(f.Authenticate(), 0);
    }
}

// Both layouts read back for every size, over any background, and a whole-picture pattern is
// never taken for a corner one (its corner cells are one colour, never the corner's top row).
TEST(FramePattern, BothLayoutsReadBackAndAreNotConfused) {
    std::mt19937 rng(7);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{176, 144}, {352, 240}, {704, 576}, {1920, 1088}, {100, 90}}) {
        // Frames above 16 bits read back as their low 16 bits only; for example 0x10005 decodes to
        // 5.
        for (uint32_t frame : {0u, 1u, 5u, 0x8000u, 0xAAAAu, 0xFFFFu, 0x10005u}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " frame " + std::to_string(frame));
            std::vector<uint8_t> y(size_t(w * h));
            framepattern::DrawLuma(y.data(), w, w, h, frame);
            EXPECT_EQ(framepattern::Decode(y.data(), w, w, h), int(frame & 0xFFFF));
            // The corner layout is drawn over random luma from 16 to 235, so it must read back
            // over any background.
            for (auto& v : y) v = uint8_t(16 + rng() % 220);
            framepattern::DrawCornerLuma(y.data(), w, w, h, frame);
            EXPECT_EQ(framepattern::Decode(y.data(), w, w, h), int(frame & 0xFFFF));
        }
    }
    std::vector<uint8_t> grey(176 * 144, 128);
    // Plain grey carries no pattern, and Decode reports this as -1.
    EXPECT_EQ(framepattern::Decode(grey.data(), 176, 176, 144), -1);
}

// Camera pictures keep encoders busy: detail everywhere, something new in every picture (noise
// and motion), a different scene per channel and seed, the same bytes for the same options.
TEST(MkRecording, CameraPicturesHaveDetailNoiseAndMotion) {
    TempDir dir;
    const int w = 352, h = 288;
    const std::string args = "--video 0:h264:352x288 --video 1:mpeg4:352x288 --fps 10 --duration 1 --picture camera";
    ASSERT_EQ(rectest::MakeRecording(dir.file("a.ps"), args), 0);
    ASSERT_EQ(rectest::MakeRecording(dir.file("b.ps"), args), 0);
    ASSERT_EQ(rectest::MakeRecording(dir.file("c.ps"), args + " --seed 2"), 0);
    // Two runs with the same options must produce identical bytes. The seed-2 run is compared on
    // the pictures only.
    EXPECT_EQ(ReadFileBytes(dir.file("a.ps")), ReadFileBytes(dir.file("b.ps")));
    auto lumaOf = [&](const std::string& name, uint16_t channel) {
        PsFile f;
        EXPECT_EQ(f.OpenStandalone(dir.file(name)), 0);
        // Channel 0 was generated as h264 and channel 1 as mpeg4, so the channel picks ffmpeg's
        // input format.
        return DecodeLuma(dir, ReadChannelPayloads(f, channel).elementary, channel == 0 ? "h264" : "m4v", w, h);
    };
    // Mean absolute difference over the picture left of the frame pattern's corner.
    auto difference = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int dx) {
        long sum = 0, n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + dx < w * 3 / 4; ++x, ++n) sum += std::abs(a[size_t(y * w + x)] - b[size_t(y * w + x + dx)]);
        return double(sum) / double(n);
    };
    const auto a0 = lumaOf("a.ps", 0), a1 = lumaOf("a.ps", 1), c0 = lumaOf("c.ps", 0);
    // 1 s at 10 fps gives 10 pictures per channel.
    ASSERT_EQ(a0.size(), 10u);
    ASSERT_EQ(a1.size(), 10u);
    ASSERT_EQ(c0.size(), 10u);
    for (size_t i = 0; i < a0.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(framepattern::Decode(a0[i].data(), w, w, h), int(i));
        EXPECT_GT(difference(a0[i], a0[i], 1), 6.0);  // neighbouring pixels differ: detail
        if (i > 0) {
            EXPECT_GT(difference(a0[i], a0[i - 1], 0), 2.0);  // the next picture is not the same
        }
        EXPECT_GT(difference(a0[i], a1[i], 0), 10.0);  // another channel, another scene
        EXPECT_GT(difference(a0[i], c0[i], 0), 10.0);  // another seed, another scene
    }
}

TEST(MkRecording, AudioIsMuLawToneInFortyMillisecondPackets) {
    TempDir dir;
    std::string ps = dir.file("a.ps");
    ASSERT_EQ(rectest::MakeRecording(ps, "--audio 16 --audio 18 --duration 1"), 0);
    PsFile f;
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    PsChannelInfo ci;
    ASSERT_EQ(f.GetChannelInfo(18, &ci), 0);
    EXPECT_EQ(ci.streamType, PS_STREAM_PCM);
    // Audio stream ids are 0xC0 plus the channel minus 16, so channel 18 gives 0xC2.
    EXPECT_EQ(ci.streamId, 0xC2);
    EXPECT_EQ(ci.sampleRate, 8000);
    // 25 packets of 40 ms make up 1 s, and the 8000 one-byte mu-law samples make 8000 Hz.
    ASSERT_EQ(f.GetEntryCount(18), 25u);
    auto data = ReadChannelPayloads(f, 18);
    ASSERT_EQ(data.elementary.size(), 8000u);
    EXPECT_EQ(data.frames[1].msOfDay - data.frames[0].msOfDay, 40u);
    // Decoded independently, the samples are a 400 Hz tone of amplitude 8000.
    ASSERT_TRUE(WriteFileBytes(dir.file("a.ul"), data.elementary));
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f mulaw -ar 8000 -ac 1 -i " + dir.file("a.ul") + " -f s16le " +
                         dir.file("a.pcm")), 0);
    auto pcm = ReadFileBytes(dir.file("a.pcm"));
    // The decoded s16le data has two bytes per sample, so 8000 samples give 16000 bytes.
    ASSERT_EQ(pcm.size(), 16000u);
    double err = 0;
    for (size_t i = 0; i < 8000; ++i) {
        // The samples are rebuilt little-endian: low byte first, high byte shifted up 8.
        int16_t s = int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
        err = std::max(err, std::fabs(s - 8000.0 * std::sin(2 * M_PI * 400.0 * double(i) / 8000.0)));
    }
    // The 300 margin leaves room for mu-law quantisation of the 8000-amplitude tone.
    EXPECT_LT(err, 300.0);
}

// ffprobe takes a generated file for an MPEG program stream with the expected stream ids.
TEST(MkRecording, FfprobeAcceptsTheProgramStream) {
    TempDir dir;
    std::string ps = dir.file("p.ps");
    ASSERT_EQ(rectest::MakeRecording(ps, "--video 0:h264 --video 5:mpeg4 --audio 16 --audio 21 --duration 1"), 0);
    std::string out;
    ASSERT_EQ(RunCommand("ffprobe -v quiet -show_entries format=format_name:stream=id,codec_name -of csv=p=0 " + ps,
                         &out), 0);
    // ffprobe prints ids as the full start code: 0x1E0 plus channel for video, 0x1C0 plus channel
    // minus 16 for audio (16 gives 0x1c0 and 21 gives 0x1c5).
    EXPECT_NE(out.find("h264,0x1e0"), std::string::npos) << out;
    EXPECT_NE(out.find("mpeg4,0x1e5"), std::string::npos) << out;
    EXPECT_NE(out.find("0x1c0"), std::string::npos) << out;
    EXPECT_NE(out.find("0x1c5"), std::string::npos) << out;
    EXPECT_NE(out.find("mpeg"), std::string::npos) << out;
}

TEST(MkRecording, SameOptionsGiveTheSameBytes) {
    TempDir dir;
    const std::string args = "--video 0:h264 --video 1:mpeg4 --audio 16 --duration 1 --event 0:0.2:0.5:motion";
    ASSERT_EQ(rectest::MakeRecording(dir.file("a.ps"), args), 0);
    ASSERT_EQ(rectest::MakeRecording(dir.file("b.ps"), args), 0);
    EXPECT_EQ(ReadFileBytes(dir.file("a.ps")), ReadFileBytes(dir.file("b.ps")));
    // The index file, named after the PS with an i appended, must also be identical.
    EXPECT_EQ(ReadFileBytes(dir.file("a.psi")), ReadFileBytes(dir.file("b.psi")));
}

TEST(MkRecording, DescriptionGapsEventsAndSideData) {
    TempDir dir;
    std::string ps = dir.file("d.ps");
    ASSERT_EQ(rectest::MakeRecording(ps, "--video 0:mpeg4 --video 3:mjpeg --fps 5 --duration 2 --start '2020-02-28 23:59:59.500' "
                       "--gap 1:60 --event 3:0.4:1:alarm,motion --name '0:Gate north' --input 3:9 "
                       "--title 'Site 7' --key-length 64 --side-data 3:87"),
              0);
    PsFile f;
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    PsFileInfo fi;
    ASSERT_EQ(f.GetFileInfo(&fi), 0);
    EXPECT_EQ(PsFieldText(fi.title), "Site 7");
    EXPECT_EQ(fi.hmacKeyLength, 64);
    PsChannelInfo ci;
    ASSERT_EQ(f.GetChannelInfo(0, &ci), 0);
    EXPECT_EQ(PsFieldText(ci.name), "Gate north");
    ASSERT_EQ(f.GetChannelInfo(3, &ci), 0);
    EXPECT_EQ(ci.input, 9);
    EXPECT_EQ(ci.eventFlags, PS_EVENT_ALARM | PS_EVENT_MOTION);

    auto data = ReadChannelPayloads(f, 3);
    // 2 s at 5 fps gives 10 pictures on channel 3.
    ASSERT_EQ(data.frames.size(), 10u);
    // 23:59:59.500 + 0.4 s crosses midnight into 2020-02-29; from 1 s on, 60 s later.
    EXPECT_EQ(data.frames[0].day, 28);
    // 86,399,500 ms is 23:59:59.500, the given start time.
    EXPECT_EQ(data.frames[0].msOfDay, 86399500u);
    EXPECT_EQ(data.frames[3].day, 29);
    EXPECT_EQ(data.frames[3].msOfDay, 100u);
    // Frame 5 is at 1.0 s, where the 60 s gap begins: 00:00:00.500 plus 60 s gives 60,500 ms.
    EXPECT_EQ(data.frames[5].msOfDay, 60000u + 500u);
    for (size_t i = 0; i < data.frames.size(); ++i) {
        // The event from 0.4 s to 1 s covers frames 2, 3 and 4, at 0.4, 0.6 and 0.8 s. Frame 5, at
        // exactly 1 s, is not flagged.
        uint8_t want = (i >= 2 && i < 5) ? (PS_EVENT_ALARM | PS_EVENT_MOTION) : 0;
        EXPECT_EQ(data.frames[i].eventFlags, want) << i;
        ASSERT_EQ(data.side[i].size(), 87u);
        for (size_t k = 0; k < 87; ++k) {
            // The expected side bytes follow i*7+k*13+3 with bit 0 cleared on every third byte;
            // for example, i=0 and k=2 gives 29, which becomes 28.
            uint8_t v = uint8_t(i * 7 + k * 13 + 3);
            if (k % 3 == 2) v &= 0xFE;
            ASSERT_EQ(data.side[i][k], v) << i << ":" << k;
        }
    }
    EXPECT_EQ(f.Authenticate(), 0);
}

TEST(MkRecording, BadOptionsAreRefused) {
    TempDir dir;
    // --quiet is left out so that the refusal message reaches the log.
    const std::string tool = ShellQuote(BuiltTool("tools/mkrecording/mkrecording")) + " --out " + dir.file("x.ps");
    // The bad options include a channel out of range, an unknown codec, a duplicate channel 0, a
    // key length of 65 (64 passes elsewhere), and encoder options aimed at a channel with no
    // video.
    for (const char* bad : {"--side-data 3:4", "--video 16:mpeg4", "--audio 15", "--video 0:vp9",
                            "--video 0:mpeg4:101x100", "--key-length 65", "--damage bogus", "--start 1999-01-01",
                            "--video 0:mpeg4 --video 0:h264", "--no-such-option",
                            "--picture stripes", "--seed -1", "--video 0:mpeg4 --encoder-options 0:no_such_option=1",
                            "--video 0:mpeg4 --encoder-options 3:ps=300", "--encoder-options 0:ps=300"}) {
        std::string log;
        EXPECT_NE(RunCommand(tool + " " + bad + " 2>&1", &log), 0) << bad;
        // Each refusal must also explain itself with a message that starts with the tool's name.
        EXPECT_NE(log.find("mkrecording: "), std::string::npos) << bad;
    }
}

namespace {
// count is the index's entry count, while the vectors stop at the first failed read, so
// packets.size() can be smaller than count.
struct Summary {
    uint32_t count = 0;
    std::vector<uint32_t> ms;
    std::vector<uint16_t> dates;
    std::vector<std::vector<uint8_t>> packets;
};

Summary Summarize(PsFile& f) {
    Summary s;
    s.count = f.GetEntryCount(PS_CHANNEL_ALL);
    std::vector<uint8_t> buf(PS_MAX_PACKET_SIZE);
    for (uint32_t i = 0; i < s.count; ++i) {
        PsFrameInfo info;
        info.channel = PS_CHANNEL_ALL;
        info.index = i;
        info.buffer = buf.data();
        info.size = uint32_t(buf.size());
        if (f.ReadPacket(&info) != 0) break;
        s.ms.push_back(info.msOfDay);
        s.dates.push_back(info.packedDate);
        s.packets.emplace_back(buf.begin(), buf.begin() + info.size);
    }
    return s;
}
}  // namespace

// The damaged variants read as the reader's rules say, against the undamaged recording.
TEST(MkRecording, DamagedVariants) {
    TempDir dir;
    const std::string args = "--video 0:mpeg4 --video 1:h264 --audio 16 --duration 1 ";
    ASSERT_EQ(rectest::MakeRecording(dir.file("good.ps"), args), 0);
    PsFile f;
    ASSERT_EQ(f.OpenStandalone(dir.file("good.ps")), 0);
    Summary good = Summarize(f);
    // The baseline comes from the same arguments without damage, so each variant is compared with
    // a recording that differs only in the damage.
    ASSERT_EQ(good.count, 75u);
    f.Close();

    // The same reader f is reopened for each variant. An ASSERT failing inside the lambda leaves
    // only the lambda, not the test.
    auto open = [&](const char* damage, Summary* s) {
        std::string ps = dir.file(std::string(damage) + ".ps");
        ASSERT_EQ(rectest::MakeRecording(ps, args + "--damage " + damage), 0);
        // Output printed while the damaged file opens is captured and thrown away. The capture
        // must be ended before the next one begins.
        testing::internal::CaptureStdout();
        ASSERT_EQ(f.OpenStandalone(ps), 0) << damage;
        testing::internal::GetCapturedStdout();
        *s = Summarize(f);
    };
    Summary s;
    // Losing the index, zeroing its count or dropping the map must not change which packets are
    // read or their times.
    for (const char* same : {"no-psi", "psi-count-0", "no-map"}) {
        open(same, &s);
        EXPECT_EQ(s.count, good.count) << same;
        EXPECT_EQ(s.ms, good.ms) << same;
        EXPECT_EQ(s.packets, good.packets) << same;
    }
    PsFileInfo fi;
    // f still holds the last variant opened, no-map, so no file info can be read.
    EXPECT_EQ(f.GetFileInfo(&fi), -1);  // no-map: no stream map

    // The packets the index lost leave it for a scan.
    open("psi-cut", &s);
    EXPECT_EQ(s.count, good.count);
    EXPECT_EQ(s.packets, good.packets);
    // Because the index stops early, the reader falls back to a scan, and the scan finds every
    // packet.
    EXPECT_FALSE(f.IsIndexed());

    open("truncated-ps", &s);
    EXPECT_EQ(s.count, good.count);
    // The index still counts every entry, but Summarize stops at the read that fails.
    EXPECT_EQ(s.packets.size(), good.count - 1);  // the last packet cannot be read whole
    EXPECT_NE(f.Authenticate(), 0);

    // One packet's start code changed: the index still lists it, the reader refuses it as damaged
    // (not as a failed read), and a scan passes over it.
    open("damaged-packet", &s);
    EXPECT_EQ(s.count, good.count);
    // Summarize stops at the first failed read, so the number of packets read equals the position
    // of the damaged one.
    const size_t damaged = s.packets.size();
    ASSERT_GE(damaged, good.count / 2);
    ASSERT_LT(damaged, good.count);
    // Byte 3 holds the stream id, and video ids start at 0xE0.
    EXPECT_LT(good.packets[damaged][3], 0xE0 + 16);  // a video packet
    std::vector<uint8_t> buf(PS_MAX_PACKET_SIZE);
    for (uint32_t at : {uint32_t(damaged), uint32_t(damaged + 1)}) {
        PsFrameInfo info;
        info.channel = PS_CHANNEL_ALL;
        info.index = at;
        info.buffer = buf.data();
        info.size = uint32_t(buf.size());
        // Only the damaged entry is refused; the next one reads normally.
        EXPECT_EQ(f.ReadPacket(&info), at == damaged ? PS_ERR_INVALID : PS_OK) << at;
    }
    EXPECT_NE(f.Authenticate(), 0);
    std::string scanned = dir.file("damaged-packet-scanned.ps");
    ASSERT_EQ(rectest::MakeRecording(scanned, args + "--damage damaged-packet --damage no-psi"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.OpenStandalone(scanned), 0);
    testing::internal::GetCapturedStdout();
    s = Summarize(f);
    // Without an index the scan skips the damaged packet, so there is one entry fewer and every
    // later packet moves up one place.
    EXPECT_EQ(s.count, good.count - 1);
    EXPECT_EQ(s.packets[damaged], good.packets[damaged + 1]);

    // Time form 3 (with a scan) gives the same dates and times; form 1 counts from the file's
    // creation time, so only the distances between packets survive.
    std::string ps = dir.file("f3.ps");
    ASSERT_EQ(rectest::MakeRecording(ps, args + "--damage time-form-3 --damage no-psi"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    testing::internal::GetCapturedStdout();
    s = Summarize(f);
    EXPECT_EQ(s.ms, good.ms);
    EXPECT_EQ(s.dates, good.dates);
    EXPECT_EQ(f.Authenticate(), 0);
    // 0x20 is the lowest byte of that time value.
    EXPECT_EQ(s.packets[0][28], 0x20);  // 2013-07-11 10:00:00 = 0x51DE8220

    ps = dir.file("f1.ps");
    ASSERT_EQ(rectest::MakeRecording(ps, args + "--damage time-form-1 --damage no-psi"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.OpenStandalone(ps), 0);
    testing::internal::GetCapturedStdout();
    s = Summarize(f);
    ASSERT_EQ(s.ms.size(), good.ms.size());
    // Only the distances from the first packet are compared, since form 1 moves every time by the
    // same amount.
    for (size_t i = 1; i < s.ms.size(); ++i) {
        EXPECT_EQ(int64_t(s.ms[i]) - s.ms[0], int64_t(good.ms[i]) - good.ms[0]) << i;
    }
    EXPECT_EQ(s.packets[0][28], 0xFF);
    EXPECT_EQ(f.Authenticate(), 0);
}
