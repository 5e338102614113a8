#include "decoding/VideoDecoderWrapper.h"

#include <gtest/gtest.h>

#include <climits>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <memory>
#include <thread>

#include "DecodingTestUtil.h"
#include "VideoTestUtil.h"
#include "decoding/AvcodecLoader.h"
#include "decoding/DebugTrace.h"
#include "platform/DynamicLibrary.h"
#include "platform/Trace.h"
#include "recording/PsFormat.h"
#include "renderer/PixelType.h"

using decodingtest::Ffmpeg;

namespace {

struct StreamCase {
    const char* name;
    int type;
    int width, height;
    const char* encode;  // ffmpeg output options
    int refFormat;       // pixel format of ffmpeg's decode
    const char* refPixFmt;
};

const StreamCase kStreams[] = {
    {"mjpeg420", PS_STREAM_JPEG, 352, 288, "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 -f mjpeg",
     AV_PIX_FMT_YUV420P, "yuvj420p"},
    {"mjpeg422", PS_STREAM_JPEG, 352, 288, "-c:v mjpeg -pix_fmt yuvj422p -q:v 5 -f mjpeg",
     AV_PIX_FMT_YUV422P, "yuvj422p"},
    {"mpeg1", PS_STREAM_MPEG1, 352, 288, "-c:v mpeg1video -bf 2 -g 6 -f mpeg1video",
     AV_PIX_FMT_YUV420P, "yuv420p"},
    {"mpeg2i", PS_STREAM_MPEG2, 720, 576,
     "-c:v mpeg2video -flags +ildct+ilme -top 1 -bf 2 -g 6 -f mpeg2video", AV_PIX_FMT_YUV420P,
     "yuv420p"},
    {"h263", PS_STREAM_H263, 352, 288, "-c:v h263 -g 6 -f h263", AV_PIX_FMT_YUV420P, "yuv420p"},
    {"mpeg4", PS_STREAM_MPEG4, 704, 576, "-c:v mpeg4 -bf 2 -g 6 -f m4v", AV_PIX_FMT_YUV420P,
     "yuv420p"},
    {"h264", PS_STREAM_H264, 352, 288,
     "-c:v libx264 -bf 2 -g 6 -x264-params threads=1:sliced-threads=0 -f h264",
     AV_PIX_FMT_YUV420P, "yuv420p"},
};

constexpr int kFrames = 14;

class VideoStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>();
        for (const StreamCase& c : kStreams) {
            std::string es = s_dir->file(std::string(c.name) + ".es");
            std::string ref = s_dir->file(std::string(c.name) + ".yuv");
            Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                   " " + c.encode + " " + es);
            Ffmpeg("-threads 1 -i " + es + " -fps_mode passthrough -pix_fmt " + c.refPixFmt +
                   " -f rawvideo " + ref);
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::vector<uint8_t> Stream(const StreamCase& c) {
        return testsupport::ReadFileBytes(s_dir->file(std::string(c.name) + ".es"));
    }
    static std::vector<std::vector<uint8_t>> Reference(const StreamCase& c) {
        return decodingtest::SplitRaw(
            testsupport::ReadFileBytes(s_dir->file(std::string(c.name) + ".yuv")), c.width,
            c.height, c.refFormat);
    }
    static const StreamCase& Case(const char* name) {
        for (const StreamCase& c : kStreams)
            if (std::string(c.name) == name) return c;
        throw std::runtime_error(name);
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
};
std::unique_ptr<testsupport::TempDir> VideoStreams::s_dir;

// Captures trace lines for the life of the object.
class TraceCapture {
public:
    TraceCapture() {
        m_old = platform::SetTraceCapture([this](const std::string& s) { lines.push_back(s); });
    }
    ~TraceCapture() { platform::SetTraceCapture(m_old); }
    std::vector<std::string> lines;

private:
    platform::TraceCapture m_old;
};

}  // namespace

