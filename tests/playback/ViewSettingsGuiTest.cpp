// Applying view settings: overlay styles built from OSD elements, lens modes by what the lens
// library offers, the custom layout, pane cameras and PTZ views, and the pane count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>

#include "playback/ViewSettings.h"
#include "renderer/LensLibrary.h"
#include "renderer/ViewTransform.h"
#include "support/TestSupport.h"

namespace {

// Records what the reader asks of the panel, one line per call.
class RecordingTarget : public ViewSettingsTarget {
public:
    // Each override logs one line naming the call and its arguments, and std::to_string prints a
    // bool as 1 or 0, so SetSunkenBorders(true) logs "sunken 1".
    void SetSunkenBorders(bool on) override { Log("sunken " + std::to_string(on)); }
    void SetPanelSizeRatio(int ratio) override { Log("ratio " + std::to_string(ratio)); }
    void SetDeblockingMode(int mode) override { Log("deblocking " + std::to_string(mode)); }
    void SetChannelDeblock(int channel, bool on) override {
        Log("deblock " + std::to_string(channel) + " " + std::to_string(on));
    }
    // Besides logging, the style built from the OSD attributes is kept with its channel so a test
    // can inspect its fields and not only see that the call happened.
    void SetOverlayStyle(int channel, const OsdSettings& osd) override {
        Log("style " + std::to_string(channel));
        styles.emplace_back(channel, BuildOverlayStyle(osd));
    }
    // Hands the reader the slot for that channel in transforms, so the channel must be below 32;
    // these tests use channels up to 23.
    TransformHolder* GetChannelTransform(int channel) override { return &transforms[channel]; }
    // Remembering that a layout was set lets HasCustomLayout report it back to the reader, and the
    // layout case in PanesLayoutAndPaneCount expects no "count 16" call once a layout is in place.
    void SetCustomLayout(const Layout& layout) override {
        Log("layout " + std::to_string(layout.CellCount()));
        hasCustomLayout = true;
    }
    bool HasCustomLayout() const override { return hasCustomLayout; }
    void SetPaneChannel(int pane, int channel) override {
        Log("pane " + std::to_string(pane) + " " + std::to_string(channel));
    }
    void SetPaneViewMode(int pane, int mode) override {
        Log("mode " + std::to_string(pane) + " " + std::to_string(mode));
    }
    void SetPanePtz(int pane, bool on) override { Log("ptz " + std::to_string(pane) + " " + std::to_string(on)); }
    void SetPaneViewRect(int pane, int x, int y, int w, int h) override {
        Log("rect " + std::to_string(pane) + " " + std::to_string(x) + "," + std::to_string(y) + "," +
            std::to_string(w) + "," + std::to_string(h));
    }
    // %g prints the shortest form of each float, so 45.5, 30 and 2 log as "position 2 45.5 30 2",
    // the text the pane test expects.
    void SetPanePosition(int pane, float pan, float tilt, float zoom) override {
        char text[80];
        snprintf(text, sizeof text, "position %d %g %g %g", pane, pan, tilt, zoom);
        Log(text);
    }
    void SetPaneCount(int count) override { Log("count " + std::to_string(count)); }

    void Log(const std::string& line) { calls.push_back(line); }
    // Finds the line anywhere in the log, whatever the order of calls.
    bool Called(const std::string& line) const {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }

    std::vector<std::string> calls;
    std::vector<std::pair<int, OverlayStyle>> styles;
    TransformHolder transforms[32];
    bool hasCustomLayout = false;
};

// EXPECT rather than ASSERT, so a failed parse still returns the default-constructed settings and
// the test goes on; the XML is added to the failure message.
ViewSettings Parse(const std::string& xml) {
    ViewSettings s;
    EXPECT_TRUE(ParseViewSettings(xml.data(), xml.size(), &s)) << xml;
    return s;
}

// The lens kinds the library reports, set for one test and put back after it.
class LensAvailability {
public:
    // The three flags are saved before they are overwritten and restored in the destructor, so a
    // test's lens choice does not leak into later tests; m_saved keeps the order ImmerVision,
    // Sentry360, Vivotek.
    LensAvailability(bool immerVision, bool sentry360, bool vivotek)
        : m_saved{ImmerVisionAvailable, Sentry360Available, VivotekAvailable} {
        ImmerVisionAvailable = immerVision;
        Sentry360Available = sentry360;
        VivotekAvailable = vivotek;
    }
    ~LensAvailability() {
        ImmerVisionAvailable = m_saved[0];
        Sentry360Available = m_saved[1];
        VivotekAvailable = m_saved[2];
    }

private:
    bool m_saved[3];
};

}  // namespace

