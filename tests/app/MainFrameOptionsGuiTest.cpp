// The main window's Options, Tools and Help commands and its layout tools, driven through
// their command ids against a fake pane panel; the recording checks use real recordings.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/tipwin.h>
#include <wx/tokenzr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "FakePlaybackView.h"
#include "app/CliporaPro.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/WaterMarkDlg.h"
#include "playback/Layout.h"
#include "playback/VideoPanel.h"
#include "renderer/D3DRenderer.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "recording/PsFile.h"
#include "GeneratedRecording.h"
#include "support/PumpEvents.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

namespace {


// Answers message boxes (OK) and the font dialog (with the font and colour set here, or
// Cancel), noting what was asked.
class DialogAnswer : public wxModalDialogHook {
public:
    // One record per message box the frame opens; style keeps the box's style bits so a test can
    // check which icon flag was set.
    struct Message {
        wxString text, caption;
        long style;
    };
    std::vector<Message> messages;
    // When false, the font dialog is answered with Cancel before font or colour are written into
    // it, so a test can check that a cancelled dialog changes nothing.
    bool confirmFont = true;
    wxFont font;
    wxColour colour;
    // Counts font dialogs entered, whether they were confirmed or cancelled.
    int fontDialogs = 0;

protected:
    // Any code other than wxID_NONE returned here makes wxWidgets skip showing the dialog and
    // return that code from ShowModal. Message boxes always get OK, and other dialogs get
    // wxID_NONE so they show as usual.
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            messages.push_back({box->GetMessage(), box->GetCaption(), box->GetMessageDialogStyle()});
            return wxID_OK;
        }
        if (auto* fonts = dynamic_cast<wxFontDialog*>(dialog)) {
            ++fontDialogs;
            if (!confirmFont) return wxID_CANCEL;
            // The font and colour go into the dialog's own font data before OK is returned, so the
            // frame reads them back as if a user had picked them.
            fonts->GetFontData().SetChosenFont(font);
            fonts->GetFontData().SetColour(colour);
            return wxID_OK;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

// Each test gets a fresh frame built on a fake pane panel. view starts null and is handed to the
// factory by address, and the tests use it straight after SetUp, so building the frame must set
// it.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new MainFrame("Clipora", FakeViewFactory(&view));
        frame->Show();
        // Lets the show and first layout events run before any command is sent.
        wxYield();
        // From here on, every message box and font dialog the frame opens is answered by answer
        // instead of waiting for a user.
        answer.Register();
    }
    void TearDown() override {
        // Top-level Destroy is deferred to idle time in wxWidgets, so the wxYield after it is what
        // actually deletes the frame.
        answer.Unregister();
        reader.Close();
        frame->Destroy();
        wxYield();
    }

    // A menu command or tool click; checked is the item's state after the click.
    void Command(int id, bool checked = false, wxObject* source = nullptr) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(source ? source : frame);
        event.SetInt(checked ? 1 : 0);
        // ProcessEvent dispatches synchronously, so the next line can already check the result.
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // Reads the menu bar item itself, so it shows what the frame set, not what the event carried.
    bool Checked(int id) { return frame->GetMenuBar()->IsChecked(id); }
    // Every recording made here is made with --quiet in front of the given options.
    std::string Make(const std::string& name, const std::string& options) {
        return MakeRecording(dir, name, "--quiet " + options);
    }
    void OpenReader(const std::string& path) {
        reader.Close();
        // A failed ASSERT in a void helper returns only from the helper; the calling test goes on
        // with view unchanged.
        ASSERT_EQ(reader.Open(path, 0, 0), 0);
        view->psFile = &reader;
        view->open = true;
    }

    // Members are destroyed in reverse order, so reader is gone before dir removes its files.
    testsupport::TempDir dir;
    PsFile reader;
    MainFrame* frame = nullptr;
    FakePlaybackView* view = nullptr;
    DialogAnswer answer;
};

