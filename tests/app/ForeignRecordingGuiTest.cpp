// The player on recordings as other writers leave them, made by patching the bytes of
// generated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "GeneratedRecording.h"
#include "app/CommandIds.h"
#include "app/ControlPanel.h"
#include "recording/PsFile.h"
#include "recording/PsFormat.h"
#include "tests/support/EditedRecording.h"
#include "tests/support/PumpEvents.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Collects what the player logs while it lives.
class CapturedLog {
public:
    CapturedLog() : m_previous(wxLog::SetActiveTarget(&m_buffer)) {}
    ~CapturedLog() { wxLog::SetActiveTarget(m_previous); }
    std::string Text() const { return m_buffer.GetBuffer().utf8_string(); }

private:
    wxLogBuffer m_buffer;
    wxLog* m_previous;
};

std::vector<std::string> TreeTexts(wxTreeCtrl* tree) {
    std::vector<std::string> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
         i = tree->GetNextChild(tree->GetRootItem(), cookie))
        texts.push_back(tree->GetItemText(i).utf8_string());
    return texts;
}

}  // namespace

// Slot 0 of the stream map all zero, as writers leave unused slots: every camera keeps its
// name, codec and size, and plays.
TEST(ForeignRecordingOnThePlayer, ZeroedFirstMapSlot) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(dir, "slot0.ps",
                                           "--quiet --video 1:mpeg4:320x240 --video 2:h264:176x144 --audio 17 "
                                           "--name 1:Gate --name 2:Yard --name 17:Mic");
    ASSERT_FALSE(path.empty());
    auto bytes = ReadFileBytes(path);
    std::memset(bytes.data() + PS_PACK_HEADER_SIZE + 106, 0, PS_ES_ENTRY_SIZE);
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    CapturedLog log;
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    EXPECT_EQ(TreeTexts(frame->GetCameraTree()), std::vector<std::string>({"Gate", "Yard", "Mic"}));
    EXPECT_EQ(panel->GetPaneChannel(0), 1);
    EXPECT_EQ(panel->GetPaneChannel(1), 2);
    EXPECT_EQ(panel->GetVideoDecoder(1).GetStreamType(), PS_STREAM_MPEG4);
    EXPECT_EQ(panel->GetVideoDecoder(2).GetStreamType(), PS_STREAM_H264);
    EXPECT_EQ(panel->GetAudioDecoder(17).GetStreamType(), PS_STREAM_PCM);
    EXPECT_EQ(ShownFrame(*panel, 1), 0);
    EXPECT_EQ(ShownFrame(*panel, 2), 0);
    panel->GoToFrame(30);
    EXPECT_GT(ShownFrame(*panel, 1), 0);
    EXPECT_GT(ShownFrame(*panel, 2), 0);
    EXPECT_EQ(log.Text().find("failed to initialize"), std::string::npos) << log.Text();

    frame->Close(true);
    wxYield();
}

// An index copied from another recording beside this one: the player shows this recording's
// cameras and pictures, found by scanning, instead of reading packets that are not there.
TEST(ForeignRecordingOnThePlayer, IndexOfAnotherRecording) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(dir, "a.ps", "--quiet --video 2:mpeg4:176x144 --name 2:Gate");
    const std::string other =
        MakeRecording(dir, "b.ps", "--quiet --video 0:mjpeg:176x144 --video 1:mpeg4:176x144 --duration 3");
    ASSERT_FALSE(path.empty() || other.empty());
    ASSERT_TRUE(WriteFileBytes(path + "i", ReadFileBytes(other + "i")));

    CapturedLog log;
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    EXPECT_EQ(TreeTexts(frame->GetCameraTree()), std::vector<std::string>({"Gate"}));
    EXPECT_EQ(panel->GetPaneChannel(0), 2);
    EXPECT_EQ(panel->GetFrameCount(), 25u);
    EXPECT_EQ(ShownFrame(*panel, 2), 0);
    panel->GoToFrame(12);
    EXPECT_EQ(ShownFrame(*panel, 2), 12);
    EXPECT_EQ(log.Text(), "");

    frame->Close(true);
    wxYield();
}

namespace {

// The recording's first packet: 2013-07-11 10:00:00 UTC, the generator's default.
constexpr int64_t kStart = 1373536800000;
constexpr int NO_VIDEO = -1;

using testsupport::Pump;

void Command(MainFrame* frame, int id, wxObject* source = nullptr) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(source ? source : frame);
    frame->GetEventHandler()->ProcessEvent(event);
}

wxString TimeLabel(MainFrame* frame) {
    auto* strip = dynamic_cast<ControlPanel*>(frame->GetTimeline()->GetParent());
    return strip ? strip->m_timeLabel->GetLabel() : wxString("(no label)");
}

wxString TimeText(int64_t t) { return wxDateTime(wxLongLong(t)).Format("%X"); }

wxTreeItemId TreeItem(MainFrame* frame, const wxString& name) {
    return frame->FindTreeItem(frame->GetCameraTree()->GetRootItem(), name);
}

// A recording of the generator whose channel c starts skewMs[c] milliseconds late: every packet
// of it is that much later.
std::string MakeSkewedRecording(const testsupport::TempDir& dir, const std::string& name, const std::string& options,
                                const std::vector<int>& skewMs) {
    const std::string path = MakeRecording(dir, name, options);
    if (path.empty() || !testsupport::EditPacketTimes(path, [&](int channel, uint16_t&, uint32_t& ms) {
            if (channel < int(skewMs.size())) ms += uint32_t(skewMs[size_t(channel)]);
        }))
        return "";
    return path;
}

// What the panes, the slider and the label show agree: the label names the clock (the frame at
// the position, after a jump that left the clock a millisecond to its side), the slider the
// position, and every pane shows its camera's frame for the clock: its last one at or
// before it, or, for a camera that starts later, its first one when that comes within a second
// (frames 40 ms apart from kStart + the camera's skew; the frame it starts with).
void ExpectAgreement(MainFrame* frame, VideoPanel* panel, const std::vector<int>& skewMs,
                     const std::vector<int>& firstFrames) {
    const int64_t clock = panel->GetClock();
    ASSERT_NE(clock, INVALID_TIME);
    const int64_t atPosition = panel->GetFrameTime(panel->GetPosition());
    EXPECT_EQ(TimeLabel(frame), TimeText(std::abs(atPosition - clock) <= 1 ? atPosition : clock));
    EXPECT_EQ(uint32_t(frame->GetTimeline()->GetValue()), panel->GetPosition());
    // Nothing may lie at or before the clock when the cameras shown start later.
    EXPECT_TRUE(panel->GetFrameTime(panel->GetPosition()) <= clock || panel->GetPosition() == 0);
    for (int pane = 0; pane < panel->GetPaneCount(); ++pane) {
        const uint16_t c = panel->GetPaneChannel(pane);
        if (c >= 16) continue;
        SCOPED_TRACE("pane " + std::to_string(pane) + ", camera " + std::to_string(c));
        const int64_t start = kStart + skewMs[c] + 40 * int64_t(firstFrames[c] < 0 ? 0 : firstFrames[c]);
        if (firstFrames[c] == NO_VIDEO || clock < start - 1000) {
            EXPECT_TRUE(panel->IsPaneNoVideo(pane));
            continue;
        }
        EXPECT_FALSE(panel->IsPaneNoVideo(pane));
        const int wanted = clock < start ? firstFrames[c] : int((clock - kStart - skewMs[c]) / 40);
        EXPECT_EQ(ShownFrame(*panel, c), wanted);
    }
}

}  // namespace

