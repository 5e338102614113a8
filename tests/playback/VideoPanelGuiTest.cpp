#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/rawbmp.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "decoding/PictureFrame.h"
#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "renderer/D3DRenderer.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/support/EditedRecording.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"


namespace {

using testsupport::TempDir;

using testsupport::Pump;

std::string MakeRecording(const TempDir& dir, const std::string& name, const std::string& args) {
    const std::string path = dir.file(name);
    const std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                            " --quiet --out " + testsupport::ShellQuote(path) + " " + args;
    EXPECT_EQ(testsupport::RunCommand(cmd), 0) << cmd;
    return path;
}

// Frame number shown by a channel's decoded picture, -1 when none can be read.
int ShownFrame(const VideoPanel& panel, int channel) {
    PictureFrame pic;
    if (!panel.GetVideoDecoder(channel).GetSourcePicture(&pic) || !pic.data[0]) return -1;
    return framepattern::Decode(pic.data[0], pic.linesize[0], pic.width, pic.height);
}

class LogLines : public wxLog {
public:
    LogLines() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogLines() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<std::string> lines;
    std::vector<std::string> errors;  // the lines a message box shows

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
        lines.push_back(message.utf8_string());
        if (level <= wxLOG_Error) errors.push_back(message.utf8_string());
    }

private:
    wxLog* m_previous;
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { Build(false); }
    void Build(bool withDevice) {
        pa.hasDevice = withDevice;
        frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(1200, 800));
        holder = new wxPanel(frame);
        label = new wxStaticText(holder, wxID_ANY, "", wxPoint(0, 700), wxSize(200, 20));
        timeline = new wxSlider(holder, wxID_ANY, 0, 0, 1, wxPoint(0, 730), wxSize(500, 30));
        pa.SetLock(nullptr);
        panel = new VideoPanel(holder, nullptr, &pa);
        pa.SetLock(&panel->GetLock());
        panel->SetTransportControls(label, timeline, nullptr, nullptr);
        panel->SetSize(0, 0, 1002, 502);  // the simple border takes one pixel each side
        frame->Show();
        Pump(30);
    }
    void TearDown() override {
        pa.SetLock(nullptr);
        panel->Shutdown();
        frame->Destroy();
        Pump(10);
    }
    void Open(const std::string& path) {
        panel->Open(wxString::FromUTF8(path));
        Pump(20);
    }

    TempDir dir;
    FakePortAudio pa;
    wxFrame* frame = nullptr;
    wxPanel* holder = nullptr;
    wxStaticText* label = nullptr;
    wxSlider* timeline = nullptr;
    VideoPanel* panel = nullptr;
};

}  // namespace

TEST_F(PanelTest, NewPanelWithoutSoundDevice) {
    EXPECT_FALSE(panel->HasRecording());
    EXPECT_EQ(panel->GetPaneCount(), 4);
    EXPECT_EQ(panel->GetLayout(), GetPredefinedLayout(4, false));
    EXPECT_EQ(panel->GetAudioChannel(), NO_AUDIO_CHANNEL);
    EXPECT_EQ(panel->GetTimelapseSeconds(), 1);
    EXPECT_FALSE(panel->IsAudioAvailable());
    EXPECT_EQ(panel->GetRate(), 0);
    EXPECT_EQ(pa.openStreams, 0);
    ASSERT_NE(panel->GetVideoWindow(15), nullptr);
    EXPECT_TRUE(panel->GetVideoWindow(0)->IsShown());
    EXPECT_FALSE(panel->GetVideoWindow(4)->IsShown());
}

TEST_F(PanelTest, PaneGeometryAndPaneCounts) {
    ASSERT_EQ(panel->GetClientSize(), wxSize(1000, 500));
    panel->SetPanelSizeRatio(3);  // 4:3 panes whatever the pictures
    for (int i = 0; i < 4; ++i) EXPECT_EQ(panel->GetVideoWindow(i)->GetSize(), wxSize(333, 250)) << i;
    EXPECT_EQ(panel->GetVideoWindow(0)->GetPosition(), wxPoint(167, 0));
    EXPECT_EQ(panel->GetVideoWindow(3)->GetPosition(), wxPoint(500, 250));
    panel->SetPaneCount(5);
    EXPECT_EQ(panel->GetPaneCount(), 6);
    EXPECT_EQ(panel->GetLayout().CellCount(), 6);
    EXPECT_TRUE(panel->GetVideoWindow(5)->IsShown());
    EXPECT_FALSE(panel->GetVideoWindow(6)->IsShown());
    EXPECT_FLOAT_EQ(panel->GetPaneAspectRatio(-1), 1.0f);
    EXPECT_EQ(panel->GetPaneSourceRect(16), wxRect());

    // 4:3 pictures in Content mode give the same grid.
    panel->SetPanelSizeRatio(0);
    Open(MakeRecording(dir, "a.ps", "--video 0:mpeg4:320x240 --video 1:mpeg4:320x240 --duration 1"));
    Pump(50);
    EXPECT_EQ(panel->GetPaneCount(), 4);
    EXPECT_EQ(panel->GetVideoWindow(1)->GetSize(), wxSize(333, 250));
}

TEST_F(PanelTest, GoToFrameShowsThatFrameForEveryCodec) {
    for (const char* codec : {"mpeg4", "h264", "mjpeg", "mpeg2", "mpeg1", "h263"}) {
        SCOPED_TRACE(codec);
        Open(MakeRecording(dir, std::string(codec) + ".ps",
                           std::string("--video 0:") + codec + ":352x288 --gop 12 --duration 4"));
        ASSERT_TRUE(panel->HasRecording());
        ASSERT_EQ(panel->GetFrameCount(), 100u);
        EXPECT_EQ(ShownFrame(*panel, 0), 0);  // GoToStart
        // jumps forward into a GOP, single steps, backward jumps across and within GOPs
        for (uint32_t p : {37u, 38u, 39u, 60u, 13u, 12u, 11u, 99u, 98u, 50u, 5u, 6u, 1u, 0u}) {
            panel->GoToFrame(p);
            EXPECT_EQ(ShownFrame(*panel, 0), static_cast<int>(p)) << "position " << p;
            EXPECT_EQ(panel->GetPosition(), p);
            EXPECT_EQ(static_cast<uint32_t>(timeline->GetValue()), p);
        }
    }
}

TEST_F(PanelTest, GoToFrameWithReorderedPictures) {
    // Decoders hold pictures back; the position still names the picture in display order.
    // (Closed GOPs: the B pictures of an open GOP that follow its key frame need the GOP before.)
    for (const char* codec : {"h264"}) {
        SCOPED_TRACE(codec);
        Open(MakeRecording(dir, std::string("b") + codec + ".ps",
                           std::string("--video 0:") + codec + ":352x288 --gop 12 --b-frames 2 --duration 4"));
        ASSERT_EQ(panel->GetFrameCount(), 100u);
        for (uint32_t p : {37u, 38u, 39u, 40u, 13u, 12u, 11u, 98u, 99u, 50u, 2u, 3u}) {
            panel->GoToFrame(p);
            EXPECT_EQ(ShownFrame(*panel, 0), static_cast<int>(p)) << "position " << p;
        }
    }
}

namespace {

// Entry numbers of a channel's key frames, read from the recording's index.
std::vector<uint32_t> KeyEntries(const std::string& path, uint16_t channel) {
    PsFile file;
    std::vector<uint32_t> keys;
    if (file.Open(path, 0, 0) != 0) return keys;
    for (uint32_t i = 0; i < file.GetEntryCount(channel); ++i) {
        PsFrameInfo info;
        info.channel = channel;
        info.index = i;
        if (file.ReadPacket(&info) == 0 && info.frameType == PS_FRAME_I) keys.push_back(i);
    }
    return keys;
}

}  // namespace