// Frame 4 is shown first, and position is reset to 0 before each command. Reading 4 again
// afterwards proves the command went back and redrew the frame on screen.
TEST_F(OptionsTest, TimestampModesSetEveryStyleAndRedrawTheFrameShown) {
    view->LoadFrames({0, 1, 0, 1, 0, 1});
    view->GoToFrame(4);
    struct Case {
        int id, mode;
        bool local, gmt;
    };
    // Maps GMT to mode 2, local to 1 and none to 0. GMT comes last again after none, to show it
    // can be turned back on.
    const Case cases[] = {{ID_TIMESTAMP_GMT, 2, false, true},
                          {ID_TIMESTAMP_LOCAL, 1, true, false},
                          {ID_TIMESTAMP_NONE, 0, false, false},
                          {ID_TIMESTAMP_GMT, 2, false, true}};
    for (const Case& c : cases) {
        view->position = 0;
        Command(c.id, true);
        EXPECT_EQ(view->timestampMode, c.mode) << c.id;
        for (const OverlayStyle& style : view->overlayStyles) {
            EXPECT_EQ(style.ShowsLocalTime(), c.local) << c.id;
            EXPECT_EQ(style.ShowsGmtTime(), c.gmt) << c.id;
        }
        // Exactly one of the three radio items is checked: the one just sent.
        for (int id : {ID_TIMESTAMP_NONE, ID_TIMESTAMP_LOCAL, ID_TIMESTAMP_GMT}) EXPECT_EQ(Checked(id), id == c.id);
        EXPECT_EQ(view->position, 4) << "the frame shown is decoded again";
    }
}

// Each toggle sets both the panel flag and, for camera names, every overlay style. It is checked
// in both directions so a stuck value cannot pass.
TEST_F(OptionsTest, ToggledOptionsFollowThePanel) {
    Command(ID_SHOW_CAMERA_NAMES, true);
    EXPECT_TRUE(view->showCameraNames);
    for (const OverlayStyle& style : view->overlayStyles) EXPECT_TRUE(style.showName);
    EXPECT_TRUE(Checked(ID_SHOW_CAMERA_NAMES));
    Command(ID_SHOW_CAMERA_NAMES, false);
    EXPECT_FALSE(view->showCameraNames);
    for (const OverlayStyle& style : view->overlayStyles) EXPECT_FALSE(style.showName);

    Command(ID_SHOW_STATUS_BORDERS, false);
    EXPECT_FALSE(view->showStatusBorders);
    Command(ID_SHOW_STATUS_BORDERS, true);
    EXPECT_TRUE(view->showStatusBorders);

    Command(ID_SHOW_SUNKEN_BORDER, false);
    EXPECT_FALSE(view->sunkenBorders);
    Command(ID_SHOW_SUNKEN_BORDER, true);
    EXPECT_TRUE(view->sunkenBorders);
}

// The seven timelapse ids from ID_TIMELAPSE_FIRST map in order onto intervals; for example, +4
// gives 15, as the real-panel test also checks.
TEST_F(OptionsTest, RadioOptionsSetTheirValue) {
    view->LoadFrames({0, 1});
    view->rate = 4;
    const int intervals[] = {0, 1, 2, 5, 15, 86400, -1};
    for (int i = 0; i < 7; ++i) {
        Command(ID_TIMELAPSE_FIRST + i, true);
        EXPECT_EQ(view->timelapseSeconds, intervals[i]) << i;
    }
    // A rate of 4 and zero stops show that changing the interval leaves playback alone.
    EXPECT_EQ(view->rate, 4);  // playback is neither stopped nor restarted
    EXPECT_EQ(view->stops, 0);

    // Ratios are sent from 3 down to 0. Each one must cause at least one more layout pass than
    // before it.
    for (int ratio = 3; ratio >= 0; --ratio) {
        int passes = view->layoutPasses;
        Command(ID_VIDEO_PANEL_SIZE_FIRST + ratio, true);
        EXPECT_EQ(view->panelSizeRatio, ratio);
        EXPECT_GT(view->layoutPasses, passes);
    }
    // The order 1, 2, 0 makes every command a change from the value before it.
    for (int mode : {1, 2, 0}) {
        Command(ID_DEBLOCKING_FIRST + mode, true);
        EXPECT_EQ(view->deblockingMode, mode);
    }
}

// The fake refuses renderer 3. The frame must then report renderer 1, check item 1 and disable
// item 3.
TEST_F(OptionsTest, UnusableRendererLeavesItsItemDisabled) {
    view->unusableRenderer = 3;  // Direct3D falls back to software
    Command(ID_VIDEO_ACCELERATION_FIRST + 3, true);
    EXPECT_EQ(view->rendererType, 1);
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + 3));
    EXPECT_TRUE(Checked(ID_VIDEO_ACCELERATION_FIRST + 1));

    // A usable renderer chosen afterwards is taken as is and stays enabled.
    Command(ID_VIDEO_ACCELERATION_FIRST + 0, true);
    EXPECT_EQ(view->rendererType, 0);
    EXPECT_TRUE(Checked(ID_VIDEO_ACCELERATION_FIRST + 0));
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + 0));
}

