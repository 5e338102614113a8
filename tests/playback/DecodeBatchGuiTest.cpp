// Frames decoded together in one playback step (channels on worker threads, then converted into
// their panes ahead of the paint) must show exactly what one-by-one decoding shows: no frame
// dropped, none reordered, and no pane left with the picture of an earlier step.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "decoding/PictureFrame.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/VideoPanel.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "renderer/ViewTransform.h"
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

// A lens whose view of every picture is flat grey, so its output cannot pass for the plain one.
class GreyLens : public ViewTransform {
public:
    int GetType() const override { return TRANSFORM_TYPE_IMMERVISION; }
    void TransformFrame(void* frame, int, int) override {
        auto* pic = static_cast<PictureFrame*>(frame);
        m_planes[0].assign(static_cast<size_t>(pic->width) * pic->height, 128);
        m_planes[1].assign(static_cast<size_t>(pic->width / 2) * (pic->height / 2), 128);
        m_planes[2] = m_planes[1];
        pic->format = AV_PIX_FMT_YUV420P;
        for (int i = 0; i < 3; ++i) {
            pic->data[i] = m_planes[i].data();
            pic->linesize[i] = i == 0 ? pic->width : pic->width / 2;
        }
    }

private:
    std::vector<uint8_t> m_planes[3];
};

// The bytes of the pane's frame buffer, asked for again with the geometry the pane negotiates
// (the same, so its bytes stay).
std::vector<uint8_t> PaneBytes(VideoPanel& panel, int pane, wxSize* size) {
    RendererSwitcher* r = panel.GetVideoWindow(pane)->GetSwitcher();
    const VideoDecoderWrapper& dec = panel.GetVideoDecoder(panel.GetPaneChannel(pane));
    int w = dec.GetWidth(), h = dec.GetHeight(), type = PIXEL_TYPE_YUV420P;
    wxRect source;
    r->NegotiateFrame(&w, &h, &type, &source);
    uint8_t* planes[3] = {};
    int pitches[3] = {};
    if (type != PIXEL_TYPE_BGR24 || !r->GetFrameBuffer(w, h, type, planes, pitches)) return {};
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y) bytes.insert(bytes.end(), planes[0] + y * pitches[0], planes[0] + y * pitches[0] + w * 3);
    r->SubmitFrame(planes, pitches);
    *size = wxSize(w, h);
    return bytes;
}

// Frame number in the pane's frame buffer as the renderer holds it now (its green bytes stand in
// for luma: the pattern is black and white).
int FrameInPane(VideoPanel& panel, int pane) {
    if (!panel.GetVideoWindow(pane)->GetSwitcher()->HasFrame()) return -2;
    wxSize size;
    const std::vector<uint8_t> bytes = PaneBytes(panel, pane, &size);
    if (bytes.empty()) return -3;
    std::vector<uint8_t> luma(bytes.size() / 3);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = bytes[i * 3 + 1];
    return framepattern::Decode(luma.data(), size.x, size.x, size.y);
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

TEST_F(DecodeBatchPanel, ALensViewTurnedOffShowsThePlainPictureAgain) {
    // Small panes, so the picture is scaled down the same way with and without the lens: the
    // frame buffer's geometry alone cannot tell the two pictures apart.
    Open("--video 0:mpeg4:352x288 --duration 1");
    panel->SetSize(0, 0, 322, 242);
    Pump(50);
    panel->GoToFrame(3);
    VideoWindow* window = panel->GetVideoWindow(0);
    RendererSwitcher* r = window->GetSwitcher();
    wxSize plainSize, lensSize, afterSize;
    panel->GetFrame(window);
    const std::vector<uint8_t> plain = PaneBytes(*panel, 0, &plainSize);
    ASSERT_FALSE(plain.empty());

    r->GetTransformHolder()->Replace(std::unique_ptr<ViewTransform>(new GreyLens));
    r->GetActiveTransform()->m_enabled = true;
    panel->GetFrame(window);
    const std::vector<uint8_t> lens = PaneBytes(*panel, 0, &lensSize);
    ASSERT_EQ(lensSize, plainSize) << "the lens must not change the frame buffer's geometry here";
    ASSERT_NE(lens, plain);

    // Turned off while paused: no new picture comes from the decoder.
    r->GetActiveTransform()->m_enabled = false;
    panel->GetFrame(window);
    EXPECT_EQ(PaneBytes(*panel, 0, &afterSize), plain);
}

TEST_F(DecodeBatchPanel, PlaybackWithSoundSeeksAndCameraChangesLeaveNoPaneBehind) {
    // The audio thread holds the panel's lock and reads through the second reader while the
    // playback steps decode their channels on worker threads; seeks and camera changes come in
    // between. Run under ThreadSanitizer this is the race check of the whole decode path.
    pa.runThread = true;
    Open("--video 0:mpeg4:176x144 --video 1:h264:176x144 --video 2:mpeg4:176x144 --video 3:h264:176x144 "
         "--audio 16 --gop 12 --b-frames 2 --duration 8");
    panel->SetAudioChannel(16);
    ASSERT_EQ(panel->GetAudioChannel(), 16);
    // Every pane holds its channel's picture, and at rate 1 (nothing skipped) that picture is the
    // channel's last entry at or before the position, which names the frame shown last.
    auto check = [&](const char* when, bool exact) {
        const uint32_t position = panel->GetPosition();
        std::vector<int> before(VIDEO_CHANNELS, 0);
        for (uint32_t p = 0; p <= position && p < panel->GetFrameCount(); ++p) {
            uint16_t c = NO_CHANNEL;
            panel->GetFrameTime(p, &c);
            if (c < VIDEO_CHANNELS) ++before[c];
        }
        for (int pane = 0; pane < panel->GetPaneCount(); ++pane) {
            const uint16_t c = panel->GetPaneChannel(pane);
            if (c >= VIDEO_CHANNELS || !panel->ChannelHasPicture(c)) continue;
            const int shown = ShownFrame(*panel, c);
            if (exact) {
                EXPECT_EQ(shown, before[c] - 1) << when << ": channel " << c << " at " << position;
            }
            panel->GetFrame(panel->GetVideoWindow(pane));
            EXPECT_EQ(FrameInPane(*panel, pane), shown) << when << ": pane " << pane << " at " << position;
        }
    };
    panel->GoToFrame(0);
    const uint16_t cameras[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 2, 2}, {0, 3, 0, 3}};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const uint32_t from = panel->GetPosition();
        panel->StartPlayback(1);
        for (wxStopWatch watch; panel->GetPosition() < from + 12 && watch.Time() < 20000;) Pump(10);
        panel->StopPlayback();
        ASSERT_GE(panel->GetPosition(), from + 6) << "playback did not move on";
        check("played", true);
        if (HasFailure()) return;
        panel->GoToFrame(panel->GetFrameCount() * static_cast<uint32_t>(7 - round) / 9);
        check("seek", false);
        for (int pane = 0; pane < 4; ++pane) panel->SetPaneChannel(pane, cameras[round % 4][pane]);
        check("cameras changed", false);
        if (HasFailure()) return;
    }
    EXPECT_GT(pa.callbacks.load(), 0);
    EXPECT_EQ(pa.callsUnderLock.load(), 0);
}