TEST_F(PanelTest, OpenGopBPicturesShowTheFrameAskedFor) {
    // After a key frame of an open GOP come B pictures that are shown before it and need the
    // GOP before; decoding that restarts at the key frame cannot produce them.
    struct Case {
        const char* codec;
        int bFrames;
    } cases[] = {{"mpeg4", 2}, {"mpeg4", 1}, {"mpeg2", 2}, {"mpeg2i", 3}, {"h264", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " b-frames " + std::to_string(c.bFrames));
        const std::string path = MakeRecording(dir, std::string("open-") + c.codec + ".ps",
                                               std::string("--video 0:") + c.codec + ":176x144 --gop 12 --b-frames " +
                                                   std::to_string(c.bFrames) + " --duration 3");
        Open(path);
        const uint32_t count = panel->GetFrameCount();
        ASSERT_EQ(count, 75u);
        const std::vector<uint32_t> keys = KeyEntries(path, 0);
        ASSERT_GE(keys.size(), 4u);
        // Around each later key frame: jumps forward from far before, then backward one by one,
        // then jumps into the GOP from mid-GOP positions after it.
        std::vector<uint32_t> visits;
        for (size_t k = 1; k + 1 < keys.size(); ++k) {
            const uint32_t key = keys[k];
            for (uint32_t p : {key + 1, key + 2, key + 3, key + 4, key, key - 1}) visits.push_back(p);
            visits.push_back(key - 6);
            for (uint32_t p : {key + 1, key - 2}) visits.push_back(p);
            for (uint32_t p = key + 5; p + 5 >= key; --p) visits.push_back(p);
        }
        for (uint32_t p : {count - 1, count - 2, count - 3, 1u, 0u}) visits.push_back(p);
        for (uint32_t p : visits) {
            panel->GoToFrame(p);
            EXPECT_EQ(ShownFrame(*panel, 0), static_cast<int>(p)) << "position " << p;
        }
        // Frame by frame forwards from the start shows every picture in order.
        panel->GoToStart();
        for (uint32_t p = 1; p < count; ++p) {
            panel->GoToFrame(p);
            ASSERT_EQ(ShownFrame(*panel, 0), static_cast<int>(p)) << "stepping to " << p;
        }
    }
}

TEST_F(PanelTest, SeekBringsEveryPaneToItsFrameNearTheTarget) {
    Open(MakeRecording(dir, "two.ps", "--video 0:mpeg4:176x144 --video 3:h264:176x144 --gop 25 --duration 4"));
    EXPECT_EQ(panel->GetPaneChannel(0), 0);
    EXPECT_EQ(panel->GetPaneChannel(1), 3);
    EXPECT_EQ(panel->GetFrameCount(), 200u);
    int64_t found = 0;
    int diff = 0;
    const uint32_t p = static_cast<uint32_t>(panel->FindFrameByTime(0, panel->GetFrameTime(0) + 2500, false, 0, 0, &diff, &found));
    panel->GoToFrame(p);
    EXPECT_EQ(ShownFrame(*panel, 0), 63);  // 2.5 s at 25 fps: 2520 ms is the first at or after
    EXPECT_EQ(ShownFrame(*panel, 3), 63);
    panel->GoToFrame(p - 101);             // backward: the last frame at or before
    EXPECT_EQ(ShownFrame(*panel, 0), 12);
    EXPECT_EQ(ShownFrame(*panel, 3), 12);
}

TEST_F(PanelTest, OpeningASecondRecordingResetsEverything) {
    Open(MakeRecording(dir, "kfr.ps", "--video 0:mpeg4 --video 2:mpeg4 --video 5:mpeg4 --gop 12 --key-frame-ref 1 "
                                      "--name 2:Gate --audio 17 --duration 2"));
    EXPECT_EQ(panel->GetAudioDecoder(17).GetStreamType(), 144);
    EXPECT_EQ(panel->GetPaneChannel(0), 0);
    EXPECT_EQ(panel->GetPaneChannel(1), 2);
    EXPECT_EQ(panel->GetPaneChannel(2), 5);
    EXPECT_EQ(panel->GetChannelName(2), "Gate");
    EXPECT_EQ(panel->GetChannelName(5), "Channel 6");
    panel->GoToFrame(50);
    Open(MakeRecording(dir, "plain.ps", "--video 2:mpeg4 --gop 12 --duration 2"));
    EXPECT_EQ(panel->GetPaneChannel(0), 2);
    EXPECT_EQ(panel->GetPaneChannel(1), NO_CHANNEL);
    EXPECT_EQ(panel->GetPaneChannel(2), NO_CHANNEL);
    EXPECT_EQ(panel->GetPaneCount(), 1);
    EXPECT_EQ(panel->GetFrameCount(), 50u);
    EXPECT_EQ(panel->GetPosition(), 0u);  // on the first frame, which GoToStart showed
    EXPECT_EQ(panel->GetChannelName(2), "Channel 3");
    EXPECT_EQ(panel->GetChannelName(0), "");
    EXPECT_EQ(panel->GetChannelProperties(0).Find("Images"), wxNOT_FOUND);
    EXPECT_NE(panel->GetChannelProperties(2).Find("Images: 50\n"), wxNOT_FOUND);
    EXPECT_FALSE(panel->GetVideoDecoder(0).IsOpen());
    EXPECT_EQ(panel->GetAudioDecoder(17).GetStreamType(), 0);  // closed, not left holding its codec
    // The key-frame reference of the first recording must not leak into this one: normal
    // decoding leaves the next entry after the target.
    panel->GoToFrame(7);
    EXPECT_EQ(ShownFrame(*panel, 2), 7);
    EXPECT_EQ(panel->GetNextEntry(2), 8u);
    // Reopening by the panel's own path: closing clears that path on the way.
    panel->Open(panel->GetPath());
    EXPECT_EQ(panel->GetFrameCount(), 50u);
    EXPECT_TRUE(panel->GetPath().EndsWith("plain.ps"));
}

TEST_F(PanelTest, EmptyMissingAndDamagedFiles) {
    struct Case {
        std::string path;
        std::vector<std::string> expected;  // messages, in order
    };
    const std::string empty = MakeRecording(dir, "empty.ps", "--video 0:mpeg4 --duration 0");
    const std::string missing = dir.file("missing.ps");
    std::vector<Case> cases = {
        {"", {"No recording was named to open."}},
        {missing, {"open " + missing + ": no such file (error -2)"}},
        // Its files are whole: they hold no packets.
        {empty, {"Nothing to play in " + empty + ": it holds no pictures and no sound."}},
    };
    for (const Case& c : cases) {
        LogLines log;
        panel->Open(wxString::FromUTF8(c.path));
        EXPECT_EQ(log.lines, c.expected);
        EXPECT_FALSE(panel->HasRecording() && c.path != empty);
        EXPECT_EQ(panel->GetFrameCount(), 0u);
    }
    // Damaged recordings open without a crash; every position can be visited. Without its
    // stream map nothing says what the packets hold: that one is refused as no recording. A
    // damaged packet is said to be damaged data.
    for (const char* damage : {"truncated-ps", "psi-cut", "no-psi", "no-map", "damaged-packet"}) {
        SCOPED_TRACE(damage);
        const std::string path = MakeRecording(dir, std::string(damage) + ".ps",
                                               std::string("--video 0:h264:176x144 --video 1:mpeg4:176x144 --duration 2 --damage ") + damage);
        LogLines log;
        Open(path);
        const uint32_t count = panel->GetFrameCount();
        for (uint32_t p = 0; p <= count + 1; p += 7) panel->GoToFrame(p);
        panel->GoToFrame(count ? count - 1 : 0);
        panel->GoToStart();
        const bool refused = std::string(damage) == "no-map";
        const bool damagedPacket = std::string(damage) == "damaged-packet";
        for (const std::string& line : log.lines) {
            unsigned channel = 0, entry = 0;
            char why[64] = {};
            int error = 0;
            if (refused) {
                EXPECT_EQ(line, "open " + path + ": not a recording (error -1)");
            } else if (std::sscanf(line.c_str(), "Read channel[%u] num[%u]: %63[^(](error %d)", &channel, &entry, why,
                                   &error) == 4) {
                EXPECT_EQ(std::string(why), damagedPacket ? "damaged data " : "cut short ") << line;
                EXPECT_EQ(error, damagedPacket ? -1 : -4) << line;
            } else {
                ADD_FAILURE() << line;
            }
        }
        if (damagedPacket) EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(panel->HasRecording(), !refused);
    }
}

TEST_F(PanelTest, EmbeddedRecordingWhoseIndexMustBeCountedReadsOnlyItsIndex) {
    // Laid out like a self-contained executable: program bytes, the index, then the PS. An
    // index whose entry count is 0 is counted entry by entry, which must stop at its end and
    // not take the PS that follows for more entries.
    const std::string path = MakeRecording(dir, "inner.ps", "--video 0:mpeg4:176x144 --audio 16 --event 0:0:1:motion "
                                                            "--duration 2");
    std::vector<uint8_t> psi = testsupport::ReadFileBytes(path + "i");
    const std::vector<uint8_t> ps = testsupport::ReadFileBytes(path);
    ASSERT_GT(psi.size(), 64u);
    ASSERT_GT(psi[40], 0);  // span records follow the entries
    std::fill(psi.begin() + 20, psi.begin() + 24, 0);
    const int64_t psiOffset = 4000;
    const int64_t psOffset = psiOffset + static_cast<int64_t>(psi.size());
    std::vector<uint8_t> bundle(static_cast<size_t>(psOffset) + ps.size(), 0x5A);
    std::copy(psi.begin(), psi.end(), bundle.begin() + psiOffset);
    std::copy(ps.begin(), ps.end(), bundle.begin() + psOffset);
    const std::string embedded = dir.file("player.bin");
    ASSERT_TRUE(testsupport::WriteFileBytes(embedded, bundle));

    PsFile own;
    ASSERT_EQ(own.Open(path, 0, 0), 0);
    panel->Open(wxString::FromUTF8(embedded), psOffset, psiOffset, static_cast<int64_t>(psi.size()));
    Pump(20);
    ASSERT_TRUE(panel->HasRecording());
    for (const PsFile* reader : {static_cast<const PsFile*>(&panel->GetPsFile()), &panel->GetAudioPsFile()}) {
        EXPECT_EQ(reader->GetEntryCount(PS_CHANNEL_ALL), own.GetEntryCount(PS_CHANNEL_ALL));
        for (uint32_t c : {0u, 16u}) EXPECT_EQ(reader->GetEntryCount(c), own.GetEntryCount(c)) << c;
    }
    EXPECT_EQ(panel->GetFrameCount(), 50u);
    panel->GoToFrame(37);
    EXPECT_EQ(ShownFrame(*panel, 0), 37);
}