// The Direct3D entry is offered once D3DX loads, and withdrawn when Direct3D is switched off.
TEST_F(OptionsTest, TheDirect3DEntryFollowsTheD3DXLibrary) {
    // UpdateAccelerationMenu runs again before each read, so the item reflects the current
    // directory and switch.
    auto enabled = [&] {
        frame->UpdateAccelerationMenu();
        return frame->GetMenuBar()->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + 3);
    };
    // A folder that does not exist leaves the entry disabled; the built app folder makes it
    // available. The test ends with Direct3D switched on again.
    SetD3DXDirectory(dir.file("no-such-folder").c_str());
    EXPECT_FALSE(enabled());
    SetD3DXDirectory(testsupport::BuiltTool("app").c_str());
    EXPECT_TRUE(enabled());
    SetDirect3DEnabled(false);
    EXPECT_FALSE(enabled());
    SetDirect3DEnabled(true);
    EXPECT_TRUE(enabled());
}

// Cancel is tried first: the dialog opens once, and neither the panel colour nor any style colour
// takes the answer's colour. Only a confirmed dialog sets colour and the 17-point size on the
// panel and on every style.
TEST_F(OptionsTest, FontDialogSetsEveryStyleOnlyWhenConfirmed) {
    answer.font = wxFont(wxFontInfo(17).Family(wxFONTFAMILY_TELETYPE));
    answer.colour = wxColour(10, 200, 30);
    answer.confirmFont = false;
    Command(ID_FONT);
    EXPECT_EQ(answer.fontDialogs, 1);
    EXPECT_NE(view->overlayColour, answer.colour);
    for (const OverlayStyle& style : view->overlayStyles) EXPECT_NE(style.GetColour(), answer.colour);

    answer.confirmFont = true;
    Command(ID_FONT);
    EXPECT_EQ(view->overlayColour, answer.colour);
    EXPECT_EQ(view->overlayFont.GetPointSize(), 17);
    for (const OverlayStyle& style : view->overlayStyles) {
        EXPECT_EQ(style.GetColour(), answer.colour);
        EXPECT_EQ(style.GetFont().GetPointSize(), 17);
    }
}

// The cases are a signed recording, a copy with one bit flipped, a recording made with
// --key-length 0, and no recording at all. Only the first may pass.
TEST_F(OptionsTest, AuthenticateTellsGenuineFromChangedAndUnsigned) {
    const std::string good = Make("good.ps", "--video 0:mpeg4:176x144");
    const std::string changed = Make("changed.ps", "--video 0:mpeg4:176x144");
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(changed);
    ASSERT_FALSE(bytes.empty());
    // Flipping one bit keeps the file the same length, so only the content check can catch it.
    bytes.back() ^= 0x01;  // the last packet's last byte
    ASSERT_TRUE(testsupport::WriteFileBytes(changed, bytes));
    const std::string unsigned_ = Make("unsigned.ps", "--video 0:mpeg4:176x144 --key-length 0");

    struct Case {
        const char* name;
        std::string path;  // empty: no recording open
        bool authentic;
    };
    // For "none" the reader is closed and nothing is opened in its place.
    const Case cases[] = {{"good", good, true}, {"changed", changed, false}, {"no code", unsigned_, false}, {"none", "", false}};
    for (const Case& c : cases) {
        if (c.path.empty()) {
            reader.Close();
        } else {
            OpenReader(c.path);
        }
        // Cleared per case, so the size check below counts only this command's boxes.
        answer.messages.clear();
        Command(ID_AUTHENTICATE);
        // What is not open gets no verdict: a failure would read as a recording tampered with.
        if (c.path.empty()) {
            EXPECT_TRUE(answer.messages.empty());
            continue;
        }
        ASSERT_EQ(answer.messages.size(), 1u) << c.name;
        const DialogAnswer::Message& m = answer.messages[0];
        EXPECT_EQ(m.caption, "HMAC-SHA-256") << c.name;
        EXPECT_EQ(m.text, c.authentic ? "Authentication succeeded." : "Authentication failed.") << c.name;
        // Tested as a bit, since the style also carries other flags such as the button set.
        EXPECT_TRUE(m.style & (c.authentic ? wxICON_INFORMATION : wxICON_ERROR)) << c.name;
    }
}