// Every codec path: the same pictures in the same order as ffmpeg decoding the stream alone.
TEST_F(VideoStreams, EveryCodecIsBitExactWithFfmpeg) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
        ASSERT_GE(packets.size(), size_t(kFrames));
        std::vector<std::vector<uint8_t>> reference = Reference(c);
        ASSERT_EQ(reference.size(), size_t(kFrames));

        VideoDecoderWrapper w;
        w.SetDeblocking(true);
        ASSERT_TRUE(w.Open(uint8_t(c.type), c.width, c.height, 1));
        ASSERT_TRUE(w.IsOpen());
        int errors = 0;
        std::vector<std::vector<uint8_t>> ours = decodingtest::DecodeAll(w, packets, &errors);
        EXPECT_EQ(errors, 0);
        ASSERT_EQ(ours.size(), reference.size());
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_TRUE(ours[i] == reference[i]) << "picture " << i;
        EXPECT_EQ(w.GetWidth(), c.width);
        EXPECT_EQ(w.GetHeight(), c.height);
        EXPECT_TRUE(w.HasPicture());
        EXPECT_EQ(w.GetPending(), 0);
    }
}

// Pictures held back for reordering raise the pending count; empty calls hand them out one
// per call.
TEST_F(VideoStreams, PendingPicturesAreFlushedOnePerCall) {
    const StreamCase& c = Case("mpeg4");
    decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
    VideoDecoderWrapper w;
    ASSERT_TRUE(w.Open(uint8_t(c.type), c.width, c.height, 1));
    int got = 1;
    // The I picture waits for the next anchor before it is shown.
    EXPECT_EQ(w.Decompress(&got, packets[0].data(), int32_t(packets[0].size())), int(packets[0].size()));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(w.GetPending(), 1);
    EXPECT_FALSE(w.HasPicture());
    EXPECT_EQ(w.Decompress(&got, nullptr, 0), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(w.GetPending(), 0);
    EXPECT_TRUE(w.HasPicture());
    TraceCapture trace;
    EXPECT_EQ(w.Decompress(&got, nullptr, 0), VDW_NOTHING_PENDING);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0], "first frame and buffer pointer is NULL!\n");
    // After a flush the decoder starts again at the next key picture.
    std::vector<std::vector<uint8_t>> again = decodingtest::DecodeAll(w, packets);
    EXPECT_EQ(again.size(), size_t(kFrames));
    EXPECT_TRUE(again.front() == Reference(c).front());
}

TEST_F(VideoStreams, DecompressRejectionsAndTheirTraces) {
    const StreamCase& c = Case("mpeg4");
    decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
    VideoDecoderWrapper w;
    ASSERT_TRUE(w.Open(uint8_t(c.type), c.width, c.height, 1));
    TraceCapture trace;
    int got = 7;
    EXPECT_EQ(w.Decompress(nullptr, packets[0].data(), 10), VDW_BAD_ARGUMENT);
    EXPECT_EQ(w.Decompress(&got, packets[0].data(), -1), VDW_BAD_ARGUMENT);
    EXPECT_EQ(w.Decompress(&got, nullptr, 10), VDW_BAD_ARGUMENT);
    const uint8_t fourZeros[6] = {0, 0, 0, 1, 0xB6, 0};
    EXPECT_EQ(w.Decompress(&got, fourZeros, 6), VDW_NO_START_CODE);
    EXPECT_EQ(got, 0);
    // Two bytes or less pass without the start-code test (the decoder then judges them).
    EXPECT_NE(w.Decompress(&got, fourZeros, 2), VDW_NO_START_CODE);
    std::vector<std::string> expected = {
        "got picture pointer is NULL or buffer size is negative!\n",
        "got picture pointer is NULL or buffer size is negative!\n",
        "got picture pointer is NULL or buffer size is negative!\n",
        "decompress buffer does not start with 0x000001!\n"};
    EXPECT_EQ(trace.lines, expected);

    VideoDecoderWrapper closed;
    trace.lines.clear();
    EXPECT_EQ(closed.Decompress(&got, packets[0].data(), int32_t(packets[0].size())), VDW_NO_DECODER);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"decompress has no decoder!\n"});
    EXPECT_FALSE(closed.Open(PS_STREAM_PCM, 352, 288, 1));
    EXPECT_FALSE(closed.IsOpen());
}

