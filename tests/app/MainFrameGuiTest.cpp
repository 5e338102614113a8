// The main window driven through its commands, with a fake pane panel so every merged-list
// shape and channel set can be set up exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include "FakePlaybackView.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "playback/PlaybackTypes.h"

namespace {

// Each case gets a new shown MainFrame whose pane panel comes from FakeViewFactory, which is given
// the address of view; the tests then drive and inspect the frame through that fake. wxYield lets
// pending events run so the window is laid out before the case starts.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new MainFrame("Clipora", FakeViewFactory(&view));
        frame->Show();
        wxYield();
    }
    // Destroy only queues the frame, and the yield lets it go; a case that already handed the
    // frame to the toolkit sets frame to null so it is not destroyed twice.
    void TearDown() override {
        if (frame) frame->Destroy();
        wxYield();
    }

    // Delivers a wxEVT_MENU event with the given id straight to the frame's handler, so a command
    // is tested without opening a menu or pressing a key.
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // The scroll event carries the timeline slider's id and position and goes through the slider's
    // own handler; dragging the thumb is the default kind, and the other kinds are passed in where
    // a case needs them.
    void Scroll(int position, wxEventType type = wxEVT_SCROLL_THUMBTRACK) {
        wxScrollEvent event(type, frame->GetTimeline()->GetId(), position);
        event.SetEventObject(frame->GetTimeline());
        frame->GetTimeline()->GetEventHandler()->ProcessEvent(event);
    }
    bool Pressed(int id) { return frame->GetTransportToolBar()->GetToolState(id); }
    wxString Tip(int id) { return frame->GetTransportToolBar()->GetToolShortHelp(id); }

    MainFrame* frame = nullptr;
    FakePlaybackView* view = nullptr;
};

wxString Label(wxMenuItem* item) { return item->GetItemLabel(); }