// Playback at rate 2 must be stopped by the command. The dialog is still shown after the command
// returns, so it is not run modally here.
TEST_F(OptionsTest, VerifyWatermarkStopsPlaybackAndWaitsForAHiddenDialog) {
    OpenReader(Make("wm.ps", "--video 1:mpeg4:176x144 --watermark 1:00112233445566778899aabbccddeeff "
                             "--tamper 1:5:0"));
    view->LoadFrames({1, 1, 1});
    view->rate = 2;
    Command(ID_VERIFY_WATERMARK);
    EXPECT_EQ(view->rate, 0);
    WaterMarkDlg* dialog = frame->GetWatermarkDialog();
    EXPECT_EQ(dialog->GetLastOutcome(), WaterMarkDlg::OUTCOME_TAMPERED);
    ASSERT_TRUE(dialog->IsShown());
    // The recording is made with one tamper option, and exactly one frame must be listed.
    ASSERT_EQ(dialog->GetTamperedFrames().size(), 1u);

    // While the results are on screen the command does nothing, not even stop playback.
    view->rate = 4;
    // The dialog is hidden at the end, so no later command sees it as open.
    Command(ID_VERIFY_WATERMARK);
    EXPECT_EQ(view->rate, 4);
    dialog->Hide();
}

// The about text is split on newlines with empty tokens kept, so a blank or extra line would
// change the count of four.
TEST_F(OptionsTest, AboutShowsTheVersionTexts) {
    Command(ID_ABOUT);
    ASSERT_TRUE(frame->GetAboutTip());
    wxArrayString lines = wxStringTokenize(MainFrame::GetAboutText(), "\n", wxTOKEN_RET_EMPTY_ALL);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], CliporaPro::GetProductName());
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], CliporaPro::GetCompanyName());
    EXPECT_EQ(lines[3], "Version " + CliporaPro::GetProductVersion());
    // Another About replaces the tip instead of stacking a second one.
    wxTipWindow* first = frame->GetAboutTip();
    Command(ID_ABOUT);
    EXPECT_NE(frame->GetAboutTip(), nullptr);
    EXPECT_NE(frame->GetAboutTip(), first);
}

// The About tip closes on a key as on a click; the key only closes it.
TEST_F(OptionsTest, AboutClosesOnAKey) {
    // Raise, focus and settling let the simulated keys reach the frame and its tip rather than
    // another window.
    frame->Raise();
    frame->SetFocus();
    testsupport::SettleToolkit();
    view->open = true;  // so that Space would play
    wxUIActionSimulator input;
    const auto tipShown = [&] { return frame->GetAboutTip() && frame->GetAboutTip()->IsShown(); };
    const auto tipGone = [&] { return frame->GetAboutTip() == nullptr; };
    // Each key gets a freshly opened tip. With a recording marked open, Space must close the tip
    // without starting playback, so rate stays 0.
    for (int key : {int(WXK_ESCAPE), int(WXK_SPACE), int(WXK_RETURN), int('a')}) {
        SCOPED_TRACE(key);
        Command(ID_ABOUT);
        testsupport::PumpUntil(tipShown);
        ASSERT_TRUE(frame->GetAboutTip());
        ASSERT_TRUE(frame->GetAboutTip()->IsShown());
        input.Char(key);
        testsupport::PumpUntil(tipGone);
        EXPECT_EQ(frame->GetAboutTip(), nullptr);
        EXPECT_EQ(view->rate, 0);  // Space did not play
    }
    // A click closes it too.
    Command(ID_ABOUT);
    testsupport::PumpUntil(tipShown);
    ASSERT_TRUE(frame->GetAboutTip());
    // The click aims at the tip's centre in screen coordinates. The test waits until the pointer
    // has arrived, otherwise the click could land where the pointer was before.
    const wxRect tip = frame->GetAboutTip()->GetScreenRect();
    const wxPoint middle = tip.GetPosition() + wxPoint(tip.width / 2, tip.height / 2);
    input.MouseMove(middle);
    testsupport::PumpUntil([&] { return wxGetMousePosition() == middle; });
    input.MouseClick();
    testsupport::PumpUntil(tipGone);
    EXPECT_EQ(frame->GetAboutTip(), nullptr);
}