TEST(ViewSettingsApply, OverlayStylesFollowTheOsdAttributes) {
    // Read once before the cases run and copied into the lambdas that compare against it.
    OverlayStyle defaults = GetDefaultOverlayStyle();
    // One OSD attribute string per case, with a check run on the single style it produces.
    struct Case {
        const char* what;
        const char* osd;
        std::function<void(const OverlayStyle&)> check;
    } cases[] = {
        {"time then timezone ends with GMT and the zone", "Time=\"1\" Timezone=\"1\"",
         [](const OverlayStyle& s) {
             EXPECT_FALSE(s.ShowsLocalTime());
             EXPECT_TRUE(s.ShowsGmtTime());
             EXPECT_TRUE(s.flags & OVERLAY_TIMEZONE);
         }},
        {"local time only", "Time=\"1\" Timezone=\"0\" Date=\"1\"",
         [](const OverlayStyle& s) {
             EXPECT_TRUE(s.ShowsLocalTime());
             EXPECT_FALSE(s.ShowsGmtTime());
             EXPECT_FALSE(s.flags & OVERLAY_TIMEZONE);
             EXPECT_TRUE(s.flags & OVERLAY_DATE);
         }},
        {"no time at all", "Time=\"0\" Name=\"1\" Position=\"42\"",
         [](const OverlayStyle& s) {
             EXPECT_FALSE(s.ShowsLocalTime() || s.ShowsGmtTime());
             EXPECT_TRUE(s.showName);
             EXPECT_EQ(s.position, 42);
         }},
        {"a known colour name and a classic bold font", "Color=\"CYAN\" FontSize=\"14\" FontWeight=\"92\" FontFamily=\"75\"",
         [](const OverlayStyle& s) {
             EXPECT_EQ(s.colour, wxColour(0, 255, 255));
             EXPECT_EQ(s.font.GetPointSize(), 14);
             EXPECT_EQ(s.font.GetWeight(), wxFONTWEIGHT_BOLD);
             // GTK reports the fixed-pitch face it found for the classic "modern" family.
             EXPECT_TRUE(s.font.GetFamily() == wxFONTFAMILY_MODERN || s.font.GetFamily() == wxFONTFAMILY_TELETYPE);
         }},
        {"italic and light", "FontStyle=\"93\" FontWeight=\"91\"",
         [](const OverlayStyle& s) {
             EXPECT_NE(s.font.GetStyle(), wxFONTSTYLE_NORMAL);
             EXPECT_EQ(s.font.GetWeight(), wxFONTWEIGHT_LIGHT);
         }},
        {"unknown colour and impossible font values keep the defaults",
         "Color=\"NO SUCH COLOUR\" FontSize=\"100000\" FontWeight=\"5\" FontFamily=\"3\"",
         [defaults](const OverlayStyle& s) {
             EXPECT_EQ(s.colour, defaults.colour);
             EXPECT_EQ(s.font.GetPointSize(), wxNORMAL_FONT->GetPointSize());
             EXPECT_EQ(s.font.GetWeight(), wxFONTWEIGHT_NORMAL);
             EXPECT_TRUE(s.font.IsOk());
             EXPECT_FALSE(s.showName);
             EXPECT_TRUE(s.ShowsLocalTime());
         }},
        // The toolkit asserts on a character past U+10FFFF when it hands the name on.
        {"a face and colour name past U+10FFFF read as CP1252",
         "FontFace=\"Sans\xF4\x90\x80\x80\" Color=\"CYAN\xF4\x90\x80\x80\"",
         [defaults](const OverlayStyle& s) {
             EXPECT_TRUE(s.font.IsOk());
             EXPECT_EQ(s.colour, defaults.colour);
         }},
    };
    // Each case gets a fresh target, so styles holds only that case's result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTarget target;
        bool set = false;
        // For the first case this parses <r><Channels><Channel Number="2"><OSD Time="1"
        // Timezone="1"/></Channel></Channels></r>.
        ApplyViewSettings(Parse(std::string("<r><Channels><Channel Number=\"2\"><OSD ") + c.osd +
                                "/></Channel></Channels></r>"),
                          target, &set);
        // The flag reports that an OSD element was applied.
        EXPECT_TRUE(set);
        // ASSERT ends the case before styles[0] is read when no style was recorded.
        ASSERT_EQ(target.styles.size(), 1u);
        EXPECT_EQ(target.styles[0].first, 2);
        c.check(target.styles[0].second);
    }
}