// Close keeps the watermark key; the key selects the own core only for MPEG-4.
TEST(VideoDecoderWrapper, WatermarkStatusCodes) {
    VideoDecoderWrapper w;
    int frame = -1, mb = -1;
    ASSERT_TRUE(w.Open(PS_STREAM_H264, 352, 288, 1));
    EXPECT_EQ(w.GetWatermarkStatus(&frame, &mb), WATERMARK_NO_KEY);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(w.SetWatermarkKey(1, 2, key), 0);
    EXPECT_EQ(w.GetWatermarkStatus(&frame, &mb), WATERMARK_NOT_MPEG4);
    w.Close();
    EXPECT_EQ(w.GetStreamType(), 0);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.GetWatermarkStatus(&frame, &mb), WATERMARK_NOT_MPEG4);  // key kept, type 0
    // The own core cannot hold pictures beyond 720 x 576.
    EXPECT_FALSE(w.Open(PS_STREAM_MPEG4, 1280, 720, 1));
    EXPECT_FALSE(w.IsOpen());
}

// With a key the MPEG-4 channel goes to the own core, which hands each picture out one call
// late; zero-length calls are refused.
TEST_F(VideoStreams, KeyedMpeg4UsesTheOwnCore) {
    testsupport::TempDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 4 -c:v mpeg4 -flags +bitexact -bf 0 -g 10 -f m4v " +
                       dir.file("p.m4v")));
    decodingtest::Packets packets =
        decodingtest::SplitStream(PS_STREAM_MPEG4, testsupport::ReadFileBytes(dir.file("p.m4v")));
    ASSERT_EQ(packets.size(), 4u);
    VideoDecoderWrapper w;
    const uint8_t key[16] = {};
    w.SetWatermarkKey(1, 0, key);
    ASSERT_TRUE(w.Open(PS_STREAM_MPEG4, 352, 288, 1));
    ASSERT_NE(w.GetDecoreOutput(), nullptr);
    int got = 1;
    EXPECT_EQ(w.Decompress(&got, packets[0].data(), int32_t(packets[0].size())), int(packets[0].size()));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(w.HasPicture());
    EXPECT_EQ(w.Decompress(&got, packets[1].data(), int32_t(packets[1].size())), int(packets[1].size()));
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(w.HasPicture());
    TraceCapture trace;
    EXPECT_EQ(w.Decompress(&got, nullptr, 0), VDW_UNSUPPORTED);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"decore does not support zero length frames!\n"});
    w.Close();
    EXPECT_EQ(w.GetDecoreOutput(), nullptr);

    // A level the core cannot use leaves its check off: that is no usable key, never "intact".
    VideoDecoderWrapper badLevel;
    badLevel.SetWatermarkKey(1, 9, key);
    ASSERT_TRUE(badLevel.Open(PS_STREAM_MPEG4, 352, 288, 1));
    for (const auto& p : packets) badLevel.Decompress(&got, p.data(), int32_t(p.size()));
    EXPECT_EQ(badLevel.GetWatermarkStatus(nullptr, nullptr), WATERMARK_NO_KEY);
}

// A stream whose pictures are larger than the size given to Open decodes and converts
// without touching memory sized at Open.
TEST_F(VideoStreams, StreamSizeDifferentFromTheOpenedSize) {
    const StreamCase& c = Case("mpeg4");
    decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
    VideoDecoderWrapper w;
    ASSERT_TRUE(w.Open(uint8_t(c.type), 176, 144, 1));
    std::vector<std::vector<uint8_t>> ours = decodingtest::DecodeAll(w, packets);
    ASSERT_EQ(ours.size(), size_t(kFrames));
    EXPECT_TRUE(ours[3] == Reference(c)[3]);
    EXPECT_EQ(w.GetWidth(), c.width);
    std::vector<uint8_t> bgr(size_t(c.width) * c.height * 3);
    uint8_t* planes[3] = {bgr.data(), nullptr, nullptr};
    int pitches[3] = {c.width * 3, 0, 0};
    EXPECT_EQ(w.ConvertPicture(planes, pitches, PIXEL_TYPE_BGR24, c.width, c.height, 0, 0, c.width,
                               c.height, nullptr),
              0);
}