// Each case starts with channel 5 maximised, channel 2 in pane 0 and no panes with PTZ off. After
// the tool, the applied layout matches the predefined one for that count and toolbar. Channel 5
// moves to pane 0, the maximised state is cleared to -1, and only pane 0 has PTZ off.
TEST_F(OptionsTest, LayoutToolsApplyTheirLayoutAndResetAMaximisedPane) {
    struct Case {
        wxToolBar* bar;
        int panes;
        bool widescreen;
    };
    // Six panes appear twice, from each toolbar, so the widescreen flag comes only from the
    // event's source.
    const Case cases[] = {{frame->GetLayoutToolBar(), 6, false}, {frame->GetWidescreenToolBar(), 6, true},
                          {frame->GetLayoutToolBar(), 16, false}, {frame->GetLayoutToolBar(), 1, false}};
    for (const Case& c : cases) {
        view->maximizedChannel = 5;
        view->ptzOff.clear();
        view->paneChannels[0] = 2;
        Command(ID_LAYOUT_BASE + c.panes, true, c.bar);
        ASSERT_FALSE(view->appliedLayouts.empty());
        EXPECT_TRUE(view->appliedLayouts.back() == GetPredefinedLayout(c.panes, c.widescreen)) << c.panes;
        EXPECT_EQ(view->paneCount, c.panes);
        EXPECT_EQ(view->paneChannels[0], 5) << "the maximised camera stays in pane 0";
        EXPECT_EQ(view->maximizedChannel, -1);
        EXPECT_EQ(view->ptzOff, std::vector<int>{0});
    }
    // Without a maximised pane, pane 0 keeps its channel.
    const int resets = view->maximizedResets;
    // No pane is maximised now, yet the reset is still counted once more and pane 0 keeps channel
    // 5.
    Command(ID_LAYOUT_BASE + 4, true, frame->GetLayoutToolBar());
    EXPECT_EQ(view->paneChannels[0], 5);
    EXPECT_EQ(view->maximizedResets, resets + 1);
    // A count without a layout changes nothing.
    const size_t applied = view->appliedLayouts.size();
    Command(ID_LAYOUT_BASE + 3, true, frame->GetLayoutToolBar());
    EXPECT_EQ(view->appliedLayouts.size(), applied);
}

