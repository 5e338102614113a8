#include <gtest/gtest.h>

#include <functional>

#include <wx/dcmemory.h>

#include "GLTestSupport.h"
#include "renderer/GLGlyphCache.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"

using namespace gltest;

namespace {

class Drawer : public IRendererDrawOverlays {
public:
    explicit Drawer(std::function<void(IRenderer*, wxDC*)> draw) : m_draw(std::move(draw)) {}
    void DrawOverlays(IRenderer* renderer, wxDC* dc) override { m_draw(renderer, dc); }

private:
    std::function<void(IRenderer*, wxDC*)> m_draw;
};

// A renderer on a shown pane with its context current and an overlay pass that runs `draw`.
struct OverlayBench {
    explicit OverlayBench(int width = 96, int height = 64) : pane(width, height), renderer(pane.pane)
    {
        EXPECT_TRUE(WaitForCanvas(renderer, wxSize(width, height)));
        EXPECT_TRUE(renderer.MakeCurrent());
    }
    wxImage Draw(std::function<void(IRenderer*, wxDC*)> draw)
    {
        Drawer drawer(std::move(draw));
        renderer.SetOverlayDrawer(&drawer);
        wxSize size = pane.pane->GetClientSize();
        wxImage image = RenderGL(renderer, size.x, size.y);
        renderer.SetOverlayDrawer(nullptr);
        return image;
    }
    GLStateGuard guard;
    PaneFrame pane;
    CapturingGLRenderer renderer;
};

wxRect BrightBox(const wxImage& image, int threshold = 128)
{
    int left = image.GetWidth(), top = image.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (std::max({image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)}) > threshold) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

wxImage Crop(const wxImage& image, const wxRect& area)
{
    return image.GetSubImage(area);
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.GetSize() == b.GetSize() &&
           memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// What the software renderer draws for the same overlay pass on a black window of that size.
wxImage SoftwareDraw(OverlayBench& bench, std::function<void(IRenderer*, wxDC*)> draw, wxSize size)
{
    wxWindow* black = new wxWindow(bench.pane.frame, wxID_ANY, wxPoint(0, 0), size);
    black->SetBackgroundColour(*wxBLACK);
    SoftwareRenderer software(black);
    Drawer drawer(std::move(draw));
    software.SetOverlayDrawer(&drawer);
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        software.Render(dc);
    }
    return bitmap.ConvertToImage();
}

wxFont TestFont(int points)
{
    return wxFont(wxFontInfo(points).Family(wxFONTFAMILY_SWISS));
}

}  // namespace

TEST(GLGlyphCache, GlyphsArePlacedOnceAndPackedByTheirOwnWidth)
{
    OverlayBench bench;
    GLGlyphCache* cache = bench.renderer.GetGlyphCache(TestFont(12));
    const GLGlyphCache::Glyph* a = cache->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cache->GetGlyph('A'), a);
    const GLGlyphCache::Glyph* b = cache->GetGlyph('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(cache->GetPageCount(), 1u);
    EXPECT_GT(a->width, 0);
    // Right after A's pixels, not after its power-of-two box.
    EXPECT_FLOAT_EQ(b->u, static_cast<float>(a->width) / 512);
    EXPECT_FLOAT_EQ(b->v, a->v);

    float width = 0, height = 0;
    cache->MeasureString("ABA", &width, &height);
    EXPECT_EQ(static_cast<int>(width), 2 * a->width + b->width);
    EXPECT_EQ(static_cast<int>(height), std::max(a->height, b->height));
}

