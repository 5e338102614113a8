#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

#include "playback/VideoPanelInteraction.h"
#include "renderer/LensLibrary.h"
#include "renderer/LensTransform.h"
#include "tests/playback/PaneFixture.h"

using panetest::PaneFixture;

namespace {

using ChannelList = std::vector<uint16_t>;
class PaneInteraction : public PaneFixture {};
constexpr uint16_t NONE = NO_CHANNEL;

wxColour PixelAt(const wxBitmap& bitmap, int x, int y) {
    wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

}  // namespace

TEST_F(PaneInteraction, TheMouseSelectsThePaneItIsOver) {
    EXPECT_EQ(panel->GetSelectedPane(), -1);
    MoveTo(2, 4);
    EXPECT_EQ(panel->GetSelectedPane(), 2);
    // Reported by pane 2's window while over pane 1, as during a drag.
    Mouse(wxEVT_MOTION, 2, Across(2, 1, CellPoint(1, 0)));
    EXPECT_EQ(panel->GetSelectedPane(), 1);
}

TEST_F(PaneInteraction, DroppingAPaneOnAnotherSwapsTheirCameras) {
    ASSERT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));
    Drag(0, CellPoint(0, 4), 2, CellPoint(2, 4));
    EXPECT_EQ(Channels(), (ChannelList{2, 1, 0, NONE}));
    EXPECT_FALSE(panel->IsDraggingPane());

    // Onto the empty pane: the camera moves there.
    Drag(1, CellPoint(1, 4), 3, CellPoint(3, 0));
    EXPECT_EQ(Channels(), (ChannelList{2, NONE, 0, 1}));

    // Onto itself, and from an empty pane onto itself: nothing.
    Drag(2, CellPoint(2, 0), 2, CellPoint(2, 8));
    Drag(1, CellPoint(1, 4), 1, CellPoint(1, 4));
    EXPECT_EQ(Channels(), (ChannelList{2, NONE, 0, 1}));
}

TEST_F(PaneInteraction, DropsThatSwapNothing) {
    // Outside every pane (the letterbox left of the panes).
    const wxPoint outside = Pane(0)->ScreenToClient(panel->ClientToScreen(wxPoint(5, 250)));
    Mouse(wxEVT_LEFT_DOWN, 0, CellPoint(0, 4), true);
    Mouse(wxEVT_LEFT_UP, 0, outside);
    EXPECT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));

    // Onto a pane whose view is on: the release belongs to that view.
    panel->SetPanePtz(1, true);
    Drag(0, CellPoint(0, 4), 1, CellPoint(1, 4));
    EXPECT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));

    // The layout shrank under a drag: the source pane is gone.
    Mouse(wxEVT_LEFT_DOWN, 2, CellPoint(2, 4), true);
    panel->SetPaneCount(1);
    Mouse(wxEVT_LEFT_UP, 0, CellPoint(0, 4));
    EXPECT_EQ(panel->GetPaneChannel(0), 0);
    EXPECT_EQ(panel->GetPaneChannel(2), 2);
}