TEST(ViewSettingsApply, ChannelsAboveFifteenGetOnlyTheirLensSetting) {
    // ImmerVision and Vivotek are offered and Sentry360 is not, until the end of this test.
    LensAvailability lenses(true, false, true);
    RecordingTarget target;
    // Channel 4 starts with a lens transform, so the test shows that an entry without Mode puts it
    // back to digital PTZ.
    target.transforms[4].UseImmerVision(0, 0, 0);  // from an earlier recording
    bool set = false;
    ApplyViewSettings(Parse("<r><Channels>"
                            "<Channel Number=\"20\" Deblock=\"1\" Mode=\"ImmerVision\" Lens=\"1\"><OSD Name=\"1\"/></Channel>"
                            "<Channel Number=\"21\" Mode=\"immervision\"/>"
                            "<Channel Number=\"22\" Mode=\"Sentry360\" X=\"5\"/>"
                            "<Channel Number=\"23\" Mode=\"Vivotek\" Position=\"2\"/>"
                            "<Channel Number=\"4\" Deblock=\"0\"/>"
                            "</Channels></r>"),
                      target, &set);
    EXPECT_TRUE(set);  // an OSD element was there, even though channel 20 takes no style
    EXPECT_TRUE(target.styles.empty());
    // Channel 20's Deblock attribute is ignored, while channel 4's is applied.
    EXPECT_FALSE(target.Called("deblock 20 1"));
    EXPECT_TRUE(target.Called("deblock 4 0"));
    // The panel-wide deblocking mode is set to 2 even though the file gives no value for it.
    EXPECT_TRUE(target.Called("deblocking 2"));
    EXPECT_EQ(target.transforms[20].Get()->GetType(), TRANSFORM_TYPE_IMMERVISION);
    // "immervision" does not match "ImmerVision", so channel 21 falls back to digital PTZ.
    EXPECT_EQ(target.transforms[21].Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);  // names are exact
    EXPECT_EQ(target.transforms[22].Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);  // kind not offered
    EXPECT_EQ(target.transforms[23].Get()->GetType(), TRANSFORM_TYPE_VIVOTEK);
    EXPECT_EQ(target.transforms[4].Get()->GetType(), TRANSFORM_TYPE_DIGITAL_PTZ);  // no mode: digital
}

