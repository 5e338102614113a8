// The AVI writer behind the AVIFile calls, read back by ffprobe/ffmpeg and by an independent
// walk of the RIFF structure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vfw/Vfw.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;

uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t n) {
    std::vector<uint8_t> b(n);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, b.data(), n, off_t(offset)), ssize_t(n));
    close(fd);
    return b;
}
uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}
std::string Tag(const std::vector<uint8_t>& b, size_t o) { return std::string(b.begin() + long(o), b.begin() + long(o) + 4); }

// Payload of chunk n of a stream: its length and bytes tell the chunk apart from its neighbours.
std::vector<uint8_t> Payload(uint32_t stream, uint32_t n, uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = uint8_t(n * 31 + i * 7 + stream * 101);
    return data;
}

struct Written {
    std::vector<uint8_t> audio, video;  // concatenated payloads
    std::vector<bool> videoKeys;
};

// An audio stream (stream 0) and a video stream (stream 1), chunks interleaved; odd sizes too.
Written WriteTwoStreams(const std::string& path, uint32_t videoChunks, uint32_t videoSize) {
    Written w;
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFOA ai;
    ai.fccType = streamtypeAUDIO;
    ai.dwScale = 320;
    ai.dwRate = 8000;
    ai.dwSampleSize = 320;
    PAVISTREAM audio = nullptr, video = nullptr;
    EXPECT_EQ(AVIFileCreateStreamA(file, &audio, &ai), AVIERR_OK);
    const uint8_t wave[18] = {0x07, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 0x40, 0x01, 8, 0, 0, 0};
    EXPECT_EQ(AVIStreamSetFormat(audio, 0, wave, sizeof wave), AVIERR_OK);
    AVISTREAMINFOA vi;
    vi.fccType = streamtypeVIDEO;
    // A code no reader decodes, so the key flags read back are the index's, not a parser's.
    vi.fccHandler = MakeFourCC('T', 'E', 'S', 'T');
    vi.dwScale = 1;
    vi.dwRate = 25;
    vi.rcFrame.right = 176;
    vi.rcFrame.bottom = 144;
    EXPECT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    uint8_t bih[40] = {40, 0, 0, 0, 176, 0, 0, 0, 144, 0, 0, 0, 1, 0, 24, 0, 'T', 'E', 'S', 'T'};
    EXPECT_EQ(AVIStreamSetFormat(video, 0, bih, sizeof bih), AVIERR_OK);
    for (uint32_t n = 0; n < videoChunks; ++n) {
        std::vector<uint8_t> v = Payload(1, n, videoSize + n % 3);
        bool key = n % 5 == 0;
        EXPECT_EQ(AVIStreamWrite(video, AVIStreamLength(video), 1, v.data(), int32_t(v.size()),
                                 key ? AVIIF_KEYFRAME : 0, nullptr, nullptr),
                  AVIERR_OK);
        w.video.insert(w.video.end(), v.begin(), v.end());
        w.videoKeys.push_back(key);
        if (n % 2 == 0) {
            std::vector<uint8_t> a = Payload(0, n, 320);
            EXPECT_EQ(AVIStreamWrite(audio, AVIStreamLength(audio), 1, a.data(), 320, AVIIF_KEYFRAME, nullptr, nullptr),
                      AVIERR_OK);
            w.audio.insert(w.audio.end(), a.begin(), a.end());
        }
    }
    EXPECT_GT(AVIStreamRelease(video), 0);
    EXPECT_GT(AVIStreamRelease(audio), 0);
    EXPECT_EQ(AVIFileRelease(file), 0);
    return w;
}

std::string Probe(const std::string& path, const std::string& entries) {
    std::string out;
    RunCommand("ffprobe -v error -count_packets -show_entries " + entries + " -of csv=p=0 " + ShellQuote(path), &out);
    return out;
}

std::vector<uint8_t> CopyStream(const std::string& path, const std::string& map, const std::string& out) {
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -i " + ShellQuote(path) + " -map " + map + " -c copy -f data " +
                         ShellQuote(out)),
              0);
    return ReadFileBytes(out);
}