TEST_F(PaneInteraction, EdgePanningMovesTheViewOneStepPerTickTowardsTheCell) {
    panel->SetPanePtz(0, true);
    ASSERT_TRUE(panel->IsPanePtzEnabled(0));
    // Horizontal steps are 12 frame pixels; vertical ones 12 / (4:3) + 0.5, truncated.
    struct Step {
        int cell;
        wxRect after;
    };
    const Step steps[] = {
        {0, {68, 50, 160, 120}}, {1, {80, 50, 160, 120}}, {2, {92, 50, 160, 120}},
        {3, {68, 60, 160, 120}}, {4, {80, 60, 160, 120}}, {5, {92, 60, 160, 120}},
        {6, {68, 69, 160, 120}}, {7, {80, 69, 160, 120}}, {8, {92, 69, 160, 120}},
    };
    for (const Step& s : steps) {
        panel->SetPaneViewRect(0, 80, 60, 160, 120);
        MoveTo(0, s.cell);
        Mouse(wxEVT_LEFT_DOWN, 0, CellPoint(0, s.cell), true);
        // The first step runs at the press; the timer runs only for a border cell.
        EXPECT_EQ(panel->GetPaneViewRect(0), s.after) << "cell " << s.cell;
        EXPECT_EQ(panel->IsPtzTimerRunning(), s.cell != 4) << "cell " << s.cell;
        Mouse(wxEVT_LEFT_UP, 0, CellPoint(0, s.cell));
        EXPECT_FALSE(panel->IsPtzTimerRunning());
        EXPECT_EQ(panel->GetPtzCell(), 4);
    }

    // Held down, the timer keeps panning until the view meets the frame's edge.
    panel->SetPaneViewRect(0, 80, 60, 160, 120);
    Mouse(wxEVT_LEFT_DOWN, 0, CellPoint(0, 5), true);
    EXPECT_TRUE(WaitFor([this] { return panel->GetPaneViewRect(0).x == 160; }));
    Mouse(wxEVT_LEFT_UP, 0, CellPoint(0, 5));
    EXPECT_EQ(panel->GetPaneViewRect(0), wxRect(160, 60, 160, 120));

    // Leaving the panel ends the panning too.
    Mouse(wxEVT_LEFT_DOWN, 0, CellPoint(0, 3), true);
    EXPECT_TRUE(panel->IsPtzTimerRunning());
    Mouse(wxEVT_LEAVE_WINDOW, 0, wxPoint(-5, -5), true);
    EXPECT_FALSE(panel->IsPtzTimerRunning());
    EXPECT_EQ(panel->GetPtzCell(), 4);
}

TEST_F(PaneInteraction, CursorShowsWhetherTheViewCanStillMoveThatWay) {
    MoveTo(0, 3);
    EXPECT_TRUE(panel->GetCursor().IsSameAs(*wxSTANDARD_CURSOR)) << "view off";
    panel->SetPanePtz(0, true);
    panel->SetPaneViewRect(0, 0, 60, 160, 120);  // at the left edge
    struct Case {
        int cell;
        bool blocked;
    };
    // Up-left still has room upwards.
    for (const Case c : {Case{3, true}, Case{6, false}, Case{0, false}, Case{5, false}, Case{4, false}}) {
        MoveTo(0, c.cell);
        EXPECT_TRUE(panel->GetCursor().IsSameAs(GetPtzCursor(c.cell, c.blocked))) << "cell " << c.cell;
        EXPECT_TRUE(Pane(0)->GetCursor().IsSameAs(GetPtzCursor(c.cell, c.blocked))) << "cell " << c.cell;
    }
    // Whole frame: nowhere to pan, and the centre can still zoom in.
    panel->ResetPaneView(0);
    MoveTo(0, 5);
    EXPECT_TRUE(panel->GetCursor().IsSameAs(GetPtzCursor(5, true)));
    MoveTo(0, 4);
    EXPECT_TRUE(panel->GetCursor().IsSameAs(GetPtzCursor(4, false)));
    EXPECT_FALSE(GetPtzCursor(4, false).IsSameAs(GetPtzCursor(4, true)));
}