// H.264 through the outside library when it is present, and through the ordinary decoder when
// it is not: the same pictures either way.
TEST_F(VideoStreams, H264ThroughTheOutsideLibraryAndWithout) {
    const StreamCase& c = Case("h264");
    decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
    std::vector<std::vector<uint8_t>> reference = Reference(c);
    AvcodecLoader& loader = GetAvcodecLoader();
    {
        TraceCapture trace;
        ASSERT_TRUE(loader.Load(CLIPORA_H264_DIR));
        EXPECT_EQ(trace.lines, std::vector<std::string>{"Loading avcodec version 52.10.0\n"});
    }
    {
        VideoDecoderWrapper w;
        ASSERT_TRUE(w.Open(PS_STREAM_H264, c.width, c.height, 1));
        std::vector<std::vector<uint8_t>> ours = decodingtest::DecodeAll(w, packets);
        ASSERT_EQ(ours.size(), reference.size());
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_TRUE(ours[i] == reference[i]) << i;
        EXPECT_EQ(w.GetWidth(), c.width);
        EXPECT_TRUE(w.HasPicture());
        PictureFrame p;
        ASSERT_TRUE(w.GetSourcePicture(&p));
        // Only the outside library's pictures come from the module's memory.
        EXPECT_EQ(p.format, AV_PIX_FMT_YUV420P);
    }
    loader.Unload();
    {
        TraceCapture trace;
        VideoDecoderWrapper w;
        w.SetDeblocking(true);
        ASSERT_TRUE(w.Open(PS_STREAM_H264, c.width, c.height, 1));
        std::vector<std::vector<uint8_t>> ours = decodingtest::DecodeAll(w, packets);
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours.back() == reference.back());
        EXPECT_TRUE(trace.lines.empty());
        // Deblocking off changes the pictures of the ordinary H.264 path.
        VideoDecoderWrapper raw;
        ASSERT_TRUE(raw.Open(PS_STREAM_H264, c.width, c.height, 1));
        std::vector<std::vector<uint8_t>> rough = decodingtest::DecodeAll(raw, packets);
        ASSERT_EQ(rough.size(), reference.size());
        EXPECT_FALSE(rough.back() == reference.back());
    }
}

// Decoders of the outside library run on the batch workers: several at once, each restarted
// (closed and opened again) while the others decode, give every picture as one alone does.
TEST_F(VideoStreams, OutsideLibraryDecodersRunSideBySide) {
    const StreamCase& c = Case("h264");
    decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
    std::vector<std::vector<uint8_t>> reference = Reference(c);
    AvcodecLoader& loader = GetAvcodecLoader();
    ASSERT_TRUE(loader.Load(CLIPORA_H264_DIR));
    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<uint8_t>>> results(kThreads);
    std::vector<bool> anyThread(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            VideoDecoderWrapper w;
            for (int round = 0; round < 3; ++round) {
                w.Close();
                if (!w.Open(PS_STREAM_H264, c.width, c.height, 1)) return;
                anyThread[t] = w.DecodesOnAnyThread();
                results[t] = decodingtest::DecodeAll(w, packets);
            }
        });
    for (std::thread& t : threads) t.join();
    loader.Unload();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(anyThread[t]);
        ASSERT_EQ(results[t].size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) EXPECT_TRUE(results[t][i] == reference[i]) << i;
    }
}

TEST(AvcodecLoader, RefusesLibrariesThatDoNotFit) {
    struct Case {
        std::string dir;
        bool loads;
        std::vector<std::string> trace;
    } cases[] = {
        {std::string(CLIPORA_H264_VARIANTS) + "/nodecode", false,
         {"Loading avcodec version 52.10.0\n", "Unloading unsupported avcodec version\n"}},
        // A name that the library lacks but a library it depends on has does not count.
        {std::string(CLIPORA_H264_VARIANTS) + "/nofind", false,
         {"Loading avcodec version 52.10.0\n", "Unloading unsupported avcodec version\n"}},
        {std::string(CLIPORA_H264_VARIANTS) + "/v53", false,
         {"Loading avcodec version 53.2.1\n", "Unloading unsupported avcodec version\n"}},
        {std::string(CLIPORA_H264_VARIANTS) + "/v51", true, {"Loading avcodec version 51.40.4\n"}},
        {testsupport::TempDir().path(), false, {}},  // nothing there: silent
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        TraceCapture trace;
        AvcodecLoader loader(c.dir);
        EXPECT_EQ(loader.IsLoaded(), c.loads);
        EXPECT_EQ(loader.decodeVideo != nullptr, c.loads);
        EXPECT_EQ(trace.lines, c.trace);
    }
    // The test program has no library beside it: the process-wide loader is empty.
    EXPECT_FALSE(GetAvcodecLoader().IsLoaded());
}

