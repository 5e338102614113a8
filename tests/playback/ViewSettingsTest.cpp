// Reading the view part of a recording's xml file: a table of documents (valid, missing parts,
// wrong types, huge numbers, damaged xml) and what each leaves in the parsed settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "playback/ViewSettings.h"
#include "support/TestSupport.h"

namespace {

// Parses through ParseViewSettings with the string's explicit size. The settings are returned even
// when parsing fails, so only callers that pass ok can tell a refused document from a default one.
ViewSettings Parse(const std::string& xml, bool* ok = nullptr) {
    ViewSettings s;
    bool parsed = ParseViewSettings(xml.data(), xml.size(), &s);
    if (ok) *ok = parsed;
    return s;
}

// count one-unit cells, row by row in a grid `across` units wide.
std::string Items(int count, int across) {
    std::string items;
    // i % across picks the column and i / across the row, so Items(6, 3) yields the cells (0,0)
    // (1,0) (2,0) (0,1) (1,1) (2,1), each one unit square.
    for (int i = 0; i < count; ++i)
        items += "<Item X=\"" + std::to_string(i % across) + "\" Y=\"" + std::to_string(i / across) +
                 "\" Width=\"1\" Height=\"1\"/>";
    return items;
}

}  // namespace

TEST(ViewSettingsNumbers, AttributesReadLikeTheRecordersWriteThem) {
    // Each row gives the text, whether it must be accepted and, only when it is, the value it must
    // yield. Leading blanks and a sign are accepted. Trailing junk is ignored after the digits, so
    // "0x10" reads as 0. One past INT32_MAX is refused.
    struct Case {
        const char* text;
        bool ok;
        int value;
    } ints[] = {
        {"12", true, 12},         {"  -7", true, -7},      {"+3", true, 3},
        {"42abc", true, 42},      {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"99999999999999999999", false, 0},
        {"", false, 0},           {"abc", false, 0},       {"-", false, 0},
        {"0x10", true, 0},
    };
    for (const Case& c : ints) {
        // The sentinel -99 shows that a refused text leaves the output exactly as it was.
        int value = -99;
        EXPECT_EQ(ParseIntAttribute(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
    }
    // With both pointers null the call is expected to return false.
    EXPECT_FALSE(ParseIntAttribute(nullptr, nullptr));

    // NaN, infinity and 1e39 (beyond the largest float) must all be refused, like text that is not
    // a number.
    struct FloatCase {
        const char* text;
        bool ok;
        float value;
    } floats[] = {
        {"1.5", true, 1.5f}, {" -0.25", true, -0.25f}, {"+2", true, 2.0f}, {"3e2", true, 300.0f},
        {"nan", false, 0},   {"inf", false, 0},        {"1e39", false, 0}, {"x1", false, 0},
        {"", false, 0},
    };
    for (const FloatCase& c : floats) {
        float value = -99;
        EXPECT_EQ(ParseFloatAttribute(c.text, &value), c.ok) << c.text;
        // EXPECT_FLOAT_EQ allows a few units in the last place, so 300 from "3e2" need not be
        // bit-exact.
        EXPECT_FLOAT_EQ(value, c.ok ? c.value : -99.0f) << c.text;
    }
}

TEST(ViewSettingsFile, TableOfDocuments) {
    // Each document carries its own checks as a std::function, so one loop can parse every case
    // and then check it.
    struct Case {
        const char* what;
        std::string xml;
        std::function<void(const ViewSettings&)> check;
    } cases[] = {
        {"a full file",
         "<?xml version=\"1.0\"?><Norv>"
         "<Channels ShowSunkenBorder=\"0\" PanelSizeRatio=\"2\" DeblockingMode=\"1\">"
         "<Channel Number=\"3\" Deblock=\"1\" Mode=\"ImmerVision\" Lens=\"2\" Position=\"1\" Scroll=\"30\">"
         "<OSD Name=\"1\" Time=\"0\" Timezone=\"1\" Date=\"1\" Position=\"9\" Color=\"CYAN\" FontFamily=\"74\""
         " FontSize=\"14\" FontStyle=\"93\" FontWeight=\"92\" FontFace=\"Sans\"/></Channel>"
         "<Channel Number=\"20\" Deblock=\"1\" Mode=\"Sentry360\" X=\"320\" Y=\"240\" R=\"200\"/>"
         "</Channels>"
         "<View><Layout Rows=\"3\" Cols=\"2\" PanelSize=\"1\" SunkenBorders=\"0\">" + Items(6, 3) + "</Layout>"
         "<Position Number=\"4\" Channel=\"7\"><DigPTZ Left=\"10\" Top=\"20\" Width=\"300\" Height=\"200\""
         " Pan=\"12.5\" Tilt=\"-3\" Zoom=\"2\" SubMode=\"2\"/></Position></View>"
         "<POSATM/></Norv>",
         [](const ViewSettings& s) {
             EXPECT_TRUE(s.hasChannels);
             // ShowSunkenBorder="0" turns borders off. The default is on, as the empty-root case
             // shows.
             EXPECT_FALSE(s.sunkenBorders);
             EXPECT_EQ(s.panelSizeRatio, 2);
             EXPECT_EQ(s.deblockingMode, 1);
             ASSERT_EQ(s.channels.size(), 2u);
             const ChannelViewSettings& c = s.channels[0];
             EXPECT_EQ(c.number, 3);
             EXPECT_EQ(c.deblock, 1);
             EXPECT_EQ(c.mode, "ImmerVision");
             EXPECT_EQ(c.lens, 2);
             EXPECT_EQ(c.position, 1);
             EXPECT_EQ(c.scroll, 30);
             ASSERT_TRUE(c.osd.has_value());
             EXPECT_EQ(c.osd->name, 1);
             EXPECT_EQ(c.osd->timezone, 1);
             EXPECT_EQ(c.osd->position, 9);
             EXPECT_EQ(c.osd->colour, std::string("CYAN"));
             EXPECT_EQ(c.osd->fontWeight, 92);
             EXPECT_EQ(c.osd->fontFace, "Sans");
             // Channel 20 has no deblocking flag of its own, only a lens setting.
             EXPECT_FALSE(s.channels[1].deblock.has_value());
             EXPECT_EQ(s.channels[1].radius, 200);
             // Rows counts the units across, Cols the units down.
             ASSERT_TRUE(s.customLayout.has_value());
             EXPECT_EQ(s.customLayout->m_columns, 3);
             EXPECT_EQ(s.customLayout->m_rows, 2);
             // Six Item elements across three columns fill two rows, so CellCount is 3 * 2 = 6.
             EXPECT_EQ(s.customLayout->CellCount(), 6);
             EXPECT_EQ(s.customLayout->m_panelSize, 1);
             EXPECT_EQ(s.customLayout->m_sunkenBorders, 0);
             // One Position element gives one pane, and its DigPTZ child sets hasPtz together with
             // the rectangle and angles.
             ASSERT_EQ(s.panes.size(), 1u);
             const PaneViewSettings& p = s.panes[0];
             EXPECT_EQ(p.pane, 4);
             EXPECT_EQ(p.channel, 7);
             EXPECT_TRUE(p.hasPtz);
             EXPECT_EQ(p.width, 300);
             EXPECT_FLOAT_EQ(p.pan, 12.5f);
             EXPECT_FLOAT_EQ(p.tilt, -3.0f);
             EXPECT_EQ(p.subMode, 2);
         }},
        {"an empty root",
         "<Norv/>",
         [](const ViewSettings& s) {
             // Without a Channels element, hasChannels stays false, borders keep their default of
             // on and every optional stays empty.
             EXPECT_FALSE(s.hasChannels);
             EXPECT_TRUE(s.sunkenBorders);
             EXPECT_FALSE(s.deblockingMode.has_value());
             EXPECT_FALSE(s.customLayout.has_value());
             EXPECT_TRUE(s.panes.empty());
         }},
        {"Channels without attributes: borders on, deblocking disabled",
         "<r><Channels/></r>",
         [](const ViewSettings& s) {
             EXPECT_TRUE(s.hasChannels);
             EXPECT_TRUE(s.sunkenBorders);
             // A bare Channels element yields deblocking mode 2, unlike the unset optional of a
             // document with no Channels at all.
             EXPECT_EQ(s.deblockingMode, 2);
             EXPECT_FALSE(s.panelSizeRatio.has_value());
         }},
        {"wrong types and out-of-range values are left alone",
         "<r><Channels ShowSunkenBorder=\"no\" PanelSizeRatio=\"4\" DeblockingMode=\"7\">"
         "<Channel Number=\"x\"/><Channel Number=\"32\"/><Channel Number=\"-1\"/>"
         "<Channel Number=\"5\" Deblock=\"maybe\" Lens=\"big\" X=\"99999999999\"/></Channels>"
         "<View><Position Number=\"16\" Channel=\"1\"/><Position Number=\"-1\" Channel=\"1\"/>"
         "<Position Number=\"1\" Channel=\"-3\"/><Position Number=\"2\"/>"
         "<Position Number=\"3\" Channel=\"15\"><DigPTZ Pan=\"nan\" Zoom=\"1e300\" Width=\"abc\"/></Position>"
         "</View></r>",
         [](const ViewSettings& s) {
             // "no" is not an integer, so borders keep their default. PanelSizeRatio 4 and
             // DeblockingMode 7 are refused, so both optionals stay empty.
             EXPECT_TRUE(s.sunkenBorders);
             EXPECT_FALSE(s.panelSizeRatio.has_value());
             EXPECT_FALSE(s.deblockingMode.has_value());
             // Channels numbered "x", 32 and -1 are dropped entirely. Only channel 5 remains, with
             // its unreadable attributes left at their defaults.
             ASSERT_EQ(s.channels.size(), 1u);
             EXPECT_EQ(s.channels[0].number, 5);
             EXPECT_FALSE(s.channels[0].deblock.has_value());
             EXPECT_EQ(s.channels[0].lens, 0);
             EXPECT_EQ(s.channels[0].x, 0);
             // Positions 16 and -1, channel -3 and a missing Channel each drop their pane. Only
             // pane 3 survives.
             ASSERT_EQ(s.panes.size(), 1u);
             EXPECT_EQ(s.panes[0].pane, 3);
             // The DigPTZ element still marks the pane even though NaN, 1e300 and "abc" leave pan,
             // zoom and width at zero.
             EXPECT_TRUE(s.panes[0].hasPtz);
             EXPECT_FLOAT_EQ(s.panes[0].pan, 0.0f);
             EXPECT_FLOAT_EQ(s.panes[0].zoom, 0.0f);
             EXPECT_EQ(s.panes[0].width, 0);
         }},
        {"sixteen cells make a layout",
         "<r><View><Layout Rows=\"4\" Cols=\"4\">" + Items(16, 4) + "</Layout></View></r>",
         [](const ViewSettings& s) {
             ASSERT_TRUE(s.customLayout.has_value());
             EXPECT_EQ(s.customLayout->CellCount(), 16);
             // Without PanelSize and SunkenBorders attributes the layout records -1 for each.
             EXPECT_EQ(s.customLayout->m_panelSize, -1);
             EXPECT_EQ(s.customLayout->m_sunkenBorders, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        ViewSettings s = Parse(c.xml, &ok);
        // ASSERT returns from the whole test, so a document that fails to parse stops the
        // remaining cases. SCOPED_TRACE names the case that did it.
        ASSERT_TRUE(ok);
        c.check(s);
    }
}

TEST(ViewSettingsFile, RefusedLayoutsLeaveNoCustomLayout) {
    // A one-unit cell at the origin, paired below with a faulty second cell.
    const std::string cell = "<Item X=\"0\" Y=\"0\" Width=\"1\" Height=\"1\"/>";
    // The rejected layouts are, in order: 17 cells, a negative width, a missing height, a width at
    // the int limit, a first layout without Rows, no cells at all, zero rows and a Rows value past
    // the int range.
    const std::string layouts[] = {
        "<Layout Rows=\"6\" Cols=\"3\">" + Items(17, 6) + "</Layout>",  // more than 16 cells
        "<Layout Rows=\"2\" Cols=\"1\">" + cell + "<Item X=\"1\" Y=\"0\" Width=\"-1\" Height=\"1\"/></Layout>",
        "<Layout Rows=\"2\" Cols=\"1\">" + cell + "<Item X=\"1\" Y=\"0\" Width=\"1\"/></Layout>",
        "<Layout Rows=\"2\" Cols=\"1\">" + cell + "<Item X=\"1\" Y=\"0\" Width=\"2147483647\" Height=\"1\"/></Layout>",
        // Only the first layout counts, and this one lacks its width.
        "<Layout Cols=\"2\">" + Items(2, 1) + "</Layout><Layout Rows=\"2\" Cols=\"1\">" + Items(2, 2) + "</Layout>",
        "<Layout Rows=\"2\" Cols=\"1\"/>",
        "<Layout Rows=\"0\" Cols=\"1\">" + cell + "</Layout>",
        "<Layout Rows=\"99999999999\" Cols=\"1\">" + cell + "</Layout>",
    };
    for (const std::string& layout : layouts) {
        bool ok = false;
        ViewSettings s = Parse("<r><View>" + layout + "</View></r>", &ok);
        // Refusing the layout does not refuse the document: parsing still succeeds and only
        // customLayout stays empty.
        EXPECT_TRUE(ok) << layout;
        EXPECT_FALSE(s.customLayout.has_value()) << layout;
    }
}

TEST(ViewSettingsFile, DamagedDocumentsLoadNothing) {
    std::string deep;
    // 100,000 unclosed nested elements.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    std::string deepQuoted = "<r>";
    // Each "/>" sits inside a quoted value, so the nesting is just as deep once quotes are
    // respected.
    for (int i = 0; i < 100000; ++i) deepQuoted += "<a v=\"/>\">";
    // The parser compares each attribute with every earlier one of its element: this many
    // would keep it busy for minutes.
    std::string wide = "<r><Channels";
    for (int i = 0; i < 40000; ++i) wide += " a" + std::to_string(i) + "=\"1\"";
    wide += "/></r>";
    // The cases are: empty input, an unclosed element, a mismatched end tag, plain text and the
    // three oversized shapes built above.
    const std::string cases[] = {
        "",
        "<r><Channels ShowSunkenBorder=\"0\">",
        "<r><Channels ShowSunkenBorder=\"0\"/></q>",
        "not xml at all",
        deep,        // would run the recursive parser out of stack
        deepQuoted,  // the same, hiding the ends of the tags in quoted values
        wide,
    };
    for (const std::string& xml : cases) {
        ViewSettings s;
        // Borders default to on, so false marks settings that a failed parse must not have
        // overwritten.
        s.sunkenBorders = false;
        EXPECT_FALSE(ParseViewSettings(xml.data(), xml.size(), &s)) << xml.substr(0, 40);
        EXPECT_FALSE(s.sunkenBorders) << "settings are left untouched";
    }
    // The parser stops at a NUL as it does reading a file.
    std::string withNul("<r><Channels ShowSunkenBorder=\"0\"/></r>\0garbage", 47);
    ViewSettings s;
    EXPECT_TRUE(ParseViewSettings(withNul.data(), withNul.size(), &s));
    EXPECT_FALSE(s.sunkenBorders);
    // A few hundred attributes on one element still read.
    std::string many = "<r><Channels ShowSunkenBorder=\"1\"";
    // Values containing '=' must not confuse attribute splitting.
    for (int i = 0; i < 300; ++i) many += " a" + std::to_string(i) + "=\"x=y\"";
    many += "/></r>";
    // s still holds borders off from the previous parse, so true here shows this document was
    // applied.
    EXPECT_TRUE(ParseViewSettings(many.data(), many.size(), &s));
    EXPECT_TRUE(s.sunkenBorders);

    testsupport::TempDir dir;
    EXPECT_FALSE(ReadViewSettings(dir.file("missing.xml"), &s));
    // A directory path must fail like a missing file.
    EXPECT_FALSE(ReadViewSettings(dir.path(), &s));  // a folder
    std::string file = dir.file("clip.xml");
    std::string xml = "<r><Channels PanelSizeRatio=\"3\"/></r>";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, std::vector<uint8_t>(xml.begin(), xml.end())));
    // s is reused, so only the ratio that this file sets is checked.
    ASSERT_TRUE(ReadViewSettings(file, &s));
    EXPECT_EQ(s.panelSizeRatio, 3);
}

namespace {

// What a document's settings hold, for comparing two readings.
std::string Describe(const ViewSettings& s) {
    // to_string turns the bool into "0" or "1". An absent ratio prints as -1, so it differs from
    // any stored ratio.
    std::string d = "borders " + std::to_string(s.sunkenBorders) + " ratio " + std::to_string(s.panelSizeRatio.value_or(-1));
    for (const ChannelViewSettings& c : s.channels) {
        d += "\nchannel " + std::to_string(c.number) + " mode " + c.mode;
        if (c.osd) d += " osd colour " + c.osd->colour.value_or("-") + " face " + c.osd->fontFace + " name " +
                        std::to_string(c.osd->name.value_or(-1));
    }
    if (s.customLayout) {
        d += "\nlayout " + std::to_string(s.customLayout->m_columns) + "x" + std::to_string(s.customLayout->m_rows);
        // Only the first CellCount cells are printed, so any unused slots of m_cells do not affect
        // the comparison.
        for (int i = 0; i < s.customLayout->CellCount(); ++i) {
            const LayoutCell& c = s.customLayout->m_cells[i];
            d += " " + std::to_string(c.x) + "," + std::to_string(c.y);
        }
    }
    for (const PaneViewSettings& p : s.panes)
        d += "\npane " + std::to_string(p.pane) + " channel " + std::to_string(p.channel) + " rect " +
             std::to_string(p.left) + "," + std::to_string(p.top) + " " + std::to_string(p.width);
    return d;
}

}  // namespace

// What Windows tools write (UTF-16 and UTF-32 with or without a byte-order mark, UTF-8 with one,
// a declaration naming another encoding than the bytes have, a document type declaration with
// an internal subset) reads as the plain UTF-8 original does.
TEST(ViewSettingsFile, XmlAsWindowsToolsWriteIt) {
    // CRLF line breaks, multi-byte UTF-8 and the character reference &#233; in FontFace all have
    // to survive each re-encoding.
    const std::string root =
        "<Clip>\r\n <Channels ShowSunkenBorder=\"0\" PanelSizeRatio=\"2\">\r\n"
        "  <Channel Number=\"1\" Mode=\"Sentry360\" X=\"5\"><OSD Name=\"0\" Color=\"RED\" FontFace=\"Caf\xC3\xA9 "
        "\xE2\x82\xAC&#233;\xF0\x9D\x84\x9E\"/></Channel>\r\n </Channels>\r\n"
        " <View><Layout Rows=\"3\" Cols=\"2\">" + Items(6, 3) + "</Layout>\r\n"
        "  <Position Number=\"4\" Channel=\"1\"><DigPTZ Left=\"8\" Top=\"6\" Width=\"90\" Height=\"60\"/></Position>"
        "</View>\r\n</Clip>\r\n";
    // "]>" appears inside an entity value and inside a comment, so the end of the subset cannot be
    // found by searching for the first "]>".
    const std::string subset = "<!DOCTYPE Clip [\r\n <!ELEMENT Clip ANY>\r\n <!ENTITY e \"]>\">\r\n <!-- ]> -->\r\n]>\r\n";
    bool ok = false;
    const std::string original = Describe(Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + root, &ok));
    ASSERT_TRUE(ok);
    // The character reference must come out as the same bytes the literal spelling uses, after the
    // original's face text.
    ASSERT_NE(original.find("face Caf\xC3\xA9 \xE2\x82\xAC\xC3\xA9\xF0\x9D\x84\x9E name 0"), std::string::npos) << original;
    ASSERT_NE(original.find("layout 3x2"), std::string::npos) << original;
    std::vector<testsupport::XmlForm> forms = testsupport::WindowsXmlForms(root, subset);
    // The font's name from entities the subset declares.
    std::string referring = root;
    const std::string face = "Caf\xC3\xA9 \xE2\x82\xAC&#233;";
    // Only the leading part of the face becomes &face;. The four-byte character after it stays
    // literal in the root.
    referring.replace(referring.find(face), face.size(), "&face;");
    // The face entity refers to cafe, which is declared after it, so references must be resolved
    // when used, not when declared.
    forms.push_back({"entities the subset declares",
                     "<!DOCTYPE Clip [\r\n <!ENTITY face \"&cafe; \xE2\x82\xAC&#233;\">\r\n <!ENTITY cafe 'Caf\xC3\xA9'>\r\n]>\r\n" +
                         referring});
    for (const testsupport::XmlForm& form : forms) {
        SCOPED_TRACE(form.what);
        ViewSettings s;
        // The kTooDeep starting value proves that a successful parse overwrites problem with
        // kNone.
        XmlFileProblem problem = XmlFileProblem::kTooDeep;
        ASSERT_TRUE(ParseViewSettings(form.bytes.data(), form.bytes.size(), &s, &problem));
        EXPECT_EQ(problem, XmlFileProblem::kNone);
        EXPECT_EQ(Describe(s), original);
    }
}

// A file that is there but not read says why; an empty one, or none, is no fault.
TEST(ViewSettingsFile, WhatKeepsAFileFromBeingReadIsTold) {
    std::string deep;
    // A thousand levels are enough to be reported as too deep.
    for (int i = 0; i < 1000; ++i) deep += "<a>";
    const struct {
        std::string xml;
        bool read;
        XmlFileProblem problem;
    } cases[] = {
        {"<r><Channels ShowSunkenBorder=\"0\">", false, XmlFileProblem::kNotWellFormed},
        {testsupport::ToWide("<r><a></b></r>", testsupport::WideForm::kUtf16Be, true), false,
         XmlFileProblem::kNotWellFormed},
        {deep, false, XmlFileProblem::kTooDeep},
        {"", false, XmlFileProblem::kNone},
        {" \r\n", false, XmlFileProblem::kNone},
        {"<r/>", true, XmlFileProblem::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 30));
        ViewSettings s;
        // Starting from kTooLarge forces every case, including the successful one, to set its
        // problem.
        XmlFileProblem problem = XmlFileProblem::kTooLarge;
        EXPECT_EQ(ParseViewSettings(c.xml.data(), c.xml.size(), &s, &problem), c.read);
        EXPECT_EQ(problem, c.problem);
    }
    testsupport::TempDir dir;
    ViewSettings s;
    XmlFileProblem problem = XmlFileProblem::kNone;
    EXPECT_FALSE(ReadViewSettings(dir.file("missing.xml"), &s, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kMissing);
    // A directory is reported as kMissing, the same as an absent file.
    EXPECT_FALSE(ReadViewSettings(dir.path(), &s, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kMissing);
}