// Recorders never start their cameras in the same millisecond. At open, after a jump back to the
// start and after every rebuild of the playback list (a layout, a camera put in a pane, one shown
// alone from the tree), each pane shows its camera's first frame, as Go to Begin does; a camera
// that starts more than a second later shows "No Video".
TEST(ForeignRecordingOnThePlayer, CamerasStartingMillisecondsApart) {
    testsupport::TempDir dir;
    std::string sixteen = "--quiet --gop 12";
    const char* codecs[] = {"mpeg4", "h264", "mpeg2", "mjpeg"};
    std::vector<int> skew16;
    for (int c = 0; c < 16; ++c) {
        sixteen += " --video " + std::to_string(c) + ":" + codecs[c % 4] + ":176x144";
        skew16.push_back(c);
    }
    struct Case {
        const char* what;
        std::string path;
        std::vector<int> skewMs, firstFrames;
    } cases[] = {
        {"16 cameras 0-15 ms apart", MakeSkewedRecording(dir, "sixteen.ps", sixteen, skew16), skew16,
         std::vector<int>(16, 0)},
        {"4 cameras, one 3 ms late",
         MakeSkewedRecording(dir, "four.ps", "--quiet --video 0:mpeg4:176x144 --video 1:h264:176x144 "
                                             "--video 2:mpeg2:176x144 --video 3:mjpeg:176x144",
                             {0, 0, 3, 0}),
         {0, 0, 3, 0}, {0, 0, 0, 0}},
        {"a camera 480 ms late", testsupport::MakeLateCameraRecording(dir, "", 12, "late480.ps"), {0, 0, 0},
         {0, 0, 12}},
        {"a camera 1440 ms late", testsupport::MakeLateCameraRecording(dir, "", 36, "late1440.ps"), {0, 0, 0},
         {0, 0, NO_VIDEO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.path.empty());
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(c.path, &panel);
        ASSERT_TRUE(panel);
        const int cameras = int(c.firstFrames.size());
        auto expectStart = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_LT(panel->GetClock(), kStart + 40);
            ExpectAgreement(frame, panel, c.skewMs, c.firstFrames);
        };
        expectStart("open");
        Command(frame, ID_GO_TO_END);
        panel->GoToFrame(0);
        expectStart("the slider dragged back to its start");
        Command(frame, ID_LAYOUT_BASE + 9, frame->GetLayoutToolBar());
        ASSERT_EQ(panel->GetPaneCount(), 9);
        expectStart("a layout of nine panes");
        panel->SetPaneChannel(1, uint16_t(cameras - 1));
        panel->SetPaneCount(panel->GetPaneCount());
        expectStart("the last camera put in pane 1");
        frame->ActivateTreeItem(TreeItem(frame, panel->GetChannelName(cameras - 1)));
        ASSERT_EQ(panel->GetPaneChannel(0), cameras - 1);
        expectStart("the last camera shown first from the tree");
        Command(frame, ID_LAYOUT_BASE + 1, frame->GetLayoutToolBar());
        expectStart("a layout of one pane");
        frame->Close(true);
        wxYield();
    }
}

// Playing, then switching the layout and showing a camera from the tree: the panes, the slider
// and the label keep the time played to.
TEST(ForeignRecordingOnThePlayer, PanesSliderAndLabelAgreeAfterRebuildsWhilePlaying) {
    testsupport::TempDir dir;
    // Written in time order, as recorders write.
    const std::vector<int> skew = {0, 1, 3, 4, 6, 9};
    std::string options = "--quiet --gop 12 --duration 4";
    for (int c = 0; c < 6; ++c) options += " --video " + std::to_string(c) + ":mpeg4:176x144 --name " + std::to_string(c) + ":Cam" + std::to_string(c);
    const std::string path = MakeSkewedRecording(dir, "six.ps", options, skew);
    ASSERT_FALSE(path.empty());
    const std::vector<int> first(6, 0);
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetPaneCount(), 6);
    panel->GoToFrame(6 * 45);
    Command(frame, ID_PLAY);
    Pump(500);
    int64_t before = panel->GetClock();
    const auto changing = std::chrono::steady_clock::now();
    Command(frame, ID_LAYOUT_BASE + 4, frame->GetLayoutToolBar());
    // Playing on, the clock has gone on by the time the change took, however long that was.
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - changing).count();
    ASSERT_EQ(panel->GetPaneCount(), 4);
    EXPECT_NE(panel->GetRate(), 0);  // the layout keeps playing
    EXPECT_NEAR(double(panel->GetClock()), double(before) + took / 2, 40.0 + took / 2);
    Pump(300);
    Command(frame, ID_PAUSE);
    {
        SCOPED_TRACE("paused in four panes");
        ExpectAgreement(frame, panel, skew, first);
    }
    before = panel->GetClock();
    ASSERT_GT(before, kStart + 1500);
    frame->ActivateTreeItem(TreeItem(frame, "Cam2"));
    {
        SCOPED_TRACE("camera 2 activated in the tree");
        EXPECT_EQ(panel->GetPaneChannel(0), 2);
        EXPECT_NEAR(double(panel->GetClock()), double(before), 40.0);
        ExpectAgreement(frame, panel, skew, first);
    }
    Command(frame, ID_LAYOUT_BASE + 1, frame->GetLayoutToolBar());
    {
        SCOPED_TRACE("one pane");
        EXPECT_NEAR(double(panel->GetClock()), double(before), 40.0);
        ExpectAgreement(frame, panel, skew, first);
    }
    frame->Close(true);
    wxYield();
}

namespace {

int64_t UtcMs(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return int64_t(timegm(&tm)) * 1000;
}

}  // namespace

// Writers that keep the first packet's date let the millisecond of day run past 24 h, and past
// 48 h in a recording that spans two midnights: the frames after midnight are reachable and dated
// the next day, 1 January after 31 December.
TEST(ForeignRecordingOnThePlayer, MillisecondsPastMidnightCarryIntoTheNextDay) {
    testsupport::TempDir dir;
    constexpr int64_t DAY = 86400000;
    struct Case {
        const char* day;
        int64_t nextDay;
        int midnights;  // two: a day's gap after frame 74, so frames 75 to 99 come a day later
    } cases[] = {
        {"2013-12-31", UtcMs(2014, 1, 1), 1}, {"2013-07-31", UtcMs(2013, 8, 1), 1}, {"2013-11-30", UtcMs(2013, 12, 1), 1},
        {"2016-02-28", UtcMs(2016, 2, 29), 1}, {"2015-02-28", UtcMs(2015, 3, 1), 1},
        {"2013-12-30", UtcMs(2013, 12, 31), 2}, {"2016-02-28", UtcMs(2016, 2, 29), 2}, {"2013-07-31", UtcMs(2013, 8, 1), 2},
    };
    for (const Case& c : cases) {
        for (bool index : {true, false}) {
            // The packets' 90 kHz time stamps hold the millisecond up to 26.5 h only.
            if (!index && c.midnights > 1) continue;
            SCOPED_TRACE(std::string(c.day) + (index ? " with its index" : " without index") +
                         (c.midnights > 1 ? ", two midnights" : ""));
            // 23:59:58 to 00:00:02: frames 50 to 99 come after midnight.
            const std::string path = MakeRecording(
                dir, std::string(c.day) + std::to_string(c.midnights) + (index ? "i.ps" : ".ps"),
                std::string("--quiet --video 0:mpeg4:176x144 --gop 12 --duration 4 --start '") + c.day + " 23:59:58'" +
                    (c.midnights > 1 ? " --gap 3:86400" : ""));
            ASSERT_FALSE(path.empty());
            uint16_t firstDate = 0, lastDate = 0;
            uint32_t days = 0;
            ASSERT_TRUE(testsupport::EditPacketTimes(path, [&](int, uint16_t& date, uint32_t& ms) {
                if (!firstDate) firstDate = lastDate = date;
                if (date != lastDate) {
                    lastDate = date;
                    ++days;
                }
                date = firstDate;
                ms += days * uint32_t(DAY);
            }));
            ASSERT_EQ(days, uint32_t(c.midnights));
            const int64_t lastDay = c.nextDay + (c.midnights - 1) * DAY;
            if (!index) std::remove((path + "i").c_str());
            VideoPanel* panel = nullptr;
            MainFrame* frame = OpenPlayer(path, &panel);
            ASSERT_TRUE(panel);
            ASSERT_EQ(panel->GetFrameCount(), 100u);
            EXPECT_EQ(panel->GetFrameTime(50), c.nextDay);
            Command(frame, ID_GO_TO_END);
            EXPECT_EQ(ShownFrame(*panel, 0), 99);
            if (c.midnights > 1) EXPECT_EQ(panel->GetFrameTime(75), lastDay + 1000);
            EXPECT_EQ(panel->GetFrameTime(99), lastDay + 1960);
            EXPECT_EQ(panel->GetLastDecodedTime(), lastDay + 1960);
            EXPECT_EQ(TimeLabel(frame), "00:00:01");
            // Played across midnight.
            panel->GoToFrame(47);
            Command(frame, ID_PLAY);
            testsupport::PumpUntil([&] { return ShownFrame(*panel, 0) > 50; });
            Command(frame, ID_PAUSE);
            EXPECT_GT(ShownFrame(*panel, 0), 50);
            EXPECT_EQ(TimeLabel(frame), "00:00:00");
            frame->Close(true);
            wxYield();
        }
    }
}

