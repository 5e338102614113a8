// Movies written from generated recordings, checked by ffprobe/ffmpeg and by an independent
// parse of the atoms.
#include "export/QuickTimeFile.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "MovTestSupport.h"
#include "support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

using movtest::Probe;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// Frame numbers that ffmpeg decodes from the movie's video track.
std::vector<int> DecodedFrameNumbers(const std::string& movie, int width, int height) {
    std::string raw;
    testsupport::RunCommand("ffmpeg -v error -i " + ShellQuote(movie) + " -map 0:v:0 -f rawvideo -pix_fmt gray -",
                            &raw);
    std::vector<int> frames;
    const size_t frameBytes = size_t(width) * size_t(height);
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        frames.push_back(framepattern::Decode(reinterpret_cast<const uint8_t*>(raw.data() + at), width, width, height));
    return frames;
}

}  // namespace

// Each video code decodes back to the recorded frames, in order, with the right count and length.
TEST(QuickTimeFileRecording, VideoTrackDecodesToTheRecordedFrames) {
    struct Case {
        const char* codec;
        const char* ffmpegName;
    } cases[] = {{"mpeg4", "mpeg4"}, {"h264", "h264"}, {"mjpeg", "mjpeg"}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string ps = dir.file(std::string(c.codec) + ".ps");
        const std::string mov = dir.file(std::string(c.codec) + ".mov");
        ASSERT_TRUE(movtest::MakeRecording("--out " + ps + " --video 0:" + c.codec + ":176x144 --duration 2 --gop 10"));
        std::string error;
        ASSERT_EQ(movtest::ExportChannel(ps, mov, {}, &error), 0) << error;
        EXPECT_EQ(Probe(mov, "v", "codec_name,width,height,nb_read_packets,duration"),
                  std::string(c.ffmpegName) + ",176,144,2.000000,50");
        std::vector<int> frames = DecodedFrameNumbers(mov, 176, 144);
        ASSERT_EQ(frames.size(), 50u);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(frames[size_t(i)], i) << "picture " << i;
    }
}

// The sound track carries the recording's audio in each accepted code and decodes to about the
// recorded length of sound.
TEST(QuickTimeFileRecording, SoundTrackDecodes) {
    struct Case {
        const char* codec;
        const char* ffmpegName;
        int rate;
    } cases[] = {{"pcmu", "pcm_mulaw", 8000}, {"pcmu", "pcm_mulaw", 16000}, {"adpcm", "adpcm_ima_wav", 8000}, {"adpcm", "adpcm_ima_wav", 16000}, {"aac", "aac", 16000}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string ps = dir.file(std::string(c.codec) + std::to_string(c.rate) + ".ps");
        const std::string mov = dir.file(std::string(c.codec) + std::to_string(c.rate) + ".mov");
        ASSERT_TRUE(movtest::MakeRecording("--out " + ps + " --video 0:mpeg4 --audio 16:" + c.codec +
                                           " --audio-rate " + std::to_string(c.rate) + " --duration 2"));
        movtest::ExportOptions options;
        options.audioChannel = 16;
        std::string error;
        ASSERT_EQ(movtest::ExportChannel(ps, mov, options, &error), 0) << error;
        EXPECT_EQ(Probe(mov, "a", "codec_name,sample_rate,channels"),
                  std::string(c.ffmpegName) + "," + std::to_string(c.rate) + ",1");
        // The sample table times the sound as long as it lasts, and no track header is cut
        // below the two seconds recorded.
        EXPECT_NEAR(std::stod(Probe(mov, "a", "duration")), 2.0, 0.15);
        const std::vector<uint8_t> file = testsupport::ReadFileBytes(mov);
        movtest::Atom root;
        ASSERT_TRUE(movtest::ParseMovie(file, &root));
        for (const movtest::Atom* trak : root.Find("moov")->All("trak"))
            EXPECT_GE(movtest::Be32(file, trak->Find("tkhd")->payloadOffset + 20), 1900u);
        std::string pcm;
        ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -i " + ShellQuote(mov) +
                                              " -map 0:a:0 -f s16le -ac 1 -",
                                          &pcm),
                  0);
        const double seconds = double(pcm.size()) / 2 / c.rate;
        EXPECT_NEAR(seconds, 2.0, 0.15);
        // Not silence: the generator writes a tone.
        int64_t energy = 0;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            int16_t s = int16_t(uint8_t(pcm[i]) | (uint8_t(pcm[i + 1]) << 8));
            energy += s < 0 ? -s : s;
        }
        EXPECT_GT(energy / int64_t(pcm.size() / 2), 100);
    }
}