TEST_F(MainFrameTest, MenuTreeAndInitialState) {
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    EXPECT_EQ(bar->GetMenuLabelText(1), "Options");
    EXPECT_EQ(bar->GetMenuLabelText(2), "Tools");
    EXPECT_EQ(bar->GetMenuLabelText(3), "Help");

    // Labels are compared as GetItemLabel returns them, with any accelerator after a tab.
    struct Row {
        int id;  // wxID_SEPARATOR for a separator
        const char* label;
    };
    const Row file[] = {{ID_OPEN, "Open...\tCtrl+O"}, {ID_SAVE_IMAGE, "Save Image..."},
                        {ID_COPY_TO_CLIPBOARD, "Copy To Clipboard"}, {ID_SAVE_AS, "Save As..."},
                        {wxID_SEPARATOR, ""}, {ID_PRINT, "Print...\tCtrl+P"},
                        {wxID_SEPARATOR, ""}, {ID_QUIT, "Exit"}};
    wxMenu* fileMenu = bar->GetMenu(0);
    // The count is checked first so the positional loop below cannot run past the menu's end.
    ASSERT_EQ(fileMenu->GetMenuItemCount(), WXSIZEOF(file));
    for (size_t i = 0; i < WXSIZEOF(file); ++i) {
        wxMenuItem* item = fileMenu->FindItemByPosition(i);
        if (file[i].id == wxID_SEPARATOR) {
            EXPECT_TRUE(item->IsSeparator()) << i;
        } else {
            EXPECT_EQ(item->GetId(), file[i].id) << i;
            EXPECT_EQ(Label(item), file[i].label) << i;
        }
    }

    const Row options[] = {{ID_SHOW_CAMERA_NAMES, "Show Camera Names"},
                           {ID_SHOW_TIMESTAMPS, "Show Timestamps"},
                           {ID_SHOW_STATUS_BORDERS, "Show Status Borders"},
                           {ID_SHOW_SUNKEN_BORDER, "Show Sunken Border"},
                           {ID_TIMELAPSE, "Timelapse Playback Interval"},
                           {ID_VIDEO_PANEL_SIZE, "Video Panel Size"},
                           {ID_DEBLOCKING, "H.264 Deblocking"},
                           {wxID_SEPARATOR, ""},
                           {ID_SHOW_CAMERA_TREE, "Show Camera Tree\tF4"},
                           {ID_SHOW_FULLSCREEN, "Show Fullscreen\tF11"},
                           {wxID_SEPARATOR, ""},
                           {ID_FONT, "Font..."},
                           {wxID_SEPARATOR, ""},
                           {ID_VIDEO_ACCELERATION, "Video Acceleration"}};
    wxMenu* optionsMenu = bar->GetMenu(1);
    ASSERT_EQ(optionsMenu->GetMenuItemCount(), WXSIZEOF(options));
    for (size_t i = 0; i < WXSIZEOF(options); ++i) {
        wxMenuItem* item = optionsMenu->FindItemByPosition(i);
        if (options[i].id == wxID_SEPARATOR) {
            EXPECT_TRUE(item->IsSeparator()) << i;
        } else {
            EXPECT_EQ(item->GetId(), options[i].id) << i;
            EXPECT_EQ(Label(item), options[i].label) << i;
        }
    }
    EXPECT_TRUE(optionsMenu->FindItemByPosition(0)->IsCheckable());

    struct Sub {
        int parent;
        std::vector<std::pair<int, const char*>> items;
        int checked;
    };
    // For each submenu: its parent item in Options, its radio items in order, and the id that
    // starts checked; every other item in it must start unchecked.
    const Sub subs[] = {
        {ID_SHOW_TIMESTAMPS,
         {{ID_TIMESTAMP_NONE, "None"}, {ID_TIMESTAMP_LOCAL, "Local"}, {ID_TIMESTAMP_GMT, "GMT"}},
         ID_TIMESTAMP_NONE},
        {ID_TIMELAPSE,
         {{6038, "0 seconds"}, {6039, "1 second"}, {6040, "2 seconds"}, {6041, "5 seconds"},
          {6042, "15 seconds"}, {6043, "Real time"}, {6044, "Infinite"}},
         6039},
        {ID_VIDEO_PANEL_SIZE, {{6104, "Content"}, {6105, "Window"}, {6106, "16x9"}, {6107, "4x3"}}, 6104},
        {ID_DEBLOCKING, {{6151, "Exported Value"}, {6152, "Enabled"}, {6153, "Disabled"}}, 6151},
        {ID_VIDEO_ACCELERATION, {{6051, "Auto"}, {6052, "None"}, {6054, "Direct3D"}, {6053, "OpenGL"}}, 6051},
    };
    for (const Sub& sub : subs) {
        wxMenuItem* parent = optionsMenu->FindItem(sub.parent);
        ASSERT_TRUE(parent && parent->GetSubMenu()) << sub.parent;
        wxMenu* menu = parent->GetSubMenu();
        ASSERT_EQ(menu->GetMenuItemCount(), sub.items.size()) << sub.parent;
        for (size_t i = 0; i < sub.items.size(); ++i) {
            wxMenuItem* item = menu->FindItemByPosition(i);
            EXPECT_EQ(item->GetId(), sub.items[i].first);
            EXPECT_EQ(Label(item), sub.items[i].second);
            EXPECT_EQ(item->GetKind(), wxITEM_RADIO);
            EXPECT_EQ(item->IsChecked(), item->GetId() == sub.checked) << item->GetId();
        }
    }
    // The frame hands out the very submenu object the Options menu holds, not a copy.
    EXPECT_EQ(frame->GetAccelerationMenu(), optionsMenu->FindItem(ID_VIDEO_ACCELERATION)->GetSubMenu());

    EXPECT_FALSE(bar->IsChecked(ID_SHOW_CAMERA_NAMES));
    EXPECT_TRUE(bar->IsChecked(ID_SHOW_STATUS_BORDERS));
    EXPECT_TRUE(bar->IsChecked(ID_SHOW_SUNKEN_BORDER));
    // With nothing open the recording items start disabled, while Open stays available.
    for (int id : {ID_AUTHENTICATE, ID_SAVE_IMAGE, ID_COPY_TO_CLIPBOARD, ID_SAVE_AS, ID_PRINT})
        EXPECT_FALSE(bar->IsEnabled(id)) << id;
    EXPECT_TRUE(bar->IsEnabled(ID_OPEN));
    EXPECT_EQ(bar->GetMenu(2)->GetMenuItemCount(), 1u);
    EXPECT_EQ(Label(bar->GetMenu(3)->FindItemByPosition(0)), "About");

    // A recording with a watermark brings Verify Watermark and the recording items; one
    // without takes Verify Watermark away again.
    frame->UpdateRecordingMenus(true, true);
    EXPECT_TRUE(frame->GetToolsMenu()->FindItem(ID_VERIFY_WATERMARK));
    EXPECT_TRUE(bar->IsEnabled(ID_SAVE_AS));
    EXPECT_TRUE(bar->IsEnabled(ID_AUTHENTICATE));
    frame->UpdateRecordingMenus(false, false);
    EXPECT_FALSE(frame->GetToolsMenu()->FindItem(ID_VERIFY_WATERMARK));
    EXPECT_FALSE(bar->IsEnabled(ID_AUTHENTICATE));

    // Window structure: the pane panel fills the right side, the layout toolbars start on
    // four panes.
    EXPECT_FALSE(frame->GetVideoSplitter()->IsSplit());
    EXPECT_TRUE(frame->GetMainSplitter()->IsSplit());
    EXPECT_EQ(frame->GetMainSplitter()->GetMinimumPaneSize(), 20);
    EXPECT_TRUE(frame->GetLayoutToolBar()->GetToolState(ID_LAYOUT_BASE + 4));
    // Nine layout tools and two widescreen ones before any custom layout tool is added.
    EXPECT_EQ(frame->GetLayoutToolBar()->GetToolsCount(), 9u);
    EXPECT_EQ(frame->GetWidescreenToolBar()->GetToolsCount(), 2u);
    EXPECT_EQ(frame->GetWidescreenToolBar()->GetToolShortHelp(ID_LAYOUT_BASE + 6), "Show widescreen 3x2 format");
}

