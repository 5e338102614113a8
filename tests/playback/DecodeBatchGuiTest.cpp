// Frames decoded together in one playback step (channels on worker threads, then converted into
// their panes ahead of the paint) must show exactly what one-by-one decoding shows: no frame
// dropped, none reordered, and no pane left with the picture of an earlier step.
#include <gtest/gtest.h>

#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "decoding/PictureFrame.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/VideoPanel.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/support/TestSupport.h"
#include "tools/mkrecording/FramePattern.h"

namespace {

using testsupport::TempDir;

// Lets the toolkit lay out and paint for a while.
void Pump(int ms) {
    for (wxStopWatch watch; watch.Time() < ms; wxMilliSleep(1)) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
}

int ShownFrame(const VideoPanel& panel, int channel) {
    PictureFrame pic;
    if (!panel.GetVideoDecoder(channel).GetSourcePicture(&pic) || !pic.data[0]) return -1;
    return framepattern::Decode(pic.data[0], pic.linesize[0], pic.width, pic.height);
}

// Frame number in the pane's frame buffer as the renderer holds it now: the buffer is asked for
// again with the geometry the pane negotiates (same size, so its bytes stay), and its green
// bytes stand in for luma (the pattern is black and white).
int FrameInPane(VideoPanel& panel, int pane) {
    RendererSwitcher* r = panel.GetVideoWindow(pane)->GetSwitcher();
    if (!r->HasFrame()) return -2;
    const VideoDecoderWrapper& dec = panel.GetVideoDecoder(panel.GetPaneChannel(pane));
    int w = dec.GetWidth(), h = dec.GetHeight(), type = PIXEL_TYPE_YUV420P;
    wxRect source;
    r->NegotiateFrame(&w, &h, &type, &source);
    uint8_t* planes[3] = {};
    int pitches[3] = {};
    if (type != PIXEL_TYPE_BGR24 || !r->GetFrameBuffer(w, h, type, planes, pitches)) return -3;
    std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) luma[static_cast<size_t>(y) * w + x] = planes[0][y * pitches[0] + x * 3 + 1];
    r->SubmitFrame(planes, pitches);
    return framepattern::Decode(luma.data(), w, w, h);
}

class DecodeBatchPanel : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "batch", wxPoint(0, 0), wxSize(1200, 800));
        holder = new wxPanel(frame);
        panel = new VideoPanel(holder, nullptr, &pa);
        pa.SetLock(&panel->GetLock());
        panel->SetSize(0, 0, 802, 602);
        frame->Show();
        Pump(30);
        panel->SetRendererType(RENDERER_TYPE_SOFTWARE);
    }
    void TearDown() override {
        pa.SetLock(nullptr);
        panel->Shutdown();
        frame->Destroy();
        Pump(10);
    }
    void Open(const std::string& args) {
        const std::string path = dir.file("batch.ps");
        const std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                " --quiet --out " + testsupport::ShellQuote(path) + " " + args;
        ASSERT_EQ(testsupport::RunCommand(cmd), 0) << cmd;
        panel->Open(wxString::FromUTF8(path));
        Pump(50);  // the panes take their sizes
    }

    TempDir dir;
    FakePortAudio pa;
    wxFrame* frame = nullptr;
    wxPanel* holder = nullptr;
    VideoPanel* panel = nullptr;
};

}  // namespace

TEST_F(DecodeBatchPanel, EveryChannelShowsEachFrameInTurnAndItsPaneHoldsIt) {
    // Two codecs, one of them holding pictures back (B pictures), four panes. Steps of one and
    // of three frames per channel: a channel due several times in one batch ends on its latest.
    Open("--video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:mpeg4:176x144 --video 3:h264:176x144 "
         "--gop 12 --b-frames 2 --duration 3");
    ASSERT_EQ(panel->GetPaneCount(), 4);
    for (int pane = 0; pane < 4; ++pane) ASSERT_EQ(panel->GetPaneChannel(pane), pane);
    const uint32_t count = panel->GetFrameCount();
    ASSERT_EQ(count, 4u * 75u);
    panel->GoToFrame(0);
    int shownSteps = 0;
    std::vector<int> seen(4, 0);  // entries of each channel met so far; entry k shows frame k
    for (uint32_t p = 0; p < count;) {
        // Frames of the next one or three times, as a playback step that fell behind collects.
        const int times = (p / 4) % 5 == 2 ? 3 : 1;
        std::vector<int> last(4, -1);
        panel->BeginDecodeBatch();
        for (int t = 0; t < times && p < count; ++t) {
            uint16_t c = NO_CHANNEL;
            const int64_t time = panel->GetFrameTime(p, &c);
            for (; p < count && panel->GetFrameTime(p, &c) == time; ++p) {
                ASSERT_LT(c, 4);
                panel->DecodeChannel(c, p);
                last[c] = seen[c]++;
            }
        }
        panel->EndDecodeBatch();
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(ShownFrame(*panel, c), last[c]) << "channel " << c << " before position " << p;
            EXPECT_GE(panel->GetNextEntry(c), static_cast<uint32_t>(last[c] + 1)) << c;
        }
        // What a paint of each pane does; a second paint without a new picture keeps it.
        for (int pane = 0; pane < 4; ++pane) {
            panel->GetFrame(panel->GetVideoWindow(pane));
            ASSERT_EQ(FrameInPane(*panel, pane), last[pane]) << "pane " << pane << " before position " << p;
            panel->GetFrame(panel->GetVideoWindow(pane));
            ASSERT_EQ(FrameInPane(*panel, pane), last[pane]) << "pane " << pane << " painted again";
        }
        ++shownSteps;
    }
    EXPECT_GT(shownSteps, 40);
}

TEST_F(DecodeBatchPanel, OneByOneDecodingAndPaintsStillConvertEveryNewPicture) {
    // The kept conversion must not outlive its picture: decoding outside a batch leaves the
    // conversion to the paint, which has to see that the picture changed.
    Open("--video 0:mpeg4:176x144 --video 1:mpeg4:176x144 --gop 12 --duration 2");
    panel->GoToFrame(0);
    const uint32_t count = panel->GetFrameCount();
    ASSERT_EQ(count, 100u);
    int seen[2] = {0, 0};
    for (uint32_t p = 0; p < count; ++p) {
        uint16_t c = NO_CHANNEL;
        panel->GetFrameTime(p, &c);
        ASSERT_LT(c, 2);
        const int expected = seen[c]++;
        panel->DecodeChannel(c, p);
        const int pane = c;
        panel->GetFrame(panel->GetVideoWindow(pane));
        ASSERT_EQ(FrameInPane(*panel, pane), expected) << "position " << p;
        // A renderer that dropped its frame gets the picture converted again.
        panel->GetVideoWindow(pane)->GetSwitcher()->ClearFrame();
        panel->GetFrame(panel->GetVideoWindow(pane));
        ASSERT_EQ(FrameInPane(*panel, pane), expected) << "position " << p << " after a clear";
    }
}
