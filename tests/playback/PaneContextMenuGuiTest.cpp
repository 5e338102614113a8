#include <dlfcn.h>

#include <wx/bitmap.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "playback/PaneContextMenu.h"
#include "tests/playback/PaneFixture.h"
#include "tests/support/ScreenGrab.h"

using panetest::PaneFixture;

namespace {

using ChannelList = std::vector<uint16_t>;
constexpr uint16_t NONE = NO_CHANNEL;
using Items = std::vector<std::string>;

// A menu as text: one entry per item, "-" for a separator, marks for disabled and ticked
// items, and a submenu's items in braces after its label.
Items Describe(const wxMenu& menu) {
    Items items;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator()) {
            items.push_back("-");
            continue;
        }
        std::string text = item->GetItemLabel().utf8_string();
        if (!item->IsEnabled()) text += " (disabled)";
        if (item->IsCheckable() && item->IsChecked()) text += " (ticked)";
        if (item->IsSubMenu()) {
            text += " {";
            for (const std::string& s : Describe(*item->GetSubMenu())) text += s + "; ";
            text += "}";
        }
        items.push_back(text);
    }
    return items;
}

class PaneMenu : public PaneFixture {
protected:
    Items MenuOf(int pane) { return Describe(*panel->CreatePaneMenu(pane)); }
    // A menu command for the target pane, as the popup menu `from` sends it.
    void Command(int pane, int id, wxMenu* from = nullptr) {
        panel->SetTargetPane(pane);
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetEventObject(from);
        panel->GetEventHandler()->ProcessEvent(e);
    }
    void DoubleClick(int pane, int cell = 4) { Mouse(wxEVT_LEFT_DCLICK, pane, CellPoint(pane, cell)); }
};

}  // namespace

TEST_F(PaneMenu, ItemsFollowThePaneAndTheSelectedAudio) {
    EXPECT_EQ(MenuOf(3), (Items{"Audio Properties", "Disconnect Video (disabled)", "Disconnect Audio"}));
    EXPECT_EQ(MenuOf(0), (Items{"Channel Properties", "Audio Properties", "Disconnect Video", "Disconnect Audio", "-",
                                "Digital PTZ\tAlt+Z"}));
    panel->SetPanePtz(0, true);
    EXPECT_EQ(MenuOf(0).back(), "Digital PTZ\tAlt+Z (ticked)");

    Command(0, ID_DISCONNECT_AUDIO);
    EXPECT_EQ(panel->GetAudioChannel(), NO_AUDIO_CHANNEL);
    host.hasPage = true;
    EXPECT_EQ(MenuOf(3), (Items{"Disconnect Video (disabled)", "Disconnect Audio (disabled)", "Show Serial Display"}));
    Command(3, ID_SERIAL_DISPLAY);
    EXPECT_TRUE(host.shown);
    EXPECT_EQ(MenuOf(3).back(), "Hide Serial Display");
    Command(3, ID_SERIAL_DISPLAY);
    EXPECT_FALSE(host.shown);
}

TEST_F(PaneMenu, LensChannelsGetTheirModesWhenThereIsAChoice) {
    UseLens(1, 1, {1});
    EXPECT_EQ(MenuOf(1).back(), "Fisheye\tAlt+Z");
    UseLens(1, 1, {1, 2});
    EXPECT_EQ(MenuOf(1).back(), "Fisheye\tAlt+Z {Disable (ticked); Dewarp; Panorama; }");
    UseLens(1, 1, {1, 2, 3});
    Command(1, ID_PANORAMA);
    EXPECT_TRUE(panel->IsPanePtzEnabled(1));
    EXPECT_EQ(panel->GetPaneTransform(1, false)->GetViewMode(), 2);
    EXPECT_EQ(MenuOf(1).back(), "Fisheye\tAlt+Z {Disable; Dewarp; Panorama (ticked); Dual View; }");
    Command(1, ID_DUAL_VIEW);
    EXPECT_EQ(panel->GetPaneTransform(1, false)->GetViewMode(), 3);
    EXPECT_TRUE(panel->IsPanePtzEnabled(1));
}

