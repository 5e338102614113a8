// One AVI output file: its stream headers and formats, and the audio scale rewritten at close.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/AviFile.h"
#include "recording/PsFormat.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;

// Reads the four bytes at o as a little-endian unsigned value, the byte order RIFF uses for every
// size and header field; for example 40 1F 00 00 gives 8000.
uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }
// Returns the four bytes at o as text so that FourCCs such as "RIFF", "LIST" or "strh" can be
// compared as strings.
std::string Tag(const std::vector<uint8_t>& b, size_t o) { return std::string(b.begin() + long(o), b.begin() + long(o) + 4); }

// strh and strf payloads of each stream, found by walking hdrl's strl lists.
struct StreamChunks {
    // Payloads only, without their 8-byte chunk header; a vector stays empty when its strl list
    // has no chunk of that name.
    std::vector<uint8_t> strh, strf;
};
// Expects the usual layout "RIFF" size "AVI " and then the hdrl LIST at offset 12, so its size
// lies at 16 and its type at 20; any other file gives an empty result, and so do streams outside
// hdrl.
std::vector<StreamChunks> ReadStreams(const std::vector<uint8_t>& file) {
    std::vector<StreamChunks> streams;
    if (file.size() < 24 || Tag(file, 0) != "RIFF" || Tag(file, 20) != "hdrl") return streams;
    // The hdrl size counts the bytes from its list type at offset 20 onward, so this is where hdrl
    // ends in the file.
    size_t end = 20 + Le32(file, 16);
    // Each step skips the 8-byte chunk header plus the payload rounded up to an even size, because
    // RIFF pads odd chunks with one byte; a 5-byte payload advances 14 bytes.
    for (size_t o = 24; o + 8 <= end; o += 8 + ((Le32(file, o + 4) + 1) & ~1u)) {
        // Chunks such as avih, and any list other than strl, are passed over.
        if (Tag(file, o) != "LIST" || Tag(file, o + 8) != "strl") continue;
        StreamChunks s;
        // A list's size counts from its type at o + 8, so its child chunks start at o + 12 and end
        // at listEnd.
        size_t listEnd = o + 8 + Le32(file, o + 4);
        for (size_t c = o + 12; c + 8 <= listEnd; c += 8 + ((Le32(file, c + 4) + 1) & ~1u)) {
            // Copies exactly the declared size, leaving out the pad byte.
            std::vector<uint8_t> payload(file.begin() + long(c) + 8, file.begin() + long(c + 8 + Le32(file, c + 4)));
            if (Tag(file, c) == "strh") s.strh = payload;
            if (Tag(file, c) == "strf") s.strf = payload;
        }
        // Streams come back in file order, which these tests expect to be the order of creation:
        // audio first, then video.
        streams.push_back(s);
    }
    return streams;
}

