// Overlay font fitting keeps its latest measurements between paints; a kept measurement must
// never stand in for another font or another text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "renderer/SoftwareRenderer.h"

namespace {

class FontFitTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "fit", wxDefaultPosition, wxSize(400, 300));
        m_window = new wxPanel(m_frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 100));
        m_frame->Show();
    }
    void TearDown() override { m_frame->Destroy(); }

    // What fitting gives without any kept measurement: a renderer of its own.
    int FreshFit(const wxFont& font, const wxString& text, int width, int height)
    {
        SoftwareRenderer fresh(m_window);
        return fresh.FitFontToBox(font, text, 0, 0, width, height).GetPointSize();
    }

    wxFrame* m_frame = nullptr;
    wxWindow* m_window = nullptr;
};

}  // namespace

TEST_F(FontFitTest, KeptMeasurementsFollowFontAndTextChanges)
{
    SoftwareRenderer r(m_window);
    const wxString shortText = "Cam 1";
    const wxString longText = "Camera 01 12:34:56.789 GMT 12/12/26 and more text";
    const int box = 120;

    // The same font variable, first small (fits), then grown in place: the grown font must be
    // measured afresh and shrunk, not answered from the small font's extent.
    wxFont font(wxFontInfo(8));
    EXPECT_EQ(r.FitFontToBox(font, shortText, 0, 0, box, 100).GetPointSize(), 8);
    font.SetPointSize(60);
    const int grown = r.FitFontToBox(font, shortText, 0, 0, box, 100).GetPointSize();
    EXPECT_LT(grown, 60);
    EXPECT_EQ(grown, FreshFit(font, shortText, box, 100));

    // A new font object of other properties (as a changed overlay font arrives).
    wxFont bold(wxFontInfo(60).Bold());
    EXPECT_EQ(r.FitFontToBox(bold, shortText, 0, 0, box, 100).GetPointSize(), FreshFit(bold, shortText, box, 100));

    // Text alternating between paints in one font: each is fitted as if alone, and a repeat
    // gives the same answer as the first time.
    wxFont overlay(wxFontInfo(14));
    for (int round = 0; round < 2; ++round) {
        for (const wxString& text : {shortText, longText}) {
            const int fitted = r.FitFontToBox(overlay, text, 0, 0, box, 100).GetPointSize();
            EXPECT_EQ(fitted, FreshFit(overlay, text, box, 100)) << text << " round " << round;
            wxFont used = overlay;
            used.SetPointSize(fitted);
            EXPECT_TRUE(r.GetTextExtent(text, used).x <= box || fitted == 1) << text;
        }
    }
    EXPECT_LT(r.FitFontToBox(overlay, longText, 0, 0, box, 100).GetPointSize(), 14);
    EXPECT_EQ(r.FitFontToBox(overlay, shortText, 0, 0, box, 100).GetPointSize(), 14);
}

// A clock's text changes digits on every paint: near the box's edge each one is fitted exactly
// as if alone, never taken to fit because another time did.
TEST_F(FontFitTest, ClockTextsAtTheBoxEdgeFitAsIfAlone)
{
    SoftwareRenderer r(m_window);
    wxFont overlay(wxFontInfo(14));
    const wxString times[] = {"Cam 1 11:11:11.111 GMT", "Cam 1 00:00:00.000 GMT", "Cam 1 48:08:58.848 GMT",
                              "Cam 1 11:11:11.111 GMT"};
    const int edge = r.GetTextExtent(times[1], overlay).x;
    // Boxes the text fits at its size, at its edge, and ones it must shrink for (a sixteenth of
    // a small screen), each box in every time twice: shrunk sizes are kept between paints too.
    std::vector<int> boxes;
    for (int box = edge - 40; box <= edge + 40; box += box < edge - 6 || box >= edge + 6 ? 4 : 1) boxes.push_back(box);
    for (int box = edge / 3; box < edge - 40; box += 7) boxes.push_back(box);
    for (int box : boxes) {
        for (const wxString& text : {times[0], times[1], times[2], times[3], times[2]}) {
            const int fitted = r.FitFontToBox(overlay, text, 0, 0, box, 100).GetPointSize();
            EXPECT_EQ(fitted, FreshFit(overlay, text, box, 100)) << text << " in " << box;
            wxFont used = overlay;
            used.SetPointSize(fitted);
            EXPECT_TRUE(r.GetTextExtent(text, used).x <= box || fitted == 1) << text << " in " << box;
        }
    }
}

// One-line overlay text lands on exactly the pixels the toolkit's label drawing gives it, in
// every one of the nine positions; text of several lines is left to the label drawing.
TEST_F(FontFitTest, OverlayTextIsPlacedAsALabelPlacesIt)
{
    SoftwareRenderer r(m_window);
    const wxFont font(wxFontInfo(13));
    const wxColour colour(250, 240, 10);
    const int aligns[] = {wxALIGN_LEFT | wxALIGN_TOP, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP, wxALIGN_RIGHT | wxALIGN_TOP,
                          wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL, wxALIGN_CENTRE, wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL,
                          wxALIGN_LEFT | wxALIGN_BOTTOM, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_BOTTOM,
                          wxALIGN_RIGHT | wxALIGN_BOTTOM};
    for (const wxString& text : {wxString("Cam 7 10:00:01.040 GMT"), wxString("Gate & yard"), wxString("two\nlines")}) {
        for (int align : aligns) {
            wxImage pictures[2];
            for (int way = 0; way < 2; ++way) {
                wxBitmap bitmap(301, 121, 24);
                wxMemoryDC dc(bitmap);
                dc.SetBackground(*wxBLACK_BRUSH);
                dc.Clear();
                if (way == 0) {
                    r.DrawText(&dc, text, font, colour, 10, 9, 281, 103, align, false);
                } else {
                    dc.SetTextForeground(colour);
                    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
                    dc.SetFont(font);
                    dc.DrawLabel(text, wxNullBitmap, wxRect(10, 9, 281, 103), align, -1, nullptr);
                }
                dc.SelectObject(wxNullBitmap);
                pictures[way] = bitmap.ConvertToImage();
            }
            const size_t bytes = size_t(301) * 121 * 3;
            bool lit = false;
            for (size_t i = 0; i < bytes && !lit; ++i) lit = pictures[0].GetData()[i] != 0;
            EXPECT_TRUE(lit) << text << " align " << align;
            EXPECT_EQ(0, std::memcmp(pictures[0].GetData(), pictures[1].GetData(), bytes)) << text << " align " << align;
        }
    }
}