TEST_F(PaneMenu, SwitchingALensViewOffAlsoEndsTheDigitalZoomOfAnEarlierMode) {
    UseLens(1, 1, {1, 2}, {2});
    DigitalPtzTransform* digital = Pane(1)->GetSwitcher()->GetDigitalPtzTransform();
    Command(1, ID_PANORAMA);
    EXPECT_EQ(panel->GetPaneTransform(1, true), digital);
    EXPECT_TRUE(digital->m_enabled);
    Command(1, ID_DEWARP);
    EXPECT_NE(panel->GetPaneTransform(1, true), digital);
    Command(1, ID_PTZ_TOGGLE);
    EXPECT_FALSE(panel->IsPanePtzEnabled(1));
    EXPECT_FALSE(digital->m_enabled);
}

TEST_F(PaneMenu, TheViewItemsSwitchThePaneView) {
    // The plain item toggles.
    std::unique_ptr<wxMenu> plain = panel->CreatePaneMenu(0);
    Command(0, ID_PTZ_TOGGLE, plain.get());
    EXPECT_TRUE(panel->IsPanePtzEnabled(0));
    Command(0, ID_PTZ_TOGGLE, plain.get());
    EXPECT_FALSE(panel->IsPanePtzEnabled(0));

    // "Disable" of the lens modes only ever switches off, also when the view is already off.
    UseLens(2, 2, {1, 2});
    std::unique_ptr<wxMenu> modes = panel->CreatePaneMenu(2);
    Command(2, ID_PTZ_TOGGLE, modes.get());
    EXPECT_FALSE(panel->IsPanePtzEnabled(2));
    Command(2, ID_DEWARP, modes.get());
    EXPECT_TRUE(panel->IsPanePtzEnabled(2));
    EXPECT_EQ(panel->GetPaneTransform(2, false)->GetViewMode(), 1);
    Command(2, ID_PTZ_TOGGLE, modes.get());
    EXPECT_FALSE(panel->IsPanePtzEnabled(2));
}

TEST_F(PaneMenu, DisconnectAndProperties) {
    Command(1, ID_DISCONNECT_VIDEO);
    EXPECT_EQ(Channels(), (ChannelList{0, NONE, 2, NONE}));
    // A target pane that is no pane changes nothing.
    for (int pane : {40, -1, MAX_PANES})
        for (int id : {ID_DISCONNECT_VIDEO, ID_CHANNEL_PROPERTIES, ID_PTZ_TOGGLE, ID_DEWARP, ID_PANORAMA, ID_DUAL_VIEW})
            Command(pane, id);
    EXPECT_EQ(Channels(), (ChannelList{0, NONE, 2, NONE}));
    EXPECT_EQ(GetChannelPropertiesTip(), nullptr);
    for (int pane = 0; pane < 4; ++pane) EXPECT_FALSE(panel->IsPanePtzEnabled(pane)) << pane;

    Command(0, ID_CHANNEL_PROPERTIES);
    wxTipWindow* first = GetChannelPropertiesTip();
    ASSERT_NE(first, nullptr);
    Command(2, ID_AUDIO_PROPERTIES);
    EXPECT_NE(GetChannelPropertiesTip(), nullptr);
    // An empty pane has no properties: the tip goes and none replaces it.
    Command(1, ID_CHANNEL_PROPERTIES);
    EXPECT_EQ(GetChannelPropertiesTip(), nullptr);
    EXPECT_FALSE(ShowChannelPropertiesTip(wxString()));
    EXPECT_TRUE(ShowChannelPropertiesTip("Channel 1\nMPEG-4 320x240"));
    EXPECT_FALSE(ShowChannelPropertiesTip(wxString()));
    EXPECT_EQ(GetChannelPropertiesTip(), nullptr);
}

TEST_F(PaneMenu, DoubleClickShowsOnePaneAloneAndTheNextBringsAllBack) {
    DoubleClick(2);
    EXPECT_EQ(panel->GetPaneCount(), 1);
    EXPECT_EQ(panel->GetPaneChannel(0), 2);
    EXPECT_TRUE(panel->GetMaximizedState().active);
    EXPECT_EQ(panel->GetMaximizedState().savedPaneCount, 4);
    DoubleClick(0);
    EXPECT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));
    EXPECT_FALSE(panel->GetMaximizedState().active);

    // An empty pane can be shown alone too; outside every pane nothing happens.
    DoubleClick(3);
    EXPECT_EQ(Channels(), (ChannelList{NONE}));
    DoubleClick(0);
    EXPECT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));
    Mouse(wxEVT_LEFT_DCLICK, 0, Pane(0)->ScreenToClient(panel->ClientToScreen(wxPoint(5, 250))));
    EXPECT_EQ(panel->GetPaneCount(), 4);
}