TEST(GLGlyphCache, ACharacterLargerThanAPageIsRefusedWithoutNewPages)
{
    OverlayBench bench;
    GLGlyphCache cache(TestFont(500));
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(cache.GetGlyph('W'), nullptr);
    EXPECT_LE(cache.GetPageCount(), 1u);
    float width = -1, height = -1;
    cache.MeasureString("WW", &width, &height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
}

// When a page is full the next character opens a page at its corner; a string with characters
// of both pages is drawn exactly as the same string from one page.
TEST(GLGlyphCache, AStringAcrossTwoPagesDrawsLikeOneFromASinglePage)
{
    OverlayBench bench(200, 120);
    const wxFont font = TestFont(72);
    GLGlyphCache full(font);
    const wxString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    wxUniChar onSecondPage = 0;
    for (wxUniChar c : alphabet) {
        ASSERT_NE(full.GetGlyph(c), nullptr);
        if (full.GetPageCount() == 2) {
            onSecondPage = c;
            break;
        }
    }
    ASSERT_NE(onSecondPage, wxUniChar(0)) << "the alphabet fits one page; use a larger font";
    EXPECT_EQ(full.GetGlyph(onSecondPage)->u, 0.0f);
    EXPECT_EQ(full.GetGlyph(onSecondPage)->v, 0.0f);

    const wxString text = wxString("A") + onSecondPage + "B";
    GLGlyphCache fresh(font);
    auto drawWith = [&](GLGlyphCache& cache) {
        return bench.Draw([&](IRenderer*, wxDC*) {
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 1);
            cache.DrawString(text, 4.5f, 4.5f, 0);
            glDisable(GL_TEXTURE_2D);
        });
    };
    wxImage twoPages = drawWith(full);
    wxImage onePage = drawWith(fresh);
    EXPECT_EQ(fresh.GetPageCount(), 1u);
    EXPECT_FALSE(BrightBox(onePage).IsEmpty());
    EXPECT_TRUE(SamePixels(twoPages, onePage));
}

TEST(GLGlyphCache, PanesShareAFontsCacheAndAPassGivesBackFontsItDidNotUse)
{
    OverlayBench bench;
    const wxFont font = TestFont(14);
    GLRenderer second(bench.pane.frame);
    GLGlyphCache* first = bench.renderer.GetGlyphCache(font);
    EXPECT_EQ(second.GetGlyphCache(font), first);
    EXPECT_EQ(GetGlyphCacheUsers(font), 2);

    // A pass that draws with the font keeps it; one that does not gives it back.
    bench.Draw([&](IRenderer* r, wxDC* dc) { r->DrawText(dc, "12:00", font, *wxWHITE, 2, 2, 80, 20, 0, false); });
    EXPECT_EQ(GetGlyphCacheUsers(font), 2);
    EXPECT_EQ(bench.renderer.GetGlyphCacheCount(), 1u);
    bench.Draw([](IRenderer*, wxDC*) {});
    EXPECT_EQ(bench.renderer.GetGlyphCacheCount(), 0u);
    EXPECT_EQ(GetGlyphCacheUsers(font), 1);
    // The other pane's cache is still whole.
    EXPECT_NE(first->GetGlyph('1'), nullptr);
}

// Text lands where the software renderer puts it, in the colour asked for.
TEST(GLOverlays, TextAppearsWhereTheSoftwareRendererDrawsIt)
{
    OverlayBench bench;
    const wxFont font = TestFont(16);
    auto draw = [&](IRenderer* r, wxDC* dc) { r->DrawText(dc, "88", font, *wxGREEN, 10, 8, 60, 30, 0x900, false); };
    wxImage gl = bench.Draw(draw);

    wxRect expected = BrightBox(SoftwareDraw(bench, draw, wxSize(96, 64)), 60);
    wxRect drawn = BrightBox(gl, 60);
    ASSERT_FALSE(expected.IsEmpty());
    ASSERT_FALSE(drawn.IsEmpty());
    EXPECT_NEAR(drawn.x, expected.x, 1);
    EXPECT_NEAR(drawn.y, expected.y, 1);
    EXPECT_NEAR(drawn.width, expected.width, 2);
    EXPECT_NEAR(drawn.height, expected.height, 2);
    int red = 0, green = 0;
    for (int y = drawn.y; y < drawn.GetBottom(); ++y)
        for (int x = drawn.x; x < drawn.GetRight(); ++x) {
            red = std::max(red, static_cast<int>(gl.GetRed(x, y)));
            green = std::max(green, static_cast<int>(gl.GetGreen(x, y)));
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(green, 200);
}

// A bitmap overlay between two texts takes the texture binding; the second text is still drawn
// from its glyph page, not as solid blocks.
TEST(GLOverlays, TextAfterABitmapStillComesFromTheGlyphPage)
{
    OverlayBench bench;
    const wxFont font = TestFont(16);
    wxBitmap blue(6, 6, 24);
    {
        wxMemoryDC dc(blue);
        dc.SetBackground(*wxBLUE_BRUSH);
        dc.Clear();
    }
    wxImage image = bench.Draw([&](IRenderer* r, wxDC* dc) {
        r->DrawText(dc, "8", font, *wxWHITE, 4, 4, 0, 0, 0, false);
        r->DrawBitmap(dc, blue, 80, 50);
        r->DrawText(dc, "8", font, *wxWHITE, 44, 4, 0, 0, 0, false);
    });
    EXPECT_GT(image.GetBlue(82, 52), 200);
    EXPECT_LT(image.GetRed(82, 52), 50);
    wxImage left = Crop(image, wxRect(0, 0, 40, 40));
    wxImage right = Crop(image, wxRect(40, 0, 40, 40));
    ASSERT_FALSE(BrightBox(left).IsEmpty());
    EXPECT_TRUE(SamePixels(left, right));
}

// Right-to-left names come out as the toolkit lays them out (letters joined, runs in reading
// order), not as a row of separate letters from left to right.
TEST(GLOverlays, RightToLeftTextLooksAsTheSoftwareRendererDrawsIt)
{
    const wxFont font = TestFont(14);
    const char* const texts[] = {"المدخل الرئيسي", "כניסה ראשית", "القناة 3", "Cam חניה 2"};
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        const wxString text = wxString::FromUTF8(utf8);
        OverlayBench bench(200, 40);
        auto draw = [&](IRenderer* r, wxDC* dc) { r->DrawText(dc, text, font, *wxWHITE, 4, 4, 0, 0, 0, false); };
        wxImage gl = bench.Draw(draw);

        wxImage expected = SoftwareDraw(bench, draw, wxSize(200, 40));
        wxRect box = BrightBox(expected);
        ASSERT_FALSE(box.IsEmpty());
        EXPECT_NEAR(BrightBox(gl).width, box.width, 2);
        // The same pixels lit, allowing for an edge pixel here and there.
        int differ = 0, lit = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool a = expected.GetRed(x, y) > 128, b = gl.GetRed(x, y) > 128;
                lit += a;
                differ += a != b;
            }
        EXPECT_LT(differ, lit / 10) << differ << " of " << lit;
    }
}