TEST_F(PanelTest, DamagedPacketsShowNoPictureRatherThanAnEarlierOne) {
    // One packet is damaged: entry 29 (picture 28, a B picture) or 28 (picture 30, a P
    // picture). Cut: the PS ends in its middle, so seeking at or past it reads the entries up
    // to it, decodes some of them and fails. Garbage: its data after the start code is noise
    // the decoder rejects or drops. Either way the decoder then holds an earlier picture, which
    // must not be shown as the one asked for; a picture it made of the noise may be. Past the
    // cut, a pane that read nothing more keeps the last picture it had (with its own time).
    struct Case {
        const char* codec;
        bool cut;
        uint32_t entry;
        int minBlank;  // positions that cannot be shown
    } cases[] = {{"mpeg4", true, 29, 20}, {"h264", true, 29, 20}, {"mpeg2", true, 29, 20}, {"mpeg4", false, 29, 1},
                 {"mpeg2", false, 29, 0},  {"mpeg4", false, 28, 2},  {"mpeg2", false, 28, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + (c.cut ? " cut " : " garbage ") + std::to_string(c.entry));
        const std::string path = MakeRecording(dir, std::string(c.cut ? "cut-" : "noise-") + c.codec +
                                                        std::to_string(c.entry) + ".ps",
                                               std::string("--video 0:") + c.codec + ":176x144 --gop 12 --b-frames 2 --duration 3");
        {
            PsFile file;
            ASSERT_EQ(file.Open(path, 0, 0), 0);
            PsFrameInfo info;
            info.channel = 0;
            info.index = c.entry;
            std::vector<uint8_t> packet(1 << 20);
            info.buffer = packet.data();
            info.size = static_cast<uint32_t>(packet.size());
            ASSERT_EQ(file.ReadPacket(&info), 0);
            std::vector<uint8_t> ps = testsupport::ReadFileBytes(path);
            const auto at = std::search(ps.begin(), ps.end(), packet.begin(), packet.begin() + info.size);
            ASSERT_NE(at, ps.end());
            if (c.cut) {
                ps.erase(at + info.size / 2, ps.end());
            } else {
                const int payload = PsPacketPayloadOffset(packet.data(), info.size);
                ASSERT_GT(payload, 0);
                uint32_t x = 12345;
                for (auto i = at + payload + (c.entry == 28 ? 0 : 6); i < at + info.size; ++i) *i = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
            }
            ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
        }
        LogLines log;
        Open(path);
        ASSERT_EQ(panel->GetFrameCount(), 75u);  // the index still lists every packet
        int exact = 0, blank = 0, kept = 0;
        std::vector<uint32_t> visits = {40, 20, 30, 31, 5, 26, 33, 74, 29, 35, 12};
        for (uint32_t p = 15; p < 45; ++p) visits.push_back(p);
        for (uint32_t p = 45; p > 10; --p) visits.push_back(p);
        for (uint32_t p : visits) {
            panel->GoToFrame(p);
            const int shown = ShownFrame(*panel, 0);
            if (panel->IsPaneNoVideo(0)) {
                ++blank;
                EXPECT_GE(p, 26u) << "position " << p;
            } else if (shown == static_cast<int>(p)) {
                ++exact;
            } else if (c.cut && shown >= 0 && shown < static_cast<int>(p) && shown <= 30) {
                ++kept;
            } else {
                EXPECT_EQ(shown, -1) << "position " << p;
                EXPECT_TRUE(p >= 26 && p <= 30) << "position " << p;
            }
        }
        EXPECT_GT(exact, c.cut ? 20 : 40);
        EXPECT_GE(blank + kept, c.minBlank);
        EXPECT_EQ(log.lines.size(), c.cut ? 1u : 0u);  // once per channel and opening
        for (const std::string& line : log.lines) {
            unsigned entry = 0;
            int error = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "Read channel[0] num[%u]: cut short (error %d)", &entry, &error), 2) << line;
            EXPECT_GE(entry, c.entry) << line;
            EXPECT_EQ(error, -4) << line;
        }
    }
}

TEST_F(PanelTest, AudioOnlyRecording) {
    panel->Shutdown();
    frame->Destroy();
    Build(true);
    ASSERT_TRUE(panel->IsAudioAvailable());
    Open(MakeRecording(dir, "audio.ps", "--audio 17 --duration 1"));
    EXPECT_EQ(panel->GetPaneCount(), NearestPaneCount(0));
    EXPECT_EQ(panel->GetPaneChannel(0), NO_CHANNEL);
    EXPECT_EQ(panel->GetAudioChannel(), 17);
    EXPECT_GT(panel->GetFrameCount(), 0u);
    EXPECT_EQ(pa.openStreams, 0);
}