// Each test gets its own temporary directory, and dir.file builds paths inside it.
class AviFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(AviFileTest, HeadersDescribeTheAudioCodeAndTheVideo) {
    struct Case {
        bool ima;
        uint16_t n;
        uint8_t type;
        uint16_t sampleRate;           // the channel's
        uint32_t sampleSize;
        uint32_t rate;                 // dwRate
        std::vector<uint16_t> format;  // the WAVEFORMATEX fields, 16-bit halves for the 32-bit ones
    };
    // Each audio chunk lasts dwScale / dwRate seconds, for example 320 / 8000 = 40 ms. The format
    // halves are tag, channels, rate (low, high), byte rate (low, high), block align, bits per
    // sample and extra size, and for IMA one extra word. The byte rate is rate × bits / 8, for
    // example 16000 × 4 / 8 = 8000. dwSampleSize always equals the block align.
    const Case cases[] = {
        {true, 1010, PS_STREAM_ADPCM, 8000, 509, 8000, {0x11, 1, 8000, 0, 4000, 0, 509, 4, 2, 1011}},
        {false, 320, PS_STREAM_G726, 8000, 160, 8000, {0x45, 1, 8000, 0, 4000, 0, 160, 4, 0}},  // 320 4-bit codes
        {false, 320, PS_STREAM_PCM, 8000, 320, 8000, {0x07, 1, 8000, 0, 8000, 0, 320, 8, 0}},
        // Sound sampled faster is declared at its own rate, not played at half speed.
        {false, 640, PS_STREAM_PCM, 16000, 640, 16000, {0x07, 1, 16000, 0, 16000, 0, 640, 8, 0}},
        {true, 640, PS_STREAM_ADPCM, 16000, 324, 16000, {0x11, 1, 16000, 0, 8000, 0, 324, 4, 2, 641}},
        {false, 640, PS_STREAM_G726, 32000, 320, 32000, {0x45, 1, 32000, 0, 16000, 0, 320, 4, 0}},
        {false, 320, PS_STREAM_PCM, 0, 320, 8000, {0x07, 1, 8000, 0, 8000, 0, 320, 8, 0}},  // no rate: 8000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " at " << c.sampleRate);
        std::string path = dir.file("h.avi");
        {
            // The scope ends the AviFile before the file is read back, so the headers it completes
            // on destruction are on disk by then.
            AviFile avi;
            ASSERT_EQ(avi.Open(path), AVIERR_OK);
            ASSERT_EQ(avi.CreateAudioStream(c.ima, c.n, c.type, c.sampleRate), AVIERR_OK);
            // A frame rate of 0 is accepted here; the header checks below show what is stored for
            // it.
            ASSERT_EQ(avi.CreateVideoStream(MakeFourCC('D', 'I', 'V', 'X'), 352, 288, 0), AVIERR_OK);
            uint8_t frame[10] = {};
            EXPECT_EQ(avi.WriteSample(false, frame, sizeof frame, 0x10), AVIERR_OK);
        }  // no audio written: the scale stays as created
        std::vector<StreamChunks> s = ReadStreams(ReadFileBytes(path));
        ASSERT_EQ(s.size(), 2u);
        const std::vector<uint8_t>& a = s[0].strh;
        EXPECT_EQ(Tag(a, 0), "auds");
        // fccHandler of the audio stream is zero.
        EXPECT_EQ(Le32(a, 4), 0u);
        // Stream header offsets: 20 dwScale, 24 dwRate, 32 dwLength, 40 dwQuality, 44
        // dwSampleSize, and 48 onward rcFrame as four 16-bit values.
        EXPECT_EQ(Le32(a, 20), c.n);        // dwScale
        EXPECT_EQ(Le32(a, 24), c.rate);     // dwRate
        EXPECT_EQ(Le32(a, 44), c.sampleSize);
        std::vector<uint16_t> format;
        // Splits strf into 16-bit halves so that it can be compared with the table's format column
        // field by field.
        for (size_t o = 0; o < s[0].strf.size(); o += 2) format.push_back(Le16(s[0].strf, o));
        EXPECT_EQ(format, c.format);

        const std::vector<uint8_t>& v = s[1].strh;
        EXPECT_EQ(Tag(v, 0), "vids");
        EXPECT_EQ(Tag(v, 4), "DIVX");
        EXPECT_EQ(Le32(v, 20), 1u);
        EXPECT_EQ(Le32(v, 24), 1u);  // frame rate 0 stored as 1
        EXPECT_EQ(Le32(v, 32), 1u);  // dwLength: the one frame
        // dwQuality of the video stream.
        EXPECT_EQ(Le32(v, 40), 7500u);
        // rcFrame's right and bottom edges hold the frame width and height.
        EXPECT_EQ(Le16(v, 52), 352);
        EXPECT_EQ(Le16(v, 54), 288);
        // The video format is a 40-byte BITMAPINFOHEADER: width at 4, height at 8, planes at 12,
        // bit count at 14, compression at 16 and image size at 20.
        const std::vector<uint8_t>& bih = s[1].strf;
        ASSERT_EQ(bih.size(), 40u);
        EXPECT_EQ(Le32(bih, 4), 352u);
        EXPECT_EQ(Le32(bih, 8), 288u);
        EXPECT_EQ(Le16(bih, 12), 1);
        EXPECT_EQ(Le16(bih, 14), 24);
        EXPECT_EQ(Tag(bih, 16), "DIVX");
        // 352 × 288 pixels at 3 bytes each is 304128 bytes.
        EXPECT_EQ(Le32(bih, 20), 352u * 288u * 3u);
    }
}