// A full disk: every write fails, and the movie says so instead of reporting success.
TEST(QuickTimeFileRecording, FullDiskIsReported) {
    TempDir dir;
    const std::string ps = dir.file("full.ps");
    ASSERT_TRUE(movtest::MakeRecording("--out " + ps + " --video 0:h264 --audio 16:adpcm --duration 1"));
    movtest::ExportOptions options;
    options.audioChannel = 16;
    EXPECT_EQ(movtest::ExportChannel(ps, "/dev/full", options), QuickTimeFile::QT_ERROR_WRITE);

    QuickTimeFile movie;
    ASSERT_EQ(movie.Open("/dev/full"), 0);
    EXPECT_NE(movie.InitVideo(VIDEO_CODE_MJPG, 16, 16, 1, 1, quicktime::NoTextOverlayStyle()), 0);
    const uint8_t sample[4] = {1, 2, 3, 4};
    EXPECT_EQ(movie.WriteSample(sample, 4, 0x10, false), QuickTimeFile::QT_ERROR_WRITE);
    EXPECT_EQ(movie.WriteTextSample("x", 1), QuickTimeFile::QT_ERROR_WRITE);
    EXPECT_EQ(movie.Finish(), QuickTimeFile::QT_ERROR_WRITE);
    EXPECT_FALSE(movie.IsOpen());
}

// A track that got no samples (a text track whose frames all had empty text, a movie cancelled
// before its first frame) must not make readers reject the whole movie.
TEST(QuickTimeFileRecording, EmptyTracksLeaveTheMovieReadable) {
    TempDir dir;
    const std::string ps = dir.file("quiet.ps");
    ASSERT_TRUE(movtest::MakeRecording("--out " + ps + " --video 0:mpeg4 --audio 16:aac --audio-rate 16000 --duration 2"));
    movtest::FixedTextStyle look;
    auto streams = [](const std::string& movie) {
        std::string out;
        const int rc = testsupport::RunCommand(
            "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + ShellQuote(movie) + " 2>&1", &out);
        return std::to_string(rc) + ":" + out;
    };

    const std::string noText = dir.file("notext.mov");
    movtest::ExportOptions options;
    options.audioChannel = 16;
    options.textStyle = &look;  // a text track, but no frame ever has text
    std::string error;
    ASSERT_EQ(movtest::ExportChannel(ps, noText, options, &error), 0) << error;
    EXPECT_EQ(streams(noText), "0:audio\nvideo\nsubtitle\n");
    EXPECT_EQ(Probe(noText, "v", "nb_read_packets"), "50");

    const std::string empty = dir.file("empty.mov");
    QuickTimeFile movie;
    ASSERT_EQ(movie.Open(empty), 0);
    movie.InitAudio(148, 1024, 16000, 2, quicktime::NoTextOverlayStyle());
    ASSERT_EQ(movie.InitVideo(VIDEO_CODE_H264, 176, 144, 2, 50, look), 0);
    ASSERT_EQ(movie.Finish(), 0);
    EXPECT_EQ(streams(empty), "0:audio\nvideo\nsubtitle\n");
    // Nor does the empty video track name sync samples it does not hold.
    const std::vector<uint8_t> file = testsupport::ReadFileBytes(empty);
    movtest::Atom root;
    ASSERT_TRUE(movtest::ParseMovie(file, &root));
    const movtest::Atom* stss = root.Find("moov")->All("trak").at(1)->Find("mdia/minf/stbl/stss");
    ASSERT_NE(stss, nullptr);
    EXPECT_EQ(stss->payloadSize, 8u);
    EXPECT_EQ(movtest::Be32(file, stss->payloadOffset + 4), 0u);
}
