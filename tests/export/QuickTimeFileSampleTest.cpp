// What the movie writer stores of hand-made samples: H.264 and MPEG-4 key frames split into
// configuration and media data, sync-sample tables and track durations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "MovTestSupport.h"
#include "export/QuickTimeFile.h"
#include "support/TestSupport.h"

using movtest::Atom;
using movtest::Be32;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSc4 = {0, 0, 0, 1};
const Bytes kSc3 = {0, 0, 1};
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0x70};
const Bytes kIdr2 = {0x65, 0x00, 0x41, 0x9A};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x04};

struct Written {
    Bytes file;
    Atom root;
    const Atom* moov = nullptr;
    Bytes Payload(const Atom* a) const {
        return a ? Bytes(file.begin() + long(a->payloadOffset), file.begin() + long(a->payloadOffset + a->payloadSize))
                 : Bytes();
    }
    // The bytes of sample i of the track whose handler is `kind`.
    Bytes Sample(const char* kind, uint32_t i) const {
        for (const Atom* trak : moov->All("trak")) {
            const Atom* hdlr = trak->Find("mdia/hdlr");
            if (std::string(file.begin() + long(hdlr->payloadOffset + 8), file.begin() + long(hdlr->payloadOffset + 12)) != kind)
                continue;
            const Atom* stsz = trak->Find("mdia/minf/stbl/stsz");
            const Atom* co64 = trak->Find("mdia/minf/stbl/co64");
            uint32_t size = Be32(file, stsz->payloadOffset + 12 + 4 * i);
            uint64_t at = movtest::Be64(file, co64->payloadOffset + 8 + 8 * uint64_t(i));
            return Bytes(file.begin() + long(at), file.begin() + long(at + size));
        }
        return Bytes();
    }
};

Written Read(const std::string& path) {
    Written w;
    w.file = ReadFileBytes(path);
    EXPECT_TRUE(movtest::ParseMovie(w.file, &w.root));
    w.moov = w.root.Find("moov");
    EXPECT_NE(w.moov, nullptr);
    return w;
}

Bytes BeLength(uint32_t n) { return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; }

}  // namespace