// Fast rewind on a camera of one frame a second, then Pause, again and again: the label names the
// frame on screen, also when the window thread is kept busy and playing skips frames, and after a
// jump.
TEST(ForeignRecordingOnThePlayer, PauseAfterFastRewindNamesTheFrameShown) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(dir, "slow.ps", "--quiet --video 0:mpeg4:176x144 --fps 1 --gop 30 --duration 300");
    ASSERT_FALSE(path.empty());
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetFrameCount(), 300u);
    Command(frame, ID_GO_TO_END);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("pause " + std::to_string(round));
        Command(frame, ID_REWIND);
        Command(frame, ID_REWIND);
        ASSERT_EQ(panel->GetRate(), -4);
        // Events handled only every 150 ms, as when decoding takes long: the clock runs ahead.
        for (int k = 0; k < 3 + round % 3; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
        Command(frame, ID_PAUSE);
        const int shown = ShownFrame(*panel, 0);
        ASSERT_GE(shown, 0);
        const int64_t t = kStart + 1000 * int64_t(shown);
        EXPECT_EQ(TimeLabel(frame), TimeText(t));
        EXPECT_EQ(panel->GetClock(), t);
        EXPECT_EQ(panel->GetFrameTime(panel->GetPosition()), t);
        EXPECT_EQ(uint32_t(frame->GetTimeline()->GetValue()), panel->GetPosition());
    }
    // The slider dragged back and forth: the label names the frame each jump shows, on its
    // whole second, and a layout chosen then keeps that frame.
    int layout = 4;
    for (uint32_t to : {100u, 40u, 250u, 120u}) {
        SCOPED_TRACE("jump to " + std::to_string(to));
        panel->GoToFrame(to);
        for (const char* after : {"the jump", "a layout"}) {
            SCOPED_TRACE(after);
            EXPECT_EQ(ShownFrame(*panel, 0), int(to));
            EXPECT_EQ(TimeLabel(frame), TimeText(kStart + 1000 * int64_t(to)));
            Command(frame, ID_LAYOUT_BASE + layout, frame->GetLayoutToolBar());
            layout = layout == 4 ? 1 : 4;
        }
    }
    frame->Close(true);
    wxYield();
}

namespace {

// What the player logs while it lives, by level.
class LevelLog : public wxLog {
public:
    LevelLog() : m_previous(wxLog::SetActiveTarget(this)), m_verbose(wxLog::GetVerbose()) { wxLog::SetVerbose(true); }
    ~LevelLog() override {
        wxLog::SetVerbose(m_verbose);
        wxLog::SetActiveTarget(m_previous);
    }
    std::vector<std::string> errors, others;  // errors: the lines a message box shows

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
        (level <= wxLOG_Error ? errors : others).push_back(message.utf8_string());
    }

private:
    wxLog* m_previous;
    bool m_verbose;
};

// Index entry i's bytes and the last entry of a channel in a PSI of our writer.
uint32_t LastEntryOf(std::vector<uint8_t>& psi, int channel) {
    for (uint32_t i = GetLE32(psi.data() + 20); i-- > 0;)
        if (testsupport::IndexEntryBytes(psi, i)[0] == channel) return i;
    return 0;
}

std::vector<uint8_t> EveryEntry(std::vector<uint8_t> psi, const std::function<void(uint32_t, uint8_t*)>& edit) {
    for (uint32_t i = 0; i < GetLE32(psi.data() + 20); ++i) edit(i, testsupport::IndexEntryBytes(psi, i));
    return psi;
}

}  // namespace

// Recordings damaged as users find them, played as a user would: each opens without a message,
// Go to End shows every camera's last frame, and play runs to the end without a read error.
TEST(ForeignRecordingOnThePlayer, DamagedRecordingsPlayToTheirEnd) {
    testsupport::TempDir dir;
    const std::string path =
        MakeRecording(dir, "d.ps", "--quiet --video 0:mpeg4:176x144 --video 1:h264:176x144 --audio 16 --gop 12 --duration 8");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> ps = testsupport::ReadFileBytes(path), psi = testsupport::ReadFileBytes(path + "i");
    ASSERT_EQ(GetLE32(psi.data() + 20), 600u);
    size_t length = 0;
    const size_t lastOfCamera1 = testsupport::PacketAt(psi, LastEntryOf(psi, 1), &length);
    const std::vector<uint8_t> cut(ps.begin(), ps.begin() + long(lastOfCamera1 + length / 2));
    const size_t after300 = testsupport::PacketAt(psi, 300, &length) + length;
    std::vector<uint8_t> garbage = ps;
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(1000);
    for (uint8_t& b : bytes) b = uint8_t(random());
    bytes[0] = 0, bytes[1] = 0, bytes[2] = 1, bytes[3] = 0xE0;  // a fake start code
    garbage.insert(garbage.begin() + long(after300), bytes.begin(), bytes.end());
    auto patched = [&](size_t at, uint32_t value) {
        auto b = psi;
        PutLE32(b.data() + at, value);
        return b;
    };
    auto swappedBlocks = psi;
    std::swap_ranges(testsupport::IndexEntryBytes(swappedBlocks, 100), testsupport::IndexEntryBytes(swappedBlocks, 200),
                     testsupport::IndexEntryBytes(swappedBlocks, 200));
    const std::vector<uint8_t> none;
    struct Case {
        const char* what;
        const std::vector<uint8_t>& ps;
        std::vector<uint8_t> psi;  // empty: none beside
        int last1;                 // camera 1's last frame (camera 0 ends with its frame 199)
    } cases[] = {
        {"PS cut in camera 1's last packet, no index", cut, none, 198},
        {"index cut short after 300 entries", ps,
         std::vector<uint8_t>(psi.begin(), psi.begin() + long(testsupport::IndexEntryBytes(psi, 300) - psi.data())), 199},
        {"index one entry short", ps, patched(20, 599), 199},
        {"index blocks of 100 swapped", ps, swappedBlocks, 199},
        {"index previous links all broken", ps, EveryEntry(psi, [](uint32_t, uint8_t* e) { PutLE32(e + 16, 0x7FFFFFFF); }), 199},
        {"index entries into the middle of packets",
         ps, EveryEntry(psi, [](uint32_t i, uint8_t* e) { if (i % 10 == 3) PutLE32(e + 12, GetLE32(e + 12) + 1); }), 199},
        {"index entries on other channels", ps, EveryEntry(psi, [](uint32_t i, uint8_t* e) { if (i % 10 == 3) e[0] ^= 1; }), 199},
        {"index entries 32 bytes short of their packets", ps,
         EveryEntry(psi, [](uint32_t i, uint8_t* e) { if (i % 10 == 4) PutLE16(e + 4, uint16_t(GetLE16(e + 4) - 1)); }), 199},
        {"index header damaged", ps, patched(12, 16), 199},
        {"index channel table damaged", ps, patched(64 + 4, 1), 199},
        {"index cut right after its channel table", ps,
         std::vector<uint8_t>(psi.begin(), psi.begin() + PSI_HEADER_SIZE + PS_MAX_CHANNELS * PSI_CHANNEL_RECORD_SIZE), 199},
        {"1,000 bytes after packet 300, index beside", garbage, psi, 199},
        {"1,000 bytes after packet 300, no index", garbage, none, 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.ps));
        std::remove((path + "i").c_str());
        if (!c.psi.empty()) ASSERT_TRUE(testsupport::WriteFileBytes(path + "i", c.psi));
        LevelLog log;
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(path, &panel);
        ASSERT_TRUE(panel);
        const uint32_t count = panel->GetFrameCount();
        ASSERT_EQ(count, 200u + uint32_t(c.last1) + 1);  // no sound card: the cameras' frames
        Command(frame, ID_GO_TO_END);
        EXPECT_EQ(ShownFrame(*panel, 0), 199);
        EXPECT_EQ(ShownFrame(*panel, 1), c.last1);
        panel->GoToFrame(count - 20);
        Command(frame, ID_PLAY);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (panel->GetRate() != 0 && std::chrono::steady_clock::now() < end) Pump(5);
        EXPECT_EQ(ShownFrame(*panel, 0), 199);
        EXPECT_EQ(ShownFrame(*panel, 1), c.last1);
        EXPECT_EQ(panel->GetPosition(), count - 1);
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        frame->Close(true);
        wxYield();
    }
}

// A file whose packets fail to read on every camera raises one message box each time it is
// opened; the other failures go to the verbose log.
TEST(ForeignRecordingOnThePlayer, OneReadErrorMessagePerOpenedFile) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(
        dir, "bad.ps", "--quiet --video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:mpeg2:176x144 --gop 12 --duration 4");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> ps = testsupport::ReadFileBytes(path), psi = testsupport::ReadFileBytes(path + "i");
    // Frame 50 of every camera loses its start code; the index, untouched, is still used.
    for (uint32_t entry : {150u, 151u, 152u}) {
        size_t length = 0;
        ps[testsupport::PacketAt(psi, entry, &length) + 2] = 0x55;
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(path, ps));
    LevelLog log;
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->GetPsFile().IsIndexed());
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        if (opening > 1) frame->OpenFile(path);
        panel->GoToFrame(3 * 55);  // every camera decodes from its key frame 48 through 50
        panel->GoToFrame(0);
        panel->GoToFrame(3 * 52);
        EXPECT_EQ(log.errors.size(), size_t(opening));
    }
    std::vector<unsigned> channels;
    for (const std::string& line : log.others) {
        unsigned channel = 99, entry = 0;
        if (std::sscanf(line.c_str(), "Read channel[%u] num[%u]", &channel, &entry) == 2) channels.push_back(channel);
    }
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    EXPECT_EQ(channels, (std::vector<unsigned>{0, 1, 2}));
    frame->Close(true);
    wxYield();
}