TEST_F(PaneMenu, AZoomedPaneKeepsItsViewWhileShownAlone) {
    panel->SetPanePtz(2, true);
    panel->SetPaneViewRect(2, 40, 30, 160, 120);
    // A double click on a border cell of a zoomed pane is left to the panning.
    DoubleClick(2, 5);
    EXPECT_EQ(panel->GetPaneCount(), 4);
    DoubleClick(2, 4);
    ASSERT_EQ(panel->GetPaneCount(), 1);
    EXPECT_TRUE(panel->IsPanePtzEnabled(0));
    EXPECT_EQ(panel->GetPaneViewRect(0), wxRect(40, 30, 160, 120));
    DoubleClick(0, 4);
    EXPECT_FALSE(panel->IsPanePtzEnabled(0));
    EXPECT_TRUE(panel->IsPanePtzEnabled(2));
    EXPECT_EQ(panel->GetPaneViewRect(2), wxRect(40, 30, 160, 120));
}

TEST_F(PaneMenu, ALensPaneShownAloneKeepsItsDigitalZoom) {
    UseLens(1, 1, {1, 2}, {2});
    // Pane 0 already holds a lens of that kind, so it takes the view state as it is.
    Pane(0)->GetSwitcher()->GetTransformHolder()->Replace(std::make_unique<panetest::FakeLens>(
        std::vector<int>{1, 2}, std::vector<int>{2}));
    Command(1, ID_PANORAMA);
    panel->SetPaneViewRect(1, 40, 30, 160, 120);
    DoubleClick(1, 4);
    ASSERT_EQ(panel->GetPaneCount(), 1);
    EXPECT_EQ(panel->GetPaneTransform(0, false)->GetViewMode(), 2);
    EXPECT_EQ(panel->GetPaneViewRect(0), wxRect(40, 30, 160, 120));
    EXPECT_TRUE(Pane(0)->GetSwitcher()->GetDigitalPtzTransform()->m_enabled);
    DoubleClick(0, 4);
    EXPECT_FALSE(Pane(0)->GetSwitcher()->GetDigitalPtzTransform()->m_enabled);
}

TEST_F(PaneMenu, AnArrangementChangedMeanwhileIsNotOverwritten) {
    DoubleClick(1);
    ASSERT_TRUE(panel->GetMaximizedState().active);
    // Another layout arrives behind the maximised pane's back (settings file, tree activation).
    panel->ApplyLayout(GetPredefinedLayout(4, false));
    ASSERT_EQ(Channels(), (ChannelList{1, 1, 2, NONE}));
    DoubleClick(2);
    EXPECT_EQ(Channels(), (ChannelList{2}));
    EXPECT_TRUE(panel->GetMaximizedState().active);
    DoubleClick(0);
    EXPECT_EQ(Channels(), (ChannelList{1, 1, 2, NONE}));

    // The layout tools drop the saved arrangement outright.
    DoubleClick(1);
    panel->ResetMaximizedPane();
    EXPECT_EQ(panel->GetMaximizedState().savedPaneCount, -1);
    EXPECT_EQ(panel->GetMaximizedState().channel, NO_CHANNEL);
}

TEST_F(PaneMenu, TheReleaseOfADoubleClickSwapsNothing) {
    DoubleClick(2);
    // Down, double click, up: the arrangement changes between the press and the release.
    Mouse(wxEVT_LEFT_DOWN, 0, CellPoint(0, 4), true);
    DoubleClick(0);
    ASSERT_EQ(panel->GetPaneCount(), 4);
    Mouse(wxEVT_LEFT_UP, 3, CellPoint(3, 4));
    EXPECT_EQ(Channels(), (ChannelList{0, 1, 2, NONE}));
}