// H.264: parameter sets go to "avcC" once, the media data holds the slices as length-prefixed
// NAL units (a second slice of the same picture gets its own length), sync samples follow IDRs.
// Encoders also put three-byte start codes in front of SEI and slice units (libx264: SPS and
// PPS behind four bytes, SEI and the IDR slice behind three); those slices are found just the
// same, and the SEI stays out of the media data.
TEST(QuickTimeFileSamples, H264SamplesAndDecoderConfiguration) {
    const Bytes otherSps = {0x67, 0x64, 0x00, 0x28};
    const Bytes sei = {0x06, 0x05, 0x02, 0xAA, 0xBB, 0x80};
    struct Case {
        const char* name;
        Bytes key, picture, laterKey, storedPicture;
    } cases[] = {
        {"mixed start codes", Cat({kSc4, kSps, kSc3, kPps, kSc4, kIdr}), Cat({kSc4, kSlice, {0}, kSc4, kSlice}),
         Cat({kSc4, otherSps, kSc4, kPps, kSc4, kIdr2}), Cat({BeLength(4), kSlice, BeLength(4), kSlice})},
        {"three-byte codes before SEI and slices", Cat({kSc4, kSps, kSc4, kPps, kSc3, sei, kSc3, kIdr}),
         Cat({kSc3, kSlice}), Cat({kSc4, otherSps, kSc4, kPps, kSc3, kIdr2}), Cat({BeLength(4), kSlice})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("h264.mov");
        QuickTimeFile movie;
        ASSERT_EQ(movie.Open(path), 0);
        ASSERT_EQ(movie.InitVideo(VIDEO_CODE_H264, 176, 144, 0.12, 3, quicktime::NoTextOverlayStyle()), 0);
        for (const Bytes* sample : {&c.key, &c.picture, &c.laterKey})
            EXPECT_EQ(movie.WriteSample(sample->data(), uint32_t(sample->size()), sample == &c.picture ? 0 : 0x10, false), 0);
        ASSERT_EQ(movie.Finish(), 0);

        Written w = Read(path);
        EXPECT_EQ(w.Sample("vide", 0), Cat({BeLength(5), kIdr}));
        EXPECT_EQ(w.Sample("vide", 1), c.storedPicture);
        EXPECT_EQ(w.Sample("vide", 2), Cat({BeLength(4), kIdr2}));
        const Bytes avcC = w.Payload(w.moov->Find("trak/mdia/minf/stbl/stsd/avc1/avcC"));
        EXPECT_EQ(avcC, Cat({{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 7}, kSps, {1, 0, 4}, kPps}));
        const Bytes stss = w.Payload(w.moov->Find("trak/mdia/minf/stbl/stss"));
        EXPECT_EQ(stss, Bytes({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3}));
    }
}

// The same from the encoder itself: every stored sample is a chain of length-prefixed slice
// units that fills it exactly, the key frames (every 10th picture) are the sync samples and
// "avcC" holds the stream's SPS and PPS.
TEST(QuickTimeFileSamples, H264FromTheEncoder) {
    TempDir dir;
    const std::string ps = dir.file("enc.ps");
    const std::string path = dir.file("enc.mov");
    ASSERT_TRUE(movtest::MakeRecording("--out " + ps + " --video 0:h264 --duration 2 --gop 10"));
    std::string error;
    ASSERT_EQ(movtest::ExportChannel(ps, path, {}, &error), 0) << error;
    Written w = Read(path);
    const Atom* stbl = w.moov->Find("trak/mdia/minf/stbl");
    ASSERT_NE(stbl, nullptr);
    const uint32_t count = Be32(w.file, stbl->Find("stsz")->payloadOffset + 8);
    ASSERT_EQ(count, 50u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const Bytes sample = w.Sample("vide", i);
        size_t at = 0;
        while (at + 5 <= sample.size()) {
            const int type = sample[at + 4] & 0x1F;
            EXPECT_TRUE(type == (i % 10 == 0 ? 5 : 1)) << "NAL type " << type;
            at += 4 + size_t(Be32(sample, at));
        }
        EXPECT_EQ(at, sample.size());
    }
    const Bytes stss = w.Payload(stbl->Find("stss"));
    EXPECT_EQ(stss, Bytes({0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 11, 0, 0, 0, 21, 0, 0, 0, 31, 0, 0, 0, 41}));
    const Bytes avcC = w.Payload(stbl->Find("stsd/avc1/avcC"));
    ASSERT_GT(avcC.size(), 11u);
    const size_t spsLength = (size_t(avcC[6]) << 8) | avcC[7];
    ASSERT_GT(spsLength, 3u);
    ASSERT_GT(avcC.size(), 11 + spsLength);
    EXPECT_EQ(avcC[8] & 0x1F, 7);
    EXPECT_EQ(Bytes(avcC.begin() + 1, avcC.begin() + 4), Bytes(avcC.begin() + 9, avcC.begin() + 12));
    EXPECT_EQ(avcC[11 + spsLength] & 0x1F, 8);
}

// MPEG-4: a key frame's headers up to the picture start code become the "esds" configuration;
// the media data starts at the picture. A track that saw no key frame keeps the empty "esds" and
// lists samples 1 and the frame count as sync samples.
TEST(QuickTimeFileSamples, Mpeg4KeyFramesAndDefaultSyncSamples) {
    TempDir dir;
    const Bytes vol = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0, 0, 0, 1, 0x20};
    const Bytes vop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30};
    const Bytes key = Cat({vol, vop});
    for (bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "key frame" : "no key frame");
        const std::string path = dir.file(withKey ? "k.mov" : "n.mov");
        QuickTimeFile movie;
        ASSERT_EQ(movie.Open(path), 0);
        ASSERT_EQ(movie.InitVideo(VIDEO_CODE_DIVX, 176, 144, 0.2, 5, quicktime::NoTextOverlayStyle()), 0);
        movie.WriteSample(key.data(), uint32_t(key.size()), withKey ? 0x10 : 0, false);
        for (int i = 1; i < 5; ++i) movie.WriteSample(vop.data(), uint32_t(vop.size()), 0, false);
        ASSERT_EQ(movie.Finish(), 0);
        Written w = Read(path);
        const Bytes esds = w.Payload(w.moov->Find("trak/mdia/minf/stbl/stsd/mp4v/esds"));
        const Bytes stss = w.Payload(w.moov->Find("trak/mdia/minf/stbl/stss"));
        if (withKey) {
            EXPECT_EQ(w.Sample("vide", 0), vop);
            ASSERT_EQ(esds.size(), 6u + 41u);
            EXPECT_EQ(esds[5], 41);
            EXPECT_EQ(esds[10], 33);
            EXPECT_EQ(esds[25], 18);
            EXPECT_EQ(Bytes(esds.begin() + 26, esds.begin() + 44), vol);
            EXPECT_EQ(stss, Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
        } else {
            EXPECT_EQ(w.Sample("vide", 0), key);
            EXPECT_EQ(esds, Bytes({0, 0, 0, 0, 3, 0}));
            EXPECT_EQ(stss, Bytes({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5}));
        }
    }
}