namespace {

// A recording of the generator written again by the edit (another order, other frame types,
// packets left out), with or without its index; "" on failure.
std::string MakeRewrittenRecording(const testsupport::TempDir& dir, const std::string& name, const std::string& options,
                                   const std::vector<int>& skewMs,
                                   const std::function<void(testsupport::RewrittenPacket&)>& edit, bool index) {
    const std::string path = MakeSkewedRecording(dir, name, options, skewMs);
    if (path.empty() || !testsupport::RewriteRecording(path, edit, index)) return "";
    return path;
}

// Each pane shows a frame of its camera within `frames` of the clock's (frames 40 ms apart from
// kStart + the camera's skew): playing skips frames, not decoded, at fast rates and backwards
// when it falls behind (a loaded machine), so the frame a pane was left on may lie some frames
// before the clock's; a camera out of step lies seconds away.
void ExpectNearTheClock(VideoPanel* panel, const std::vector<int>& skewMs, int frames) {
    const int64_t clock = panel->GetClock();
    for (int pane = 0; pane < panel->GetPaneCount(); ++pane) {
        const uint16_t c = panel->GetPaneChannel(pane);
        if (c >= 16) continue;
        SCOPED_TRACE("camera " + std::to_string(c) + " at " + std::to_string(clock - kStart) + " ms");
        EXPECT_FALSE(panel->IsPaneNoVideo(pane));
        EXPECT_NEAR(ShownFrame(*panel, c), double(clock - kStart - skewMs[c]) / 40, frames);
    }
}

const std::vector<int> kSkew = {0, 1, 3, 4};
const char* const kFourCameras = "--quiet --gop 12 --video 0:mpeg4:176x144 --video 1:h264:176x144 "
                                 "--video 2:mpeg2:176x144 --video 3:mjpeg:176x144";

}  // namespace

// Recorders that flush each camera's buffer in turn, or store one camera late, keep every
// camera's packets in time order but not the cameras in step. Each camera plays at its own
// times: at open every pane shows its first frame, and playing forwards, backwards and fast, or
// jumping, every pane shows its camera's frame for the time on the label; with and without the
// index.
TEST(ForeignRecordingOnThePlayer, CamerasWrittenOutOfStepPlayInStep) {
    testsupport::TempDir dir;
    struct Shape {
        const char* what;
        std::function<void(testsupport::RewrittenPacket&)> edit;
    } shapes[] = {
        {"two-second buffers flushed in turn",
         [](testsupport::RewrittenPacket& p) { p.writeAt = double(p.ms / 2000) * 1e6 + p.channel * 1e5 + p.ms; }},
        {"camera 2 stored 5 s late", [](testsupport::RewrittenPacket& p) { p.writeAt = p.ms + (p.channel == 2) * 5000; }},
    };
    int made = 0;
    for (const Shape& shape : shapes) {
        for (bool index : {true, false}) {
            SCOPED_TRACE(std::string(shape.what) + (index ? ", with its index" : ", without index"));
            const std::string path = MakeRewrittenRecording(dir, "buffers" + std::to_string(++made) + ".ps",
                                                            std::string(kFourCameras) + " --duration 7", kSkew,
                                                            shape.edit, index);
            ASSERT_FALSE(path.empty());
            VideoPanel* panel = nullptr;
            MainFrame* frame = OpenPlayer(path, &panel);
            ASSERT_TRUE(panel);
            ASSERT_EQ(panel->GetPsFile().IsIndexed(), index);
            ASSERT_EQ(panel->GetPaneCount(), 4);
            const std::vector<int> first(4, 0);
            {
                SCOPED_TRACE("open");
                ExpectAgreement(frame, panel, kSkew, first);
            }
            Command(frame, ID_PLAY);
            // Pause settles on the picture shown, which may lag the clock: a little beyond.
            testsupport::PumpUntil([&] { return panel->GetClock() > kStart + 1000; });
            Command(frame, ID_PAUSE);
            {
                SCOPED_TRACE("played at normal speed");
                ASSERT_GT(panel->GetClock(), kStart + 800);
                ExpectAgreement(frame, panel, kSkew, first);
            }
            // Onto camera 0's frame 150: every camera shows its frame 150.
            panel->GoToFrame(4 * 150);
            {
                SCOPED_TRACE("a jump");
                EXPECT_EQ(TimeLabel(frame), TimeText(kStart + 40 * 150));
                for (uint16_t c = 0; c < 4; ++c) {
                    EXPECT_FALSE(panel->IsPaneNoVideo(c)) << c;
                    EXPECT_EQ(ShownFrame(*panel, c), 150) << c;
                }
            }
            const int64_t jumped = panel->GetClock();
            Command(frame, ID_REVERSE);
            testsupport::PumpUntil([&] { return panel->GetClock() < jumped - 500; });
            Command(frame, ID_PAUSE);
            {
                SCOPED_TRACE("played backwards");
                ASSERT_LT(panel->GetClock(), jumped - 300);
                ExpectNearTheClock(panel, kSkew, 6);
            }
            panel->GoToFrame(panel->GetFrameCount() / 4);
            const int64_t from = panel->GetClock();
            Command(frame, ID_FAST_FORWARD);
            testsupport::PumpUntil([&] { return panel->GetClock() > from + 900; });
            Command(frame, ID_PAUSE);
            {
                SCOPED_TRACE("fast forward");
                ASSERT_GT(panel->GetClock(), from + 600);
                ExpectNearTheClock(panel, kSkew, 8);
            }
            frame->Close(true);
            wxYield();
        }
    }
}

// An export cut in the middle of a GOP starts with P pictures whose key picture is not in the
// file. Each camera shows "No Video" until its first key picture, at open, after Go to Begin
// following a jump, stepping and playing; never the picture shown before with the P
// pictures' changes over it, nor an MPEG-4 camera's grey.
TEST(ForeignRecordingOnThePlayer, RecordingCutInAGopShowsNothingBeforeTheFirstKeyPicture) {
    testsupport::TempDir dir;
    constexpr uint32_t kCut = 5;   // packets of cameras 0-2 cut away: frames 0-4
    constexpr int kFirstKey = 12;  // their first key frame
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "with its index" : "without index");
        const std::string path = MakeRewrittenRecording(
            dir, std::string("cut") + (index ? "i" : "") + ".ps", std::string(kFourCameras) + " --duration 3", kSkew,
            [](testsupport::RewrittenPacket& p) { p.keep = p.channel == 3 || p.index >= kCut; }, index);
        ASSERT_FALSE(path.empty());
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(path, &panel);
        ASSERT_TRUE(panel);
        // What the panes must show: each camera its last frame at or before `shown` (frames 40 ms
        // apart from kStart + its skew), but cameras 0-2 nothing before their frame 12.
        auto expectPanes = [&](const char* after, int64_t shown) {
            SCOPED_TRACE(std::string(after) + " at " + std::to_string(shown - kStart) + " ms");
            for (uint16_t c = 0; c < 4; ++c) {
                SCOPED_TRACE("camera " + std::to_string(c));
                const int wanted = int((shown - kStart - kSkew[c]) / 40);
                if (c < 3 && wanted < kFirstKey) {
                    EXPECT_TRUE(panel->IsPaneNoVideo(c));
                    continue;
                }
                EXPECT_FALSE(panel->IsPaneNoVideo(c));
                EXPECT_EQ(ShownFrame(*panel, c), wanted);
            }
        };
        expectPanes("open", panel->GetClock());
        // Camera 3's frames 0-4 come first, then the four cameras in turn: camera 0's frame 30.
        panel->GoToFrame(5 + 4 * (30 - 5));
        expectPanes("a jump", kStart + 40 * 30 + 4);
        Command(frame, ID_GO_TO_BEGIN);
        expectPanes("Go to Begin after the jump", panel->GetClock());
        // Frame by frame up to past the first key frame: each step shows the frame stepped onto,
        // the clock a millisecond after it.
        while (panel->GetClock() < kStart + 40 * (kFirstKey + 3)) {
            const uint32_t p = panel->GetPosition();
            Command(frame, ID_FRAME_FORWARD);
            ASSERT_GT(panel->GetPosition(), p);
            expectPanes("a step forward", panel->GetClock() - 1);
        }
        Command(frame, ID_GO_TO_BEGIN);
        Command(frame, ID_PLAY);
        for (int k = 0; k < 8; ++k) {
            Pump(60);
            // Playing, the panes hold pictures until their cameras' first key frames come.
            for (uint16_t c = 0; c < 3; ++c)
                if (panel->GetClock() < kStart + 40 * kFirstKey) EXPECT_TRUE(panel->IsPaneNoVideo(c)) << c;
        }
        Command(frame, ID_PAUSE);
        expectPanes("played", panel->GetClock());
        frame->Close(true);
        wxYield();
    }
}