TEST_F(PaneInteraction, RubberBandZoomsToTheDrawnAreaInEitherDirection) {
    MoveTo(0, 4);
    EXPECT_TRUE(Key(WXK_CONTROL));  // switches the view on and starts the rubber band
    EXPECT_TRUE(panel->IsPanePtzEnabled(0));
    ASSERT_TRUE(panel->IsZoomRectShown(0));
    EXPECT_TRUE(panel->GetCursor().IsSameAs(GetPtzCursor(9, false)));
    const wxSize s = Pane(0)->GetClientSize();
    const wxPoint a(s.x / 4, s.y / 4), b(s.x * 3 / 4, s.y * 3 / 4);
    Drag(0, a, 0, b);
    // The middle half of the pane is the middle half of the 320 x 240 frame.
    const wxRect downRight = panel->GetPaneViewRect(0);
    EXPECT_FALSE(panel->IsZoomRectShown(0));
    EXPECT_NEAR(downRight.x, 80, 4);
    EXPECT_NEAR(downRight.y, 60, 4);
    EXPECT_NEAR(downRight.width, 160, 4);
    EXPECT_NEAR(downRight.height, 120, 4);

    panel->ResetPaneView(0);
    Key(WXK_CONTROL);
    Drag(0, b, 0, a);
    EXPECT_EQ(panel->GetPaneViewRect(0), downRight);

    // A click without a drag zooms in around the point rather than dividing by a zero size.
    panel->ResetPaneView(0);
    Key(WXK_CONTROL);
    Mouse(wxEVT_LEFT_DOWN, 0, b, true);
    Mouse(wxEVT_LEFT_UP, 0, b);
    const wxRect clicked = panel->GetPaneViewRect(0);
    EXPECT_GT(clicked.width, 0);
    EXPECT_LT(clicked.width, 320);

    // Releasing Ctrl without drawing ends the mode; a later press pans instead of zooming.
    Key(WXK_CONTROL);
    Key(WXK_CONTROL, wxMOD_NONE, wxEVT_KEY_UP);
    EXPECT_FALSE(panel->IsZoomRectShown(0));
    Key(WXK_CONTROL);
    Key(WXK_ESCAPE);
    EXPECT_FALSE(panel->IsZoomRectShown(0));
    EXPECT_EQ(panel->GetPaneViewRect(0), clicked);
}

TEST_F(PaneInteraction, TheRubberBandIsDrawnOnlyWhileItIsDragged) {
    const auto draw = [this] {
        wxBitmap bitmap(100, 80, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            panel->DrawOverlays(Pane(0)->GetSwitcher(), &dc);
        }
        return bitmap;
    };
    const wxColour band(96, 160, 96);
    MoveTo(0, 0);
    Key(WXK_CONTROL);
    Mouse(wxEVT_LEFT_DOWN, 0, wxPoint(60, 70), true);
    Mouse(wxEVT_MOTION, 0, wxPoint(20, 30), true);  // up and to the left
    const wxBitmap drawing = draw();
    EXPECT_EQ(PixelAt(drawing, 20, 50), band);
    EXPECT_EQ(PixelAt(drawing, 59, 50), band);
    EXPECT_EQ(PixelAt(drawing, 40, 50), *wxWHITE);
    Mouse(wxEVT_LEFT_UP, 0, wxPoint(20, 30));
    EXPECT_EQ(PixelAt(draw(), 20, 50), *wxWHITE);
}

TEST_F(PaneInteraction, ARubberBandIsAppliedOnceWhenTheMouseMovesToAnotherPane) {
    MoveTo(0, 4);
    Key(WXK_CONTROL);
    const wxSize s = Pane(0)->GetClientSize();
    Mouse(wxEVT_LEFT_DOWN, 0, wxPoint(s.x / 4, s.y / 4), true);
    Mouse(wxEVT_MOTION, 0, wxPoint(s.x * 3 / 4, s.y * 3 / 4), true);
    Mouse(wxEVT_MOTION, 0, Across(0, 1, CellPoint(1, 4)), true);
    const wxRect zoomed = panel->GetPaneViewRect(0);
    EXPECT_LT(zoomed.width, 320);
    ASSERT_TRUE(panel->GetPaneTransform(0, true)->CanZoom(1)) << "room to zoom in further";
    EXPECT_EQ(panel->GetSelectedPane(), 1);
    // Back into the pane and released there: no second zoom into the zoom.
    Mouse(wxEVT_MOTION, 0, CellPoint(0, 8), true);
    Mouse(wxEVT_LEFT_UP, 0, CellPoint(0, 8));
    EXPECT_EQ(panel->GetPaneViewRect(0), zoomed);

    // A drag that only pans never applies the old rectangle.
    Mouse(wxEVT_LEFT_DOWN, 0, CellPoint(0, 4), true);
    Mouse(wxEVT_MOTION, 0, Across(0, 1, CellPoint(1, 4)), true);
    Mouse(wxEVT_MOTION, 0, CellPoint(0, 4), true);
    Mouse(wxEVT_LEFT_UP, 0, CellPoint(0, 4));
    EXPECT_EQ(panel->GetPaneViewRect(0), zoomed);
    EXPECT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));
}