// The layout tool restarts the current transport mode at that mode's starting rate, not at the
// rate it had reached. Fast forward at 8 comes back at 2, rewind at -4 at -2, play at 1 and paused
// at 0.
TEST_F(OptionsTest, LayoutToolResumesTheRunningMode) {
    view->LoadFrames({0, 1, 0, 1});
    struct Case {
        int tool;  // transport mode before the click, 0 paused
        int rate;  // rate before
        int after;
    };
    const Case cases[] = {{ID_FAST_FORWARD, 8, 2}, {ID_REWIND, -4, -2}, {ID_PLAY, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        if (c.tool) Command(c.tool);
        view->rate = c.rate;
        Command(ID_LAYOUT_BASE + 9, true, frame->GetLayoutToolBar());
        EXPECT_EQ(view->rate, c.after) << c.tool;
        if (c.tool) {
            // The mode's transport button stays pressed after the layout change.
            EXPECT_TRUE(frame->GetTransportToolBar()->GetToolState(c.tool)) << c.tool;
        }
        // Pausing after each case makes the next one start from a paused player.
        Command(ID_PAUSE);
    }
}

TEST_F(OptionsTest, CustomLayoutToolComesAndGoesWithTheLayout) {
    wxToolBar* wide = frame->GetWidescreenToolBar();
    // A 3 by 2 grid gives the fake a custom layout. The tool then goes in at position 2, after the
    // two widescreen tools.
    view->customLayout.MakeGrid(3, 2);
    frame->UpdateCustomLayoutTool();
    ASSERT_TRUE(wide->FindById(ID_LAYOUT_BASE));
    EXPECT_EQ(wide->GetToolsCount(), 3u);
    EXPECT_EQ(wide->GetToolPos(ID_LAYOUT_BASE), 2);  // after the widescreen tools
    EXPECT_EQ(wide->GetToolShortHelp(ID_LAYOUT_BASE), "Show custom layout");
    EXPECT_EQ(wide->FindById(ID_LAYOUT_BASE)->GetLabel(), "Custom Layout");
    EXPECT_FALSE(wide->GetToolState(ID_LAYOUT_BASE));
    // A second file with a custom layout replaces the tool rather than adding one.
    frame->UpdateCustomLayoutTool();
    EXPECT_EQ(wide->GetToolsCount(), 3u);

    Command(ID_LAYOUT_BASE, true, wide);
    EXPECT_TRUE(view->layout == view->customLayout);
    // The pressed state is read only after UpdateLayoutTools has run on the new layout.
    frame->UpdateLayoutTools();
    EXPECT_TRUE(wide->GetToolState(ID_LAYOUT_BASE));

    // An empty Layout counts as no custom layout: the tool is removed and the bar is back to two
    // tools.
    view->customLayout = Layout();
    frame->UpdateCustomLayoutTool();
    EXPECT_FALSE(wide->FindById(ID_LAYOUT_BASE));
    EXPECT_EQ(wide->GetToolsCount(), 2u);
}

// On the real pane panel: a double-click maximised pane keeps its camera in pane 0 of the layout
// a tool then chooses, and the maximised state is gone, so the next double click maximises
// again instead of restoring the old arrangement.
TEST(LayoutToolsOnThePlayer, ToolResetsTheMaximisedPane) {
    // Three channels on the real player; channel 2 starts in pane 2.
    testsupport::TempDir dir;
    const std::string path =
        MakeRecording(dir, "three.ps", "--quiet --video 0:mpeg4:176x144 --video 1:mpeg4:176x144 --video 2:mpeg4:176x144");
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(path, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetPaneChannel(2), 2);

    VideoWindow* pane = panel->GetVideoWindow(2);
    ASSERT_TRUE(pane);
    // The double-click is sent straight to the pane's handler at the centre of its client area, so
    // no real mouse is needed. Maximising leaves a single pane.
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    dclick.SetPosition(wxPoint(pane->GetClientSize().x / 2, pane->GetClientSize().y / 2));
    dclick.SetEventObject(pane);
    pane->GetEventHandler()->ProcessEvent(dclick);
    ASSERT_TRUE(panel->GetMaximizedState().active);
    ASSERT_EQ(panel->GetPaneCount(), 1);

    // The six-pane tool from the plain layout toolbar. Afterwards only that tool is pressed, not
    // the same id on the widescreen toolbar and not the four-pane tool.
    wxCommandEvent tool(wxEVT_MENU, ID_LAYOUT_BASE + 6);
    tool.SetEventObject(frame->GetLayoutToolBar());
    frame->GetEventHandler()->ProcessEvent(tool);
    EXPECT_FALSE(panel->GetMaximizedState().active);
    EXPECT_EQ(panel->GetPaneCount(), 6);
    EXPECT_TRUE(panel->GetLayout() == GetPredefinedLayout(6, false));
    EXPECT_EQ(panel->GetPaneChannel(0), 2);
    EXPECT_TRUE(frame->GetLayoutToolBar()->GetToolState(ID_LAYOUT_BASE + 6));
    EXPECT_FALSE(frame->GetWidescreenToolBar()->GetToolState(ID_LAYOUT_BASE + 6));
    EXPECT_FALSE(frame->GetLayoutToolBar()->GetToolState(ID_LAYOUT_BASE + 4));

    // Close(true) closes without asking; wxYield lets the deferred deletion run.
    frame->Close(true);
    wxYield();
}

// The same commands reach the real pane panel's own state.
TEST(OptionsOnThePlayer, CommandsSetThePanelState) {
    testsupport::TempDir dir;
    const std::string path = MakeRecording(dir, "one.ps", "--quiet --video 0:mpeg4:176x144");
    // Built without a fake factory, so the commands reach the real panel.
    auto* frame = new MainFrame("Clipora");
    frame->Show();
    wxYield();
    auto command = [&](int id, bool checked) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        event.SetInt(checked ? 1 : 0);
        frame->GetEventHandler()->ProcessEvent(event);
    };
    // Before any recording: the redraw of the frame shown has nothing to decode.
    command(ID_TIMESTAMP_LOCAL, true);
    command(ID_TIMESTAMP_NONE, true);
    frame->OpenFile(path);
    // The panel is fetched after the file is opened, through the view's window; the cast confirms
    // it is a VideoPanel.
    auto* panel = dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow());
    ASSERT_TRUE(panel);
    command(ID_SHOW_CAMERA_NAMES, true);
    EXPECT_TRUE(panel->GetShowCameraNames());
    EXPECT_TRUE(panel->GetOverlayStyles()[0].showName);
    command(ID_SHOW_STATUS_BORDERS, false);
    EXPECT_FALSE(panel->GetShowStatusBorders());
    command(ID_SHOW_SUNKEN_BORDER, false);
    EXPECT_FALSE(panel->GetSunkenBorders());
    command(ID_TIMESTAMP_GMT, true);
    EXPECT_EQ(panel->GetTimestampMode(), 2);
    // Style 15 is checked on a one-channel recording, so the timestamp setting reaches styles
    // beyond the channels the file has.
    EXPECT_TRUE(panel->GetOverlayStyles()[15].ShowsGmtTime());
    EXPECT_FALSE(panel->GetOverlayStyles()[15].ShowsLocalTime());
    command(ID_TIMELAPSE_FIRST + 4, true);
    EXPECT_EQ(panel->GetTimelapseSeconds(), 15);
    command(ID_VIDEO_PANEL_SIZE_FIRST + 2, true);
    EXPECT_EQ(panel->GetPanelSizeRatio(), 2);
    command(ID_DEBLOCKING_FIRST + 1, true);
    EXPECT_EQ(panel->GetDeblockingMode(), 1);
    command(ID_VIDEO_ACCELERATION_FIRST + 1, true);
    EXPECT_EQ(panel->GetRendererType(), 1);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_VIDEO_ACCELERATION_FIRST + 1));
    frame->Close(true);
    wxYield();
}