// A camera whose first dates are damaged (a clock's glitch at start, a garbled index entry)
// has its pictures from its first frame on, as the dates after them say: a jump, steps back and
// play backwards show its frames, not "No Video" until the damaged date.
TEST(ForeignRecordingOnThePlayer, CameraWhoseFirstDatesAreDamagedShowsItsPictures) {
    testsupport::TempDir dir;
    for (int damaged : {1, 5}) {
        SCOPED_TRACE("camera 1's first " + std::to_string(damaged) + " dates an hour ahead");
        const std::string path = MakeSkewedRecording(dir, "first" + std::to_string(damaged) + ".ps",
                                                     std::string(kFourCameras) + " --duration 3", kSkew);
        ASSERT_FALSE(path.empty());
        int seen = 0;
        ASSERT_TRUE(testsupport::EditPacketTimes(path, [&](int channel, uint16_t&, uint32_t& ms) {
            if (channel == 1 && seen++ < damaged) ms += 3600000;
        }));
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(path, &panel);
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->GetPaneCount(), 4);
        // Onto camera 3's frame 40, then steps back.
        panel->GoToFrame(4 * 40 + 3);
        {
            SCOPED_TRACE("a jump");
            ExpectNearTheClock(panel, kSkew, 1);
        }
        for (int k = 0; k < 6; ++k) Command(frame, ID_FRAME_BACK);
        {
            SCOPED_TRACE("steps back");
            ExpectNearTheClock(panel, kSkew, 2);
        }
        Command(frame, ID_REVERSE);
        Pump(400);
        Command(frame, ID_PAUSE);
        {
            SCOPED_TRACE("played backwards");
            ExpectNearTheClock(panel, kSkew, 6);
        }
        frame->Close(true);
        wxYield();
    }
}

// One camera's single index entry dated wrong (camera 2's frame 75 an hour ahead, or a day
// behind): play goes on past it, forwards and in reverse, every pane at the clock.
TEST(ForeignRecordingOnThePlayer, PlayGoesOnPastALoneDamagedDate) {
    testsupport::TempDir dir;
    constexpr int damaged = 75;
    for (int64_t by : {int64_t(3600000), int64_t(-86400000)}) {
        const bool forward = by > 0;
        SCOPED_TRACE(forward ? "an hour ahead, played forwards" : "a day behind, played in reverse");
        const std::string path = MakeSkewedRecording(dir, forward ? "ahead.ps" : "behind.ps",
                                                     std::string(kFourCameras) + " --duration 6", kSkew);
        ASSERT_FALSE(path.empty());
        int seen = 0;
        ASSERT_TRUE(testsupport::EditPacketTimes(path, [&](int channel, uint16_t& day, uint32_t& ms) {
            if (channel != 2 || seen++ != damaged) return;
            int64_t t = int64_t(ms) + by;
            for (; t < 0; t += 86400000) --day;
            ms = uint32_t(t);
        }));
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(path, &panel);
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->GetPaneCount(), 4);
        // From camera 0's frame 60 forwards, from its frame 90 backwards.
        panel->GoToFrame(4 * (forward ? 60 : 90));
        const int64_t from = panel->GetClock();
        Command(frame, forward ? ID_PLAY : ID_REVERSE);
        // Past the damaged date by 400 ms, in the direction of play.
        const int64_t past = forward ? kStart + 40 * damaged + 400 : kStart + 40 * damaged - 400;
        testsupport::PumpUntil([&] { return panel->GetRate() == 0 || (panel->GetClock() - past) * (forward ? 1 : -1) > 0; });
        const int rate = panel->GetRate();
        const int64_t clock = panel->GetClock();
        Command(frame, ID_PAUSE);
        EXPECT_EQ(rate, forward ? 1 : -1);
        if (forward)
            EXPECT_GT(clock, kStart + 40 * damaged + 400) << clock - kStart;
        else
            EXPECT_LT(clock, kStart + 40 * damaged - 400) << clock - kStart;
        EXPECT_LT(std::llabs(clock - from), 3000);
        ExpectNearTheClock(panel, kSkew, 8);
        frame->Close(true);
        wxYield();
    }
}

namespace {

// A checksum of the picture a channel's decoder holds (its luma), 0 when it holds none.
uint64_t PictureSum(const VideoPanel& panel, int channel) {
    PictureFrame pic;
    if (!panel.GetVideoDecoder(channel).GetSourcePicture(&pic) || !pic.data[0]) return 0;
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) h = (h ^ pic.data[0][size_t(y) * pic.linesize[0] + size_t(x)]) * 1099511628211ull;
    return h;
}

}  // namespace

// Writers whose frame-type bits say nothing: left 0, every packet is flagged a key picture; or
// no packet is. A jump restarts each decoder at the last packet whose bitstream holds a key
// picture, so every pane shows the picture the recording flagged as coded shows there, whole;
// with B pictures and open GOPs too (MPEG-2, MPEG-4, H.264), whose B pictures the flags do not
// tell either. Played backwards the panes keep up with the clock.
TEST(ForeignRecordingOnThePlayer, KeyFlagsThatSayNothingStillShowTheFrameSought) {
    testsupport::TempDir dir;
    const struct Cameras {
        const char* what;
        const char* options;
        int frames;  // how far a B picture stamped when decoded may lie from the clock
    } recordings[] = {
        {"no B pictures", "--video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:mpeg2:176x144 --video 3:h263:176x144",
         2},
        {"B pictures and open GOPs",
         "--b-frames 2 --video 0:mpeg2:176x144 --video 1:mpeg4:176x144 --video 2:h264:176x144 --video 3:mjpeg:176x144 "
         "--encoder-options 2:x264-params=scenecut=0:min-keyint=12:open-gop=1:bframes=2",
         4},
    };
    for (const Cameras& cameras : recordings) {
        SCOPED_TRACE(cameras.what);
        const std::string options = std::string("--quiet --gop 12 --duration 3 ") + cameras.options;
        // What each camera shows after each jump, on the recording flagged as coded.
        const std::vector<int> jumps = {17, 5, 30, 26, 47, 3, 62, 40};
        std::vector<std::vector<uint64_t>> wanted;
        {
            const std::string path = MakeRewrittenRecording(dir, "coded.ps", options, kSkew, [](testsupport::RewrittenPacket&) {}, true);
            ASSERT_FALSE(path.empty());
            VideoPanel* panel = nullptr;
            MainFrame* frame = OpenPlayer(path, &panel);
            ASSERT_TRUE(panel);
            int previous = 0;
            for (int to : jumps) {
                const uint32_t position = uint32_t(4 * to + (to > previous ? 0 : 3));
                previous = to;
                panel->GoToFrame(position);
                wanted.emplace_back();
                for (uint16_t c = 0; c < 4; ++c) {
                    ASSERT_FALSE(panel->IsPaneNoVideo(c)) << c;
                    wanted.back().push_back(PictureSum(*panel, c));
                }
            }
            frame->Close(true);
            wxYield();
        }
        for (int flags : {0, 2}) {
            for (bool index : {true, false}) {
                SCOPED_TRACE(std::string(flags == 0 ? "every packet flagged key" : "no packet flagged key") +
                             (index ? ", with its index" : ", without index"));
                const std::string path = MakeRewrittenRecording(
                    dir, "flags" + std::to_string(flags) + (index ? "i" : "") + ".ps", options, kSkew,
                    [flags](testsupport::RewrittenPacket& p) { p.frameType = flags; }, index);
                ASSERT_FALSE(path.empty());
                VideoPanel* panel = nullptr;
                MainFrame* frame = OpenPlayer(path, &panel);
                ASSERT_TRUE(panel);
                int previous = 0;
                for (size_t k = 0; k < jumps.size(); ++k) {
                    const int to = jumps[k];
                    SCOPED_TRACE("jump to frame " + std::to_string(to));
                    // Onto the first camera's frame going forward, the last's going backward.
                    const uint32_t position = uint32_t(4 * to + (to > previous ? 0 : 3));
                    previous = to;
                    panel->GoToFrame(position);
                    EXPECT_EQ(TimeLabel(frame), TimeText(panel->GetFrameTime(position)));
                    for (uint16_t c = 0; c < 4; ++c) {
                        EXPECT_FALSE(panel->IsPaneNoVideo(c)) << c;
                        EXPECT_EQ(PictureSum(*panel, c), wanted[k][c]) << c;
                    }
                }
                Command(frame, ID_REVERSE);
                Pump(500);
                Command(frame, ID_PAUSE);
                {
                    SCOPED_TRACE("played backwards");
                    ExpectNearTheClock(panel, kSkew, cameras.frames);
                }
                frame->Close(true);
                wxYield();
            }
        }
    }
}