// Top-level RIFF forms and their sizes must tile the file exactly.
std::vector<std::string> RiffForms(const std::vector<uint8_t>& b) {
    std::vector<std::string> forms;
    size_t o = 0;
    while (o + 12 <= b.size()) {
        if (Tag(b, o) != "RIFF") break;
        forms.push_back(Tag(b, o + 8));
        o += 8 + Le32(b, o + 4);
    }
    if (o != b.size()) forms.push_back("<untiled>");
    return forms;
}

class VfwTest : public ::testing::Test {
protected:
    void TearDown() override { platform::vfw::SetRiffSizeLimit(0); }
    testsupport::TempDir dir;
};

TEST_F(VfwTest, ReadersSeeStreamsChunksAndKeyFrames) {
    std::string path = dir.file("two.avi");
    Written w = WriteTwoStreams(path, 50, 1001);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(RiffForms(bytes), std::vector<std::string>({"AVI "}));
    EXPECT_EQ(Tag(bytes, 12), "LIST");
    EXPECT_EQ(Tag(bytes, 20), "hdrl");

    EXPECT_EQ(Probe(path, "stream=codec_type,codec_tag_string,nb_read_packets"),
              "audio,[7][0][0][0],25\nvideo,TEST,50\n");
    EXPECT_EQ(CopyStream(path, "0:1", dir.file("v.bin")), w.video);
    EXPECT_EQ(CopyStream(path, "0:0", dir.file("a.bin")), w.audio);

    std::string flags;
    RunCommand("ffprobe -v error -select_streams 1 -show_entries packet=flags -of csv=p=0 " + ShellQuote(path), &flags);
    std::string expected;
    for (bool key : w.videoKeys) expected += key ? "K_\n" : "__\n";
    EXPECT_EQ(flags, expected);
    // The legacy index says the same, for readers that know only it.
    size_t idx1 = 12;
    while (idx1 + 8 < bytes.size() && Tag(bytes, idx1) != "idx1") idx1 += 8 + ((Le32(bytes, idx1 + 4) + 1) & ~1u);
    ASSERT_LT(idx1 + 8, bytes.size());
    std::string legacy;
    for (size_t o = idx1 + 8; o < idx1 + 8 + Le32(bytes, idx1 + 4); o += 16) {
        if (Tag(bytes, o) == "01dc") legacy += (Le32(bytes, o + 4) & AVIIF_KEYFRAME) ? "K_\n" : "__\n";
    }
    EXPECT_EQ(legacy, expected);
}

// Past the RIFF limit the chunks go on in AVIX extension RIFFs that readers find through the
// super indexes; nothing is lost or reordered at a boundary.
TEST_F(VfwTest, ExtensionRiffsCarryTheChunksPastTheLimit) {
    platform::vfw::SetRiffSizeLimit(64 * 1024);
    std::string path = dir.file("long.avi");
    Written w = WriteTwoStreams(path, 400, 999);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<std::string> forms = RiffForms(bytes);
    ASSERT_GT(forms.size(), 5u);
    EXPECT_EQ(forms[0], "AVI ");
    for (size_t i = 1; i < forms.size(); ++i) EXPECT_EQ(forms[i], "AVIX") << i;
    for (size_t o = 0; o < bytes.size() && forms.size() > 1;) {  // every RIFF within the limit
        EXPECT_LE(Le32(bytes, o + 4) + 8u, 64u * 1024u);
        o += 8 + Le32(bytes, o + 4);
    }

    EXPECT_EQ(Probe(path, "stream=codec_type,nb_read_packets"), "audio,200\nvideo,400\n");
    EXPECT_EQ(CopyStream(path, "0:1", dir.file("v.bin")), w.video);
    EXPECT_EQ(CopyStream(path, "0:0", dir.file("a.bin")), w.audio);
    // The stream lengths in the headers count every RIFF.
    EXPECT_EQ(Probe(path, "stream=nb_frames"), "200\n400\n");
}