TEST_F(PaneMenu, PlaybackGoesOnInTheSameModeAfterTheSwitch) {
    auto* tools = new wxToolBar(holder, wxID_ANY, wxPoint(0, 600), wxSize(300, 30));
    const wxBitmap picture(16, 16);
    for (int id : {ID_REWIND, ID_PLAY, ID_FAST_FORWARD}) tools->AddCheckTool(id, "", picture);
    tools->Realize();
    panel->SetTransportControls(nullptr, nullptr, tools, nullptr);

    DoubleClick(1);  // paused: nothing restarts
    Pump(20);
    EXPECT_TRUE(posted.empty());
    tools->ToggleTool(ID_FAST_FORWARD, true);
    DoubleClick(0);
    Pump(20);
    EXPECT_EQ(posted, (std::vector<int>{ID_FAST_FORWARD}));
    EXPECT_TRUE(tools->GetToolState(ID_FAST_FORWARD));
    EXPECT_EQ(panel->GetPaneCount(), 4);
}

TEST_F(PaneMenu, ARightClickOutsideEveryPaneOpensNoMenu) {
    // A menu would hold the test in its own event loop until it closed.
    panel->SetTargetPane(2);
    Mouse(wxEVT_RIGHT_DOWN, 0, Pane(0)->ScreenToClient(panel->ClientToScreen(wxPoint(5, 250))));
    EXPECT_EQ(panel->GetTargetPane(), 2);
}

// A panel read right to left (Arabic, Hebrew) finds the pane under the mouse wherever it stands
// on the screen, and its menu reads right to left: the toolkit's mapping from the screen turned
// x round about the screen's left edge, so once the panel stood away from it no pane was found
// (no menu, no double click, no drop), and GTK laid the menu out left to right.
TEST_F(PaneMenu, RightToLeftPanelFindsItsPanesAndItsMenuReadsRightToLeft) {
    frame->Move(300, 120);
    panel->SetLayoutDirection(wxLayout_RightToLeft);
    panel->LayoutPanes();
    WaitFor([&] { return panel->GetScreenRect().GetLeft() > 250; });
    testsupport::SettleToolkit();  // the toolkit has taken the window's new place
    ASSERT_GT(panel->GetScreenRect().GetLeft(), 250);
    for (int pane : {0, 2}) {
        SCOPED_TRACE(pane);
        const uint16_t channel = panel->GetPaneChannel(pane);
        DoubleClick(pane);
        EXPECT_EQ(Channels(), (ChannelList{channel}));
        DoubleClick(0);
        EXPECT_EQ(panel->GetPaneCount(), 4);
    }

    using GetDirection = int (*)(void*);
    const auto direction = reinterpret_cast<GetDirection>(dlsym(RTLD_DEFAULT, "gtk_widget_get_direction"));
    ASSERT_TRUE(direction);
    const int kRightToLeft = 2;  // GtkTextDirection
    UseLens(1, 1, {1, 2});
    for (int pane : {0, 1}) {
        SCOPED_TRACE(pane);
        std::unique_ptr<wxMenu> menu = panel->CreatePaneMenu(pane);
        EXPECT_EQ(direction(menu->m_menu), kRightToLeft);
        for (const wxMenuItem* item : menu->GetMenuItems()) {
            EXPECT_EQ(direction(item->GetMenuItem()), kRightToLeft) << item->GetItemLabel();
            if (item->IsSubMenu()) EXPECT_EQ(direction(item->GetSubMenu()->m_menu), kRightToLeft);
        }
    }
}

TEST_F(PaneMenu, TheNextRecordingStartsWithNothingOfThePanesBefore) {
    UseLens(1, 1, {1, 2});
    Command(1, ID_PANORAMA);
    panel->SetPanePtz(2, true);
    panel->SetPaneViewRect(2, 40, 30, 160, 120);
    DoubleClick(0);
    ASSERT_TRUE(panel->GetMaximizedState().active);

    const wxString path = panel->GetPath();  // a copy: Open clears the panel's own first
    panel->Open(path);
    ASSERT_TRUE(panel->HasRecording());
    EXPECT_FALSE(panel->GetMaximizedState().active);
    EXPECT_EQ(panel->GetSelectedPane(), -1);
    for (int pane = 0; pane < 4; ++pane) EXPECT_FALSE(panel->IsPanePtzEnabled(pane)) << pane;
    EXPECT_EQ(panel->GetChannelTransform(1).Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);
    EXPECT_EQ(panel->GetPaneTransform(1, false)->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);
    // A double click now shows a pane alone instead of bringing back the old recording's panes.
    DoubleClick(1);
    EXPECT_EQ(Channels(), (ChannelList{1}));
}