// The outside library's own argument checks: a length without room for the read-ahead padding
// (its copy's size would wrap) and negative lengths are refused before anything is copied.
TEST(AvcodecLoader, OutsideLibraryRefusesLengthsItCannotPad) {
    AvcodecLoader lib(CLIPORA_H264_DIR);
    ASSERT_TRUE(lib.IsLoaded());
    std::vector<uint8_t> context(2 * sizeof(LegacyCodecContext)), frame(2 * sizeof(LegacyFrame));
    auto* ctx = reinterpret_cast<LegacyCodecContext*>(context.data());
    auto* picture = reinterpret_cast<LegacyFrame*>(frame.data());
    lib.getContextDefaults(ctx);
    lib.getFrameDefaults(picture);
    ASSERT_GE(lib.open(ctx, lib.findDecoder(LEGACY_CODEC_ID_H264)), 0);
    const uint8_t data[16] = {0, 0, 0, 1, 0x09, 0xF0};
    int got = 7;
    for (int length : {INT_MAX, INT_MAX - 1, -1}) {
        EXPECT_LT(lib.decodeVideo(ctx, picture, &got, data, length), 0) << length;
        EXPECT_EQ(got, 7);
    }
    EXPECT_EQ(lib.decodeVideo(ctx, picture, &got, nullptr, 0), 0);  // still usable
    lib.close(ctx);
}

TEST(DynamicLibrary, NullTolerantWrappers) {
    EXPECT_EQ(platform::SafeLoadLibrary(nullptr), nullptr);
    EXPECT_EQ(platform::SafeLoadLibrary("/nonexistent/avcodec-52.so"), nullptr);
    EXPECT_EQ(platform::SafeGetProcAddress(nullptr, "avcodec_open"), nullptr);
    EXPECT_EQ(platform::SafeFreeLibrary(nullptr), 0);
    void* lib = platform::SafeLoadLibrary((std::string(CLIPORA_H264_DIR) + "/avcodec-52.so").c_str());
    ASSERT_NE(lib, nullptr);
    void* open = platform::SafeGetProcAddress(lib, "avcodec_open");
    EXPECT_NE(open, nullptr);
    EXPECT_TRUE(platform::IsAddressInLibrary(lib, open));
    EXPECT_EQ(platform::SafeGetProcAddress(lib, nullptr), nullptr);
    EXPECT_EQ(platform::SafeGetProcAddress(lib, "no_such_entry"), nullptr);
    EXPECT_NE(platform::SafeFreeLibrary(lib), 0);
    EXPECT_NE(std::string(platform::ProgramDirectory()), "");
}

TEST(DebugTrace, OneLineOfAtMost255Characters) {
    TraceCapture trace;
    DebugTrace("plain %d", 7);
    DebugTrace("ends with its own newline\n");
    DebugTrace("%s", std::string(300, 'x').c_str());
    ASSERT_EQ(trace.lines.size(), 3u);
    EXPECT_EQ(trace.lines[0], "plain 7\n");
    EXPECT_EQ(trace.lines[1], "ends with its own newline\n");
    EXPECT_EQ(trace.lines[2], std::string(255, 'x') + "\n");
}

// What the pending count promises must come out on draining: a packet the decoder drops
// (its data after the start code is noise) counts for nothing, or every later seek would land
// that many pictures late.
TEST_F(VideoStreams, PendingCountsOnlyPicturesTheDecoderHolds) {
    for (const char* name : {"h264", "mpeg4", "mpeg2i", "h263", "mpeg1"}) {
        SCOPED_TRACE(name);
        const StreamCase& c = Case(name);
        decodingtest::Packets packets = decodingtest::SplitStream(c.type, Stream(c));
        uint32_t x = 12345;
        for (size_t p = 2; p < packets.size(); p += 3)
            for (size_t i = 6; i < packets[p].size(); ++i)
                packets[p][i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        VideoDecoderWrapper w;
        ASSERT_TRUE(w.Open(uint8_t(c.type), c.width, c.height, 1));
        int got = 0;
        for (const auto& packet : packets) w.Decompress(&got, packet.data(), int32_t(packet.size()));
        const int promised = w.GetPending();
        int drained = 0;
        for (int guard = 0; guard < 64; ++guard) {
            got = 0;
            if (w.Decompress(&got, nullptr, 0) < 0 || !got) break;
            ++drained;
        }
        EXPECT_EQ(promised, drained);
    }
}
