// The printed page drawn onto memory and SVG device contexts in place of a printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dcsvg.h>
#include <wx/image.h>

#include "app/PrinterWrapper.h"
#include "tests/support/TestSupport.h"

namespace {

wxBitmap Solid(int w, int h, const wxColour& colour) {
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

bool IsRed(const wxImage& page, int x, int y) {
    return page.GetRed(x, y) > 200 && page.GetGreen(x, y) < 60 && page.GetBlue(x, y) < 60;
}

// Makes dc the printout's page of w x h device pixels at the given printer resolution, the
// screen at 96 dpi.
void Attach(PrinterWrapper& printout, wxDC* dc, int w, int h, int printerPpi) {
    printout.SetDC(dc);
    printout.SetPPIScreen(96, 96);
    printout.SetPPIPrinter(printerPpi, printerPpi);
    printout.SetPageSizePixels(w, h);
}

// Prints page 1 onto a white page of pageW x pageH device pixels at the given printer
// resolution (screen 96 dpi) and returns what was drawn.
wxImage PrintOnto(PrinterWrapper& printout, int pageW, int pageH, int printerPpi) {
    wxBitmap target(pageW, pageH, 24);
    wxMemoryDC dc(target);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    Attach(printout, &dc, pageW, pageH, printerPpi);
    EXPECT_TRUE(printout.OnPrintPage(1));
    printout.SetDC(nullptr);
    dc.SelectObject(wxNullBitmap);
    return target.ConvertToImage();
}

TEST(PrinterWrapperTest, OnePageWhateverTheRange) {
    PrinterWrapper printout;
    EXPECT_EQ(printout.GetTitle(), "Print Job");
    int minPage = 0, maxPage = 0, from = 0, to = 0;
    printout.GetPageInfo(&minPage, &maxPage, &from, &to);
    EXPECT_EQ(std::vector<int>({minPage, maxPage, from, to}), std::vector<int>({1, 1, 1, 1}));
    EXPECT_FALSE(printout.HasPage(0));
    EXPECT_TRUE(printout.HasPage(1));
    EXPECT_FALSE(printout.HasPage(2));

    // Without a drawing context, or for another page, nothing is drawn.
    EXPECT_FALSE(printout.OnPrintPage(1));
    wxBitmap target(100, 100, 24);
    wxMemoryDC dc(target);
    Attach(printout, &dc, 100, 100, 96);
    EXPECT_FALSE(printout.OnPrintPage(2));
    printout.SetDC(nullptr);
}

TEST(PrinterWrapperTest, PictureScaledToTheAreaBetweenTheRules) {
    const struct {
        const char* what;
        int bw, bh;
        int printerPpi, pageW, pageH;  // device pixels; the logical page is 800 x 1100
        int sw, sh, x;                 // scaled picture and its logical x
    } cases[] = {
        // 788 / 1408 in single precision times 1408 is just below 788.
        {"wide: the width factor", 1408, 528, 96, 800, 1100, 787, 295, 6},
        {"tall: the height factor", 100, 1000, 96, 800, 1100, 88, 888, 356},
        {"small pictures are scaled up", 197, 74, 96, 800, 1100, 788, 296, 6},
        {"a printer of twice the screen's resolution", 1408, 528, 192, 1600, 2200, 787, 295, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterWrapper printout;
        printout.SetContent(Solid(c.bw, c.bh, *wxRED), "f", "c", "t1", "t2");
        const wxImage page = PrintOnto(printout, c.pageW, c.pageH, c.printerPpi);
        EXPECT_EQ(printout.GetBitmap().GetWidth(), c.sw);
        EXPECT_EQ(printout.GetBitmap().GetHeight(), c.sh);
        const int k = c.pageW / 800;  // device pixels per logical unit
        // Inside the picture's corners, and just outside them.
        EXPECT_TRUE(IsRed(page, k * c.x + 1, k * 110 + 1));
        EXPECT_TRUE(IsRed(page, k * (c.x + c.sw) - 2, k * (110 + c.sh) - 2));
        EXPECT_FALSE(IsRed(page, k * (c.x + c.sw) + 1, k * 110 + 10));
        EXPECT_FALSE(IsRed(page, k * c.x + 10, k * (110 + c.sh) + 1));
        EXPECT_FALSE(IsRed(page, k * c.x + 10, k * 108));
        // The two rules: dark across the page at 102 and LH - 105, left blank at the margin.
        for (int y : {102, 1100 - 105}) {
            EXPECT_LT(page.GetRed(k * 400, k * y), 100) << y;
            EXPECT_GT(page.GetRed(k * 2, k * y), 200) << y;
        }
    }
}

TEST(PrinterWrapperTest, PageTooSmallForThePictureStillPrintsTheHeader) {
    PrinterWrapper printout;
    printout.SetContent(Solid(300, 200, *wxRED), "f", "c", "t1", "t2");
    const wxImage page = PrintOnto(printout, 400, 200, 96);
    EXPECT_EQ(printout.GetBitmap().GetWidth(), 300);  // left as it was
    for (int y = 0; y < page.GetHeight(); ++y)
        for (int x = 0; x < page.GetWidth(); ++x) ASSERT_FALSE(IsRed(page, x, y)) << x << "," << y;
}

TEST(PrinterWrapperTest, HeaderBlockTexts) {
    testsupport::TempDir dir;
    const std::string path = dir.file("page.svg");
    {
        wxSVGFileDC svg(wxString::FromUTF8(path), 800, 1100);
        PrinterWrapper printout;
        printout.SetContent(Solid(64, 48, *wxRED), "Store 12", "Lane 3, Door", "07/11/13 10:00:01 (GMT+0:00)",
                            "12/12/26 16:00:00 (GMT+0:00)");
        Attach(printout, &svg, 800, 1100, 96);
        ASSERT_TRUE(printout.OnPrintPage(1));
        printout.SetDC(nullptr);
    }
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    const std::string svg(bytes.begin(), bytes.end());
    // Where each text was drawn: x as given, y moved down to the baseline by the font's ascent,
    // the same for every line.
    auto placed = [&](const std::string& text, double* x, double* y, double* length) {
        const size_t end = svg.find(">" + text + "</text>");
        const size_t start = end == std::string::npos ? end : svg.rfind("<text ", end);
        if (start == std::string::npos) return false;
        const std::string element = svg.substr(start, end - start);
        auto number = [&](const char* name) {
            const size_t at = element.find(std::string(" ") + name + "=\"");
            return at == std::string::npos ? -1.0 : std::atof(element.c_str() + at + std::strlen(name) + 3);
        };
        *x = number("x");
        *y = number("y");
        *length = number("textLength");
        return true;
    };
    const struct {
        const char* label;
        const char* value;
    } lines[] = {{"File Name:", "Store 12"},
                 {"Camera Name:", "Lane 3, Door"},
                 {"Date/Time of Capture:", "07/11/13 10:00:01 (GMT+0:00)"},
                 {"Date/Time of Print:", "12/12/26 16:00:00 (GMT+0:00)"}};
    double x = 0, y = 0, length = 0, firstY = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].label);
        ASSERT_TRUE(placed(lines[i].label, &x, &y, &length));
        EXPECT_EQ(x, 10.0);
        if (i == 0) firstY = y;
        EXPECT_EQ(y, firstY + 15.0 * i);
        const double labelY = y;
        ASSERT_TRUE(placed(lines[i].value, &x, &y, &length));
        EXPECT_EQ(x, 175.0);
        EXPECT_EQ(y, labelY);
    }
    // The title on the last line, ending 10 units before the page's right edge.
    ASSERT_TRUE(placed("Network Video Recorder", &x, &y, &length));
    EXPECT_EQ(y, firstY + 45.0);
    ASSERT_GT(length, 0.0);
    EXPECT_NEAR(x + length, 800.0 - 10.0, 1.0);
    EXPECT_NE(svg.find("<image"), std::string::npos);
}

TEST(PrinterWrapperTest, PrintTimeText) {
    // Tests run in UTC; the locale's forms of date and time with the zone's offset.
    EXPECT_EQ(FormatPrintTime(1373536801000LL), "07/11/13 10:00:01 (GMT+0:00)");
    EXPECT_EQ(FormatPrintTime(-1), "");
}

}  // namespace
