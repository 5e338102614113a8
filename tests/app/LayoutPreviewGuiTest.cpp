// The custom layout's tool picture, checked pixel by pixel. The pane artwork is read once per
// process, so each case relies on being the first preview drawn (ctest runs one per process).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "app/EmbeddedImages.h"
#include "app/LayoutTools.h"
#include "playback/Layout.h"
#include "support/TestSupport.h"

namespace {

wxColour Pixel(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool Transparent(const wxImage& image, int x, int y) { return image.GetAlpha(x, y) == 0; }

// Two side-by-side cells in 42 x 32: the grid is 8:4, so 42 x 21 at (0, 5); each cell is
// 21 x 21, outlined 22 x 22 and 21 x 22 (the second clipped at the right edge).
void ExpectTwoCellPreview(const wxImage& image, const wxColour& border) {
    ASSERT_TRUE(image.IsOk());
    ASSERT_EQ(image.GetWidth(), 42);
    ASSERT_EQ(image.GetHeight(), 32);
    ASSERT_TRUE(image.HasAlpha());
    for (int x = 0; x < 42; ++x) {
        EXPECT_TRUE(Transparent(image, x, 4)) << x;   // above the grid
        EXPECT_TRUE(Transparent(image, x, 27)) << x;  // below the outlines
        EXPECT_EQ(Pixel(image, x, 5), border) << x;   // top outline
        EXPECT_EQ(Pixel(image, x, 26), border) << x;  // bottom outline, one below the cells
    }
    for (int y = 5; y <= 26; ++y) {
        EXPECT_EQ(Pixel(image, 0, y), border) << y;
        EXPECT_EQ(Pixel(image, 21, y), border) << y;  // the shared line
        EXPECT_EQ(Pixel(image, 41, y), border) << y;  // clipped outline stays inside
        EXPECT_FALSE(Transparent(image, 0, y)) << y;
    }
}

// The application registers every image handler at start-up; these cases start without.
void AddPngHandler() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

Layout TwoSideBySide() {
    Layout layout;
    layout.MakeGrid(2, 1);
    return layout;
}

TEST(LayoutPreview, BuiltInArtworkAndItsBorderColour) {
    testsupport::TempDir empty;  // no images/ folder here
    ASSERT_EQ(chdir(empty.path().c_str()), 0);
    AddPngHandler();
    const ImageData builtIn = LayoutToolImage(1, false);
    wxMemoryInputStream stream(builtIn.bytes, builtIn.length);
    wxImage artwork(stream, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(artwork.IsOk());
    ExpectTwoCellPreview(DrawLayoutPreview(TwoSideBySide(), 42, 32), Pixel(artwork, 0, 0));
}

TEST(LayoutPreview, ArtworkFromTheImagesFolderWins) {
    AddPngHandler();
    testsupport::TempDir here;
    ASSERT_TRUE(wxFileName::Mkdir(here.file("images")));
    // A plain picture whose frame is one colour and whose inside is another.
    wxImage artwork(8, 8);
    artwork.SetRGB(wxRect(0, 0, 8, 8), 200, 20, 40);
    artwork.SetRGB(wxRect(1, 1, 6, 6), 30, 160, 90);
    ASSERT_TRUE(artwork.SaveFile(here.file("images/ToolBar_Layout_01.png"), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(chdir(here.path().c_str()), 0);
    const wxImage preview = DrawLayoutPreview(TwoSideBySide(), 42, 32);
    ExpectTwoCellPreview(preview, wxColour(200, 20, 40));
    // Inside a cell only the artwork's inside shows: its frame was cut off before scaling.
    EXPECT_EQ(Pixel(preview, 10, 15), wxColour(30, 160, 90));
    EXPECT_EQ(Pixel(preview, 2, 7), wxColour(30, 160, 90));
}

TEST(LayoutPreview, TallGridIsCentredAcross) {
    // One column of three rows in 4:4 units: 4 x 12 at most 32 high gives 10 x 32 at x = 16.
    Layout layout;
    layout.MakeGrid(1, 3);
    const wxImage image = DrawLayoutPreview(layout, 42, 32);
    ASSERT_TRUE(image.IsOk());
    for (int y = 0; y < 32; ++y) {
        EXPECT_TRUE(Transparent(image, 15, y)) << y;
        EXPECT_FALSE(Transparent(image, 16, y)) << y;
        EXPECT_FALSE(Transparent(image, 25, y)) << y;
        EXPECT_TRUE(Transparent(image, 27, y)) << y;
    }
    // An empty layout draws nothing at all.
    const wxImage blank = DrawLayoutPreview(Layout(), 42, 32);
    ASSERT_TRUE(blank.IsOk());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 42; ++x) ASSERT_TRUE(Transparent(blank, x, y)) << x << "," << y;
}

}  // namespace