TEST_F(PaneInteraction, WheelZoomsInUpToTheLimitAndOutToTheWholeFrame) {
    MoveTo(0, 4);
    Mouse(wxEVT_MOUSEWHEEL, 0, CellPoint(0, 4), false, 120);
    EXPECT_EQ(panel->GetPaneViewRect(0), wxRect(0, 0, 320, 240)) << "view off: no zoom";
    panel->SetPanePtz(0, true);
    int previous = 320;
    for (int i = 0; i < 40; ++i) {
        Mouse(wxEVT_MOUSEWHEEL, 0, CellPoint(0, 4), false, 120);
        const int width = panel->GetPaneViewRect(0).width;
        EXPECT_LE(width, previous);
        previous = width;
    }
    // Steps of 24 frame pixels from 320 stop where the zoom cannot go on (80 wide).
    EXPECT_EQ(previous, 80);
    EXPECT_FALSE(panel->SelectedPaneCanZoom());
    EXPECT_TRUE(panel->GetCursor().IsSameAs(GetPtzCursor(4, true)));
    for (int i = 0; i < 40; ++i) Mouse(wxEVT_MOUSEWHEEL, 0, CellPoint(0, 4), false, -120);
    EXPECT_EQ(panel->GetPaneViewRect(0), wxRect(0, 0, 320, 240));
}

TEST_F(PaneInteraction, KeysActOnTheSelectedPane) {
    // Nothing selected, then an empty pane selected: every key is passed on.
    EXPECT_FALSE(Key('Z', wxMOD_ALT));
    EXPECT_FALSE(Key(WXK_BACK));
    MoveTo(3, 4);
    EXPECT_FALSE(Key('Z', wxMOD_ALT));
    EXPECT_FALSE(panel->IsPanePtzEnabled(3));

    MoveTo(1, 4);
    EXPECT_FALSE(Key('Q'));
    EXPECT_FALSE(Key('Z'));
    EXPECT_TRUE(Key('Z', wxMOD_ALT));
    EXPECT_TRUE(panel->IsPanePtzEnabled(1));
    EXPECT_TRUE(Key(WXK_PAGEUP));
    EXPECT_EQ(panel->GetPaneViewRect(1), wxRect(12, 9, 296, 222));
    EXPECT_TRUE(Key(WXK_RIGHT));
    EXPECT_EQ(panel->GetPaneViewRect(1).x, 24);
    EXPECT_TRUE(Key(WXK_NUMPAD_DOWN));
    EXPECT_EQ(panel->GetPaneViewRect(1).y, 18);
    EXPECT_TRUE(Key(WXK_PAGEDOWN));
    EXPECT_EQ(panel->GetPaneViewRect(1), wxRect(0, 0, 320, 240));
    Key(WXK_PAGEUP);
    EXPECT_TRUE(Key(WXK_HOME));
    EXPECT_EQ(panel->GetPaneViewRect(1), wxRect(0, 0, 320, 240));
    EXPECT_TRUE(Key('Z', wxMOD_ALT));
    EXPECT_FALSE(panel->IsPanePtzEnabled(1));

    // Frame steps go to the main window.
    EXPECT_TRUE(Key(WXK_BACK));
    EXPECT_TRUE(Key(WXK_RETURN));
    Pump(20);
    EXPECT_EQ(posted, (std::vector<int>{ID_FRAME_BACK, ID_FRAME_FORWARD}));
}