// The index cut short or written over while the recording is open and paused in its middle:
// Go to Begin, Play and the slider leave the panes, the label and the slider as they were, one
// message box says that the index was changed, and a layout chosen then shows nothing rather
// than pictures the label does not name. The recording opened again plays without it.
TEST(ForeignRecordingOnThePlayer, IndexChangedUnderThePlayerIsSaidAndTheWindowStaysConsistent) {
    testsupport::TempDir dir;
    // 3,000 entries: more than the reader keeps of its index in memory.
    const std::string options = "--quiet --gop 12 --video 0:mpeg4:176x144 --video 1:h264:176x144 --duration 60";
    const std::string path = MakeRecording(dir, "changed.ps", options);
    const std::string other = MakeRecording(dir, "other.ps", options + " --gop 25");
    ASSERT_FALSE(path.empty() || other.empty());
    const std::vector<uint8_t> psi = ReadFileBytes(path + "i");
    std::vector<uint8_t> noise(psi.size());
    std::mt19937 random(3);
    for (uint8_t& b : noise) b = uint8_t(random());
    struct Case {
        const char* what;
        std::vector<uint8_t> index;
    } cases[] = {
        {"cut to 0 bytes", {}},
        {"cut to 100 bytes", std::vector<uint8_t>(psi.begin(), psi.begin() + 100)},
        {"written over with random bytes", noise},
        {"written over with another recording's index", ReadFileBytes(other + "i")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(path + "i", psi));
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(path, &panel);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->GetPsFile().IsIndexed());
        // 52 s in: the index entries there and those of the start are not read together.
        panel->GoToFrame(2 * 1300);
        Command(frame, ID_PLAY);
        Pump(200);
        Command(frame, ID_PAUSE);
        const int64_t clock = panel->GetClock();
        const uint32_t position = panel->GetPosition();
        const int shown[2] = {ShownFrame(*panel, 0), ShownFrame(*panel, 1)};
        ASSERT_GT(shown[0], 1300);
        const wxString label = TimeLabel(frame);
        auto expectAsItWas = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(panel->GetClock(), clock);
            EXPECT_EQ(TimeLabel(frame), label);
            EXPECT_EQ(panel->GetPosition(), position);
            EXPECT_EQ(uint32_t(frame->GetTimeline()->GetValue()), position);
            for (uint16_t camera : {0, 1}) {
                EXPECT_FALSE(panel->IsPaneNoVideo(camera)) << camera;
                EXPECT_EQ(ShownFrame(*panel, camera), shown[camera]) << camera;
            }
        };

        LevelLog log;
        ASSERT_TRUE(WriteFileBytes(path + "i", c.index));
        Command(frame, ID_GO_TO_BEGIN);
        expectAsItWas("Go to Begin");
        Command(frame, ID_PLAY);
        Pump(200);
        Command(frame, ID_PAUSE);
        expectAsItWas("Play");
        frame->GetTimeline()->SetValue(100);
        wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, frame->GetTimeline()->GetId(), 100);
        scroll.SetEventObject(frame->GetTimeline());
        frame->GetTimeline()->GetEventHandler()->ProcessEvent(scroll);
        expectAsItWas("the slider dragged to its start");
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("changed.psi"), std::string::npos) << log.errors[0];
        EXPECT_NE(log.errors[0].find("index was changed"), std::string::npos) << log.errors[0];

        Command(frame, ID_LAYOUT_BASE + 1, frame->GetLayoutToolBar());
        {
            SCOPED_TRACE("a layout of one pane");
            EXPECT_TRUE(panel->IsPaneNoVideo(0));
            EXPECT_EQ(TimeLabel(frame), "");
            EXPECT_EQ(frame->GetTimeline()->GetValue(), 0);
        }
        EXPECT_EQ(log.errors.size(), 1u);

        frame->OpenFile(path);
        EXPECT_FALSE(panel->GetPsFile().IsIndexed());
        EXPECT_EQ(ShownFrame(*panel, 0), 0);
        panel->GoToFrame(2 * 900);
        EXPECT_EQ(ShownFrame(*panel, 0), 900);
        frame->Close(true);
        wxYield();
    }
}

// Frame Forward and Frame Back each change a pane, by one frame of its camera in their
// direction: after opening, Go to Begin, jumps either way and play either way; a jump forward
// shows the other cameras' frames after the target too, and play backwards leaves them on theirs.
TEST(ForeignRecordingOnThePlayer, EveryFrameStepChangesAPane) {
    testsupport::TempDir dir;
    const std::string path = MakeSkewedRecording(dir, "steps.ps", std::string(kFourCameras) + " --duration 5", kSkew);
    ASSERT_FALSE(path.empty());
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetPaneCount(), 4);
    auto frames = [&] {
        std::vector<int> v;
        for (uint16_t c = 0; c < 4; ++c) v.push_back(ShownFrame(*panel, c));
        return v;
    };
    auto played = [&](int command) {
        Command(frame, command);
        Pump(300);
        Command(frame, ID_PAUSE);
    };
    const struct Situation {
        const char* what;
        std::function<void()> before;
    } situations[] = {
        {"Go to Begin after a jump",
         [&] {
             panel->GoToFrame(4 * 60);
             Command(frame, ID_GO_TO_BEGIN);
         }},
        {"a jump forward onto camera 0's frame 50",
         [&] {
             panel->GoToFrame(0);
             panel->GoToFrame(4 * 50);
         }},
        {"a jump back onto camera 3's frame 50",
         [&] {
             panel->GoToFrame(4 * 90);
             panel->GoToFrame(4 * 50 + 3);
         }},
        {"played forwards", [&] {
             panel->GoToFrame(4 * 40);
             played(ID_PLAY);
         }},
        {"played backwards", [&] {
             panel->GoToFrame(4 * 80);
             played(ID_REVERSE);
         }},
    };
    for (const Situation& s : situations) {
        for (int d : {+1, -1}) {
            SCOPED_TRACE(std::string(s.what) + (d > 0 ? ", Frame Forward" : ", Frame Back"));
            s.before();
            if (d < 0 && panel->GetPosition() < 4) continue;  // before the first frames there are none
            const std::vector<int> before = frames();
            Command(frame, d > 0 ? ID_FRAME_FORWARD : ID_FRAME_BACK);
            const std::vector<int> after = frames();
            EXPECT_NE(after, before);
            for (int c = 0; c < 4; ++c)
                if (after[c] != before[c]) EXPECT_EQ(after[c], before[c] + d) << "camera " << c;
            EXPECT_EQ(TimeLabel(frame), TimeText(panel->GetFrameTime(panel->GetPosition())));
            EXPECT_EQ(uint32_t(frame->GetTimeline()->GetValue()), panel->GetPosition());
        }
    }
    frame->Close(true);
    wxYield();
}

// A camera of one picture a second beside one of 25: played backwards and paused, it shows its
// picture of the second the clock is in, as played forwards and as a jump there shows it, not the
// next second's.
TEST(ForeignRecordingOnThePlayer, SlowCameraPlayedBackwardsShowsThePictureOfItsSecond) {
    testsupport::TempDir dir;
    const std::vector<int> skew = {0, 3};
    const std::string path = MakeRewrittenRecording(
        dir, "slow.ps", "--quiet --gop 12 --video 0:mpeg4:176x144 --video 1:mjpeg:176x144 --duration 8", skew,
        [](testsupport::RewrittenPacket& p) { p.keep = p.channel != 1 || p.index % 25 == 0; }, true);
    ASSERT_FALSE(path.empty());
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetPaneChannel(1), 1);
    // The pictures for the time of the frame at the position, which the clock and the label name.
    auto expectPicturesOfTheSecond = [&](const char* after) {
        const int64_t t = panel->GetFrameTime(panel->GetPosition());
        SCOPED_TRACE(std::string(after) + " at " + std::to_string(t - kStart) + " ms");
        EXPECT_EQ(panel->GetClock(), t);
        EXPECT_EQ(ShownFrame(*panel, 0), int((t - kStart) / 40));
        EXPECT_EQ(ShownFrame(*panel, 1), 25 * int((t - kStart - skew[1]) / 1000));
    };
    panel->GoToFrame(panel->GetFrameCount() - 10);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Command(frame, ID_REVERSE);
        Pump(400 + 130 * round);
        Command(frame, ID_PAUSE);
        expectPicturesOfTheSecond("played backwards");
        // A jump back to the same place shows the same.
        const uint32_t position = panel->GetPosition();
        const int shown[2] = {ShownFrame(*panel, 0), ShownFrame(*panel, 1)};
        panel->GoToFrame(panel->GetFrameCount() - 1);
        panel->GoToFrame(position);
        EXPECT_EQ(ShownFrame(*panel, 0), shown[0]);
        EXPECT_EQ(ShownFrame(*panel, 1), shown[1]);
    }
    frame->Close(true);
    wxYield();
}