TEST_F(MainFrameTest, AcceleratorsReachTheirCommands) {
    const wxAcceleratorTable* table = frame->GetAcceleratorTable();
    ASSERT_TRUE(table && table->IsOk());
    struct Key {
        int code;
        bool ctrl;
        int command;
    };
    // Ctrl+O, Ctrl+P and Space map to accelerator-only ids rather than ID_OPEN, ID_PRINT or
    // ID_PLAY, and F1 and F8 have ids of their own.
    const Key keys[] = {{WXK_F1, false, ID_ACCEL_F1},           {WXK_F4, false, ID_SHOW_CAMERA_TREE},
                        {WXK_F8, false, ID_ACCEL_F8},           {WXK_F11, false, ID_SHOW_FULLSCREEN},
                        {'O', true, ID_ACCEL_OPEN},             {'P', true, ID_ACCEL_PRINT},
                        {WXK_SPACE, false, ID_ACCEL_PLAY_PAUSE}};
    for (const Key& k : keys) {
        // A bare key event with only the key code and the Ctrl state set is enough for GetCommand
        // to find the table entry.
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = k.code;
        key.m_controlDown = k.ctrl;
        EXPECT_EQ(table->GetCommand(key), k.command) << k.code;
    }

    // F4 hides the camera tree and the layout-toolbar row, and brings them back where they were.
    int sash = frame->GetMainSplitter()->GetSashPosition();
    Command(ID_SHOW_CAMERA_TREE);
    EXPECT_FALSE(frame->IsTreeShown());
    EXPECT_FALSE(frame->GetMainSplitter()->IsSplit());
    EXPECT_FALSE(frame->GetLayoutToolBar()->IsShown());
    Command(ID_SHOW_CAMERA_TREE);
    EXPECT_TRUE(frame->IsTreeShown());
    EXPECT_TRUE(frame->GetMainSplitter()->IsSplit());
    EXPECT_EQ(frame->GetMainSplitter()->GetSashPosition(), sash);
    EXPECT_TRUE(frame->GetLayoutToolBar()->IsShown());

    // F11 toggles full screen.
    Command(ID_SHOW_FULLSCREEN);
    EXPECT_TRUE(frame->IsFullScreenMode());
    Command(ID_SHOW_FULLSCREEN);
    EXPECT_FALSE(frame->IsFullScreenMode());

    // Space plays when stopped and stops anything running; F1 and F8 do nothing.
    view->LoadFrames({0, 1, 0, 1});
    Command(ID_ACCEL_F1);
    Command(ID_ACCEL_F8);
    EXPECT_EQ(view->rate, 0);
    Command(ID_ACCEL_PLAY_PAUSE);
    EXPECT_EQ(view->rate, 1);
    EXPECT_TRUE(Pressed(ID_PLAY));
    Command(ID_ACCEL_PLAY_PAUSE);
    EXPECT_EQ(view->rate, 0);
    EXPECT_TRUE(Pressed(ID_PAUSE));
}

