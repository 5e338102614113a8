// Watermark verification apart from the dialog: the verdict policy against a decoder that
// reports as the core does, then recordings of streams no one here wrote through the dialog's
// own procedure, their verdicts and the pictures its decoder made beside libavcodec's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/WatermarkVerification.h"
#include "decoding/VideoDecoderWrapper.h"
#include "decore/DecoreTestUtil.h"
#include "decoding/decore/DecoreInternal.h"
#include "playback/FakeFrameSource.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "support/EditedRecording.h"
#include "support/TestSupport.h"
#include "tools/wmembed/WatermarkEmbedder.h"

namespace {

// ---- the verdict policy, against a decoder that reports as the core does ----

// What a fake packet holds: its picture decodes, or is refused; it has coded data or not; the
// check finds its first mismatch at a macroblock (or a macroblock fails to decode there).
struct FakePicture {
    bool refused = false;
    bool notCoded = false;
    int mismatchAt = -1;
    bool unreadable = false;  // the packet cannot be read from the recording
    int comparisons = 1;      // of its own marks
};

// Keeps the report as the core keeps it: one process-wide report, named by the picture counter
// of the last I or P picture that ran the check (or failed to decode); the tamper flag cleared
// at the start of every such picture; B pictures and pictures without coded data leave it.
class FakeCore : public WatermarkDecoder {
public:
    FakeCore(FakeFrameSource& source, std::map<uint32_t, FakePicture> script) : m_source(source), m_script(std::move(script)) {}
    void Open(const WatermarkChannel& channel) override {
        m_open = true;
        m_channel = channel;
        m_counter = 0;
        ++opens;
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    int Decompress(const uint8_t* data, uint32_t length) override {
        uint32_t index = 0;
        std::memcpy(&index, data, sizeof index);
        fed.push_back(index);
        const FakePicture p = m_script.count(index) ? m_script.at(index) : FakePicture();
        if (p.refused) return -1;
        const int picture = m_counter++;
        FrameEntry e;
        m_source.ReadEntry(static_cast<uint16_t>(m_channel.channel), index, e);
        if (e.frameType == FRAME_TYPE_B || p.notCoded) return static_cast<int>(length);
        const bool checkRuns = (m_channel.flags & 1) != 0;
        if (checkRuns) {
            m_tampered = false;
            m_picture = picture;
            m_comparisons = p.comparisons;
        }
        if (p.mismatchAt >= 0) {
            m_tampered = true;
            m_picture = picture;
            m_macroblock = p.mismatchAt;
        }
        return static_cast<int>(length);
    }
    int GetWatermarkStatus(int* picture, int* macroblock) override {
        if (!m_open) return WATERMARK_NO_KEY;
        *picture = m_picture;
        *macroblock = m_macroblock;
        return m_tampered ? WATERMARK_TAMPERED : WATERMARK_INTACT;
    }
    int GetWatermarkComparisons() override { return m_comparisons; }
    // A report an earlier instance left (the core's outlives its decoders).
    void LeaveReport(int picture, int macroblock) {
        m_tampered = true;
        m_picture = picture;
        m_macroblock = macroblock;
    }
    std::vector<uint32_t> fed;
    int opens = 0;

private:
    FakeFrameSource& m_source;
    std::map<uint32_t, FakePicture> m_script;
    WatermarkChannel m_channel;
    bool m_open = false;
    int m_counter = 0;
    bool m_tampered = false;
    int m_picture = 0, m_macroblock = 0, m_comparisons = 0;
};

// Channel 0's frames of the given types (I, P, B) in stream order, 40 ms apart.
std::vector<FakeEntry> Frames(const std::string& types) {
    std::vector<FakeEntry> v;
    uint16_t sinceKey = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const uint8_t type = types[i] == 'I' ? 1 : types[i] == 'P' ? 2 : 3;
        sinceKey = type == 1 ? 0 : uint16_t(sinceKey + 1);
        v.push_back({0, int64_t(i) * 40, type, sinceKey});
    }
    return v;
}

WatermarkChannel Channel(uint8_t flags) {
    WatermarkChannel c;
    c.channel = 0;
    c.streamType = 132;
    c.width = 176;
    c.height = 144;
    c.flags = flags;
    c.level = 4;
    return c;
}

// Verdicts of every frame as the dialog's scan gives them, as letters: T tampered, I intact,
// N not checked, - not covered; t tampered, as found at the start of the next picture checked.
std::string ScanVerdicts(const std::string& types, std::map<uint32_t, FakePicture> script, uint8_t flags,
                         int stalePicture, WatermarkResults* out) {
    FakeFrameSource source(Frames(types));
    for (const auto& p : script)
        if (p.second.unreadable) source.failPayloadIndex = static_cast<int>(p.first);
    FakeCore core(source, std::move(script));
    if (stalePicture >= 0) core.LeaveReport(stalePicture, 40);
    WatermarkFrameCheck check(source, core);
    WatermarkResults results;
    std::string verdicts;
    check.Open(Channel(flags));
    for (uint32_t i = 0; i < source.GetEntryCount(0); ++i) {
        int picture = -1, macroblock = -1;
        const int v = check.Check(0, static_cast<int>(i), &picture, &macroblock);
        // A change found at a picture's start may lie in the picture checked before it.
        TamperedFrame earlier;
        if (check.TakeEarlierTamper(&earlier)) {
            results.Add(0, earlier.frame, WATERMARK_FRAME_TAMPERED, earlier.decoderFrame, earlier.macroblock);
            verdicts[static_cast<size_t>(earlier.frame)] = 't';
        }
        results.Add(0, static_cast<int32_t>(i), v, picture, macroblock);
        verdicts += v == WATERMARK_FRAME_TAMPERED ? 'T' : v == WATERMARK_FRAME_INTACT ? 'I'
                    : v == WATERMARK_FRAME_NOT_CHECKED ? 'N' : '-';
    }
    // As the scan ends every channel.
    results.EndChannel(0, source.GetEntryCount(0), check.GetChannelReason());
    if (out) *out = results;
    return verdicts;
}

TEST(WatermarkVerdicts, EveryPictureIsJudgedByItsOwnReport) {
    using R = WatermarkResults;
    struct Case {
        const char* name;
        const char* types;
        std::map<uint32_t, FakePicture> script;
        uint8_t flags;
        const char* verdicts;  // every frame
        R::Verdict verdict;
        int stalePicture = -1;  // a tamper report left by an earlier decoder, naming this picture
        int unverified = -1;    // frames named as not verified; -1 those marked N
        int reason = WATERMARK_REASON_NONE;  // of the channel, when none of its frames was verified
    };
    const Case cases[] = {
        {"intact", "IPPPIPP", {}, 1, "IIIIIII", R::VERDICT_INTACT},
        // The first key picture has no call before it.
        {"first key picture", "IPPPIPP", {{0, {false, false, 30}}}, 1, "TIIIIII", R::VERDICT_TAMPERED},
        {"key picture of the second group", "IPPPIPP", {{4, {false, false, 30}}}, 1, "IIIITII", R::VERDICT_TAMPERED},
        // P B P P: the anchor after the B picture is followed by another anchor.
        {"anchor after B, followed by an anchor", "IPBPPBP", {{3, {false, false, 12}}}, 1, "II-TI-I",
         R::VERDICT_TAMPERED},
        {"anchor before B", "IPBPPBP", {{1, {false, false, 12}}}, 1, "IT-II-I", R::VERDICT_TAMPERED},
        {"anchor after two B", "IPBBPP", {{4, {false, false, 7}}}, 1, "II--TI", R::VERDICT_TAMPERED},
        // A picture without coded data carries no mark; the report still names the one before.
        {"picture without coded data", "IPPPP", {{1, {false, false, 20}}, {2, {false, true, -1}}}, 1, "IT-II",
         R::VERDICT_TAMPERED},
        {"picture without coded data, intact", "IPPPP", {{2, {false, true, -1}}}, 1, "II-II", R::VERDICT_INTACT},
        // A refused or unreadable picture is not checked; the anchors after it are read as usual.
        {"refused picture", "IPPPP", {{2, {true, false, -1}}}, 1, "IINII", R::VERDICT_UNVERIFIED},
        {"unreadable packet", "IPPPPP", {{2, {false, false, -1, true}}}, 1, "IINIII", R::VERDICT_UNVERIFIED},
        // After a lost anchor the first comparisons (across pictures) compare with the wrong one.
        {"lost anchor, mismatch across pictures", "IPPPP", {{1, {true, false, -1}}, {2, {false, false, 5}}}, 3,
         "INNII", R::VERDICT_UNVERIFIED},
        {"lost anchor, mismatch inside", "IPPPP", {{1, {true, false, -1}}, {2, {false, false, 6}}}, 3, "INTII",
         R::VERDICT_TAMPERED},
        {"no loss, mismatch across pictures", "IPPPP", {{2, {false, false, 5}}}, 3, "IITII", R::VERDICT_TAMPERED},
        // Flags that do not switch the check on check nothing, however intact the report looks;
        // a picture that fails to decode is still reported.
        // Named as a whole channel, its B picture too.
        {"check not switched on", "IPBPP", {}, 2, "NN-NN", R::VERDICT_UNVERIFIED, -1, 5, WATERMARK_REASON_CHECK_OFF},
        {"check not switched on, picture not decodable", "IPPPP", {{1, {false, false, 30}}}, 2, "NTNNN",
         R::VERDICT_TAMPERED},
        // ... but a report an earlier decoder left is no picture's of this one.
        {"check not switched on, report left before", "IPPPP", {{3, {false, false, 30}}}, 2, "NNNTN",
         R::VERDICT_TAMPERED, 2},
        {"check switched on, report left before", "IPPPP", {}, 1, "IIIII", R::VERDICT_INTACT, 0},
        // The last frame is checked as any other.
        {"last picture", "IPPP", {{3, {false, false, 20}}}, 1, "IIIT", R::VERDICT_TAMPERED},
        // A mismatch at the first macroblock (comparisons across pictures) is in the last group of
        // the picture checked before; the rest of this one is not compared.
        {"mismatch at the first macroblock", "IPPPP", {{2, {false, false, 0}}}, 3, "ItNII", R::VERDICT_TAMPERED},
        {"mismatch at the first macroblock, after B pictures", "IPBBPP", {{4, {false, false, 0}}}, 3, "It--NI",
         R::VERDICT_TAMPERED},
        {"mismatch at the first macroblock of two pictures in a row", "IPPPP",
         {{2, {false, false, 0}}, {3, {false, false, 0}}}, 3, "IttNI", R::VERDICT_TAMPERED},
        {"mismatch at the first macroblock, around refused pictures", "IPPPPP",
         {{1, {true, false, -1}}, {2, {false, false, 0}}, {3, {true, false, -1}}, {4, {false, false, 0}}}, 3, "tNtNNI",
         R::VERDICT_TAMPERED},
        {"mismatch at the first macroblock, after a picture without coded data", "IPPPP",
         {{2, {false, true, -1}}, {3, {false, false, 0}}}, 3, "It-NI", R::VERDICT_TAMPERED},
        {"only B pictures after the key", "IBBB", {}, 1, "I---", R::VERDICT_INTACT},
        // An intact report of a picture none of whose marks was compared vouches for nothing; a
        // channel where nothing was compared is named as a whole.
        {"a picture without a comparison of its own", "IPPPP", {{2, {false, false, -1, false, 0}}}, 1, "IINII",
         R::VERDICT_UNVERIFIED},
        {"no comparison anywhere", "IPP", {{0, {false, false, -1, false, 0}}, {1, {false, false, -1, false, 0}},
          {2, {false, false, -1, false, 0}}}, 1, "NNN", R::VERDICT_UNVERIFIED, -1, 3, WATERMARK_REASON_NOTHING_COMPARED},
        // No frame the index calls a key frame: none is decoded, and the channel is named.
        {"nothing covered", "BBBB", {}, 1, "----", R::VERDICT_UNVERIFIED, -1, 4, WATERMARK_REASON_NO_KEY_FRAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatermarkResults results;
        EXPECT_EQ(ScanVerdicts(c.types, c.script, c.flags, c.stalePicture, &results), c.verdicts);
        EXPECT_EQ(results.GetVerdict(), c.verdict);
        // A frame found tampered is not also counted among those not verified.
        const long named = c.unverified >= 0 ? c.unverified : std::count(c.verdicts, c.verdicts + std::strlen(c.verdicts), 'N');
        EXPECT_EQ(results.GetUnverifiedCount(), static_cast<uint32_t>(named));
        for (const UnverifiedFrames& r : results.GetUnverifiedFrames())
            EXPECT_EQ(r.reason, c.reason) << r.first << "-" << r.last;
    }
}

// Frames before the first key frame are passed over without being fed; the rest, B pictures
// too, goes to the decoder once, in stream order. A frame checked again is decoded afresh from
// its key frame, its mark chain started anew, and gets the same verdict.
TEST(WatermarkVerdicts, PicturesAreFedOnceInStreamOrder) {
    std::vector<FakeEntry> entries = Frames("IPBBPIBP");
    entries.insert(entries.begin(), {{0, -80, 2, 7}, {0, -40, 3, 8}});  // the end of a group cut off
    FakeFrameSource source(entries);
    FakeCore core(source, {});
    WatermarkFrameCheck check(source, core);
    check.Open(Channel(1));
    std::string verdicts;
    for (int i = 0; i < 9; ++i) {
        int picture = -1, macroblock = -1;
        const int v = check.Check(0, i, &picture, &macroblock);
        verdicts += v == WATERMARK_FRAME_INTACT ? 'I' : v == WATERMARK_FRAME_TAMPERED ? 'T'
                    : v == WATERMARK_FRAME_NOT_COVERED ? '-' : 'N';
        if (v == WATERMARK_FRAME_INTACT || v == WATERMARK_FRAME_TAMPERED) EXPECT_EQ(check.GetPictureFrame(picture), i);
    }
    EXPECT_EQ(verdicts, "--II--II-");
    EXPECT_EQ(core.fed, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(core.opens, 1);

    core.fed.clear();
    int picture = -1, macroblock = -1;
    EXPECT_EQ(check.Check(0, 3, &picture, &macroblock), WATERMARK_FRAME_INTACT);
    EXPECT_EQ(core.fed, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(core.opens, 2);
    EXPECT_EQ(check.Check(0, 6, &picture, &macroblock), WATERMARK_FRAME_INTACT);
    EXPECT_EQ(core.fed, (std::vector<uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(check.Check(0, 1, &picture, &macroblock), WATERMARK_FRAME_NOT_COVERED);
    EXPECT_EQ(check.Check(1, 6, &picture, &macroblock), WATERMARK_FRAME_NOT_CHECKED);  // not the open channel
}


// ---- recordings of streams no one here wrote, through the dialog's own procedure ----

using decoretest::Bytes;

const uint8_t kKey[16] = {0x3a, 0x91, 0x07, 0xee, 0x5c, 0x12, 0xb4, 0x60, 0x0f, 0xd3, 0x48, 0x9a, 0x21, 0x7e, 0xc5, 0x33};
constexpr int kLevel = 4;
constexpr int kAnchorAfterB = -2;  // the first anchor that follows a B picture and is followed by an anchor
constexpr int kLastAnchor = -3;    // the last picture other than B

// How the recording holds the packets.
struct RecordingForm {
    int calledB = -1;             // a frame the index calls a B picture, whatever it is
    int secondChannelFlags = -1;  // a copy of channel 0 as channel 1 with these flags (and the key)
    bool noKeyFlags = false;      // the index calls no frame a key frame
};

// A recording of MPEG-4 channel 0 holding one packet per entry of packets, the key in the
// channel's map entry.
std::string WriteRecording(const testsupport::TempDir& dir, const std::string& name, const std::vector<Bytes>& packets,
                           int width, int height, uint8_t flags, const RecordingForm& form = {}) {
    const std::string path = dir.file(name);
    PsFileInfo file;
    file.title = "streams";
    std::vector<PsChannelInfo> channels(PS_MAX_CHANNELS);
    const int count = form.secondChannelFlags >= 0 ? 2 : 1;
    for (int c = 0; c < count; ++c) {
        channels[c].streamType = PS_STREAM_MPEG4;
        channels[c].streamId = PsStreamIdForChannel(c);
        channels[c].width16 = uint8_t(width / 16);
        channels[c].height16 = uint8_t(height / 16);
        channels[c].watermarkFlags = c == 0 ? flags : uint8_t(form.secondChannelFlags);
        channels[c].watermarkValue = kLevel;
        std::memcpy(channels[c].watermarkKey, kKey, 16);
    }
    PsFile writer;
    if (writer.Create(path, &file, PS_MAX_CHANNELS, channels.data()) != 0) return "";
    for (size_t n = 0; n < packets.size(); ++n) {
        for (int c = 0; c < count; ++c) {
            const int type = decoretest::VopCodingType(packets[n]);
            PsFrameInfo info;
            info.channel = uint16_t(c);
            info.frameType = type == 2 || int(n) == form.calledB ? PS_FRAME_B
                             : type == 0 && !form.noKeyFlags   ? PS_FRAME_I
                                                               : PS_FRAME_P;
            info.year = 2013;
            info.month = 7;
            info.day = 11;
            info.hour = 10;
            info.second = uint32_t(n / 25);
            info.millisecond = uint32_t(n % 25 * 40);
            info.payload = packets[n].data();
            info.payloadSize = uint32_t(packets[n].size());
            if (writer.WriteFrame(&info) != 0) return "";
        }
    }
    return writer.Close() == 0 ? path : "";
}

// Where macroblock `macroblock` of access unit `picture` begins, in bits, as the core reads it.
uint32_t MacroblockStart(const std::vector<Bytes>& aus, size_t picture, int macroblock, int width, int height) {
    struct Seen {
        int macroblock;
        bool current = false;
        uint32_t bit = 0;
    } seen{macroblock};
    decoretest::DecoreSession session(width, height);
    dcore::g_hooks = {};
    dcore::g_hooks.user = &seen;
    dcore::g_hooks.macroblockStart = [](void* user, int index, uint32_t bitPos) {
        auto* s = static_cast<Seen*>(user);
        if (s->current && index == s->macroblock) s->bit = bitPos;
    };
    for (size_t i = 0; i <= picture && i < aus.size(); ++i) {
        seen.current = i == picture;
        session.Decode(aus[i]);
    }
    dcore::g_hooks = {};
    return seen.bit;
}

// The access unit up to a bit, closed by the stuffing that comes before a start code.
Bytes CutAt(const Bytes& au, uint32_t bit) {
    Bytes out(au.begin(), au.begin() + static_cast<long>((bit + 7) / 8));
    const int used = static_cast<int>(bit % 8);
    if (used == 0) {
        out.push_back(0x7F);
    } else {
        out.back() = static_cast<uint8_t>((out.back() & (0xFF << (8 - used))) | ((1 << (7 - used)) - 1));
    }
    return out;
}

// The pictures the verification's decoder shows, beside each call's coding type.
class PictureCapture : public WatermarkDecoder {
public:
    explicit PictureCapture(VideoDecoderWrapper& decoder) : m_decoder(decoder), m_real(decoder) {}
    void Open(const WatermarkChannel& channel) override {
        m_width = channel.width;
        m_height = channel.height;
        m_real.Open(channel);
    }
    void Close() override { m_real.Close(); }
    bool IsOpen() const override { return m_real.IsOpen(); }
    int Decompress(const uint8_t* data, uint32_t length) override {
        const int used = m_real.Decompress(data, length);
        if (used >= 0 && m_decoder.GetDecoreOutput()) {
            const int stride = m_decoder.GetDecoreStride();
            const uint8_t* out = m_decoder.GetDecoreOutput();
            shown.push_back(decoretest::ShownPicture(Bytes(out, out + size_t(stride) * m_height * 3 / 2), stride,
                                                     m_width, m_height));
            types.push_back(decoretest::VopCodingType(Bytes(data, data + length)));
        }
        return used;
    }
    int GetWatermarkStatus(int* picture, int* macroblock) override {
        return m_real.GetWatermarkStatus(picture, macroblock);
    }
    int GetWatermarkComparisons() override { return m_real.GetWatermarkComparisons(); }
    std::vector<Bytes> shown;
    std::vector<int> types;

private:
    VideoDecoderWrapper& m_decoder;
    WrapperWatermarkDecoder m_real;
    int m_width = 0, m_height = 0;
};

// Pairs each picture the core showed with libavcodec's in display order (anchors come one call
// late, B pictures at once); every one must be the same.
void ExpectLibavcodecPictures(const PictureCapture& capture, const std::string& m4v, int width, int height) {
    const std::vector<Bytes> ref = decoretest::FfmpegDecode(m4v, width, height);
    size_t compared = 0;
    bool anchorSeen = false;
    for (size_t i = 0; i < capture.shown.size(); ++i) {
        if (capture.types[i] != 2 && !anchorSeen) {
            anchorSeen = true;
            continue;
        }
        ASSERT_LT(compared, ref.size());
        EXPECT_TRUE(capture.shown[i] == ref[compared])
            << "picture " << compared << " PSNR " << decoretest::Psnr(capture.shown[i], ref[compared]);
        ++compared;
    }
    EXPECT_GT(compared, ref.size() / 2);
}

enum class Edit { None, VideoObjectId1, NoVideoObjectHeaders, UserDataAfterGroupHeader };

struct StreamRow {
    const char* name;
    int width, height, frames;
    const char* options;  // libavcodec's mpeg4 encoder
    int tamper;           // the picture (in stream order) whose mark is changed; -1 none
    Edit edit = Edit::None;
    bool stuffing = false;  // macroblock stuffing in I and P pictures
    uint8_t flags = 1;      // the map's
    const char* source = "testsrc2";
    WatermarkResults::Verdict verdict = WatermarkResults::VERDICT_INTACT;
    int tamperMacroblock = -1;  // where the change goes from; -1 a third into the picture
    int unreadable = -1;        // a frame whose packet cannot be read
    int unverified = -1;        // frames not verified; -1: all with a key that does not switch the check on
    int calledB = -1;           // a frame the index calls a B picture
    int reason = WATERMARK_REASON_NONE;  // of a channel none of whose frames was verified
    int secondTamperMacroblock = -1;     // a second change in the same picture, from this macroblock
    int cutPicture = -1, cutAfter = -1;  // the picture whose macroblocks end after this one
    int merged = -1;                     // the packet that holds its picture and the next
    int dropped = 0;                     // pictures left out at the start
    int secondChannelFlags = -1;         // a copy of the channel as channel 1, with these flags
    bool noKeyFlags = false;             // the index calls no frame a key frame
};

StreamRow Tampered(StreamRow row) {
    row.verdict = row.flags & 1 ? WatermarkResults::VERDICT_TAMPERED : WatermarkResults::VERDICT_UNVERIFIED;
    if (!(row.flags & 1)) row.reason = WATERMARK_REASON_CHECK_OFF;
    return row;
}

// Nothing tampered is found, and the frames not verified are those of a channel none of whose
// frames could be verified, for the reason.
StreamRow Unverified(StreamRow row, int unverified, int reason) {
    row.verdict = WatermarkResults::VERDICT_UNVERIFIED;
    row.unverified = unverified;
    row.reason = reason;
    return row;
}

// The row with one more field set: merged, dropped, secondTamperMacroblock, secondChannelFlags,
// noKeyFlags.
template <class T>
StreamRow With(StreamRow row, T StreamRow::*field, T value) {
    row.*field = value;
    return row;
}

// The picture's macroblocks end after one of them, at the start code that follows.
StreamRow Cut(StreamRow row, int picture, int after) {
    return With(With(Tampered(row), &StreamRow::cutPicture, picture), &StreamRow::cutAfter, after);
}

StreamRow TamperedAt(StreamRow row, int macroblock, int unverified) {
    row = Tampered(row);
    row.tamperMacroblock = macroblock;
    row.unverified = unverified;
    return row;
}

// The index calls the changed anchor a B picture.
StreamRow CalledB(StreamRow row) {
    row = Tampered(row);
    row.calledB = row.tamper;
    return row;
}

// The packet of a frame cannot be read; the frames not verified.
StreamRow Unreadable(StreamRow row, int frame, int unverified) {
    if (row.tamper == -1) row.verdict = WatermarkResults::VERDICT_UNVERIFIED;
    row.unreadable = frame;
    row.unverified = unverified;
    return row;
}

std::vector<Bytes> Edited(const std::vector<Bytes>& aus, Edit edit) {
    std::vector<Bytes> out;
    for (Bytes au : aus) {
        for (size_t i = 0; i + 7 < au.size(); ++i) {
            if (au[i] || au[i + 1] || au[i + 2] != 1 || au[i + 3] != 0x00) continue;
            // A video object header, the layer header right behind it.
            if (au[i + 4] || au[i + 5] || au[i + 6] != 1 || (au[i + 7] & 0xF0) != 0x20) continue;
            if (edit == Edit::VideoObjectId1) au[i + 3] = 0x01;
            // The stream starts with the layer header: no sequence or object header before it.
            if (edit == Edit::NoVideoObjectHeaders) au.erase(au.begin(), au.begin() + static_cast<long>(i) + 4);
            break;
        }
        for (size_t i = 0; edit == Edit::UserDataAfterGroupHeader && i + 7 < au.size(); ++i) {
            if (au[i] || au[i + 1] || au[i + 2] != 1 || au[i + 3] != 0xB3) continue;
            // The group header's three bytes, then user data, as an encoder may write it.
            const Bytes userData = {0x00, 0x00, 0x01, 0xB2, 'c', 'a', 'm', ' ', '7'};
            au.insert(au.begin() + static_cast<long>(i) + 7, userData.begin(), userData.end());
            break;
        }
        out.push_back(au);
    }
    return out;
}

void PrintTo(const StreamRow& row, std::ostream* os) { *os << row.name; }

class WatermarkStreams : public ::testing::TestWithParam<StreamRow> {};

TEST_P(WatermarkStreams, VerdictAndPicturesAreRight) {
    const StreamRow& row = GetParam();
    testsupport::TempDir dir;
    const Bytes plain = decoretest::EncodeStream(dir, "plain", row.width, row.height, row.frames, row.options, row.source);
    std::vector<Bytes> aus = decoretest::SplitAccessUnits(plain);
    int tamper = row.tamper;
    if (tamper == kAnchorAfterB) {
        for (size_t i = 1; i + 2 < aus.size() && tamper < 0; ++i)
            if (decoretest::VopCodingType(aus[i - 1]) == 2 && decoretest::VopCodingType(aus[i]) == 1 &&
                decoretest::VopCodingType(aus[i + 1]) == 1)
                tamper = static_cast<int>(i);
        ASSERT_GE(tamper, 0) << "no anchor between a B picture and an anchor";
    }
    for (size_t i = aus.size(); tamper == kLastAnchor && i-- > 0;)
        if (decoretest::VopCodingType(aus[i]) != 2) tamper = static_cast<int>(i);
    if (tamper >= 0) {
        ASSERT_NE(decoretest::VopCodingType(aus[static_cast<size_t>(tamper)]), 2) << "B pictures carry no mark";
    }
    std::vector<wmembed::Tamper> tampers;
    const int macroblocks = (row.width / 16) * (row.height / 16);
    const int from = row.tamperMacroblock >= 0 ? row.tamperMacroblock : macroblocks / 3;
    if (tamper >= 0) tampers.push_back({tamper, from, wmembed::TamperKind::FlipMarkedParity});
    if (tamper >= 0 && row.secondTamperMacroblock >= 0)
        tampers.push_back({tamper, row.secondTamperMacroblock, wmembed::TamperKind::FlipMarkedParity});
    int32_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = kKey[i];
    const wmembed::EmbedResult marked =
        wmembed::EmbedWatermark(plain, row.width, row.height, key, kLevel, tampers, row.stuffing);
    ASSERT_FALSE(marked.stream.empty()) << marked.error;
    ASSERT_EQ(marked.applied.size(), tampers.size());
    aus = Edited(decoretest::SplitAccessUnits(marked.stream), row.edit);
    if (row.cutPicture >= 0) {
        const size_t cut = static_cast<size_t>(row.cutPicture);
        const uint32_t bit = MacroblockStart(aus, cut, row.cutAfter + 1, row.width, row.height);
        ASSERT_GT(bit, 0u);
        aus[cut] = CutAt(aus[cut], bit);
    }
    // A recording exported from a later group of pictures on.
    aus.erase(aus.begin(), aus.begin() + row.dropped);
    Bytes stream;
    for (const Bytes& au : aus) stream.insert(stream.end(), au.begin(), au.end());
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("stream.m4v"), stream));
    std::vector<Bytes> packets = aus;
    if (row.merged >= 0) {
        const size_t m = static_cast<size_t>(row.merged);
        packets[m].insert(packets[m].end(), packets[m + 1].begin(), packets[m + 1].end());
        packets.erase(packets.begin() + static_cast<long>(m) + 1);
    }
    // The frame that holds a picture of the stream as written.
    auto frameOf = [&](int picture) { return picture - row.dropped - (row.merged >= 0 && picture - row.dropped > row.merged); };
    RecordingForm form;
    form.calledB = row.calledB;
    form.secondChannelFlags = row.secondChannelFlags;
    form.noKeyFlags = row.noKeyFlags;
    const std::string path = WriteRecording(dir, "streams.ps", packets, row.width, row.height, row.flags, form);
    ASSERT_FALSE(path.empty());
    if (row.unreadable >= 0) {
        std::vector<uint8_t> psi = testsupport::ReadFileBytes(path + "i"), ps = testsupport::ReadFileBytes(path);
        size_t length = 0;
        ps[testsupport::PacketAt(psi, static_cast<uint32_t>(row.unreadable), &length) + 3] ^= 0xFF;  // its start code
        ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
    }

    PsFile reader;
    ASSERT_EQ(reader.Open(path, 0, 0), 0);
    PsFrameSource source(&reader);
    VideoDecoderWrapper decoder;
    PictureCapture capture(decoder);
    WatermarkFrameCheck check(source, capture);
    WatermarkResults results;
    ASSERT_TRUE(ScanWatermarkChannels(ReadWatermarkChannels(reader), source, check, results, [](int) { return true; }));

    EXPECT_EQ(results.GetVerdict(), row.verdict);
    const std::vector<TamperedFrame>& listed = results.GetTamperedFrames();
    if (row.verdict == WatermarkResults::VERDICT_TAMPERED) {
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].channel, 0);
        if (row.cutPicture >= 0) {
            // Named at its first missing macroblock.
            EXPECT_EQ(listed[0].frame, frameOf(row.cutPicture));
            EXPECT_EQ(listed[0].macroblock, row.cutAfter + 1);
        } else {
            EXPECT_EQ(listed[0].frame, frameOf(tamper));
            // Where the group holding the (last) change is compared: at or after it.
            EXPECT_GE(listed[0].macroblock, marked.applied.back().macroblock);
        }
    } else {
        EXPECT_TRUE(listed.empty());
    }
    // A key that does not switch the check on leaves every frame unverified.
    const size_t unverified =
        row.unverified >= 0 ? static_cast<size_t>(row.unverified) : row.flags & 1 ? 0 : packets.size();
    EXPECT_EQ(results.GetUnverifiedCount(), unverified);
    // A channel none of whose frames could be verified is named whole, with the reason.
    for (const UnverifiedFrames& r : results.GetUnverifiedFrames()) {
        EXPECT_EQ(r.reason, row.reason) << r.channel << ": " << r.first << "-" << r.last;
        if (r.reason != WATERMARK_REASON_NONE) {
            EXPECT_EQ(r.first, 0);
            EXPECT_EQ(static_cast<size_t>(r.last) + 1, packets.size());
        }
    }
    // A lost packet leaves libavcodec nothing to compare with; a picture cut short, a picture
    // it conceals as it chooses.
    if (row.noKeyFlags)
        EXPECT_TRUE(capture.shown.empty());
    else if (row.unreadable < 0 && row.cutPicture < 0)
        ExpectLibavcodecPictures(capture, dir.file("stream.m4v"), row.width, row.height);
}

const StreamRow kStreams[] = {
    {"intact", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1},
    // The first key picture has no earlier call to read its verdict.
    Tampered({"first_key_picture", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 0}),
    Tampered({"key_picture_of_a_later_group", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 6}),
    // Adaptive B decisions: decode order ... P B P P ...
    {"adaptive_b", 176, 144, 30, "-bf 3 -b_strategy 2 -g 30 -q:v 4", -1},
    Tampered({"anchor_after_b", 176, 144, 30, "-bf 3 -b_strategy 2 -g 30 -q:v 4", kAnchorAfterB}),
    {"video_object_id_1", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1, Edit::VideoObjectId1},
    Tampered({"video_object_id_1_tampered", 176, 144, 12, "-bf 1 -g 6 -q:v 4", 3, Edit::VideoObjectId1}),
    {"no_video_object_header", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1, Edit::NoVideoObjectHeaders},
    Tampered({"no_video_object_header_tampered", 176, 144, 12, "-bf 1 -g 6 -q:v 4", 7, Edit::NoVideoObjectHeaders}),
    // Stuffing between macroblocks and after the last one of a picture or video packet.
    {"macroblock_stuffing", 176, 144, 12, "-bf 1 -g 6 -ps 300 -q:v 4", -1, Edit::None, true},
    Tampered({"macroblock_stuffing_tampered", 176, 144, 12, "-bf 0 -g 6 -ps 300 -q:v 4", 5, Edit::None, true}),
    // Flags that do not switch the check on: nothing is checked, so nothing is vouched for.
    Tampered({"flags_2_tampered", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 5, Edit::None, false, 2}),
    // Field prediction reaching above and below the picture, the error carried on through the
    // pictures predicted from it.
    {"interlaced_scrolling_down", 352, 288, 12, "-bf 0 -g 12 -flags +ildct+ilme -q:v 4 -vf scroll=v=0.03", -1},
    {"interlaced_scrolling_up_b", 352, 288, 12, "-bf 2 -g 12 -flags +ildct+ilme -q:v 4 -vf scroll=v=-0.03", -1},
    // Groups of pictures without a layer header of their own: their time codes count for direct mode.
    {"groups_without_layer_headers", 352, 288, 16, "-r 5 -bf 2 -g 4 -q:v 4 -strict very", -1},
    // The last frame is checked as any other.
    Tampered({"last_picture", 176, 144, 12, "-bf 0 -g 6 -q:v 4", kLastAnchor}),
    // With comparisons across pictures, the last group of a picture is compared at the start of
    // the next anchor (which is then not compared further); the change is in the picture before.
    TamperedAt({"last_group_compared_in_the_next_anchor", 176, 144, 12, "-bf 2 -g 12 -q:v 8", 4, Edit::None, false,
                3, "cellauto=seed=3"},
               93, 1),
    // The index's frame type switches no check off: an anchor it calls B is judged by its picture.
    CalledB({"anchor_the_index_calls_b", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 4}),
    CalledB({"anchor_the_index_calls_b_between_b", 176, 144, 12, "-bf 2 -g 12 -q:v 4", 4}),
    // User data after a group header, as the standard allows.
    {"user_data_after_group_header", 176, 144, 24, "-bf 1 -g 6 -q:v 4", -1, Edit::UserDataAfterGroupHeader},
    Tampered({"user_data_after_group_header_tampered", 176, 144, 24, "-bf 1 -g 6 -q:v 4", 7,
              Edit::UserDataAfterGroupHeader}),
    // The packet with the first layer header is lost: the pictures up to the next layer header
    // cannot be decoded, which is no tampering; with no layer header after it, none can.
    Unreadable({"first_packet_unreadable", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1}, 0, 6),
    Unreadable(Tampered({"first_packet_unreadable_tampered", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 8}), 0, 6),
    Unverified(Unreadable({"only_layer_header_unreadable", 176, 144, 12, "-bf 0 -g 6 -q:v 4 -strict very", -1}, 0, 12), 12,
               WATERMARK_REASON_NOT_DECODED),
    // Comparisons across pictures, in a recording that starts at a later group of pictures: the
    // first group's mark chains from a group no decoder here saw. That one comparison is not
    // made; the rest of the first picture is compared as any other.
    With(Tampered({"starts_at_a_later_group_of_pictures", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 6, Edit::None, false, 3}),
         &StreamRow::dropped, 6),
    // Changes in the first group of the first picture, whose marks nothing before them checks,
    // and later in that picture: the later one is found, with comparisons across pictures or not.
    With(TamperedAt({"first_picture_two_changes", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 0, Edit::None, false, 1,
                     "cellauto=seed=3"},
                    0, 0),
         &StreamRow::secondTamperMacroblock, 60),
    With(TamperedAt({"first_picture_two_changes_across_pictures", 176, 144, 12, "-bf 0 -g 6 -q:v 4", 0, Edit::None,
                     false, 3, "cellauto=seed=3"},
                    0, 0),
         &StreamRow::secondTamperMacroblock, 60),
    // Pictures whose macroblocks end at a start code before their last: what they lost shows in
    // every picture predicted from them, so they are tampered, named at their first missing
    // macroblock.
    Cut({"p_picture_cut_short", 352, 288, 12, "-bf 0 -g 12 -q:v 4", -1}, 5, 199),
    Cut({"i_picture_cut_short", 352, 288, 12, "-bf 0 -g 6 -q:v 4", -1}, 6, 119),
    Cut({"first_picture_cut_after_macroblock_4", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1, Edit::None, false, 3}, 0, 4),
    // The next picture's first group chains from the part cut away: it is not compared, the
    // rest of that picture is.
    With(Cut({"cut_at_the_next_pictures_start_code", 352, 288, 12, "-bf 0 -g 12 -q:v 4", -1, Edit::None, false, 3}, 5,
             199),
         &StreamRow::merged, 5),
    // Two pictures in one packet: each is decoded and judged.
    With(Tampered({"second_of_two_pictures_in_one_packet", 176, 144, 12, "-bf 0 -g 12 -q:v 4", 5}), &StreamRow::merged,
         4),
    With(StreamRow{"anchor_and_b_picture_in_one_packet", 176, 144, 12, "-bf 1 -g 12 -q:v 4", -1}, &StreamRow::merged, 1),
    // Pictures that hold no mark to compare: nothing vouches for them.
    Unverified({"flat_pictures", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1, Edit::None, false, 1, "color=c=gray"}, 12,
               WATERMARK_REASON_NOTHING_COMPARED),
    Unverified({"coarse_quantiser", 176, 144, 12, "-bf 0 -g 6 -qmin 31 -q:v 31", -1, Edit::None, false, 1,
                "gradients=speed=0.05"},
               12, WATERMARK_REASON_NOTHING_COMPARED),
    // An MPEG-4 channel without a key beside a checked one, and an index that calls no frame a
    // key frame: named, with why.
    With(Unverified({"flags_0_beside_a_checked_channel", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1}, 12,
                    WATERMARK_REASON_NO_KEY),
         &StreamRow::secondChannelFlags, 0),
    With(Unverified({"index_without_key_frame_flags", 176, 144, 12, "-bf 0 -g 6 -q:v 4", -1}, 12,
                    WATERMARK_REASON_NO_KEY_FRAME),
         &StreamRow::noKeyFlags, true),
};

INSTANTIATE_TEST_SUITE_P(Rows, WatermarkStreams, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