namespace {

// The message boxes shown, each answered at once.
class MessageBoxes : public wxModalDialogHook {
public:
    MessageBoxes() { Register(); }
    ~MessageBoxes() override { Unregister(); }
    std::vector<std::string> messages;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) messages.push_back(box->GetMessage().utf8_string());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

// A recording of sound alone, on a machine without a sound device, opens without a word; Play
// then says that sound cannot be played here, instead of doing nothing. A recording with
// pictures plays them without a word.
TEST_F(PanelTest, SoundAloneWithoutASoundDeviceIsSaidAtPlay) {
    ASSERT_FALSE(panel->IsAudioAvailable());
    for (const char* options : {"--audio 17 --duration 1", "--audio 16 --audio 18:adpcm --duration 1",
                                "--video 0:mpeg4:176x144 --audio 16 --duration 1"}) {
        SCOPED_TRACE(options);
        const bool pictures = std::string(options).find("--video") != std::string::npos;
        MessageBoxes boxes;
        Open(MakeRecording(dir, "sound.ps", options));
        EXPECT_TRUE(boxes.messages.empty());
        for (int rate : {1, -1, 4}) {
            boxes.messages.clear();
            panel->StartPlayback(rate);
            Pump(30);
            panel->StopPlayback();
            if (pictures) {
                EXPECT_TRUE(boxes.messages.empty()) << rate;
                continue;
            }
            ASSERT_EQ(boxes.messages.size(), 1u) << rate;
            EXPECT_NE(boxes.messages[0].find("Unable to play audio on this system"), std::string::npos);
        }
    }
}

namespace {

// "HH:MM:SS" of the time label in seconds of the day; -1 when it is not such a text.
int LabelSeconds(const wxStaticText* label) {
    int h, m, s;
    if (std::sscanf(label->GetLabel().utf8_string().c_str(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
    return h * 3600 + m * 60 + s;
}

wxColour PixelAt(const wxBitmap& bitmap, int x, int y) {
    wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int CountPixels(const wxBitmap& bitmap, const wxColour& colour, const wxRect& area) {
    wxImage image = bitmap.ConvertToImage();
    int n = 0;
    for (int y = area.y; y < area.GetBottom(); ++y)
        for (int x = area.x; x < area.GetRight(); ++x)
            if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                image.GetBlue(x, y) == colour.Blue())
                ++n;
    return n;
}

}  // namespace

TEST_F(PanelTest, RealTimerPlaybackAdvancesAboutOneSecondPerSecond) {
    Open(MakeRecording(dir, "play.ps", "--video 0:mpeg4:176x144 --gop 12 --duration 8"));
    panel->StartPlayback(1);
    Pump(300);
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t p0 = panel->GetPosition();
    const int l0 = LabelSeconds(label);
    int last = ShownFrame(*panel, 0);
    bool inOrder = true;
    while (std::chrono::steady_clock::now() < t0 + std::chrono::milliseconds(3000)) {
        Pump(5);
        const int f = ShownFrame(*panel, 0);
        if (f < last) inOrder = false;
        last = f;
    }
    const uint32_t p1 = panel->GetPosition();
    const int l1 = LabelSeconds(label);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    panel->StopPlayback();
    EXPECT_TRUE(inOrder);
    EXPECT_NEAR(static_cast<int>(p1 - p0), 25 * seconds, 12);  // 25 frames per second of play
    ASSERT_GE(l0, 0);
    EXPECT_NEAR(l1 - l0, seconds, 1.1);
    EXPECT_NEAR(last, static_cast<int>(p1) - 1, 2);
    EXPECT_EQ(panel->GetRate(), 0);
}

TEST_F(PanelTest, BenchmarkModePrintsItsLineAndIgnoresAudio) {
    panel->Shutdown();
    frame->Destroy();
    Build(true);  // with an audio channel selected the benchmark must still run to the end
    Open(MakeRecording(dir, "bench.ps", "--video 0:mpeg4:176x144 --audio 16 --duration 2"));
    ASSERT_EQ(panel->GetAudioChannel(), 16);
    panel->SetTimelapseSeconds(TIMELAPSE_INFINITE);
    testing::internal::CaptureStdout();
    panel->StartPlayback(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (panel->GetRate() != 0 && std::chrono::steady_clock::now() < end) Pump(5);
    Pump(50);
    const std::string out = testing::internal::GetCapturedStdout();
    int mode = -1, frames = -1, ms = -1;
    double fps = -1;
    const size_t at = out.find("Test completed");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Test completed in mode %d showing %d frames in %dms (%lffps)", &mode,
                          &frames, &ms, &fps),
              4)
        << out;
    EXPECT_EQ(mode, panel->GetRendererType());
    EXPECT_GE(frames, 48);  // every frame of the channel but the last is shown
    EXPECT_LE(frames, 50);
    if (ms > 0) {
        EXPECT_NEAR(fps, frames * 1000.0 / ms, 0.01);
    }
    EXPECT_EQ(panel->GetAudioChannel(), NO_AUDIO_CHANNEL);
    EXPECT_EQ(out.find("Test completed", at + 1), std::string::npos);  // one line only
}

TEST_F(PanelTest, StatusBorderColourFollowsTheEventFlags) {
    // Drawn into a plain device context, which only the software renderer draws into.
    panel->SetRendererType(RENDERER_TYPE_SOFTWARE);
    Open(MakeRecording(dir, "events.ps",
                       "--video 0:mpeg4:176x144 --video 1:mpeg4:176x144 --video 2:mpeg4:176x144 "
                       "--video 3:mpeg4:176x144 --event 0:0:9:motion --event 1:0:9:192 --event 2:0:9:224 "
                       "--duration 1"));
    panel->GoToFrame(20);
    const wxColour expected[] = {{0, 73, 205}, {160, 0, 0}, {255, 255, 0}, {16, 93, 16}};
    for (int pane = 0; pane < 4; ++pane) {
        ASSERT_EQ(panel->GetPaneChannel(pane), pane);
        EXPECT_FALSE(panel->IsPaneNoVideo(pane));
        wxBitmap bitmap(100, 80, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            panel->DrawOverlays(panel->GetVideoWindow(pane)->GetSwitcher(), &dc);
        }
        EXPECT_EQ(PixelAt(bitmap, 1, 1), expected[pane]) << pane;
        EXPECT_EQ(PixelAt(bitmap, 98, 40), expected[pane]) << pane;
        EXPECT_EQ(PixelAt(bitmap, 50, 40), *wxWHITE) << pane;
    }
}

TEST_F(PanelTest, SnapshotShowsNameAndTimeButNoBorder) {
    Open(MakeRecording(dir, "snap.ps", "--video 0:mpeg4:352x288 --name 0:Gate --event 0:0:9:alarm --duration 1"));
    panel->GoToFrame(10);
    const wxColour yellow(255, 255, 0);
    const wxRect textArea(0, 0, 352, 60);
    struct Case {
        bool name;
        int flags;
        bool text;
    } cases[] = {{true, 0, true}, {false, OVERLAY_LOCAL_TIME, true}, {false, OVERLAY_GMT_TIME, true}, {false, 0, false}};
    for (const Case& c : cases) {
        panel->GetOverlayStyles()[0].showName = c.name;
        panel->GetOverlayStyles()[0].flags = c.flags;
        const wxBitmap bitmap = panel->RenderPaneToBitmap(0, 352, 288);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(CountPixels(bitmap, yellow, textArea) > 20, c.text) << c.name << " " << c.flags;
        EXPECT_NE(PixelAt(bitmap, 1, 140), wxColour(160, 0, 0));  // no status border in snapshots
    }
}

// A pane's picture reaches the screen without a copy where the conversion wrote it there as
// well: what the screen shows must still be the frame the pane holds, after every step, after a
// repaint of the same picture and after a snapshot drew the pane elsewhere.
TEST_F(PanelTest, ThePaneOnTheScreenShowsTheFrameItHolds) {
    Open(MakeRecording(dir, "screen.ps", "--video 0:mpeg4:704x576 --duration 1"));
    panel->GetOverlayStyles()[0].showName = false;
    panel->GetOverlayStyles()[0].flags = 0;
    VideoWindow* pane = panel->GetVideoWindow(0);
    const wxSize size = pane->GetClientSize();
    ASSERT_GT(size.x, 100);
    auto grab = [&] {
        pane->Refresh();
        pane->Update();
        return testsupport::GrabSettled(pane->GetScreenRect());
    };
    // The picture's middle, away from any pane border.
    auto differing = [&](const wxImage& a, const wxImage& b) {
        int n = 0;
        for (int y = size.y / 8; y < size.y * 7 / 8; ++y)
            for (int x = size.x / 8; x < size.x * 7 / 8; ++x)
                n += a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                     a.GetBlue(x, y) != b.GetBlue(x, y);
        return n;
    };
    wxImage previous;
    for (uint32_t p : {3u, 4u, 5u, 17u, 4u}) {
        SCOPED_TRACE(p);
        panel->GoToFrame(p);
        const wxImage shown = grab();
        if (previous.IsOk()) {
            EXPECT_GT(differing(shown, previous), 100) << "the picture changed";
        }
        previous = shown;
        EXPECT_EQ(differing(shown, grab()), 0) << "repainted without a new picture";
        const wxImage held = panel->RenderPaneToBitmap(0, size.x, size.y).ConvertToImage();
        EXPECT_EQ(differing(shown, held), 0);
        EXPECT_EQ(differing(shown, grab()), 0) << "after the snapshot";
    }
}

// Motion JPEG pictures are full range. Software, Direct3D and OpenGL panes show the same
// picture of them: the YUV frames handed to Direct3D and OpenGL are limited range, whatever the
// decoder's range and chroma, or their blacks are crushed and highlights clipped. The same holds
// for a zoomed pane, also one small enough for the decoder to scale its picture: the zoom is
// the part of the picture converted, in every renderer. (OpenGL samples its textures at the
// nearest texel and spans them to the last texel's corner: its cells are compared by their
// tones' scale, not one by one.)
TEST_F(PanelTest, FullRangeJpegPicturesLookTheSameInEveryRenderer) {
    SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
    bool zoom = false;
    auto shown = [&](int type) {
        panel->SetRendererType(type);
        Pump(30);
        EXPECT_EQ(panel->GetVideoWindow(0)->GetSwitcher()->GetActualType(), type);
        panel->SetPanePtz(0, zoom);
        if (zoom) panel->SetPaneViewRect(0, 88, 72, 176, 144);  // the middle quarter
        panel->GoToFrame(7);
        VideoWindow* pane = panel->GetVideoWindow(0);
        pane->Refresh();
        pane->Update();
        return testsupport::GrabSettled(pane->GetScreenRect());
    };
    // Mean luma of 8x8 cells of the pane's middle, away from borders and edges.
    auto cells = [](const wxImage& image) {
        std::vector<double> means;
        const int w = image.GetWidth(), h = image.GetHeight();
        for (int y = h / 4; y + 8 <= h * 3 / 4; y += 8)
            for (int x = w / 3; x + 8 <= w * 2 / 3; x += 8) {
                double sum = 0;
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i) {
                        const int px = x + i, py = y + j;
                        sum += 0.299 * image.GetRed(px, py) + 0.587 * image.GetGreen(px, py) +
                               0.114 * image.GetBlue(px, py);
                    }
                means.push_back(sum / 64);
            }
        return means;
    };
    auto worstOf = [](const std::vector<double>& a, const std::vector<double>& b) {
        double worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
        return worst;
    };
    struct View {
        int panes;
        bool zoom;
    };
    // 16 panes: a fifth of the picture or less, which the decoder scales for every renderer.
    const View views[] = {{4, false}, {4, true}, {16, false}, {16, true}};
    for (const char* codec : {"mjpeg", "mjpeg422"}) {
        SCOPED_TRACE(codec);
        Open(MakeRecording(dir, std::string(codec) + ".ps",
                           std::string("--video 0:") + codec + ":352x288 --picture camera --duration 1"));
        panel->GetOverlayStyles()[0].showName = false;
        panel->GetOverlayStyles()[0].flags = 0;
        std::vector<double> whole;
        for (const View& view : views) {
            SCOPED_TRACE(::testing::Message() << view.panes << " panes" << (view.zoom ? ", zoomed" : ""));
            panel->SetPaneCount(view.panes);
            Pump(30);
            zoom = view.zoom;
            const std::vector<double> software = cells(shown(RENDERER_TYPE_SOFTWARE));
            ASSERT_GT(software.size(), 40u);
            if (!view.zoom) {
                const auto [darkest, brightest] = std::minmax_element(software.begin(), software.end());
                ASSERT_LT(*darkest, 100) << "the scene has dark parts";
                ASSERT_GT(*brightest, 170) << "and bright ones";
                whole = software;
            } else {
                EXPECT_GT(worstOf(software, whole), 30) << "the zoomed pane shows a part of the picture";
            }
            for (int type : {RENDERER_TYPE_DIRECT3D, RENDERER_TYPE_OPENGL}) {
                SCOPED_TRACE(type);
                const std::vector<double> other = cells(shown(type));
                ASSERT_EQ(other.size(), software.size());
                // The tones' scale: a range taken for the other stretches them by 255 / 219.
                double sx = 0, sy = 0, sxx = 0, sxy = 0;
                for (size_t i = 0; i < other.size(); ++i) {
                    sx += software[i], sy += other[i];
                    sxx += software[i] * software[i], sxy += software[i] * other[i];
                }
                const double n = double(other.size());
                const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
                EXPECT_NEAR(slope, 1.0, 0.06);
                EXPECT_NEAR(sy / n, sx / n, 3.0);
                // Direct3D scales as the software path does: the same picture cell for cell.
                if (type == RENDERER_TYPE_DIRECT3D) EXPECT_LT(worstOf(other, software), 2.0);
            }
        }
        panel->SetPanePtz(0, false);
        panel->SetPaneCount(4);
    }
    panel->SetRendererType(RENDERER_TYPE_SOFTWARE);
}

// Grey JPEG pictures (night and black-and-white cameras) are full range like colour ones,
// although the decoder names no range for them: a level ramp shows its own levels in every
// renderer, from black to white, at 4 panes (Direct3D and OpenGL scale the picture themselves)
// and at 16 (the decoder scales it for every renderer).
TEST_F(PanelTest, GreyAndColourJpegRampsShowTheirLevelsInEveryRenderer) {
    SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
    for (const char* codec : {"mjpeg", "mjpeggrey"}) {
        SCOPED_TRACE(codec);
        Open(MakeRecording(dir, std::string(codec) + ".ps",
                           std::string("--video 0:") + codec + ":352x288 --picture ramp --duration 0.2"));
        panel->GetOverlayStyles()[0].showName = false;
        panel->GetOverlayStyles()[0].flags = 0;
        for (int panes : {4, 16}) {
            panel->SetPaneCount(panes);
            Pump(30);
            for (int type : {RENDERER_TYPE_SOFTWARE, RENDERER_TYPE_DIRECT3D, RENDERER_TYPE_OPENGL}) {
                SCOPED_TRACE(::testing::Message() << panes << " panes, renderer " << type);
                panel->SetRendererType(type);
                Pump(30);
                VideoWindow* pane = panel->GetVideoWindow(0);
                ASSERT_EQ(pane->GetSwitcher()->GetActualType(), type);
                panel->GoToFrame(1);
                pane->Refresh();
                pane->Update();
                wxRect shown, source;
                pane->GetSwitcher()->GetFrameRects(&shown, &source);
                ASSERT_GE(shown.width, 64);
                shown.Offset(pane->ClientToScreen(wxPoint(0, 0)));
                const wxImage image = testsupport::GrabSettled(shown);
                ASSERT_TRUE(image.IsOk());
                // The middle of each band in the picture's top half, clear of the pane's border
                // (the frame pattern is in the bottom right corner).
                const int w = image.GetWidth(), border = 5;
                const double band = double(w) / framepattern::kRampBands;
                for (int k = 0; k < framepattern::kRampBands; ++k) {
                    double sum = 0;
                    int n = 0;
                    for (int y = image.GetHeight() / 8; y < image.GetHeight() / 2; ++y)
                        for (int x = std::max(border, int((k + 0.3) * band)); x < std::min(w - border, int((k + 0.7) * band));
                             ++x, ++n)
                            sum += (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3.0;
                    EXPECT_NEAR(sum / n, framepattern::RampLevel(k), 4.0) << "band " << k;
                }
            }
        }
    }
    panel->SetPaneCount(4);
    panel->SetRendererType(RENDERER_TYPE_SOFTWARE);
}

TEST_F(PanelTest, ActivatingACameraDuringPlaybackWithSoundDoesNotDeadlock) {
    panel->Shutdown();
    frame->Destroy();
    pa.runThread = true;
    Build(true);
    Open(MakeRecording(dir, "sound.ps", "--video 0:mpeg4:176x144 --video 1:mpeg4:176x144 --audio 16 --duration 10"));
    ASSERT_EQ(panel->GetAudioChannel(), 16);
    panel->StartPlayback(1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return pa.callbacks > 0; }));
    ASSERT_EQ(panel->GetRate(), 1);
    ASSERT_TRUE(pa.active);
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            std::fprintf(stderr, "deadlock: the pane change never returned\n");
            std::_Exit(3);
        }
    });
    panel->SetPaneChannel(1, 0);
    done = true;
    watchdog.join();
    EXPECT_EQ(pa.callsUnderLock.load(), 0);
    EXPECT_EQ(panel->GetRate(), 0);
    EXPECT_EQ(pa.openStreams, 0);
}

