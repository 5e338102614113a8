// Movies with a text track, written from generated recordings and read back atom by atom.
#include "export/QuickTimeFile.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "MovTestSupport.h"
#include "playback/OverlayStyle.h"
#include "support/TestSupport.h"

using movtest::Atom;
using movtest::Be32;
using movtest::Be64;
using movtest::FixedTextStyle;
using movtest::Probe;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Returns the four bytes at `at` as a string, as used for handler subtypes; the caller must keep
// at + 4 within the file.
std::string TypeAt(const std::vector<uint8_t>& f, uint64_t at) { return std::string(f.begin() + long(at), f.begin() + long(at) + 4); }

// Sizes and offsets of a track's samples from its "stsz" and "co64".
std::vector<std::pair<uint32_t, uint64_t>> Samples(const std::vector<uint8_t>& f, const Atom& trak) {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    const Atom* stsz = trak.Find("mdia/minf/stbl/stsz");
    const Atom* co64 = trak.Find("mdia/minf/stbl/co64");
    // A non-zero size at stsz +4 means every sample shares one size and no per-sample table
    // follows, so this returns no samples; it also returns none when either table is absent.
    if (!stsz || !co64 || Be32(f, stsz->payloadOffset + 4) != 0) return out;
    const uint32_t n = Be32(f, stsz->payloadOffset + 8);
    // The co64 entry count must match the stsz count, or the pairs would not line up.
    if (Be32(f, co64->payloadOffset + 4) != n) return out;
    // Each sample pairs its 4-byte size from stsz (table at +12) with its 8-byte offset from co64
    // (table at +8).
    for (uint32_t i = 0; i < n; ++i)
        out.push_back({Be32(f, stsz->payloadOffset + 12 + 4 * i), Be64(f, co64->payloadOffset + 8 + 8 * uint64_t(i))});
    return out;
}

}  // namespace