// Each track's header and media header last as long as the samples the track holds, and the
// movie as long as its longest track, whether the sound (the whole recording's) runs shorter or
// longer than the camera's video. ffprobe reads the durations, ffmpeg decodes the sound.
TEST(QuickTimeFileSamples, TrackDurationsMatchTheirSamples) {
    TempDir dir;
    const Bytes frame = {0xFF, 0xD8, 0xFF, 0xD9};
    struct Case {
        const char* what;
        uint8_t type;
        uint16_t bufferSize, rate;
        uint32_t packetBytes, packets, frames;  // frames at 25 per second
        double soundSeconds;
    } cases[] = {
        {"u-law longer", 144, 320, 8000, 320, 200, 100, 8.0},
        {"u-law shorter", 144, 320, 8000, 320, 200, 250, 8.0},
        {"u-law 16 kHz longer", 144, 640, 16000, 640, 100, 50, 4.0},
        {"IMA ADPCM longer", 145, 505, 8000, 256, 64, 50, 64 * 505 / 8000.0},
        {"AAC longer", 148, 1024, 16000, 60, 125, 100, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("d.mov");
        const double videoSeconds = c.frames / 25.0;
        QuickTimeFile movie;
        ASSERT_EQ(movie.Open(path), 0);
        movie.InitAudio(c.type, c.bufferSize, c.rate, videoSeconds, quicktime::NoTextOverlayStyle());
        ASSERT_EQ(movie.InitVideo(VIDEO_CODE_MJPG, 16, 16, videoSeconds, c.frames, quicktime::NoTextOverlayStyle()), 0);
        const Bytes sound(c.packetBytes, 0x7F);
        for (uint32_t i = 0; i < std::max(c.frames, c.packets); ++i) {
            if (i < c.frames) movie.WriteSample(frame.data(), uint32_t(frame.size()), 0x10, false);
            if (i < c.packets) movie.WriteSample(sound.data(), uint32_t(sound.size()), 0, true);
        }
        ASSERT_EQ(movie.Finish(), 0);

        Written w = Read(path);
        std::vector<const Atom*> traks = w.moov->All("trak");
        ASSERT_EQ(traks.size(), 2u);
        uint32_t longest = 0;
        for (const Atom* trak : traks) {
            const uint64_t mdhd = trak->Find("mdia/mdhd")->payloadOffset;
            const uint32_t scale = Be32(w.file, mdhd + 12), media = Be32(w.file, mdhd + 16);
            const Bytes stts = w.Payload(trak->Find("mdia/minf/stbl/stts"));
            uint64_t timed = 0;
            for (uint32_t e = 0; e < Be32(stts, 4); ++e) timed += uint64_t(Be32(stts, 8 + 8 * e)) * Be32(stts, 12 + 8 * e);
            EXPECT_EQ(media, timed);
            const uint32_t header = Be32(w.file, trak->Find("tkhd")->payloadOffset + 20);
            EXPECT_NEAR(header, 1000.0 * media / scale, 1.0);
            longest = std::max(longest, header);
        }
        EXPECT_NEAR(Be32(w.file, w.moov->Find("mvhd")->payloadOffset + 16), longest, 1.0);

        const double movieSeconds = std::max(videoSeconds, c.soundSeconds);
        std::istringstream streams(
            movtest::Output("ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 " + path));
        std::map<std::string, double> seconds;
        for (std::string line; std::getline(streams, line);)
            seconds[line.substr(0, line.find(','))] = std::stod(line.substr(line.find(',') + 1));
        EXPECT_NEAR(seconds["audio"], c.soundSeconds, 0.002);
        EXPECT_NEAR(seconds["video"], videoSeconds, 0.002);
        EXPECT_NEAR(std::stod(movtest::Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path)),
                    movieSeconds, 0.002);
        if (c.type == 144) {
            std::string pcm;
            ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -i " + path + " -map 0:a:0 -f s16le -", &pcm), 0);
            EXPECT_EQ(pcm.size() / 2, size_t(c.packets) * c.bufferSize);
        }
    }

    // Sound given to a movie without a sound track is left out instead of cutting the tracks.
    const std::string path = dir.file("n.mov");
    QuickTimeFile movie;
    ASSERT_EQ(movie.Open(path), 0);
    ASSERT_EQ(movie.InitVideo(VIDEO_CODE_MJPG, 16, 16, 10, 250, quicktime::NoTextOverlayStyle()), 0);
    const Bytes sound(320, 0x7F);
    for (int i = 0; i < 250; ++i) {
        movie.WriteSample(frame.data(), uint32_t(frame.size()), 0x10, false);
        if (i < 200) movie.WriteSample(sound.data(), uint32_t(sound.size()), 0, true);
    }
    ASSERT_EQ(movie.Finish(), 0);
    Written w = Read(path);
    EXPECT_EQ(Be32(w.file, w.moov->Find("mvhd")->payloadOffset + 16), 10000u);
    ASSERT_EQ(w.moov->All("trak").size(), 1u);
    EXPECT_EQ(Be32(w.file, w.moov->Find("trak/tkhd")->payloadOffset + 20), 10000u);
    EXPECT_EQ(movtest::Be64(w.file, 8), 16 + 250 * frame.size());
}