// A stream of the old channel never plays on after the channel changed: the sound stops first,
// and the new channel plays through a decoder readied for it.
TEST_F(PanelTest, SwitchingTheSoundChannelWhilePlayingStopsTheOldSoundFirst) {
    panel->Shutdown();
    frame->Destroy();
    pa.runThread = true;
    Build(true);
    Open(MakeRecording(dir, "two.ps", "--video 0:mpeg4:176x144 --audio 16 --audio 17 --duration 10"));
    ASSERT_EQ(panel->GetAudioChannel(), 16);
    std::atomic<uint16_t> streamChannel{16};
    std::atomic<int> strays{0};
    pa.beforeCallback = [&] { strays += panel->GetAudioChannel() != streamChannel; };
    for (const auto& [from, to] : {std::pair<uint16_t, uint16_t>{16, 17}, {17, 16}}) {
        SCOPED_TRACE(from);
        ASSERT_EQ(panel->GetAudioChannel(), from);
        streamChannel = from;
        panel->StartPlayback(1);
        const int before = pa.callbacks;
        ASSERT_TRUE(testsupport::PumpUntil([&] { return pa.callbacks > before + 5; }));
        panel->SetAudioChannel(to);
        EXPECT_EQ(panel->GetRate(), 0);
        EXPECT_EQ(pa.openStreams, 0);
        EXPECT_EQ(strays, 0);
    }
    EXPECT_EQ(pa.callsUnderLock.load(), 0);
}

namespace {

// The main window's side, recorded.
struct RecordingHost : NullVideoPanelHost {
    explicit RecordingHost(wxTreeCtrl* t) : tree(t) {}
    void SetInputPath(const wxString& path) override { inputPath = path; }
    void UpdateRecordingMenus(bool w, bool a) override {
        watermark = w;
        authentication = a;
        ++menuUpdates;
    }
    wxTreeCtrl* GetCameraTree() override { return tree; }
    void FollowTime(int64_t t) override { followed.push_back(t); }
    wxTreeCtrl* tree;
    wxString inputPath;
    bool watermark = true, authentication = false;
    int menuUpdates = 0;
    std::vector<int64_t> followed;
};

}  // namespace