// A clock after a right-to-left name makes a new line every frame: only the last few stay.
TEST(GLGlyphCache, RightToLeftLinesAreKeptToTheLastFew)
{
    OverlayBench bench;
    GLGlyphCache* cache = bench.renderer.GetGlyphCache(TestFont(10));
    float width = 0, height = 0;
    for (int i = 0; i < 200; ++i)
        cache->MeasureString(wxString::FromUTF8("القناة ") + wxString::Format("%d", i), &width, &height);
    EXPECT_GT(width, 0);
    EXPECT_GE(cache->GetLineCount(), 16u);
    EXPECT_LE(cache->GetLineCount(), 64u);
    EXPECT_EQ(cache->GetPageCount(), 0u);
}

TEST(GLOverlays, RectanglesAndOutlines)
{
    OverlayBench bench(64, 48);
    wxImage image = bench.Draw([](IRenderer* r, wxDC* dc) {
        r->FillRect(dc, 10, 10, 20, 10, *wxRED);
        r->DrawRect(dc, 36, 6, 20, 30, *wxGREEN, 2);
    });
    wxRect filled = BrightBox(image.GetSubImage(wxRect(0, 0, 34, 48)), 100);
    EXPECT_NEAR(filled.x, 10, 1);
    EXPECT_NEAR(filled.y, 10, 1);
    EXPECT_EQ(filled.width, 20);
    EXPECT_EQ(filled.height, 10);
    // Two nested outlines: two lit pixels across each edge (where a coordinate lands may round
    // a pixel either way), then the unlit inside.
    auto litRun = [&](int fromX, int fromY, int stepX, int stepY, int* start) {
        int x = fromX, y = fromY, run = 0;
        *start = -1;
        for (int i = 0; i < 6; ++i, x += stepX, y += stepY) {
            bool lit = image.GetGreen(x, y) > 200;
            if (lit && *start < 0)
                *start = stepX ? x : y;
            if (lit)
                ++run;
        }
        return run;
    };
    int start = 0;
    EXPECT_EQ(litRun(34, 20, 1, 0, &start), 2);   // left edge
    EXPECT_NEAR(start, 36, 1);
    EXPECT_EQ(litRun(45, 4, 0, 1, &start), 2);    // top edge
    EXPECT_NEAR(start, 6, 1);
    EXPECT_EQ(litRun(52, 20, 1, 0, &start), 2);   // right edge
    EXPECT_NEAR(start, 54, 1);
    EXPECT_EQ(litRun(45, 32, 0, 1, &start), 2);   // bottom edge
    EXPECT_NEAR(start, 34, 1);
    EXPECT_EQ(image.GetGreen(46, 20), 0);
}