// Every call on a movie that is not open writes nothing and creates nothing.
TEST(QuickTimeFileSamples, NotOpenWritesNothing) {
    TempDir dir;
    QuickTimeFile movie;
    EXPECT_NE(movie.Open(dir.file("missing/folder.mov")), 0);
    const uint8_t data[4] = {0, 0, 1, 0xB6};
    EXPECT_EQ(movie.InitVideo(VIDEO_CODE_DIVX, 16, 16, 1, 1, quicktime::NoTextOverlayStyle()), 0);
    EXPECT_EQ(movie.WriteSample(data, 4, 0x10, false), 0);
    EXPECT_EQ(movie.WriteTextSample("a", 1), 0);
    EXPECT_EQ(movie.Finish(), 0);
    std::string listing;
    testsupport::RunCommand("ls -A " + dir.path(), &listing);
    EXPECT_EQ(listing, "");
}

namespace {

struct PositionStyle : quicktime::NoTextOverlayStyle {
    bool IsEnabled() const override { return true; }
    int GetFontHeight() const override { return height; }
    int GetPosition() const override { return position; }
    int position = 1;
    int height = 12;
};

}  // namespace

// Where the text box of the text track sits and how it is justified, by position code.
TEST(QuickTimeFileSamples, TextBoxByPosition) {
    struct Case {
        int position, fontHeight;
        uint32_t justification;
        uint16_t top;
    } cases[] = {
        {1, 12, 0, 0},        {2, 12, 1, 0},          {3, 12, 0xFFFFFFFF, 0},  {4, 12, 0, 216},
        {5, 12, 1, 216},      {6, -12, 0xFFFFFFFF, 216}, {7, 12, 0, 216},      {8, 12, 1, 216},
        {9, 12, 0xFFFFFFFF, 216}, {0, 12, 1, 216},    {12, 12, 1, 216},
        // A font taller than the picture counts as the picture's height.
        {9, 500, 0xFFFFFFFF, uint16_t(-240)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.fontHeight));
        PositionStyle style;
        style.position = c.position;
        style.height = c.fontHeight;
        const std::string path = dir.file("t.mov");
        QuickTimeFile movie;
        ASSERT_EQ(movie.Open(path), 0);
        ASSERT_EQ(movie.InitVideo(VIDEO_CODE_MJPG, 320, 240, 1, 25, style), 0);
        ASSERT_EQ(movie.Finish(), 0);
        Written w = Read(path);
        const Atom* desc = w.moov->All("trak").back()->Find("mdia/minf/stbl/stsd/text");
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(Be32(w.file, desc->payloadOffset + 12), c.justification);
        EXPECT_EQ(Be32(w.file, desc->payloadOffset + 22) >> 16, c.top);
        EXPECT_EQ(Be32(w.file, desc->payloadOffset + 24), 0u);
    }
}

