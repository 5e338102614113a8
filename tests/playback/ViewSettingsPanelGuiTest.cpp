// A recording's view settings applied to a real video panel showing three cameras: borders,
// panel size, overlay styles, a lens view through the real lens library, pane cameras with
// their views, the custom layout and the pane count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/ViewSettings.h"
#include "renderer/LensLibrary.h"
#include "tests/playback/PaneFixture.h"

namespace {

class ViewSettingsPanel : public panetest::PaneFixture {
protected:
    void SetUp() override {
        PaneFixture::SetUp();
        ASSERT_TRUE(LoadDewarpLibrary(LENS_LIBRARY_DIR));
    }
    void TearDown() override {
        PaneFixture::TearDown();
        UnloadDewarpLibrary();
    }
    bool Load(const std::string& xml, bool* setOverlayStyle) {
        std::string path = dir.file("three.xml");
        EXPECT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end())));
        return panel->LoadViewSettings(wxString::FromUTF8(path), setOverlayStyle);
    }
};

}  // namespace

TEST_F(ViewSettingsPanel, SettingsReachThePanesAndTheirRenderers) {
    bool set = false;
    ASSERT_TRUE(Load("<Norv><Channels ShowSunkenBorder=\"0\" PanelSizeRatio=\"2\">"
                     "<Channel Number=\"1\"><OSD Name=\"1\" Color=\"CYAN\"/></Channel>"
                     "<Channel Number=\"0\" Mode=\"ImmerVision\" Lens=\"1\" Position=\"0\"/>"
                     "</Channels><View>"
                     "<Position Number=\"0\" Channel=\"0\"><DigPTZ SubMode=\"2\"/></Position>"
                     "<Position Number=\"3\" Channel=\"2\"><DigPTZ Left=\"16\" Top=\"8\" Width=\"160\" Height=\"120\"/></Position>"
                     "<Position Number=\"4\" Channel=\"1\"/>"
                     "</View></Norv>",
                     &set));
    EXPECT_TRUE(set);
    EXPECT_FALSE(panel->GetSunkenBorders());
    EXPECT_EQ(panel->GetPanelSizeRatio(), 2);
    EXPECT_EQ(panel->GetDeblockingMode(), 2);
    EXPECT_TRUE(panel->GetOverlayStyles()[1].showName);
    EXPECT_EQ(panel->GetOverlayStyles()[1].colour, wxColour(0, 255, 255));
    EXPECT_FALSE(panel->GetOverlayStyles()[0].showName);

    // Panes up to 4 were named: the nearest layout holding five panes has six.
    EXPECT_EQ(panel->GetPaneCount(), 6);
    EXPECT_EQ(panel->GetPaneChannel(3), 2);
    EXPECT_EQ(panel->GetPaneChannel(4), 1);

    // Pane 0 shows channel 0 through the lens, in the panorama mode the file asked for.
    EXPECT_EQ(panel->GetChannelTransform(0).Get()->GetType(), TRANSFORM_TYPE_IMMERVISION);
    ViewTransform* lens = panel->GetPaneTransform(0, false);
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->GetType(), TRANSFORM_TYPE_IMMERVISION);
    EXPECT_TRUE(lens->m_enabled);
    EXPECT_EQ(lens->GetViewMode(), 2);

    // Pane 3 zooms digitally into the file's rectangle.
    ViewTransform* zoom = panel->GetPaneTransform(3, true);
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->m_enabled);
    EXPECT_EQ(panel->GetPaneViewRect(3), wxRect(16, 8, 160, 120));

    // The pane's pictures go through the lens on their way to the renderer.
    EXPECT_TRUE(WaitFor([this, lens] {
        Pane(0)->Refresh();
        return lens->m_frameWidth == 320 && lens->m_frameHeight == 240;
    }));
}

TEST_F(ViewSettingsPanel, CustomLayoutIsShownAndKeepsItsPaneCount) {
    bool set = true;
    ASSERT_TRUE(Load("<r><View><Layout Rows=\"3\" Cols=\"2\" SunkenBorders=\"1\">"
                     "<Item X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\"/><Item X=\"1\" Y=\"0\" Width=\"1\" Height=\"1\"/>"
                     "<Item X=\"2\" Y=\"0\" Width=\"1\" Height=\"1\"/><Item X=\"0\" Y=\"1\" Width=\"1\" Height=\"1\"/>"
                     "<Item X=\"1\" Y=\"1\" Width=\"1\" Height=\"1\"/><Item X=\"2\" Y=\"1\" Width=\"1\" Height=\"1\"/>"
                     "</Layout><Position Number=\"9\" Channel=\"2\"/></View></r>",
                     &set));
    EXPECT_FALSE(set);
    EXPECT_EQ(panel->GetCustomLayout().CellCount(), 6);
    EXPECT_EQ(panel->GetLayout().m_columns, 3);  // three across, two down
    EXPECT_EQ(panel->GetLayout().m_rows, 2);
    EXPECT_EQ(panel->GetPaneCount(), 6);
    EXPECT_FALSE(panel->GetSunkenBorders());

    // A file that is not there switches the sunken borders back on and changes nothing else.
    EXPECT_FALSE(panel->LoadViewSettings(wxString::FromUTF8(dir.file("none.xml")), &set));
    EXPECT_FALSE(set);
    EXPECT_TRUE(panel->GetSunkenBorders());
    EXPECT_EQ(panel->GetPaneCount(), 6);
}