TEST_F(PaneInteraction, AltZCyclesThroughTheLensModesTheLibraryReports) {
    UseLens(0, 0, {1, 3});
    MoveTo(0, 4);
    ViewTransform* lens = panel->GetPaneTransform(0, false);
    ASSERT_EQ(lens->GetType(), TRANSFORM_TYPE_IMMERVISION);
    struct State {
        bool on;
        int mode;
    };
    for (const State s : {State{true, 1}, State{true, 3}, State{false, 3}, State{true, 1}}) {
        Key('Z', wxMOD_ALT);
        EXPECT_EQ(panel->IsPanePtzEnabled(0), s.on);
        EXPECT_EQ(panel->GetPaneTransform(0, false)->GetViewMode(), s.mode);
    }
}

TEST_F(PaneInteraction, AltZIntoAModeThatZoomsDigitallyLetsTheKeysZoom) {
    UseLens(0, 0, {1, 2, 3}, {2});
    DigitalPtzTransform* digital = Pane(0)->GetSwitcher()->GetDigitalPtzTransform();
    MoveTo(0, 4);
    Key('Z', wxMOD_ALT);
    Key('Z', wxMOD_ALT);
    ASSERT_EQ(panel->GetPaneTransform(0, false)->GetViewMode(), 2);
    EXPECT_TRUE(digital->m_enabled);
    Key(WXK_PAGEUP);
    EXPECT_EQ(panel->GetPaneViewRect(0), wxRect(12, 9, 296, 222));
    // The next mode does its own zooming: the digital zoom no longer applies.
    Key('Z', wxMOD_ALT);
    ASSERT_EQ(panel->GetPaneTransform(0, false)->GetViewMode(), 3);
    EXPECT_TRUE(panel->IsPanePtzEnabled(0));
    EXPECT_FALSE(digital->m_enabled);
}

// Panes showing fisheye cameras through the real lens library.
class PaneLenses : public PaneFixture {
protected:
    void SetUp() override {
        PaneFixture::SetUp();
        ASSERT_TRUE(LoadDewarpLibrary(LENS_LIBRARY_DIR));
    }
    void TearDown() override {
        PaneFixture::TearDown();
        UnloadDewarpLibrary();
    }
    int LensNumberOfPane(int pane) {
        const auto* lens = dynamic_cast<const DewarperProxy*>(panel->GetPaneTransform(pane, false));
        return lens && lens->GetParameters() ? lens->GetParameters()[0] : -1;
    }
};

TEST_F(PaneLenses, APaneTakingAnotherFisheyeCameraDewarpsWithThatCamerasLens) {
    panel->GetChannelTransform(0).UseImmerVision(0, 0, 0);
    panel->GetChannelTransform(1).UseImmerVision(1, 0, 0);
    panel->SetPanePtz(0, true);
    ASSERT_EQ(LensNumberOfPane(0), 0);
    panel->SetPaneChannel(0, 1);
    panel->SetPanePtz(0, true);
    EXPECT_EQ(LensNumberOfPane(0), 1);
    // The same lens again keeps the view's own state.
    panel->GetPaneTransform(0, false)->SetViewMode(2);
    panel->SetPanePtz(0, true);
    EXPECT_EQ(panel->GetPaneTransform(0, false)->GetViewMode(), 2);
}

TEST_F(PaneInteraction, ANewCameraStartsWithItsViewOff) {
    panel->SetPanePtz(2, true);
    MoveTo(2, 4);
    Key(WXK_CONTROL);
    panel->SetPaneChannel(2, 1);
    EXPECT_FALSE(panel->IsPanePtzEnabled(2));
    EXPECT_FALSE(panel->IsZoomRectShown(2));
    EXPECT_EQ(panel->GetPaneChannel(2), 1);
}