TEST_F(MainFrameTest, FastForwardAndRewindDoubleWithTheirTips) {
    view->LoadFrames({0, 1, 0, 1});
    // The first press from stopped gives 2 and each further press doubles it: 2, 4, 8.
    for (int expected : {2, 4, 8}) {
        Command(ID_FAST_FORWARD);
        EXPECT_EQ(view->rate, expected);
    }
    // At 8x the play tip shows the current rate and the fast-forward tip the rate the next press
    // would give.
    EXPECT_EQ(Tip(ID_PLAY), "8x");
    EXPECT_EQ(Tip(ID_FAST_FORWARD), "16x");
    EXPECT_TRUE(Pressed(ID_FAST_FORWARD));
    EXPECT_FALSE(Pressed(ID_PAUSE));

    Command(ID_REWIND);  // from fast forward, rewinding starts over at -2
    EXPECT_EQ(view->rate, -2);
    EXPECT_EQ(Tip(ID_REVERSE), "-2x");
    EXPECT_EQ(Tip(ID_REWIND), "-4x");
    Command(ID_REWIND);
    EXPECT_EQ(view->rate, -4);
    EXPECT_TRUE(Pressed(ID_REWIND));

    Command(ID_ACCEL_PLAY_PAUSE);  // Space stops rewinding
    EXPECT_EQ(view->rate, 0);
    Command(ID_ACCEL_PLAY_PAUSE);
    EXPECT_EQ(view->rate, 1);

    // Reverse plays backwards at -1, Pause stops, and the play tip goes back to its plain text.
    Command(ID_REVERSE);
    EXPECT_EQ(view->rate, -1);
    EXPECT_TRUE(Pressed(ID_REVERSE));
    Command(ID_PAUSE);
    EXPECT_EQ(view->rate, 0);
    EXPECT_TRUE(Pressed(ID_PAUSE));
    EXPECT_EQ(Tip(ID_PLAY), "Play/Pause Video");

    // The doubling stops short of overflowing a 32-bit rate.
    for (int i = 0; i < 40; ++i) Command(ID_FAST_FORWARD);
    EXPECT_GT(view->rate, 0);
    EXPECT_EQ(view->rate, 1 << 30);
    for (int i = 0; i < 40; ++i) Command(ID_REWIND);
    EXPECT_EQ(view->rate, -(1 << 30));
}