TEST_F(PanelTest, OpenFillsTheCameraTreeAndTellsTheMainWindow) {
    panel->Shutdown();
    frame->Destroy();
    Build(true);
    wxTreeCtrl* tree = new wxTreeCtrl(holder, wxID_ANY, wxPoint(1100, 0), wxSize(90, 300));
    tree->AddRoot("No Available Cameras", 0);
    RecordingHost host(tree);
    panel->SetHost(&host);
    const std::string path = MakeRecording(dir, "tree.ps", "--video 4:mpeg4 --video 1:mpeg4 --name 4:Door --audio 18 "
                                                           "--audio 20 --title Shop --duration 1");
    Open(path);
    EXPECT_EQ(host.inputPath, wxString::FromUTF8(path));
    EXPECT_EQ(host.menuUpdates, 1);
    EXPECT_FALSE(host.watermark);
    EXPECT_TRUE(host.authentication);  // mkrecording stores a 32-byte key length
    const wxTreeItemId root = tree->GetRootItem();
    EXPECT_EQ(tree->GetItemText(root), "Shop");
    std::vector<std::pair<wxString, int>> items;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(root, cookie); i.IsOk(); i = tree->GetNextChild(root, cookie))
        items.emplace_back(tree->GetItemText(i), tree->GetItemImage(i));
    const std::vector<std::pair<wxString, int>> expected = {
        {"Channel 2", 1}, {"Door", 1}, {"Channel 19", 2}, {"Channel 21", 2}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(panel->GetAudioChannel(), 18);  // the first audio channel
    EXPECT_EQ(panel->GetPaneChannel(0), 1);
    EXPECT_EQ(panel->GetPaneChannel(1), 4);
    ASSERT_FALSE(host.followed.empty());  // the transaction display follows the label's time
    EXPECT_EQ(host.followed.back(), panel->GetFrameTime(0));
    panel->CloseRecording();
    EXPECT_EQ(host.inputPath, "");
    panel->SetHost(nullptr);
}

TEST(OverlayStyle, TimeFlagsExcludeEachOther) {
    OverlayStyle s = GetDefaultOverlayStyle();
    EXPECT_EQ(s.flags, OVERLAY_LOCAL_TIME);
    EXPECT_EQ(s.position, 1);
    EXPECT_FALSE(s.showName);
    EXPECT_EQ(s.GetColour(), wxColour(255, 255, 0));
    EXPECT_EQ(s.GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    struct Step {
        void (OverlayStyle::*set)(bool);
        bool on;
        int flags;
    } steps[] = {
        {&OverlayStyle::SetShowDate, true, OVERLAY_LOCAL_TIME | OVERLAY_DATE},
        {&OverlayStyle::SetShowGmtTime, true, OVERLAY_GMT_TIME | OVERLAY_DATE},
        {&OverlayStyle::SetShowLocalTime, false, OVERLAY_GMT_TIME | OVERLAY_DATE},
        {&OverlayStyle::SetShowTimezone, true, OVERLAY_GMT_TIME | OVERLAY_DATE | OVERLAY_TIMEZONE},
        {&OverlayStyle::SetShowLocalTime, true, OVERLAY_LOCAL_TIME | OVERLAY_DATE | OVERLAY_TIMEZONE},
        {&OverlayStyle::SetShowGmtTime, false, OVERLAY_LOCAL_TIME | OVERLAY_DATE | OVERLAY_TIMEZONE},
        {&OverlayStyle::SetShowDate, false, OVERLAY_LOCAL_TIME | OVERLAY_TIMEZONE},
        {&OverlayStyle::SetShowTimezone, false, OVERLAY_LOCAL_TIME},
    };
    for (const Step& step : steps) {
        (s.*step.set)(step.on);
        EXPECT_EQ(s.flags, step.flags);
    }
    OverlayStyle copy = s;
    EXPECT_TRUE(copy.ShowsLocalTime());
    EXPECT_FALSE(copy.ShowsGmtTime());
}

TEST_F(PanelTest, ChangingTheAudioChannelStopsAndKeepsTheShownTime) {
    panel->Shutdown();
    frame->Destroy();
    Build(true);
    Open(MakeRecording(dir, "keep.ps", "--video 0:mpeg4:176x144 --audio 16 --audio 17 --duration 4"));
    ASSERT_EQ(panel->GetAudioChannel(), 16);
    const uint32_t videoAndAudio = panel->GetFrameCount();
    panel->GoToFrame(120);
    const int64_t shown = panel->GetClock();
    const int picture = ShownFrame(*panel, 0);
    panel->StartPlayback(2);
    panel->SetAudioChannel(NO_AUDIO_CHANNEL);
    EXPECT_EQ(panel->GetRate(), 0);
    EXPECT_LT(panel->GetFrameCount(), videoAndAudio);  // the audio entries left the list
    EXPECT_LE(panel->GetClock(), shown);
    EXPECT_GT(panel->GetClock(), shown - 40);
    EXPECT_EQ(panel->GetFrameTime(panel->GetPosition()), panel->GetClock());
    EXPECT_EQ(ShownFrame(*panel, 0), picture);
    panel->SetAudioChannel(17);
    EXPECT_EQ(panel->GetAudioChannel(), 17);
    EXPECT_EQ(panel->GetFrameCount(), videoAndAudio);
    EXPECT_EQ(ShownFrame(*panel, 0), picture);
}

// Cameras a few milliseconds apart keep their first frames when the sound channel changes, as
// after any other rebuild of the playback list.
TEST_F(PanelTest, ChangingTheAudioChannelAtTheStartKeepsEveryCamerasFirstFrame) {
    panel->Shutdown();
    frame->Destroy();
    Build(true);
    const std::string path = MakeRecording(dir, "skew.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144 "
                                                           "--video 2:mpeg2:176x144 --audio 16 --audio 17 --duration 1");
    ASSERT_TRUE(testsupport::EditPacketTimes(path, [](int channel, uint16_t&, uint32_t& ms) {
        if (channel < 16) ms += uint32_t(4 * channel);
    }));
    Open(path);
    for (uint16_t audio : {uint16_t(NO_AUDIO_CHANNEL), uint16_t(17), uint16_t(16)}) {
        panel->SetAudioChannel(audio);
        ASSERT_EQ(panel->GetAudioChannel(), audio);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FALSE(panel->IsPaneNoVideo(c)) << "audio " << audio << ", camera " << c;
            EXPECT_EQ(ShownFrame(*panel, c), 0) << "audio " << audio << ", camera " << c;
        }
        EXPECT_EQ(label->GetLabel(), wxDateTime(wxLongLong(panel->GetClock())).Format("%X"));
    }
}