// The scale is the video's duration in audio ticks divided by the chunk count, rounded up: 300 /
// 25 = 12 s, 12 × 8000 = 96000, 96000 / 150 = 640. For 1 frame at 1/s over 3 chunks, 8000 / 3 ≈
// 2666.7 rounds up to 2667. A zero video rate, zero chunks, or a result past 32 bits (4e6 × 4e6)
// gives 0.
TEST(AviAudioScaleTest, StretchesTheChunksOverTheVideo) {
    struct Case {
        uint32_t frames, videoRate, audioRate, chunks, scale;
    };
    const Case cases[] = {
        {300, 25, 8000, 150, 640},      // 12 s of video, 150 chunks
        {1, 1, 8000, 3, 2667},          // rounded up
        {300, 0, 8000, 150, 0},         // no video rate: nothing to stretch to
        {300, 25, 8000, 0, 0},          // no audio
        {4000000, 1, 4000000, 1, 0},    // beyond 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AviAudioScale(c.frames, c.videoRate, c.audioRate, c.chunks), c.scale)
            << c.frames << " " << c.videoRate << " " << c.chunks;
    }
}

// 300 frames at 25/s and 150 audio chunks: readers see 12 s of each, and the rewrite touches
// nothing but the audio stream's dwScale.
TEST(AviAudioFollowsVideoTest, OnlySpansOfAboutTheSameRecordedTime) {
    // The tolerance is 1000 ms plus 2 % of the longer span. For 8000 against 9183 it is 1183.66,
    // which covers the difference of 1183; 9190 gives 1183.8 against 1190 and fails. A zero on
    // either side always follows.
    struct Case {
        int64_t videoMs, audioMs;
        bool follows;
    };
    const Case cases[] = {
        // 1 s plus 2 % of the longer span
        {4000, 8000, false},       {8000, 4000, false},       {7920, 8000, true},
        {8000, 9183, true},        {8000, 9190, false},       {9190, 8000, false},
        {3600000, 3674480, true},  {3600000, 3676000, false}, {0, 8000, true},
        {4000, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AviAudioFollowsVideo(c.videoMs, c.audioMs), c.follows) << c.videoMs << " " << c.audioMs;
}

// 300 frames at 25/s with a sound chunk after every odd frame gives 150 chunks, so the close
// should store AviAudioScale(300, 25, 8000, 150) = 640.
TEST_F(AviFileTest, CloseMakesTheAudioLastAsLongAsTheVideo) {
    std::string path = dir.file("sync.avi");
    {
        AviFile avi;
        ASSERT_EQ(avi.Open(path), AVIERR_OK);
        ASSERT_EQ(avi.CreateAudioStream(false, 320, PS_STREAM_PCM), AVIERR_OK);
        ASSERT_EQ(avi.CreateVideoStream(MakeFourCC('T', 'E', 'S', 'T'), 176, 144, 25), AVIERR_OK);
        std::vector<uint8_t> frame(500, 1), sound(320, 0xFF);
        for (int i = 0; i < 300; ++i) {
            // Every twelfth frame, starting with the first, is written with flags 0x10 and the
            // rest with 0.
            ASSERT_EQ(avi.WriteSample(false, frame.data(), uint32_t(frame.size()), i % 12 ? 0 : 0x10), AVIERR_OK);
            if (i % 2) {
                ASSERT_EQ(avi.WriteSample(true, sound.data(), uint32_t(sound.size()), 0), AVIERR_OK);
            }
        }
        EXPECT_EQ(avi.Close(), AVIERR_OK);
    }
    std::vector<uint8_t> fixed = ReadFileBytes(path);
    std::vector<StreamChunks> s = ReadStreams(fixed);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(Le32(s[0].strh, 20), 640u);

    // Each audio chunk now lasts 640/8000 s = 2/25 s; the last of 150 starts 80 ms before 12 s.
    std::string out, last;
    // Needs ffprobe on the PATH. The audio time base 2/25 is 640/8000 reduced, and the last of the
    // 150 chunks starts at 149 × 0.08 = 11.92 s.
    testsupport::RunCommand("ffprobe -v error -show_entries stream=time_base,duration -of csv=p=0 " +
                                testsupport::ShellQuote(path), &out);
    EXPECT_EQ(out, "2/25,N/A\n1/25,12.000000\n");
    testsupport::RunCommand("ffprobe -v error -select_streams 0 -show_entries packet=pts_time -of csv=p=0 " +
                                testsupport::ShellQuote(path) + " | tail -1", &last);
    EXPECT_EQ(last, "11.920000\n");

    // Rewriting with other counts changes those four bytes only.
    ASSERT_EQ(FixAviAudioScale(path, 300, 75), AVIERR_OK);
    std::vector<uint8_t> again = ReadFileBytes(path);
    // The rewrite patches the file in place, so its size must not change.
    ASSERT_EQ(again.size(), fixed.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < fixed.size(); ++i) {
        if (fixed[i] != again[i]) changed.push_back(i);
    }
    EXPECT_EQ(Le32(ReadStreams(again)[0].strh, 20), 1280u);
    ASSERT_FALSE(changed.empty());
    // Every changed byte lies past the 24-byte header, and all of them fall within one 4-byte
    // field, the audio dwScale.
    EXPECT_GE(changed.front(), 24u);
    EXPECT_LT(changed.back() - changed.front(), 4u);
}

// The file holds only an audio stream, yet video writes still return OK and are counted, while
// only the audio chunks reach the file.
TEST_F(AviFileTest, WritesWithoutStreamAreCountedButNotStored) {
    std::string path = dir.file("audio-only.avi");
    {
        AviFile avi;
        ASSERT_EQ(avi.Open(path), AVIERR_OK);
        ASSERT_EQ(avi.CreateAudioStream(false, 320, PS_STREAM_PCM), AVIERR_OK);
        uint8_t data[320] = {};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(avi.WriteSample(false, data, 100, 0x10), AVIERR_OK);
            EXPECT_EQ(avi.WriteSample(true, data, 320, 0), AVIERR_OK);
        }
        EXPECT_EQ(avi.GetVideoFramesWritten(), 5u);
        EXPECT_EQ(avi.GetAudioChunksWritten(), 5u);
        EXPECT_EQ(avi.Close(), AVIERR_OK);
    }
    std::vector<StreamChunks> s = ReadStreams(ReadFileBytes(path));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Le32(s[0].strh, 20), 320u);  // no video rate to stretch to: left as created
    // dwLength of the audio stream counts the five chunks written.
    EXPECT_EQ(Le32(s[0].strh, 32), 5u);
}