TEST_F(MainFrameTest, FrameStepsPassOverAudioAndStopAtBothEnds) {
    // Positions: 0 V0, 1 A16, 2 A16, 3 V1, 4 A17, 5 V0
    view->LoadFrames({0, 16, 16, 3, 17, 0});
    wxSlider* slider = frame->GetTimeline();

    // GoToFrame sets the fake's position directly, without a frame command.
    view->GoToFrame(5);
    Command(ID_FRAME_BACK);
    EXPECT_EQ(view->position, 3);  // over the audio at 4
    Command(ID_FRAME_BACK);
    EXPECT_EQ(view->position, 0);  // over the audio at 2 and 1
    int stops = view->stops;
    Command(ID_FRAME_BACK);  // at position 0 nothing moves
    EXPECT_EQ(view->position, 0);
    // A step at position 0 still sends one stop to the panel, which the stops counter shows,
    // although nothing moves.
    EXPECT_EQ(view->stops, stops + 1);
    // Neither step tool is left pressed after the step.
    EXPECT_FALSE(frame->GetTransportToolBar()->GetToolState(ID_FRAME_BACK));

    Command(ID_FRAME_FORWARD);
    EXPECT_EQ(view->position, 3);  // 1 and 2 are audio
    Command(ID_FRAME_FORWARD);
    EXPECT_EQ(view->position, 5);
    // With six positions the slider maximum is 6, one past the last frame at 5, as Go To End below
    // shows; a forward step from there leaves the position as it is.
    view->GoToFrame(slider->GetMax());
    Command(ID_FRAME_FORWARD);  // at the maximum only stops
    EXPECT_EQ(view->position, slider->GetMax());

    view->rate = 4;
    // Go To Begin both seeks and stops a running rate, here 4.
    Command(ID_GO_TO_BEGIN);
    EXPECT_EQ(view->position, 0);
    EXPECT_EQ(view->rate, 0);
    Command(ID_GO_TO_END);
    EXPECT_EQ(view->position, 5);  // the slider maximum minus one
    EXPECT_FALSE(frame->GetExtraToolBar()->GetToolState(ID_GO_TO_END));
}