TEST(ViewSettingsApply, PanesLayoutAndPaneCount) {
    // Each case wraps its view elements in <r><View>…</View></r> and lists the calls it must and
    // must not see.
    struct Case {
        const char* what;
        std::string view;
        // The expected lines must appear in this order, though other calls may come between them.
        std::vector<std::string> expected;  // in this order among the calls
        // None of these lines may appear anywhere in the log.
        std::vector<std::string> absent;
    } cases[] = {
        {"five positions without a layout give six panes",
         "<Position Number=\"0\" Channel=\"3\"/><Position Number=\"4\" Channel=\"1\"/>"
         "<Position Number=\"2\" Channel=\"2\"/>",
         {"pane 0 3", "pane 4 1", "pane 2 2", "count 6"},
         {}},
        {"a custom layout keeps its own pane count",
         "<Layout Rows=\"3\" Cols=\"2\">"
         "<Item X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\"/><Item X=\"1\" Y=\"0\" Width=\"1\" Height=\"1\"/>"
         "<Item X=\"2\" Y=\"0\" Width=\"1\" Height=\"1\"/><Item X=\"0\" Y=\"1\" Width=\"3\" Height=\"1\"/>"
         "</Layout><Position Number=\"8\" Channel=\"1\"/>",
         {"layout 4", "pane 8 1"},
         {"count 16"}},
        {"a zoom rectangle, then a lens position when the rectangle is empty",
         "<Position Number=\"1\" Channel=\"5\"><DigPTZ Left=\"-4\" Top=\"8\" Width=\"320\" Height=\"240\" SubMode=\"2\"/></Position>"
         "<Position Number=\"2\" Channel=\"6\"><DigPTZ Width=\"0\" Height=\"240\" Pan=\"45.5\" Tilt=\"30\" Zoom=\"2\"/></Position>",
         {"pane 1 5", "mode 1 2", "ptz 1 1", "rect 1 0,8,320,240", "pane 2 6", "mode 2 0", "ptz 2 1",
          "position 2 45.5 30 2", "count 4"},
         {"position 1 0 0 0"}},
    };
    // In the third case pane 1's rectangle starts at Left -4 and is logged as 0,8, and pane 2's
    // zero width gives no rect but a lens position with mode 0; the highest pane is 2, so three
    // panes are needed and the count is 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTarget target;
        // No flag pointer is passed here, since these cases carry no OSD element.
        ApplyViewSettings(Parse("<r><View>" + c.view + "</View></r>"), target, nullptr);
        // A search for the ordered sequence: after each match, from moves past it, so later
        // expected lines must come after earlier ones, and a missing line leaves from where it was
        // so the remaining lines are still checked.
        auto from = target.calls.begin();
        for (const std::string& line : c.expected) {
            auto found = std::find(from, target.calls.end(), line);
            EXPECT_NE(found, target.calls.end()) << line;
            if (found != target.calls.end()) from = found + 1;
        }
        for (const std::string& line : c.absent) EXPECT_FALSE(target.Called(line)) << line;
    }
}

TEST(ViewSettingsApply, MissingOrDamagedFileOnlySwitchesSunkenBordersOn) {
    testsupport::TempDir dir;
    std::string damaged = dir.file("damaged.xml");
    // The root element is never closed, so this file does not parse.
    std::string text = "<r><Channels ShowSunkenBorder=\"0\" PanelSizeRatio=\"2\">";
    ASSERT_TRUE(testsupport::WriteFileBytes(damaged, std::vector<uint8_t>(text.begin(), text.end())));
    // A missing file and a damaged one must behave alike.
    for (const std::string& path : {dir.file("missing.xml"), damaged}) {
        RecordingTarget target;
        // The flag starts true to show that the loader clears it on failure.
        bool set = true;
        EXPECT_FALSE(LoadViewSettings(path, target, &set)) << path;
        EXPECT_FALSE(set);
        // On failure only the sunken borders are switched on; nothing else in the file reaches the
        // target.
        EXPECT_EQ(target.calls, std::vector<std::string>{"sunken 1"}) << path;
    }
    std::string good = dir.file("good.xml");
    // The same attributes in a well-formed file.
    text = "<r><Channels ShowSunkenBorder=\"0\" PanelSizeRatio=\"2\"/></r>";
    ASSERT_TRUE(testsupport::WriteFileBytes(good, std::vector<uint8_t>(text.begin(), text.end())));
    RecordingTarget target;
    bool set = true;
    EXPECT_TRUE(LoadViewSettings(good, target, &set));
    EXPECT_FALSE(set);
    // Sunken borders are switched on first and then overridden by the file's 0, followed by the
    // ratio, the default deblocking mode and a pane count of 1 with no View element. The flag
    // stays false because there is no OSD element.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"sunken 1", "sunken 0", "ratio 2", "deblocking 2", "count 1"}));
}