namespace {

// Plays forwards or backwards until the clock passes `beyond` or play stops, with a guard of
// 20 s; then pauses (which leaves the clock on the frame shown).
void PlayPast(MainFrame* frame, VideoPanel* panel, int command, int64_t beyond) {
    Command(frame, command);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const bool forward = command == ID_PLAY;
    while (panel->GetRate() != 0 && (forward ? panel->GetClock() <= beyond : panel->GetClock() >= beyond) &&
           std::chrono::steady_clock::now() < guard)
        Pump(5);
    Command(frame, ID_PAUSE);
}

}  // namespace

// A recorder's clock set back three seconds in: summer time ending (an hour), a time server's
// correction (90 s, 5 s), one camera's clock alone (2 min), and a second export an hour earlier
// joined to the first as two PS files without an index. Every picture is reachable, each pane
// showing its camera's own frame, the label the stamp of the frame named: Go to End and steps
// back from it, the slider past the step, play on through it both ways, Go to Begin.
TEST(ForeignRecordingOnThePlayer, ClockSetBackPlaysOnThroughTheStep) {
    testsupport::TempDir dir;
    constexpr int kStep = 75;  // camera 0's first frame after the step, 3 s in
    const struct SetBack {
        const char* what;
        int64_t by;
        int camera;  // -1: every camera
        bool index, joined;
    } setBacks[] = {
        {"summer time ends, with its index", 3600000, -1, true, false},
        {"summer time ends, without index", 3600000, -1, false, false},
        {"a time server's correction of 90 s", 90000, -1, true, false},
        {"a time server's correction of 5 s", 5000, -1, true, false},
        {"camera 1's clock alone 2 min back", 120000, 1, true, false},
        {"a second export an hour earlier, joined without an index", 3600000, -1, false, true},
    };
    int made = 0;
    for (const SetBack& s : setBacks) {
        SCOPED_TRACE(s.what);
        const std::string path = MakeSkewedRecording(dir, "back" + std::to_string(++made) + ".ps",
                                                     std::string(kFourCameras) + " --duration 6", kSkew);
        ASSERT_FALSE(path.empty());
        const uint32_t stepMs = 36000000 + 40 * kStep;  // 10:00:03 as a millisecond of the day
        ASSERT_TRUE(testsupport::EditPacketTimes(path, [&](int channel, uint16_t&, uint32_t& ms) {
            if (ms >= stepMs && (s.camera < 0 || channel == s.camera)) ms -= uint32_t(s.by);
        }));
        if (s.joined) {
            // The second export's pack header and stream map before its first packet.
            std::vector<uint8_t> ps = ReadFileBytes(path), psi = ReadFileBytes(path + "i");
            size_t length = 0;
            const size_t at = testsupport::PacketAt(psi, 4 * kStep, &length);
            const std::vector<uint8_t> head(ps.begin(), ps.begin() + PS_PACK_HEADER_SIZE + PS_MAP_SIZE);
            ps.insert(ps.begin() + long(at), head.begin(), head.end());
            ASSERT_TRUE(WriteFileBytes(path, ps));
        }
        if (!s.index) std::remove((path + "i").c_str());
        // The stamp a camera's frame n carries, and the label's for a frame of camera 0.
        auto stamp = [&](int c, int n) {
            const int64_t taken = kStart + kSkew[c] + 40 * int64_t(n);
            return n >= kStep && (s.camera < 0 || c == s.camera) ? taken - s.by : taken;
        };
        LevelLog log;
        VideoPanel* panel = nullptr;
        MainFrame* frame = OpenPlayer(path, &panel);
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->GetPaneCount(), 4);
        ASSERT_EQ(panel->GetFrameCount(), 4u * 150);
        auto expectFrames = [&](const char* after, int frames) {
            SCOPED_TRACE(after);
            ExpectNearTheClock(panel, kSkew, frames);
            const int64_t t = panel->GetFrameTime(panel->GetPosition());
            uint16_t c = NO_CHANNEL;
            panel->GetFrameTime(panel->GetPosition(), &c);
            ASSERT_LT(c, 4);
            const int n = int((t - kStart - kSkew[c]) / 40);
            if (s.camera < 0 || c != s.camera) EXPECT_EQ(TimeLabel(frame), TimeText(stamp(c, n)));
        };
        Command(frame, ID_GO_TO_END);
        for (uint16_t c = 0; c < 4; ++c) {
            EXPECT_FALSE(panel->IsPaneNoVideo(c)) << c;
            EXPECT_EQ(ShownFrame(*panel, c), 149) << c;
        }
        expectFrames("Go to End", 1);
        for (int k = 0; k < 3; ++k) Command(frame, ID_FRAME_BACK);
        expectFrames("steps back from the end", 1);
        panel->GoToFrame(4 * 110);
        EXPECT_EQ(ShownFrame(*panel, 0), 110);
        expectFrames("the slider past the step", 1);
        panel->GoToFrame(4 * (kStep - 15));
        PlayPast(frame, panel, ID_PLAY, kStart + 40 * kStep + 500);
        EXPECT_GT(panel->GetClock(), kStart + 40 * kStep + 400);  // paused on the frame shown
        expectFrames("played through the step", 8);
        panel->GoToFrame(4 * (kStep + 15));
        PlayPast(frame, panel, ID_REVERSE, kStart + 40 * kStep - 500);
        EXPECT_LT(panel->GetClock(), kStart + 40 * kStep - 400);
        expectFrames("played back through the step", 8);
        Command(frame, ID_GO_TO_BEGIN);
        for (uint16_t c = 0; c < 4; ++c) EXPECT_EQ(ShownFrame(*panel, c), 0) << c;
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        frame->Close(true);
        wxYield();
    }
}

namespace {

using Pieces = std::vector<std::vector<uint8_t>>;

// The payload of a packet as the edit has it.
std::vector<uint8_t> PayloadOf(const testsupport::RewrittenPacket& p) {
    const int at = PsPacketPayloadOffset(p.bytes.data(), uint32_t(p.bytes.size()), false);
    return at < 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(p.bytes.begin() + at, p.bytes.end());
}

// Where each H.264 NAL unit of a payload starts (at its start code) and whether it is a slice.
std::vector<std::pair<size_t, bool>> NalUnits(const std::vector<uint8_t>& d) {
    std::vector<std::pair<size_t, bool>> units;
    for (size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        const int type = d[i + 3] & 0x1F;
        units.push_back({i > 0 && d[i - 1] == 0 ? i - 1 : i, type == 1 || type == 5});
        i += 2;
    }
    return units;
}

// The payload cut at the given offsets (the first is 0).
Pieces CutAt(const std::vector<uint8_t>& d, const std::vector<size_t>& at) {
    Pieces pieces;
    for (size_t k = 0; k < at.size(); ++k) pieces.emplace_back(d.begin() + long(at[k]), k + 1 < at.size() ? d.begin() + long(at[k + 1]) : d.end());
    return pieces;
}

// Each slice after a picture's first in a packet of its own.
Pieces SlicesApart(const std::vector<uint8_t>& d) {
    std::vector<size_t> at{0};
    bool slice = false;
    for (const auto& unit : NalUnits(d)) {
        if (unit.second && slice) at.push_back(unit.first);
        slice = slice || unit.second;
    }
    return CutAt(d, at);
}

// The stream headers before a picture's first slice (or VOP) in a packet of their own.
Pieces HeadersApart(const std::vector<uint8_t>& d, bool h264) {
    size_t first = d.size();
    if (h264) {
        for (const auto& unit : NalUnits(d))
            if (unit.second) {
                first = unit.first;
                break;
            }
    } else {
        for (size_t i = 0; i + 3 < d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6) {
                first = i;
                break;
            }
    }
    return first > 0 && first < d.size() ? CutAt(d, {0, first}) : Pieces{d};
}

}  // namespace