TEST_F(MainFrameTest, SliderSeeksOnceAndOnlyWithARecording) {
    // Nothing loaded: an empty timeline ignores scrolling.
    frame->GetTimeline()->SetRange(0, 0);
    Scroll(0);
    EXPECT_EQ(view->stops, 0);

    // A timeline but no recording: ignored, but the position is remembered.
    frame->GetTimeline()->SetRange(0, 10);
    Scroll(3);
    EXPECT_EQ(view->stops, 0);

    view->LoadFrames({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    view->rate = 1;
    // With a recording, a scroll seeks once and stops playback: rate 1 drops to 0.
    Scroll(4);
    EXPECT_EQ(view->position, 4);
    EXPECT_EQ(view->rate, 0);
    // The stops are counted after the seek, so the checks below see only stops made later.
    int stops = view->stops;

    // The same position again is ignored, even after playback moved on.
    view->GoToFrame(7);
    // 4 matches the remembered position, so the release is ignored although the fake has moved to
    // 7; a change event with a new value, 6, seeks again.
    Scroll(4, wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_EQ(view->position, 7);
    EXPECT_EQ(view->stops, stops);
    Scroll(6, wxEVT_SCROLL_CHANGED);
    EXPECT_EQ(view->position, 6);
}

TEST_F(MainFrameTest, OpeningByParameterAndDrop) {
    // The settings path is the recording path with its extension, in any case, replaced by .xml; a
    // name without one gets .xml appended.
    frame->OpenFile("/rec/clip.PS");
    ASSERT_EQ(view->opened.size(), 1u);
    EXPECT_EQ(view->opened[0], "/rec/clip.PS");
    ASSERT_EQ(view->viewSettings.size(), 1u);
    EXPECT_EQ(view->viewSettings[0], "/rec/clip.xml");

    frame->OpenFile("/rec/noext");
    EXPECT_EQ(view->viewSettings.back(), "/rec/noext.xml");

    // A failed open reads no xml: nothing of a recording that is not open is shown.
    view->openResult = -2;
    const size_t read = view->viewSettings.size();
    frame->OpenFile("/rec/bad.ps");
    EXPECT_EQ(view->viewSettings.size(), read);
    view->openResult = 0;

    wxDropTarget* target = frame->GetDropTarget();
    ASSERT_TRUE(target);
    // The drop target is cast to MyDrop so OnDropFiles can be called directly without a real drag.
    auto* drop = static_cast<MyDrop*>(target);
    wxArrayString two;
    two.Add("/rec/a.ps");
    two.Add("/rec/b.ps");
    size_t before = view->opened.size();
    // A drop of two files is refused as a whole: false is returned and neither file is opened.
    EXPECT_FALSE(drop->OnDropFiles(0, 0, two));
    EXPECT_EQ(view->opened.size(), before);
    wxArrayString one;
    one.Add("/rec/dropped.ps");
    EXPECT_TRUE(drop->OnDropFiles(0, 0, one));
    EXPECT_EQ(view->opened.back(), "/rec/dropped.ps");
    EXPECT_EQ(view->viewSettings.back(), "/rec/dropped.xml");

    // Without transactions the transaction display stays hidden.
    EXPECT_FALSE(frame->LoadRecordingXml("/rec/dropped.xml"));
    EXPECT_FALSE(frame->GetVideoSplitter()->IsSplit());
}

TEST_F(MainFrameTest, LayoutToolsFollowTheLayoutShown) {
    struct Case {
        int panes;
        bool widescreen;
        std::vector<int> layoutTools, widescreenTools;  // pressed ones
    };
    // Each case gives the pane count and widescreen flag for GetPredefinedLayout, then the tool
    // ids expected pressed on the layout bar and on the widescreen bar; every other tool on both
    // bars must be up.
    const Case cases[] = {
        {6, false, {6206}, {}},
        {6, true, {}, {6206}},
        {16, false, {6216}, {}},
        {12, true, {}, {6212}},
        {1, false, {6201}, {}},
    };
    for (const Case& c : cases) {
        view->layout = GetPredefinedLayout(c.panes, c.widescreen);
        frame->UpdateLayoutTools();
        // Both bars are scanned, so a tool pressed on the wrong bar also fails.
        for (wxToolBar* bar : {frame->GetLayoutToolBar(), frame->GetWidescreenToolBar()}) {
            const std::vector<int>& expected = bar == frame->GetLayoutToolBar() ? c.layoutTools : c.widescreenTools;
            for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
                int id = bar->GetToolByPos(static_cast<int>(i))->GetId();
                bool pressed = std::find(expected.begin(), expected.end(), id) != expected.end();
                EXPECT_EQ(bar->GetToolState(id), pressed) << c.panes << " " << c.widescreen << " tool " << id;
            }
        }
    }
    // A layout no tool stands for presses none.
    view->layout = Layout();
    frame->UpdateLayoutTools();
    for (int id : {6201, 6204, 6206, 6216}) EXPECT_FALSE(frame->GetLayoutToolBar()->GetToolState(id));

    // Without a custom layout there is no custom tool, and taking it away twice is harmless.
    frame->UpdateCustomLayoutTool();
    frame->UpdateCustomLayoutTool();
    EXPECT_FALSE(frame->GetWidescreenToolBar()->FindById(ID_LAYOUT_BASE));
    EXPECT_EQ(frame->GetWidescreenToolBar()->GetToolsCount(), 2u);
}

TEST(Widescreen, FactorLiesJustBelowFourteenNinths) {
    // 700 x 450 is exactly 14/9 and counts as widescreen, while 699 x 450 (about 1.553) does not,
    // so the threshold lies between them. 1280 x 720 (16/9) is wide, 640 x 480 (4/3) is not, and 0
    // x 0 is not.
    EXPECT_TRUE(IsWidescreenSize(700, 450));
    EXPECT_FALSE(IsWidescreenSize(699, 450));
    EXPECT_TRUE(IsWidescreenSize(1280, 720));
    EXPECT_FALSE(IsWidescreenSize(640, 480));
    EXPECT_FALSE(IsWidescreenSize(0, 0));
}

TEST_F(MainFrameTest, WidescreenStateFollowsThePanePanel) {
    // The yield lets the pane panel take the new size before UpdateWidescreenState reads it; 1200
    // x 400 is wide, 500 x 700 is not.
    frame->SetClientSize(1200, 400);
    wxYield();
    frame->UpdateWidescreenState();
    EXPECT_TRUE(frame->IsWidescreen());
    int passes = view->layoutPasses;
    frame->SetClientSize(500, 700);
    wxYield();
    frame->UpdateWidescreenState();
    EXPECT_FALSE(frame->IsWidescreen());
    EXPECT_GT(view->layoutPasses, passes);  // a change lays the panes out again
    passes = view->layoutPasses;
    frame->UpdateWidescreenState();
    EXPECT_EQ(view->layoutPasses, passes);  // no change, no new layout pass
}

TEST_F(MainFrameTest, ExitStopsPlaybackBeforeTheWindowGoes) {
    view->LoadFrames({0, 1});
    view->rate = 4;
    // Quit brings the fake's rate from 4 to 0 and shuts it down once, then queues the frame in
    // wxPendingDelete instead of deleting it at once.
    Command(ID_QUIT);
    EXPECT_EQ(view->rate, 0);
    EXPECT_EQ(view->shutdowns, 1);
    EXPECT_TRUE(wxPendingDelete.Member(frame));
    frame = nullptr;  // the toolkit deletes it
}

// Cancels the Open dialog instead of the user, noting what it showed.
class OpenDialogAnswer : public wxModalDialogHook {
public:
    wxString message, wildcard;
    int shown = 0;

protected:
    // Called for every modal dialog while the hook is registered. Returning wxID_NONE lets any
    // other dialog show normally, and wxID_CANCEL ends the file dialog at once as if the user had
    // cancelled.
    int Enter(wxDialog* dialog) override {
        auto* files = dynamic_cast<wxFileDialog*>(dialog);
        if (!files) return wxID_NONE;
        ++shown;
        message = files->GetMessage();
        wildcard = files->GetWildcard();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(MainFrameTest, CtrlOOpensThroughTheFileDialog) {
    OpenDialogAnswer answer;
    // The hook applies to every modal dialog until Unregister, so it is removed at the end and
    // later cases show dialogs normally.
    answer.Register();
    view->LoadFrames({0, 1});
    view->rate = 2;
    Command(ID_ACCEL_OPEN);  // what Ctrl+O sends
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.message, "Open");
    EXPECT_EQ(answer.wildcard, "PS Files (*.PS;*.ps)|*.PS;*.ps");
    EXPECT_EQ(view->rate, 0);  // an open recording stops first
    EXPECT_TRUE(view->opened.empty());  // cancelled

    answer.Unregister();
}

class CameraTreeTest : public MainFrameTest {
protected:
    // Gives the fake a name for the channel and appends a tree item with the same text; the image
    // is 1 below channel 16 and 2 from 16 on, the audio channels in these cases.
    wxTreeItemId AddChannel(int channel, const wxString& name) {
        view->names[channel] = name;
        return tree()->AppendItem(tree()->GetRootItem(), name, channel < 16 ? 1 : 2);
    }
    wxTreeCtrl* tree() { return frame->GetCameraTree(); }
    void Activate(const wxTreeItemId& item) {
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree(), item);
        tree()->GetEventHandler()->ProcessEvent(event);
    }
    // The first count entries of the fake's pane channel array, for comparing with an expected
    // list.
    std::vector<int> Panes(int count) { return {view->paneChannels, view->paneChannels + count}; }
};

TEST_F(CameraTreeTest, ActivationFillsPanesFromTheChannel) {
    ASSERT_TRUE(tree());
    wxTreeItemId c0 = AddChannel(0, "Door");
    wxTreeItemId c3 = AddChannel(3, "Yard");
    wxTreeItemId c14 = AddChannel(14, "Gate");
    wxTreeItemId audio = AddChannel(17, "Mic");

    // Activating a video channel puts it in the first pane and fills the rest with the other named
    // channels in ascending order, then NO_CHANNEL; every channel on screen is shown bold.
    Activate(c14);
    EXPECT_EQ(Panes(4), (std::vector<int>{14, 0, 3, NO_CHANNEL}));
    EXPECT_EQ(view->paneCount, 4);
    EXPECT_TRUE(tree()->IsBold(c14));
    EXPECT_TRUE(tree()->IsBold(c0));
    EXPECT_TRUE(tree()->IsBold(c3));

    view->names[3].clear();  // a recording with channels 0 and 14 only
    tree()->Delete(c3);
    Activate(c0);
    EXPECT_EQ(Panes(4), (std::vector<int>{0, 14, NO_CHANNEL, NO_CHANNEL}));

    // With paneCount 1 only the activated channel is placed and the slot after it stays empty;
    // channel 0 loses its bold because it is no longer shown.
    view->paneCount = 1;
    Activate(c14);
    EXPECT_EQ(Panes(2), (std::vector<int>{14, NO_CHANNEL}));
    EXPECT_FALSE(tree()->IsBold(c0));  // bold marks exactly what is on screen

    // Audio: selected and played forwards.
    Activate(audio);
    EXPECT_EQ(view->audioChannel, 17);
    EXPECT_EQ(view->rate, 1);

    // The root and an item matching no channel do nothing.
    int sets = view->paneCountSets;
    Activate(tree()->GetRootItem());
    wxTreeItemId stranger = tree()->AppendItem(tree()->GetRootItem(), "Nobody", 1);
    Activate(stranger);
    EXPECT_EQ(view->paneCountSets, sets);
}

TEST_F(CameraTreeTest, ItemsMatchChannelsByName) {
    wxTreeItemId low = AddChannel(2, "Same");
    AddChannel(9, "Same");
    wxTreeItemId audio = AddChannel(20, "Same");
    wxTreeItemId port = tree()->AppendItem(tree()->GetRootItem(), "COM1", 3);
    // Items with the same name map to the lowest channel bearing that name, so 9 is never returned
    // here; the port item and the root give the fixed values 33 and 32.
    EXPECT_EQ(frame->GetTreeItemChannel(low), 2);  // the lower channel wins
    EXPECT_EQ(frame->GetTreeItemChannel(audio), 20);
    EXPECT_EQ(frame->GetTreeItemChannel(port), 33);
    EXPECT_EQ(frame->GetTreeItemChannel(tree()->GetRootItem()), 32);

    wxTreeItemId group = tree()->AppendItem(tree()->GetRootItem(), "Group", 0);
    wxTreeItemId nested = tree()->AppendItem(group, "Deep", 1);
    EXPECT_EQ(frame->FindTreeItem(tree()->GetRootItem(), "Deep"), nested);
    EXPECT_FALSE(frame->FindTreeItem(tree()->GetRootItem(), "Missing").IsOk());
    EXPECT_FALSE(frame->FindTreeItem(group, "Group").IsOk());  // the start is never compared
}

TEST_F(CameraTreeTest, DraggingAssignsPanesAndAudio) {
    wxTreeItemId video = AddChannel(5, "Lobby");
    wxTreeItemId audio = AddChannel(18, "Desk mic");
    // Runs a whole drag: begin carries the item and reports whether a handler allowed it, and end
    // carries an empty item. The fake's pointer field picks the pane under the drop, with -1
    // meaning none.
    auto drag = [&](const wxTreeItemId& item) {
        wxTreeEvent begin(wxEVT_TREE_BEGIN_DRAG, tree(), item);
        begin.Veto();  // as the tree sends it: refused unless a handler allows it
        tree()->GetEventHandler()->ProcessEvent(begin);
        bool allowed = begin.IsAllowed();
        wxTreeEvent end(wxEVT_TREE_END_DRAG, tree(), wxTreeItemId());
        tree()->GetEventHandler()->ProcessEvent(end);
        return allowed;
    };

    // The root is no channel, so its drag is refused.
    EXPECT_FALSE(drag(tree()->GetRootItem()));

    view->pointer = 2;
    view->rate = 1;
    // A video channel dropped on pane 2 goes there and makes pane 2 the target pane. It also stops
    // playback and records only pane 2 in ptzOff.
    EXPECT_TRUE(drag(video));
    EXPECT_EQ(view->paneChannels[2], 5);
    EXPECT_EQ(view->targetPane, 2);
    EXPECT_EQ(view->ptzOff, std::vector<int>{2});
    EXPECT_EQ(view->rate, 0);

    // Audio dropped anywhere on the panel selects it without playing.
    view->pointer = 0;
    EXPECT_TRUE(drag(audio));
    EXPECT_EQ(view->audioChannel, 18);
    EXPECT_EQ(view->rate, 0);

    // Outside every pane only stops playback.
    view->pointer = -1;
    view->rate = 2;
    view->paneChannels[0] = 7;
    drag(video);
    EXPECT_EQ(view->rate, 0);
    EXPECT_EQ(view->paneChannels[0], 7);
}

}  // namespace
