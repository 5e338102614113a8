// A pane's notice is laid out whole inside its margin, as large as the panel's font allows, on
// as few lines as keep it that large, broken between words (or the characters of Japanese).
#include <gtest/gtest.h>

#include <wx/tokenzr.h>

#include "playback/PaneNotice.h"

namespace {

// Glyphs of half the font size across and one and a half down.
wxSize Measure(const wxString& text, int points) {
    return wxSize(static_cast<int>(text.length()) * points / 2, points * 3 / 2);
}

// The text's characters without its spaces, in order.
wxString Unspaced(const wxString& text) {
    wxString all = text;
    all.Replace(" ", "");
    return all;
}

wxString Unspaced(const std::vector<wxString>& lines) {
    wxString all;
    for (const wxString& line : lines) all += Unspaced(line);
    return all;
}

TEST(PaneNotice, LargestWholeLayoutInsideTheMargin) {
    const struct {
        const char* text;
        int width, height;
        int points;                       // expected size
        std::vector<const char*> lines;   // expected lines
    } cases[] = {
        // Room on one line at the panel's size.
        {"drag in a camera", 200, 100, 10, {"drag in a camera"}},
        // Two even lines keep the full size where one would shrink it to 7.
        {"sleep hier een camera naartoe", 110, 82, 10, {"sleep hier een", "camera naartoe"}},
        // Three lines where two would shrink it.
        {"faites glisser une caméra ici", 70, 82, 10, {"faites", "glisser une", "caméra ici"}},
        // Too low for two lines: one, shrunk to the height.
        {"sleep hier een camera naartoe", 400, 20, 8, {"sleep hier een camera naartoe"}},
        // One word wider than the pane shrinks; nothing to break it at.
        {"Kamerahierherziehen", 60, 82, 5, {"Kamerahierherziehen"}},
        // Japanese breaks between characters, the most even split first found.
        {"カメラをここにドラッグ", 60, 82, 10, {"カメラをこ", "こにドラッグ"}},
        // but never before a small kana.
        {"ドラッグ", 18, 60, 10, {"ド", "ラッ", "グ"}},
    };
    for (const auto& c : cases) {
        const wxString text = wxString::FromUTF8(c.text);
        SCOPED_TRACE(c.text + std::string(" in ") + std::to_string(c.width) + "x" + std::to_string(c.height));
        const NoticeLayout layout = LayOutNotice(text, c.width, c.height, 10, Measure);
        EXPECT_EQ(layout.points, c.points);
        std::vector<wxString> expected;
        for (const char* line : c.lines) expected.push_back(wxString::FromUTF8(line));
        EXPECT_EQ(layout.lines, expected);
        EXPECT_EQ(Unspaced(layout.lines), Unspaced(text));
        for (const wxString& line : layout.lines) EXPECT_FALSE(line.StartsWith(" ") || line.EndsWith(" ")) << line;
        EXPECT_EQ(layout.lineHeight, Measure("x", layout.points).y);
        for (const wxString& line : layout.lines)
            EXPECT_LE(Measure(line, layout.points).x, c.width - 2 * kNoticeMargin) << line;
        EXPECT_LE(layout.lineHeight * static_cast<int>(layout.lines.size()), c.height - 2 * kNoticeMargin);
    }
}

TEST(PaneNotice, APaneWithNoRoomGetsTheTextUnbroken) {
    for (const wxSize& pane : {wxSize(8, 50), wxSize(50, 8), wxSize(0, 0)}) {
        const NoticeLayout layout = LayOutNotice("drag in a camera", pane.x, pane.y, 10, Measure);
        EXPECT_EQ(layout.lines, std::vector<wxString>{"drag in a camera"}) << pane.x << "x" << pane.y;
        EXPECT_GE(layout.points, 1);
    }
}

TEST(PaneNotice, LayoutsAreKeptByTextSizeAndFont) {
    NoticeLayouts kept;
    int measured = 0;
    const MeasureAtSize counting = [&measured](const wxString& text, int points) {
        ++measured;
        return Measure(text, points);
    };
    const NoticeLayout first = kept.Get("sleep hier een camera naartoe", 110, 82, 10, "Sans Bold 10", counting);
    const int once = measured;
    EXPECT_GT(once, 0);
    EXPECT_EQ(kept.Get("sleep hier een camera naartoe", 110, 82, 10, "Sans Bold 10", counting).lines, first.lines);
    EXPECT_EQ(measured, once);
    // Another size, font or text is laid out anew.
    kept.Get("sleep hier een camera naartoe", 300, 82, 10, "Sans Bold 10", counting);
    kept.Get("sleep hier een camera naartoe", 110, 82, 10, "Serif 10", counting);
    kept.Get("drag in a camera", 110, 82, 10, "Sans Bold 10", counting);
    EXPECT_GT(measured, once + 3);
}

}  // namespace