// Samples past 4 GiB keep their full 64-bit offsets in "co64" (the gap is a sparse hole).
TEST(QuickTimeFileSamples, OffsetsPastFourGiB) {
    TempDir dir;
    const std::string path = dir.file("big.mov");
    const Bytes first = {0xFF, 0xD8, 1, 0xFF, 0xD9};
    const Bytes second = {0xFF, 0xD8, 2, 0xFF, 0xD9};
    QuickTimeFile movie;
    ASSERT_EQ(movie.Open(path), 0);
    ASSERT_EQ(movie.InitVideo(VIDEO_CODE_MJPG, 16, 16, 0.08, 2, quicktime::NoTextOverlayStyle()), 0);
    ASSERT_EQ(movie.WriteSample(first.data(), 5, 0x10, false), 0);
    const uint64_t far = 5ull << 30;
    if (::truncate(path.c_str(), off_t(far)) != 0) GTEST_SKIP() << "no sparse files here";
    ASSERT_EQ(movie.WriteSample(second.data(), 5, 0x10, false), 0);
    ASSERT_EQ(movie.Finish(), 0);

    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Bytes tail(4096);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), end - off_t(tail.size()));
    Bytes sample(5);
    EXPECT_EQ(::pread(fd, sample.data(), 5, off_t(far)), 5);
    ::close(fd);
    ASSERT_EQ(got, ssize_t(tail.size()));
    EXPECT_EQ(sample, second);
    const std::string text(tail.begin(), tail.end());
    const size_t co64 = text.rfind("co64");
    ASSERT_NE(co64, std::string::npos);
    EXPECT_EQ(Be32(tail, co64 + 8), 2u);
    EXPECT_EQ(movtest::Be64(tail, co64 + 12), 16u);
    EXPECT_EQ(movtest::Be64(tail, co64 + 20), far);
}

// A movie cut short (a cancelled export) is as long as the samples it holds, not as the
// recording it came from.
TEST(QuickTimeFileSamples, CutShortMovieLastsAsLongAsItsSamples) {
    TempDir dir;
    const std::string path = dir.file("cut.mov");
    const Bytes vop = {0, 0, 1, 0xB6, 0x50};
    const Bytes sound(320, 0x7F);
    QuickTimeFile movie;
    ASSERT_EQ(movie.Open(path), 0);
    movie.InitAudio(144, 320, 8000, 10, quicktime::NoTextOverlayStyle());
    ASSERT_EQ(movie.InitVideo(VIDEO_CODE_DIVX, 16, 16, 10, 250, quicktime::NoTextOverlayStyle()), 0);
    for (int i = 0; i < 100; ++i) {
        movie.WriteSample(vop.data(), uint32_t(vop.size()), 0, false);
        movie.WriteSample(sound.data(), uint32_t(sound.size()), 0, true);
    }
    ASSERT_EQ(movie.Finish(), 0);
    Written w = Read(path);
    EXPECT_EQ(Be32(w.file, w.moov->Find("mvhd")->payloadOffset + 16), 4000u);
    std::vector<const Atom*> traks = w.moov->All("trak");
    ASSERT_EQ(traks.size(), 2u);
    for (const Atom* trak : traks) EXPECT_EQ(Be32(w.file, trak->Find("tkhd")->payloadOffset + 20), 4000u);
    EXPECT_EQ(Be32(w.file, traks[0]->Find("mdia/mdhd")->payloadOffset + 16), 32000u);
    EXPECT_EQ(Be32(w.file, traks[1]->Find("mdia/mdhd")->payloadOffset + 12), 25u);
    EXPECT_EQ(Be32(w.file, traks[1]->Find("mdia/mdhd")->payloadOffset + 16), 100u);
    EXPECT_EQ(w.Payload(traks[1]->Find("mdia/minf/stbl/stss")), Bytes({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 100}));
}
