// Overlay font fitting keeps its latest measurements between paints; a kept measurement must
// never stand in for another font or another text.
#include <gtest/gtest.h>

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