TEST_F(AviFileTest, FailuresReachTheCaller) {
    AviFile missing;
    // Opening a path inside a folder that does not exist fails with AVIERR_FILEOPEN and leaves the
    // object closed; closing it afterwards still reports OK.
    EXPECT_EQ(missing.Open(dir.file("no/such/folder.avi")), AVIERR_FILEOPEN);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Close(), AVIERR_OK);

    // A full disk: the write fails, and so does completing the file.
    AviFile full;
    // /dev/full accepts the open and fails every write with ENOSPC, so the error shows up only at
    // WriteSample and again at Close.
    ASSERT_EQ(full.Open("/dev/full"), AVIERR_OK);
    ASSERT_EQ(full.CreateVideoStream(MakeFourCC('M', 'J', 'P', 'G'), 176, 144, 25), AVIERR_OK);
    uint8_t data[64] = {};
    EXPECT_EQ(full.WriteSample(false, data, sizeof data, 0x10), AVIERR_FILEWRITE);
    EXPECT_NE(full.Close(), AVIERR_OK);

    // The rewrite refuses what is not an AVI header, and leaves it alone.
    std::string text = dir.file("text.avi");
    std::vector<uint8_t> bytes(64, 'x');
    ASSERT_TRUE(testsupport::WriteFileBytes(text, bytes));
    EXPECT_EQ(FixAviAudioScale(text, 10, 10), AVIERR_BADFORMAT);
    EXPECT_EQ(ReadFileBytes(text), bytes);
    // A well-formed header whose hdrl list claims 0x7FFFFFFF bytes in a 24-byte file must be
    // refused before anything is read past its end.
    std::vector<uint8_t> truncated = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ',
                                      'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0x7F, 'h', 'd', 'r', 'l'};
    ASSERT_TRUE(testsupport::WriteFileBytes(text, truncated));
    EXPECT_EQ(FixAviAudioScale(text, 10, 10), AVIERR_BADFORMAT);
    EXPECT_EQ(FixAviAudioScale(dir.file("absent.avi"), 10, 10), AVIERR_FILEOPEN);
}

}  // namespace