TEST_F(PanelTest, ForwardJumpsNearTheEndBringEveryPaneToItsFrameThere) {
    // Three cameras with frames at the same times: near the end the second's window holds
    // no frame of the earlier channels, which must still show theirs up to the target.
    Open(MakeRecording(dir, "end3.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:mpeg2:176x144 "
                                       "--gop 12 --duration 2"));
    const uint32_t count = panel->GetFrameCount();
    ASSERT_EQ(count, 150u);
    struct Case {
        uint32_t from, to;
        int frames[3];  // shown by channels 0, 1, 2
    } cases[] = {
        {0, count - 1, {49, 49, 49}},    // the end command
        {0, count - 2, {49, 49, 49}},    // channel 2's last frame lies in the window
        {60, count - 1, {49, 49, 49}},
        {0, 3 * 40 + 2, {41, 41, 40}},   // mid-recording: the window holds the other channels
        {3 * 40, 3 * 45 + 1, {46, 45, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        panel->GoToFrame(c.from);
        panel->GoToFrame(c.to);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(ShownFrame(*panel, ch), c.frames[ch]) << "channel " << ch;
            EXPECT_FALSE(panel->IsPaneNoVideo(ch)) << "channel " << ch;
        }
    }
}

namespace {

// Plays at a rate until playback stops by itself (or 20 s pass).
void PlayUntilStopped(VideoPanel& panel, int rate) {
    panel.StartPlayback(rate);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (panel.GetRate() != 0 && std::chrono::steady_clock::now() < end) Pump(5);
}

}  // namespace

TEST_F(PanelTest, PausedStepsAndPlayEndsAgreeWithTheTimeline) {
    Open(MakeRecording(dir, "steps.ps", "--video 0:mpeg4:176x144 --gop 12 --duration 2"));
    const uint32_t count = panel->GetFrameCount();
    ASSERT_EQ(count, 50u);
    // What the frame-step commands do on a recording without sound.
    auto step = [this](int d) {
        panel->StopPlayback();
        panel->GoToFrame(static_cast<uint32_t>(timeline->GetValue() + d));
    };
    auto expectShown = [this](int frame) {
        EXPECT_EQ(ShownFrame(*panel, 0), frame);
        EXPECT_EQ(timeline->GetValue(), frame);
        EXPECT_EQ(panel->GetPosition(), static_cast<uint32_t>(frame));
    };
    {
        SCOPED_TRACE("after opening");
        expectShown(0);
        step(+1);
        expectShown(1);
    }
    {
        SCOPED_TRACE("paused during play");
        panel->StartPlayback(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ShownFrame(*panel, 0) < 10 && std::chrono::steady_clock::now() < end) Pump(5);
        panel->StopPlayback();
        const int paused = ShownFrame(*panel, 0);
        ASSERT_GT(paused, 1);
        ASSERT_LT(paused, 45);
        expectShown(paused);
        step(+1);
        expectShown(paused + 1);
        step(-1);
        expectShown(paused);
        step(-1);
        expectShown(paused - 1);
    }
    {
        SCOPED_TRACE("play to the end");
        PlayUntilStopped(*panel, 1);
        expectShown(49);
        step(-1);
        expectShown(48);
    }
    {
        SCOPED_TRACE("rewind to the start");
        PlayUntilStopped(*panel, -8);
        expectShown(0);
        step(+1);
        expectShown(1);
    }
}

namespace {

using testsupport::IndexEntryBytes;
using testsupport::PacketAt;

// Channel c's frame at or before merged position p when every channel shows a frame at each
// step of time (frames of `channels` cameras interleaved, lower channel first).
int FrameAt(uint32_t p, int c, int channels) { return (static_cast<int>(p) - c) / channels; }

}  // namespace

TEST_F(PanelTest, PlayingIntoACutRecordingStopsOnTheLastFramesRead) {
    // The PS ends in the middle of entry 100's packet (channel 1's frame 33); its index is whole.
    const std::string path = MakeRecording(dir, "cutps.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144 "
                                                            "--video 2:mpeg2:176x144 --gop 12 --duration 2");
    std::vector<uint8_t> psi = testsupport::ReadFileBytes(path + "i");
    const std::vector<uint8_t> whole = testsupport::ReadFileBytes(path);
    std::vector<uint8_t> ps = whole;
    size_t length = 0;
    ps.resize(PacketAt(psi, 100, &length) + length / 2);
    const bool verbose = wxLog::GetVerbose();
    wxLog::SetVerbose(true);
    struct Restore {
        bool verbose;
        ~Restore() { wxLog::SetVerbose(verbose); }
    } restore{verbose};
    // The message box says why in words: a recording that ends before its index does, or one
    // cut while it was open.
    struct Case {
        const char* what;
        bool whileOpen;
        const char* why;
    } cases[] = {
        {"cut before it opened", false, ": cut short (error -4)"},
        {"cut while it was open", true, ": the recording was changed or cut short while it was open (error -4)"},
    };
    for (const Case& cut : cases) {
        SCOPED_TRACE(cut.what);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, cut.whileOpen ? whole : ps));
        LogLines log;
        Open(path);
        if (cut.whileOpen) {
            ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
        }
        ASSERT_EQ(panel->GetFrameCount(), 150u);
        auto expectLastFramesRead = [&] {
            EXPECT_EQ(panel->GetRate(), 0);
            EXPECT_EQ(panel->GetPosition(), 99u);
            EXPECT_EQ(timeline->GetValue(), 99);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(ShownFrame(*panel, c), FrameAt(99, c, 3)) << "channel " << c;
                EXPECT_FALSE(panel->IsPaneNoVideo(c)) << "channel " << c;
            }
        };
        {
            SCOPED_TRACE("played into the cut");
            PlayUntilStopped(*panel, 1);
            expectLastFramesRead();
        }
        // One message box for the file; every channel's failure goes to the verbose log.
        ASSERT_EQ(log.errors.size(), 1u);
        const std::string reported = log.errors.front();
        unsigned reportedEntry = 0;
        EXPECT_EQ(std::sscanf(reported.c_str(), "Read channel[%*u] num[%u]:", &reportedEntry), 1) << reported;
        EXPECT_EQ(reportedEntry, 33u);
        EXPECT_EQ(reported.substr(reported.find(':')), cut.why) << reported;
        {
            SCOPED_TRACE("played again");
            PlayUntilStopped(*panel, 1);
            expectLastFramesRead();
        }
        {
            SCOPED_TRACE("stepped past the cut");
            panel->GoToFrame(100);
            expectLastFramesRead();
        }
        // A jump past the cut ends where the recording does, and one whose window reaches past it
        // shows every pane's frame at or before the target.
        for (uint32_t to : {100u, 120u, 149u}) {
            SCOPED_TRACE("jumped to " + std::to_string(to));
            panel->GoToFrame(0);
            panel->GoToFrame(to);
            expectLastFramesRead();
            EXPECT_EQ(panel->GetClock(), panel->GetFrameTime(99) + 1);
        }
        {
            SCOPED_TRACE("jumped to just before the cut");
            panel->GoToFrame(0);
            panel->GoToFrame(98);
            EXPECT_EQ(timeline->GetValue(), 98);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(ShownFrame(*panel, c), FrameAt(98, c, 3)) << "channel " << c;
                EXPECT_FALSE(panel->IsPaneNoVideo(c)) << "channel " << c;
            }
        }
        EXPECT_EQ(log.errors, std::vector<std::string>{reported});
        // The jumps took channel 0 past the cut too.
        std::vector<unsigned> all;
        for (const std::string& line : log.lines) {
            if (line.rfind("Read channel[", 0) != 0) continue;  // the renderers' verbose lines
            unsigned channel = 99, entry = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "Read channel[%u] num[%u]:", &channel, &entry), 2) << line;
            EXPECT_NE(line.find("(error -4)"), std::string::npos) << line;
            all.push_back(channel);
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        EXPECT_EQ(all, (std::vector<unsigned>{0, 1, 2}));
    }
}