// Writers that put one picture in several packets with its time: H.264 with a slice a packet,
// H.264 with its parameter sets and MPEG-4 with its VOL in a packet of their own before each key
// picture. Camera 0's pictures show whole, each the frame it carries: at open, after jumps onto
// any of its packets, stepping, Go to Begin and playing; with the index and without.
TEST(ForeignRecordingOnThePlayer, APictureInSeveralPacketsShowsWhole) {
    testsupport::TempDir dir;
    const std::vector<int> skew = {0, 2};
    const struct Form {
        const char* what;
        const char* options;
        std::function<Pieces(const std::vector<uint8_t>&)> split;
    } forms[] = {
        {"H.264 a slice a packet", "--video 0:h264:176x144 --encoder-options 0:slices=4 --video 1:mpeg4:176x144",
         SlicesApart},
        {"H.264 parameter sets apart", "--video 0:h264:176x144 --video 1:mpeg4:176x144",
         [](const std::vector<uint8_t>& d) { return HeadersApart(d, true); }},
        {"MPEG-4 VOL apart", "--video 0:mpeg4:176x144 --video 1:h264:176x144",
         [](const std::vector<uint8_t>& d) { return HeadersApart(d, false); }},
    };
    int made = 0;
    for (const Form& form : forms) {
        for (bool index : {true, false}) {
            SCOPED_TRACE(std::string(form.what) + (index ? ", with its index" : ", without index"));
            int split = 0;
            const std::string path = MakeRewrittenRecording(
                dir, "pieces" + std::to_string(++made) + ".ps", std::string("--quiet --gop 12 --duration 3 ") + form.options,
                skew,
                [&](testsupport::RewrittenPacket& p) {
                    if (p.channel != 0) return;
                    p.pieces = form.split(PayloadOf(p));
                    split += p.pieces.size() > 1;
                },
                index);
            ASSERT_FALSE(path.empty());
            ASSERT_GT(split, 5);
            LevelLog log;
            VideoPanel* panel = nullptr;
            MainFrame* frame = OpenPlayer(path, &panel);
            ASSERT_TRUE(panel);
            ASSERT_GT(panel->GetFrameCount(), 150u);
            auto expectFrame = [&](const char* after, int n) {
                SCOPED_TRACE(after);
                EXPECT_FALSE(panel->IsPaneNoVideo(0));
                EXPECT_EQ(ShownFrame(*panel, 0), n);
            };
            expectFrame("open", 0);
            // Onto each packet of camera 0's frames 30, 12 (a key picture) and 50.
            for (int n : {30, 12, 50}) {
                for (uint32_t p = 0; p < panel->GetFrameCount(); ++p) {
                    uint16_t c = NO_CHANNEL;
                    if (panel->GetFrameTime(p, &c) != kStart + 40 * n || c != 0) continue;
                    panel->GoToFrame(p < 20 ? 100 : 0);
                    panel->GoToFrame(p);
                    expectFrame(("a jump onto a packet of frame " + std::to_string(n)).c_str(), n);
                }
            }
            for (int k = 1; k <= 6; ++k) {
                Command(frame, ID_FRAME_FORWARD);
                const int shown = ShownFrame(*panel, 0);
                EXPECT_FALSE(panel->IsPaneNoVideo(0));
                EXPECT_GE(shown, 50) << "step " << k;
                EXPECT_LE(shown, 50 + k) << "step " << k;
            }
            Command(frame, ID_GO_TO_BEGIN);
            expectFrame("Go to Begin", 0);
            Command(frame, ID_PLAY);
            Pump(400);
            Command(frame, ID_PAUSE);
            {
                SCOPED_TRACE("played");
                ExpectNearTheClock(panel, skew, 1);
            }
            EXPECT_TRUE(log.errors.empty()) << log.errors.front();
            frame->Close(true);
            wxYield();
        }
    }
}

// A recording without its index whose packets take their time from the file's creation time
// plus the DTS, which wraps (every 26.5 hours) two seconds in: Go to End, the slider past the
// wrap and play across it, forwards and back, keep every camera at its own frame and the label
// counting on, not 26.5 hours back.
TEST(ForeignRecordingOnThePlayer, DtsWrapKeepsTheClockCounting) {
    testsupport::TempDir dir;
    const std::string path = MakeSkewedRecording(dir, "wrap.ps", std::string(kFourCameras) + " --duration 4", kSkew);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(testsupport::RewriteToFileTimeForm(path, (uint64_t(1) << 33) - 2 * 90000));
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetFrameCount(), 400u);
    const int64_t t0 = panel->GetFrameTime(0);
    // Each pane shows its camera's frame for the clock, frames 40 ms apart from t0 and its skew;
    // the label names the frame at the position.
    auto expectCounting = [&](const char* after, int frames) {
        SCOPED_TRACE(after);
        const int64_t clock = panel->GetClock();
        for (uint16_t c = 0; c < 4; ++c) {
            EXPECT_FALSE(panel->IsPaneNoVideo(c)) << c;
            EXPECT_NEAR(ShownFrame(*panel, c), double(clock - t0 - kSkew[c]) / 40, frames) << c;
        }
        EXPECT_EQ(TimeLabel(frame), TimeText(panel->GetFrameTime(panel->GetPosition())));
    };
    EXPECT_EQ(panel->GetFrameTime(399) - t0, 40 * 99 + kSkew[3]);
    Command(frame, ID_GO_TO_END);
    expectCounting("Go to End", 1);
    panel->GoToFrame(4 * 70);
    expectCounting("the slider past the wrap", 1);
    panel->GoToFrame(4 * 40);
    PlayPast(frame, panel, ID_PLAY, t0 + 2300);
    EXPECT_GT(panel->GetClock(), t0 + 2200);  // paused on the frame shown
    expectCounting("played across the wrap", 8);
    panel->GoToFrame(4 * 65);
    PlayPast(frame, panel, ID_REVERSE, t0 + 1700);
    EXPECT_LT(panel->GetClock(), t0 + 1700);
    expectCounting("played back across the wrap", 8);
    frame->Close(true);
    wxYield();
}

// A camera the stream map does not describe, as a second export appended to a first leaves the
// one it added (its slot all zero): it plays as its packets say, in each codec, with the index
// and without, and no message box stops play. One whose packets tell no codec says so in its
// pane while the others play.
TEST(ForeignRecordingOnThePlayer, CameraTheStreamMapDoesNotDescribePlaysAsItsPacketsSay) {
    testsupport::TempDir dir;
    const std::vector<int> skew = {0, 0, 0};
    int made = 0;
    for (const char* codec : {"mpeg4", "h264", "mpeg2", "mjpeg", "h263", "unknown"}) {
        for (bool index : {true, false}) {
            SCOPED_TRACE(std::string(codec) + (index ? ", with its index" : ", without index"));
            const bool told = std::string(codec) != "unknown";
            const std::string path = MakeRecording(
                dir, "undescribed" + std::to_string(++made) + ".ps",
                std::string("--quiet --gop 12 --duration 2 --video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:") +
                    (told ? codec : "h264") + ":176x144");
            ASSERT_FALSE(path.empty());
            std::vector<uint8_t> ps = ReadFileBytes(path), psi = ReadFileBytes(path + "i");
            std::memset(ps.data() + PS_PACK_HEADER_SIZE + 106 + 2 * PS_ES_ENTRY_SIZE, 0, PS_ES_ENTRY_SIZE);
            if (!told) {
                // Packets that hold no start code of any codec.
                for (uint32_t i = 2; i < GetLE32(psi.data() + 20); i += 3) {
                    size_t length = 0;
                    const size_t at = testsupport::PacketAt(psi, i, &length);
                    const int payload = PsPacketPayloadOffset(ps.data() + at, uint32_t(length), true);
                    ASSERT_GT(payload, 0);
                    std::memset(ps.data() + at + size_t(payload), 0x55, length - size_t(payload) - PsPacketPadCount(ps.data() + at));
                }
            }
            ASSERT_TRUE(WriteFileBytes(path, ps));
            if (!index) std::remove((path + "i").c_str());
            LevelLog log;
            VideoPanel* panel = nullptr;
            MainFrame* frame = OpenPlayer(path, &panel);
            ASSERT_TRUE(panel);
            ASSERT_EQ(panel->GetPaneChannel(2), 2);
            EXPECT_TRUE(log.errors.empty()) << log.errors.front();
            EXPECT_EQ(panel->IsUndescribed(2), !told);
            EXPECT_EQ(ShownFrame(*panel, 2), told ? 0 : -1);
            EXPECT_NE(panel->IsPaneNoVideo(2), told);
            panel->GoToFrame(3 * 30);
            EXPECT_EQ(ShownFrame(*panel, 0), 30);
            if (told) EXPECT_EQ(ShownFrame(*panel, 2), 30);
            Command(frame, ID_PLAY);
            Pump(300);
            Command(frame, ID_PAUSE);
            EXPECT_NEAR(ShownFrame(*panel, 0), double(panel->GetClock() - kStart) / 40, 1);
            if (told) {
                SCOPED_TRACE("played");
                ExpectNearTheClock(panel, skew, 1);
            }
            EXPECT_TRUE(log.errors.empty()) << log.errors.front();
            frame->Close(true);
            wxYield();
        }
    }
}