// A recording whose view settings bring a custom layout gets its own tool, drawn from the
// layout; the next recording without one takes the tool away again.
TEST(LayoutToolsOnThePlayer, CustomLayoutToolFollowsTheRecording) {
    testsupport::TempDir dir;
    const std::string custom = MakeRecording(dir, "custom.ps", "--quiet --video 0:mpeg4:176x144 --video 1:mpeg4:176x144");
    const std::string plain = MakeRecording(dir, "plain.ps", "--quiet --video 0:mpeg4:176x144");
    // Three panes across the top, one across the whole bottom.
    std::ofstream(dir.file("custom.xml"))
        << "<r><View><Layout Rows=\"3\" Cols=\"2\">"
           "<Item X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\"/><Item X=\"1\" Y=\"0\" Width=\"1\" Height=\"1\"/>"
           "<Item X=\"2\" Y=\"0\" Width=\"1\" Height=\"1\"/><Item X=\"0\" Y=\"1\" Width=\"3\" Height=\"1\"/>"
           "</Layout></View></r>";
    VideoPanel* panel = nullptr;
    MainFrame* frame = OpenPlayer(custom, &panel);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->GetCustomLayout().CellCount(), 4);
    wxToolBar* wide = frame->GetWidescreenToolBar();
    ASSERT_TRUE(wide->FindById(ID_LAYOUT_BASE));
    EXPECT_TRUE(wide->GetToolState(ID_LAYOUT_BASE));
    // The tool's picture is drawn from the layout at 42 by 32 pixels.
    const wxBitmap picture = wide->FindById(ID_LAYOUT_BASE)->GetNormalBitmap();
    EXPECT_EQ(picture.GetWidth(), 42);
    EXPECT_EQ(picture.GetHeight(), 32);

    auto tool = [&](wxToolBar* bar, int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(bar);
        frame->GetEventHandler()->ProcessEvent(event);
    };
    // Choosing the four-pane tool releases the custom tool. Clicking the custom tool applies its
    // four panes and moves the pressed state back.
    tool(frame->GetLayoutToolBar(), ID_LAYOUT_BASE + 4);
    EXPECT_FALSE(wide->GetToolState(ID_LAYOUT_BASE));
    EXPECT_TRUE(frame->GetLayoutToolBar()->GetToolState(ID_LAYOUT_BASE + 4));
    tool(wide, ID_LAYOUT_BASE);
    EXPECT_TRUE(panel->GetLayout() == panel->GetCustomLayout());
    EXPECT_EQ(panel->GetPaneCount(), 4);
    EXPECT_TRUE(wide->GetToolState(ID_LAYOUT_BASE));
    EXPECT_FALSE(frame->GetLayoutToolBar()->GetToolState(ID_LAYOUT_BASE + 4));

    // Opening a recording without a custom layout removes the tool from the widescreen toolbar.
    frame->OpenFile(plain);
    EXPECT_FALSE(wide->FindById(ID_LAYOUT_BASE));
    frame->Close(true);
    wxYield();
}

}  // namespace