// A real-size file past 1 GiB: the first RIFF stays below it and the offsets beyond it hold.
TEST_F(VfwTest, FilePastOneGibibyteStaysReadable) {
    std::string path = dir.file("big.avi");
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFOA vi;
    vi.fccType = streamtypeVIDEO;
    vi.fccHandler = MakeFourCC('M', 'J', 'P', 'G');
    vi.dwScale = 1;
    vi.dwRate = 25;
    PAVISTREAM video = nullptr;
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    std::vector<uint8_t> chunk(4 << 20);
    const uint32_t chunks = 260;  // just past the first RIFF's limit
    for (uint32_t n = 0; n < chunks; ++n) {
        std::memcpy(chunk.data(), &n, sizeof n);
        ASSERT_EQ(AVIStreamWrite(video, int32_t(n), 1, chunk.data(), int32_t(chunk.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    }
    EXPECT_GT(AVIStreamRelease(video), 0);
    ASSERT_EQ(AVIFileRelease(file), 0);

    // The first RIFF ends below 1 GiB and one AVIX RIFF runs from there to the end.
    std::vector<uint8_t> head = ReadAt(path, 0, 8);
    uint64_t second = 8 + uint64_t(Le32(head, 4));
    EXPECT_LT(second, uint64_t(1) << 30);
    std::vector<uint8_t> avix = ReadAt(path, second, 12);
    EXPECT_EQ(Tag(avix, 0), "RIFF");
    EXPECT_EQ(Tag(avix, 8), "AVIX");
    EXPECT_EQ(second + 8 + Le32(avix, 4), FileSize(path));

    // The last chunk lies beyond the first RIFF; its first bytes carry its number.
    std::string out;
    RunCommand("ffprobe -v error -show_entries packet=pos -of csv=p=0 " + ShellQuote(path) + " | tail -1", &out);
    uint64_t lastPos = std::stoull(out);
    ASSERT_GT(lastPos, second);
    EXPECT_EQ(Le32(ReadAt(path, lastPos, 4), 0), chunks - 1);
    std::string frames;
    RunCommand("ffprobe -v error -show_entries stream=nb_frames -of csv=p=0 " + ShellQuote(path), &frames);
    EXPECT_EQ(frames, std::to_string(chunks) + "\n");
}

TEST_F(VfwTest, FailuresAreReturnedNotHidden) {
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, dir.file("missing/x.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);

    // A full disk: the sample write fails and so does completing the file.
    ASSERT_EQ(AVIFileOpenA(&file, "/dev/full", OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFOA vi;
    vi.fccType = streamtypeVIDEO;
    vi.dwRate = 25;
    PAVISTREAM video = nullptr;
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    uint8_t data[100] = {};
    EXPECT_EQ(AVIStreamWrite(video, 0, 1, data, sizeof data, 0, nullptr, nullptr), AVIERR_FILEWRITE);
    EXPECT_GT(AVIStreamRelease(video), 0);
    EXPECT_EQ(AVIFileRelease(file), AVIERR_FILEWRITE);

    // Misuse: writing elsewhere than at the end, a stream or format after the first sample.
    ASSERT_EQ(AVIFileOpenA(&file, dir.file("ok.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    EXPECT_EQ(AVIStreamWrite(video, 1, 1, data, sizeof data, 0, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamWrite(video, 0, 1, data, sizeof data, 0, nullptr, nullptr), AVIERR_OK);
    PAVISTREAM late = nullptr;
    EXPECT_EQ(AVIFileCreateStreamA(file, &late, &vi), AVIERR_UNSUPPORTED);
    EXPECT_EQ(late, nullptr);
    EXPECT_EQ(AVIStreamSetFormat(video, 0, data, 40), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIStreamLength(video), 1);
    EXPECT_GT(AVIStreamRelease(video), 0);
    EXPECT_EQ(AVIFileRelease(file), 0);
}

}  // namespace