// The movie's layout read back atom by atom: track order and IDs, the durations and time scales,
// the sample tables, the text track's look and the text of every frame.
TEST(QuickTimeFileRecording, MovieLayoutAndTextTrack) {
    TempDir dir;
    const std::string ps = dir.file("gate.ps");
    ASSERT_TRUE(movtest::MakeRecording("--out " + ps + " --video 0:mjpeg --audio 16:pcmu --name 0:Gate --duration 10"));
    OverlayStyle frameText;
    frameText.showName = true;
    frameText.flags = OVERLAY_LOCAL_TIME | OVERLAY_DATE;
    FixedTextStyle look;
    for (bool withAudio : {true, false}) {
        SCOPED_TRACE(withAudio ? "with sound" : "without sound");
        const std::string mov = dir.file(withAudio ? "a.mov" : "b.mov");
        movtest::ExportOptions options;
        // With -1 no sound track is written, so the movie holds two tracks instead of three.
        options.audioChannel = withAudio ? 16 : -1;
        options.frameText = &frameText;
        options.textStyle = &look;
        std::string error;
        ASSERT_EQ(movtest::ExportChannel(ps, mov, options, &error), 0) << error;
        const std::vector<uint8_t> f = ReadFileBytes(mov);
        Atom root;
        ASSERT_TRUE(movtest::ParseMovie(f, &root));
        // The top level holds exactly two atoms: "mdat" with the samples first, then "moov".
        ASSERT_EQ(root.children.size(), 2u);
        ASSERT_EQ(root.children[0].type, "mdat");
        EXPECT_EQ(Be32(f, 0), 1u);  // 64-bit size follows the type
        // "mdat" spans everything before "moov", so its 64-bit size is the file size minus moov's
        // payload and moov's 8-byte header.
        EXPECT_EQ(Be64(f, 8), f.size() - root.children[1].payloadSize - 8);
        const Atom& moov = root.children[1];
        ASSERT_EQ(moov.type, "moov");
        const Atom* mvhd = moov.Find("mvhd");
        ASSERT_NE(mvhd, nullptr);
        // In mvhd the time scale sits at +12 and the duration at +16, so 10000 at a scale of 1000
        // is the 10-second recording.
        EXPECT_EQ(Be32(f, mvhd->payloadOffset + 12), 1000u);
        EXPECT_EQ(Be32(f, mvhd->payloadOffset + 16), 10000u);
        std::vector<const Atom*> traks = moov.All("trak");
        ASSERT_EQ(traks.size(), withAudio ? 3u : 2u);
        // Track IDs start at 2, so traks.size() + 1 is the last track's ID: 4 with sound, 3
        // without.
        EXPECT_EQ(Be32(f, mvhd->payloadOffset + 96), traks.size() + 1);
        std::vector<std::string> handlers;
        for (size_t t = 0; t < traks.size(); ++t) {
            const Atom* tkhd = traks[t]->Find("tkhd");
            // In tkhd the track ID is at +12 and the duration, in movie time-scale units, at +20.
            EXPECT_EQ(Be32(f, tkhd->payloadOffset + 12), t + 2) << "track ID";
            EXPECT_EQ(Be32(f, tkhd->payloadOffset + 20), 10000u) << "track duration";
            // The hdlr subtype follows 4 bytes of version and flags and the 4-byte component type.
            handlers.push_back(TypeAt(f, traks[t]->Find("mdia/hdlr")->payloadOffset + 8));
        }
        const std::vector<std::string> expected =
            withAudio ? std::vector<std::string>{"soun", "vide", "text"} : std::vector<std::string>{"vide", "text"};
        EXPECT_EQ(handlers, expected);
        // With sound the sound track comes first, which shifts the video track to index 1.
        const Atom& video = *traks[withAudio ? 1 : 0];
        const Atom& text = *traks.back();
        for (const Atom* trak : {&video, &text}) {
            const Atom* mdhd = trak->Find("mdia/mdhd");
            // Both tracks count in 1/25 s units, so 250 units is 10 seconds.
            EXPECT_EQ(Be32(f, mdhd->payloadOffset + 12), 25u) << "time scale";
            EXPECT_EQ(Be32(f, mdhd->payloadOffset + 16), 250u) << "media duration";
            const Atom* stts = trak->Find("mdia/minf/stbl/stts");
            // One stts entry of 250 samples, each lasting one unit, so every frame has its own 40
            // ms.
            EXPECT_EQ(Be32(f, stts->payloadOffset + 4), 1u);
            EXPECT_EQ(Be32(f, stts->payloadOffset + 8), 250u);
            EXPECT_EQ(Be32(f, stts->payloadOffset + 12), 1u);
        }
        EXPECT_EQ(video.Find("mdia/minf/stbl/stss"), nullptr) << "every Motion JPEG frame is a key frame";
        EXPECT_NE(video.Find("mdia/minf/stbl/stsd/jpeg"), nullptr);

        // The text description: right-justified bottom row, box top 144 - 2 x 12, colour scaled.
        const Atom* desc = text.Find("mdia/minf/stbl/stsd/text");
        ASSERT_NE(desc, nullptr);
        const uint64_t d = desc->payloadOffset;
        EXPECT_EQ(Be32(f, d + 12), 0xFFFFFFFFu);
        EXPECT_EQ(Be32(f, d + 22) >> 16, 120u);
        EXPECT_EQ(Be32(f, d + 42) >> 16, 11u);
        EXPECT_EQ(Be32(f, d + 44), 0xFFFF8080u);
        EXPECT_EQ(Be32(f, d + 46) & 0xFFFF, 0u);
        // The font name is stored as a length byte of 4 followed by "Sans".
        EXPECT_EQ(std::string(f.begin() + long(d + 50), f.begin() + long(d + 55)), "\x04Sans");

        auto samples = Samples(f, text);
        ASSERT_EQ(samples.size(), 250u);
        // The check covers samples 0, 49, 98, 147, 196 and 245, spread over the whole track.
        for (size_t i = 0; i < samples.size(); i += 49) {
            const auto& s = samples[i];
            ASSERT_LE(s.second + s.first, f.size());
            // Each text sample starts with a 2-byte big-endian text length, so its stored size is
            // that length plus 2.
            const uint32_t len = (uint32_t(f[s.second]) << 8) | f[s.second + 1];
            EXPECT_EQ(len + 2, s.first);
            const std::string sample(f.begin() + long(s.second + 2), f.begin() + long(s.second + s.first));
            char expected[64];
            // Frame i starts i × 40 ms into the recording; for example i = 49 gives 1960 ms, shown
            // as "10:00:01.960".
            std::snprintf(expected, sizeof expected, "Gate 10:00:%02zu.%03zu 07/11/2013", i * 40 / 1000, i * 40 % 1000);
            EXPECT_EQ(sample, expected);
        }
        if (withAudio) {
            const Atom& sound = *traks[0];
            EXPECT_NE(sound.Find("mdia/minf/stbl/stsd/ulaw"), nullptr);
            const Atom* mdhd = sound.Find("mdia/mdhd");
            // The sound counts at 8000 units per second, so 80000 is the same 10 seconds as the
            // video.
            EXPECT_EQ(Be32(f, mdhd->payloadOffset + 12), 8000u);
            EXPECT_EQ(Be32(f, mdhd->payloadOffset + 16), 80000u);
        }
        EXPECT_EQ(Probe(mov, "v", "nb_read_packets"), "250");
        // ffprobe reads the text track as a mov_text subtitle stream with one packet per video
        // frame.
        EXPECT_EQ(Probe(mov, "s", "codec_name,nb_read_packets"), "mov_text,250");
    }
}

