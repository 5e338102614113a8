#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/rawbmp.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "decoding/VideoDecoderWrapper.h"
#include "decoding/PictureFrame.h"
#include "playback/VideoPanel.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

namespace {

using testsupport::TempDir;

// Lets the toolkit run timers and paints for a while.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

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

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
        lines.push_back(message.utf8_string());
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
        panel = new VideoPanel(holder, nullptr, &pa);
        panel->SetTransportControls(label, timeline, nullptr, nullptr);
        panel->SetSize(0, 0, 1002, 502);  // the simple border takes one pixel each side
        frame->Show();
        Pump(30);
    }
    void TearDown() override {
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
        for (uint32_t p : {37u, 38u, 39u, 60u, 13u, 12u, 11u, 99u, 98u, 50u, 5u, 6u}) {
            panel->GoToFrame(p);
            EXPECT_EQ(ShownFrame(*panel, 0), static_cast<int>(p)) << "position " << p;
            EXPECT_EQ(panel->GetPosition(), p);
            EXPECT_EQ(static_cast<uint32_t>(timeline->GetValue()), p);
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
                                      "--name 2:Gate --duration 2"));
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
    EXPECT_EQ(panel->GetPosition(), 1u);  // after the first frame, which GoToStart showed
    EXPECT_EQ(panel->GetChannelName(2), "Channel 3");
    EXPECT_EQ(panel->GetChannelName(0), "");
    EXPECT_EQ(panel->GetChannelProperties(0).Find("Images"), wxNOT_FOUND);
    EXPECT_NE(panel->GetChannelProperties(2).Find("Images: 50\n"), wxNOT_FOUND);
    EXPECT_FALSE(panel->GetVideoDecoder(0).IsOpen());
    // The key-frame reference of the first recording must not leak into this one: normal
    // decoding leaves the next entry after the target.
    panel->GoToFrame(7);
    EXPECT_EQ(ShownFrame(*panel, 2), 7);
    EXPECT_EQ(panel->GetNextEntry(2), 8u);
}

TEST_F(PanelTest, EmptyMissingAndDamagedFiles) {
    struct Case {
        std::string path;
        std::vector<std::string> expected;  // messages, in order
    };
    const std::string empty = MakeRecording(dir, "empty.ps", "--video 0:mpeg4 --duration 0");
    const std::string missing = dir.file("missing.ps");
    std::vector<Case> cases = {
        {"", {"VideoPanel::Open() path name is empty"}},
        {missing, {"open " + missing + " error -2"}},
        {empty, {"VideoPanel::Open() file " + empty + " is empty"}},
    };
    for (const Case& c : cases) {
        LogLines log;
        panel->Open(wxString::FromUTF8(c.path));
        EXPECT_EQ(log.lines, c.expected);
        EXPECT_FALSE(panel->HasRecording() && c.path != empty);
        EXPECT_EQ(panel->GetFrameCount(), 0u);
    }
    // Damaged recordings open without a crash; every position can be visited.
    for (const char* damage : {"truncated-ps", "psi-cut", "no-psi", "no-map"}) {
        SCOPED_TRACE(damage);
        const std::string path = MakeRecording(dir, std::string(damage) + ".ps",
                                               std::string("--video 0:h264:176x144 --video 1:mpeg4:176x144 --duration 2 --damage ") + damage);
        LogLines log;
        Open(path);
        const uint32_t count = panel->GetFrameCount();
        for (uint32_t p = 0; p <= count + 1; p += 7) panel->GoToFrame(p);
        panel->GoToFrame(count ? count - 1 : 0);
        panel->GoToStart();
        for (const std::string& line : log.lines)
            EXPECT_TRUE(line.rfind("Read channel[", 0) == 0 || line.rfind("get channel ", 0) == 0) << line;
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