TEST_F(PanelTest, OneDamagedPacketCostsItsChannelOnlyTheRestOfItsGop) {
    // Entry 50 is channel 0's frame 25; its next key frame is 36. Channel 1 never loses one.
    enum Damage { UNREADABLE, UNDECODABLE, DUPLICATED };
    struct Case {
        const char* what;
        Damage damage;
    } cases[] = {{"start code gone", UNREADABLE}, {"payload noise", UNDECODABLE},
                 {"packet duplicated, the index pointing past it", DUPLICATED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakeRecording(dir, std::string("one-") + std::to_string(c.damage) + ".ps",
                                               "--video 0:mpeg4:176x144 --video 1:h264:176x144 --gop 12 --duration 4");
        std::vector<uint8_t> psi = testsupport::ReadFileBytes(path + "i");
        std::vector<uint8_t> ps = testsupport::ReadFileBytes(path);
        size_t length = 0;
        const size_t at = PacketAt(psi, 50, &length);
        if (c.damage == UNREADABLE) {
            ps[at + 2] = 0x7F;
        } else if (c.damage == UNDECODABLE) {
            uint32_t x = 777;
            for (size_t i = at + PsPacketPayloadOffset(&ps[at], uint32_t(length)) + 4; i < at + length; ++i)
                ps[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        } else {
            const std::vector<uint8_t> packet(ps.begin() + at, ps.begin() + at + length);
            ps.insert(ps.begin() + at + length, packet.begin(), packet.end());
            for (uint32_t i = 51; i < 200; ++i) {
                uint8_t* e = IndexEntryBytes(psi, i);
                PutLE32(e + 12, GetLE32(e + 12) + uint32_t(length / 32));
            }
        }
        ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
        ASSERT_TRUE(testsupport::WriteFileBytes(path + "i", psi));
        LogLines log;
        Open(path);
        ASSERT_EQ(panel->GetFrameCount(), 200u);
        int lost = 0;
        for (uint32_t p = 1; p < 200; ++p) {
            panel->GoToFrame(p);
            ASSERT_EQ(ShownFrame(*panel, 1), FrameAt(p, 1, 2)) << "position " << p;
            const int frame = FrameAt(p, 0, 2);
            if (frame >= 25 && frame < 36 && c.damage != DUPLICATED) {
                lost += ShownFrame(*panel, 0) != frame || panel->IsPaneNoVideo(0);
                continue;
            }
            ASSERT_EQ(ShownFrame(*panel, 0), frame) << "position " << p;
            ASSERT_FALSE(panel->IsPaneNoVideo(0)) << "position " << p;
        }
        EXPECT_EQ(lost > 0, c.damage != DUPLICATED);
        // A jump into the rest of the damaged GOP has no picture to show for channel 0: none
        // predicted from the lost one, and no earlier one in the target's place.
        for (uint32_t from : {0u, 199u}) {
            for (int frame : {24, 25, 26, 30, 35, 36}) {
                SCOPED_TRACE("jump from " + std::to_string(from) + " to frame " + std::to_string(frame));
                panel->GoToFrame(from);
                panel->GoToFrame(uint32_t(2 * frame));
                EXPECT_EQ(ShownFrame(*panel, 1), from == 0 ? frame : frame - 1);  // it follows channel 0's
                if (frame >= 25 && frame < 36 && c.damage != DUPLICATED) {
                    EXPECT_TRUE(panel->IsPaneNoVideo(0));
                } else {
                    EXPECT_EQ(ShownFrame(*panel, 0), frame);
                    EXPECT_FALSE(panel->IsPaneNoVideo(0));
                }
            }
        }
        EXPECT_EQ(log.lines, c.damage == UNREADABLE ? std::vector<std::string>{"Read channel[0] num[25]: damaged data (error -1)"}
                                                    : std::vector<std::string>{});
    }
}

TEST_F(PanelTest, PlayingPastADamagedPacketSaysSoOnceAndGoesOn) {
    // Channel 0's frame 25 (entry 50) has a start code changed; its next key frame is 36.
    const std::string path = MakeRecording(dir, "damaged-packet.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144 "
                                                                     "--gop 12 --duration 2 --damage damaged-packet");
    LogLines log;
    Open(path);
    ASSERT_EQ(panel->GetFrameCount(), 100u);
    for (int rate : {1, -2}) {
        SCOPED_TRACE(rate);
        PlayUntilStopped(*panel, rate);
        const uint32_t end = rate > 0 ? 99 : 0;
        EXPECT_EQ(panel->GetPosition(), end);
        EXPECT_EQ(timeline->GetValue(), static_cast<int>(end));
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(ShownFrame(*panel, c), FrameAt(end, c, 2)) << "channel " << c;
            EXPECT_FALSE(panel->IsPaneNoVideo(c)) << "channel " << c;
        }
    }
    // One box for the file, in words; passing it again is only logged.
    EXPECT_EQ(log.errors, std::vector<std::string>{"Read channel[0] num[25]: damaged data (error -1)"});
}

TEST_F(PanelTest, IndexCutShortPlaysEveryEntryItHolds) {
    // The index ends in the middle of entry 133 of 200 but its header still counts them all; the
    // B pictures make the decoders ask for entries after the last one held.
    const std::string path = MakeRecording(dir, "cutpsi.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144 "
                                                             "--gop 12 --b-frames 2 --duration 4");
    std::vector<uint8_t> psi = testsupport::ReadFileBytes(path + "i");
    ASSERT_EQ(GetLE32(psi.data() + 20), 200u);
    // The PS cut with it (after entry 132's packet): one that goes on is scanned.
    size_t length = 0;
    std::vector<uint8_t> ps = testsupport::ReadFileBytes(path);
    ps.resize(PacketAt(psi, 132, &length) + length);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
    psi.resize(IndexEntryBytes(psi, 133) - psi.data() + PSI_ENTRY_SIZE / 2);
    ASSERT_TRUE(testsupport::WriteFileBytes(path + "i", psi));
    LogLines log;
    Open(path);
    ASSERT_EQ(panel->GetFrameCount(), 133u);
    PlayUntilStopped(*panel, 1);
    EXPECT_EQ(panel->GetRate(), 0);
    EXPECT_EQ(panel->GetPosition(), 132u);
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(panel->IsPaneNoVideo(c)) << "channel " << c;
        EXPECT_GE(ShownFrame(*panel, c), 64) << "channel " << c;
    }
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

namespace {

constexpr int NO_PICTURE = -1;

// A jump between two positions of a recording whose channels 0, 1, 2 are in panes 0, 1, 2.
struct JumpCase {
    uint32_t from, to;
    int frames[3];  // shown by channels 0, 1, 2; NO_PICTURE: the pane shows no video
};

void ExpectJumps(VideoPanel& panel, const std::vector<JumpCase>& cases) {
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        panel.GoToFrame(c.from);
        panel.GoToFrame(c.to);
        EXPECT_EQ(panel.GetPosition(), c.to);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(panel.IsPaneNoVideo(ch), c.frames[ch] == NO_PICTURE) << "channel " << ch;
            if (c.frames[ch] != NO_PICTURE) {
                EXPECT_EQ(ShownFrame(panel, ch), c.frames[ch]) << "channel " << ch;
            }
        }
    }
}

}  // namespace

TEST_F(PanelTest, BackwardJumpsBringEveryPaneToItsLastFrameAtOrBeforeTheTarget) {
    // The clock jumps 10 s after frame 24 of every camera, so a jump back to just after the gap
    // finds no frame of the earlier channels in its one-second window.
    Open(MakeRecording(dir, "gap3.ps", "--video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:mpeg2:176x144 "
                                       "--gop 12 --gap 1:10 --duration 3"));
    const uint32_t count = panel->GetFrameCount();
    ASSERT_EQ(count, 225u);
    ASSERT_GT(panel->GetFrameTime(75) - panel->GetFrameTime(74), 10000);
    const uint32_t end = count - 1;
    ExpectJumps(*panel, {
        {end, 75, {25, 24, 24}},   // channel 0's first frame after the gap
        {end, 76, {25, 25, 24}},
        {150, 77, {25, 25, 25}},
        {end, 0, {0, 0, 0}},       // the others' first frames come after it at the same time
        {end, 1, {0, 0, 0}},
        {end, 150, {50, 49, 49}},  // the window holds every channel
        {200, 40, {13, 13, 12}},
    });
    panel->GoToFrame(end);
    panel->GoToStart();
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(ShownFrame(*panel, ch), 0) << "channel " << ch;
}

namespace {

// Frame number a rendered pane shows, -1 when it shows none.
int FrameInBitmap(const wxBitmap& bitmap) {
    const wxImage image = bitmap.ConvertToImage();
    const int w = image.GetWidth(), h = image.GetHeight();
    std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
    const unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>((rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);
    return framepattern::Decode(luma.data(), w, w, h);
}

}  // namespace

TEST_F(PanelTest, BackwardJumpsBeforeACameraStartsShowNothingOfIt) {
    // Channel 2 starts at 1440 ms, with its frame 36: a jump back to within a second before
    // shows that first frame, as Go to Begin does; one further back shows nothing of it.
    Open(testsupport::MakeLateCameraRecording(dir));
    const uint32_t count = panel->GetFrameCount();
    ASSERT_EQ(count, 72u + 39u * 3u);
    const uint32_t end = count - 1;
    ExpectJumps(*panel, {
        {end, 40, {20, 19, 36}},    // 800 ms: channel 2 starts 640 ms after
        {end, 10, {5, 4, NO_PICTURE}},  // 200 ms: 1240 ms after
        {end, 74, {36, 36, 36}},    // channel 2's first frame
        {end, 72, {36, 35, 36}},    // channel 2 starts at the same time, just after
        {40, 150, {62, 62, 62}},    // forward again
        {end, 71, {35, 35, 36}},
        {end, 20, {10, 9, NO_PICTURE}},  // 400 ms: 1040 ms after
        {end, 24, {12, 11, 36}},    // 480 ms: 960 ms after
    });
}

TEST_F(PanelTest, SnapshotOfAPaneWithoutVideoHoldsNothingFromAnotherTime) {
    // After the jump back, channel 2's decoder still holds its frame 36 from after the target.
    Open(testsupport::MakeLateCameraRecording(dir));
    const uint32_t end = panel->GetFrameCount() - 1;
    panel->GoToFrame(end);
    panel->GoToFrame(10);
    ASSERT_TRUE(panel->IsPaneNoVideo(2));
    ASSERT_TRUE(panel->ChannelHasPicture(2));
    for (int ch = 0; ch < 3; ++ch) {
        panel->GetOverlayStyles()[ch].showName = true;
        panel->GetOverlayStyles()[ch].flags = OVERLAY_GMT_TIME;
    }
    const wxRect textArea(0, 0, 176, 40);
    const int expected[] = {5, 4, -1};  // -1: no picture
    for (int pane = 0; pane < 3; ++pane) {
        SCOPED_TRACE(pane);
        const wxBitmap bitmap = panel->RenderPaneToBitmap(pane, 176, 144);
        ASSERT_TRUE(bitmap.IsOk());
        if (expected[pane] >= 0) {
            EXPECT_EQ(FrameInBitmap(bitmap), expected[pane]);
        } else {
            // One plain colour inside the outline, no picture at all (the count stops short of the
            // area's right and bottom edges).
            EXPECT_EQ(CountPixels(bitmap, PixelAt(bitmap, 88, 72), wxRect(1, 1, 175, 143)), 174 * 142);
        }
        // Neither the notice nor a name and time that would date the empty pane.
        EXPECT_EQ(CountPixels(bitmap, panel->GetOverlayColour(), textArea) > 20, expected[pane] >= 0);
        EXPECT_EQ(CountPixels(bitmap, wxColour(160, 0, 0), wxRect(0, 0, 176, 144)) > 20, false);
    }
    // The pane on screen still shows no picture afterwards.
    EXPECT_TRUE(panel->IsPaneNoVideo(2));
    EXPECT_FALSE(panel->GetVideoWindow(2)->GetSwitcher()->HasFrame());
}
