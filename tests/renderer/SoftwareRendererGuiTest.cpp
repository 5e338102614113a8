/*
 * Checks SoftwareRenderer and the drawing helpers it comes with against pixels read back from
 * memory bitmaps or from the screen. Frames are built as tightly packed BGR24 byte arrays,
 * submitted through GetFrameBuffer and SubmitFrame, drawn with Render into a wxMemoryDC, and
 * compared with the source bytes pixel by pixel. A second route writes a frame only into the
 * renderer's 32-bit screen image, and the tests check that each later reader still gets that
 * frame. Further tests check scaling against ffmpeg, sizes at the edges, and the overlay
 * primitives for rectangles, lines, text and bitmaps, including how translucent colours are
 * blended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"

namespace {

// A frame whose every pixel differs in all three bytes, so a swap of red and blue shows.
std::vector<uint8_t> PatternFrame(int width, int height)
{
    // Three bytes per pixel with no row padding, in blue, green, red order.
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 3 + 10);        // blue
            p[1] = static_cast<uint8_t>(y * 5 + 20);        // green
            // With x under 64, blue runs 10 to 199 and stays clear of red. Green is at least 20
            // for every row used here, so a pixel left black by the background always differs from
            // a drawn one.
            p[2] = static_cast<uint8_t>(250 - x - y * 2);  // red
        }
    return bgr;
}

// A smooth picture: scaling it by any sensible method gives nearly the same result.
std::vector<uint8_t> GradientFrame(int width, int height)
{
    // Each channel changes by at most 2 per pixel, so a scaler's choice of filter changes the
    // result only a little.
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(40 + x);
            p[1] = static_cast<uint8_t>(30 + 2 * y);
            p[2] = static_cast<uint8_t>(220 - x);
        }
    return bgr;
}

void Submit(IRenderer& renderer, const std::vector<uint8_t>& bgr, int width, int height)
{
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(renderer.GetFrameBuffer(width, height, PIXEL_TYPE_BGR24, planes, pitches));
    // The BGR24 buffer must be tightly packed, and the row copy below relies on that.
    ASSERT_EQ(pitches[0], width * 3);
    for (int y = 0; y < height; ++y)
        memcpy(planes[0] + static_cast<size_t>(y) * pitches[0], &bgr[static_cast<size_t>(y) * width * 3], width * 3);
    ASSERT_TRUE(renderer.SubmitFrame(planes, pitches));
}

// The inner scope destroys the memory DC, which releases the bitmap before it is converted.
wxImage RenderToImage(IRenderer& renderer, int width, int height)
{
    wxBitmap bitmap(width, height, 24);
    {
        wxMemoryDC dc(bitmap);
        renderer.Render(dc);
    }
    // Whatever Render leaves undrawn keeps the new bitmap's contents, which are black in these
    // tests.
    return bitmap.ConvertToImage();
}

// Runs a drawing on a black bitmap and returns the result.
template <typename Draw>
wxImage DrawOnBlack(int width, int height, Draw draw)
{
    wxBitmap bitmap(width, height, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        // The callback draws through the DC, and the scope ends before the bitmap is converted.
        draw(&dc);
    }
    return bitmap.ConvertToImage();
}

// Compares a w×h frame placed at left, top in the image, mapping the frame's BGR bytes to the
// image's RGB. Only the first three mismatches are reported, and the total is checked at the end.
void ExpectFrameAt(const wxImage& image, const std::vector<uint8_t>& bgr, int width, int height, int left, int top)
{
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            if (image.GetRed(left + x, top + y) != p[2] || image.GetGreen(left + x, top + y) != p[1] ||
                image.GetBlue(left + x, top + y) != p[0]) {
                if (++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(image.GetRed(left + x, top + y)) << ","
                                  << int(image.GetGreen(left + x, top + y)) << ","
                                  << int(image.GetBlue(left + x, top + y)) << " not " << int(p[2]) << ","
                                  << int(p[1]) << "," << int(p[0]);
            }
        }
    EXPECT_EQ(mismatches, 0);
}

struct Rgb {
    int r, g, b;
};

Rgb At(const wxImage& image, int x, int y)
{
    return Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

}  // namespace

TEST(SoftwareRenderer, AcceptsOnlyBgr24)
{
    SoftwareRenderer r(nullptr);
    // Whatever the caller prefers, the software renderer asks for BGR24.
    EXPECT_EQ(r.ChoosePixelType(PIXEL_TYPE_YUV420P), PIXEL_TYPE_BGR24);
    EXPECT_EQ(r.ChoosePixelType(PIXEL_TYPE_RGBA32), PIXEL_TYPE_BGR24);
    uint8_t* planes[3];
    int pitches[3];
    EXPECT_FALSE(r.GetFrameBuffer(64, 48, PIXEL_TYPE_YUV420P, planes, pitches));
    EXPECT_FALSE(r.GetFrameBuffer(0, 48, PIXEL_TYPE_BGR24, planes, pitches));
    // 100000 × 100000 × 3 bytes is beyond the range of int, so the request is refused rather than
    // allocated.
    EXPECT_FALSE(r.GetFrameBuffer(100000, 100000, PIXEL_TYPE_BGR24, planes, pitches));  // would overflow
    EXPECT_TRUE(r.GetFrameBuffer(63, 47, PIXEL_TYPE_BGR24, planes, pitches));
    // 63 × 3 = 189 shows no row padding. The second pitch is 0 because BGR24 has a single plane.
    EXPECT_EQ(pitches[0], 189);
    EXPECT_EQ(pitches[1], 0);
}

TEST(SoftwareRenderer, OneToOneDrawEqualsTheFrame)
{
    // Widths around the copy's groups of four pixels.
    for (wxSize size : {wxSize(64, 48), wxSize(63, 47), wxSize(66, 49), wxSize(5, 3), wxSize(3, 2), wxSize(6, 2),
                        wxSize(7, 3), wxSize(10, 2), wxSize(1, 1)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        std::vector<uint8_t> frame = PatternFrame(size.x, size.y);
        SoftwareRenderer r(nullptr);
        Submit(r, frame, size.x, size.y);
        ExpectFrameAt(RenderToImage(r, size.x, size.y), frame, size.x, size.y, 0, 0);
    }
}

namespace {

// What a conversion that writes only the screen image does: the frame's bytes are left as they
// were (here: filled with a stale value) and the words hold the picture.
void SubmitAsWordsOnly(SoftwareRenderer& r, const std::vector<uint8_t>& bgr, int width, int height)
{
    // The order is: take the screen-image holder, get the frame buffer, fill the screen image,
    // submit, then mark the screen image written.
    r.TakeScreenImageHolder();
    uint8_t* planes[3];
    int pitches[3];
    ASSERT_TRUE(r.GetFrameBuffer(width, height, PIXEL_TYPE_BGR24, planes, pitches));
    uint32_t* words = nullptr;
    int pitch = 0;
    ASSERT_TRUE(r.GetScreenImage(width, height, &words, &pitch));
    // The frame buffer gets a value unrelated to the picture, so any reader that used these bytes
    // would fail the comparison.
    memset(planes[0], 0x55, static_cast<size_t>(pitches[0]) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            // Each word is opaque alpha in the top byte, then red, green and blue from high to
            // low, stepped by the screen image's own row pitch in bytes.
            reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(words) + static_cast<ptrdiff_t>(y) * pitch)[x] =
                0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    ASSERT_TRUE(r.SubmitFrame(planes, pitches));
    r.ScreenImageWritten();
}

void ExpectSameImage(const wxImage& a, const wxImage& b)
{
    ASSERT_EQ(a.GetSize(), b.GetSize());
    EXPECT_EQ(memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3), 0);
}

}  // namespace

// The same through a pane window on the screen: paint DC, double buffering and the switcher.
TEST(SoftwareRenderer, PaneWindowShowsTheFrameOneToOne)
{
    const int w = 64, h = 48;
    // The pane calls GetFrame when it paints, and shown counts how often it did.
    struct Source : IRendererGetFrame {
        std::vector<uint8_t> frame = PatternFrame(w, h);
        int shown = 0;
        bool wordsOnly = false;
        void GetFrame(VideoWindow* window) override
        {
            // The source asks for YUV420P, and the software pane must answer with BGR24 at the
            // pane's own size.
            int width = w, height = h, pixelType = PIXEL_TYPE_YUV420P;
            wxRect source;
            window->GetSwitcher()->NegotiateFrame(&width, &height, &pixelType, &source);
            ASSERT_EQ(wxSize(width, height), wxSize(w, h));
            ASSERT_EQ(pixelType, PIXEL_TYPE_BGR24);
            // SubmitAsWordsOnly needs the SoftwareRenderer itself, reached through the switcher's
            // current renderer.
            if (wordsOnly)
                SubmitAsWordsOnly(*dynamic_cast<SoftwareRenderer*>(window->GetSwitcher()->GetCurrentRenderer()),
                                  frame, w, h);
            else
                Submit(*window->GetSwitcher(), frame, w, h);
            ++shown;
        }
    } source;
    wxFrame* top = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(40, 40), wxSize(200, 150));
    wxPanel* panel = new wxPanel(top);
    VideoWindow* window =
        new VideoWindow("Renderer", panel, RENDERER_TYPE_SOFTWARE, wxID_ANY, wxPoint(10, 10), wxSize(w, h));
    window->SetFrameSource(&source);
    top->Show();
    top->Raise();
    // Until the window is on the screen at its size (a loaded machine may take long).
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         (!window->IsShownOnScreen() || window->GetClientSize() != wxSize(w, h)) && std::chrono::steady_clock::now() < end;) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Refresh and Update force a paint now, and Yield lets pending events finish.
    window->Refresh();
    window->Update();
    wxTheApp->Yield(true);
    EXPECT_GT(source.shown, 0);
    ASSERT_EQ(window->GetClientSize(), wxSize(w, h));

    // The grab reads the window's pixels from the screen, so this checks the path through the
    // paint DC and double buffering.
    ExpectFrameAt(testsupport::GrabSettled(wxRect(window->GetScreenPosition(), wxSize(w, h))), source.frame, w, h, 0, 0);

    // A picture the pane holds only in its screen image, drawn into a bitmap as a snapshot
    // draws it: the screen images go, the frame stays.
    source.wordsOnly = true;
    source.frame = GradientFrame(w, h);
    // Remembered so the test can tell that the refresh below really painted again.
    const int shown = source.shown;
    window->Refresh();
    window->Update();
    wxTheApp->Yield(true);
    ASSERT_GT(source.shown, shown);
    // Render into a fresh bitmap must show the frame that reached only the screen image.
    ExpectFrameAt(RenderToImage(*window->GetSwitcher(), w, h), source.frame, w, h, 0, 0);
    top->Destroy();
    wxTheApp->Yield(true);
}

// A frame that reached only the screen image is the frame for whoever reads it next, whether a
// paint draws it whole or scaled, or the frame buffer is read, also after a paint that kept
// it.
TEST(SoftwareRenderer, AFrameWrittenOnlyAsScreenWordsIsTheFrameForEveryReader)
{
    const int w = 66, h = 49;
    // before fills the renderer first so its screen images exist. plain shows the frame submitted
    // the usual way and is the reference for the scaled case.
    const std::vector<uint8_t> before = GradientFrame(w, h), frame = PatternFrame(w, h);
    SoftwareRenderer plain(nullptr);
    Submit(plain, frame, w, h);
    enum Reader { Whole, InAnArea, Scaled, FrameBuffer, KeptThenBuffer };
    for (Reader reader : {Whole, InAnArea, Scaled, FrameBuffer, KeptThenBuffer}) {
        SCOPED_TRACE(testing::Message() << "reader " << int(reader));
        SoftwareRenderer r(nullptr);
        Submit(r, before, w, h);
        // This first paint builds the screen images from before, and the words-only submission
        // then overwrites them.
        RenderToImage(r, w, h);  // the paint that makes the screen images
        SubmitAsWordsOnly(r, frame, w, h);
        switch (reader) {
        case Whole:
            ExpectFrameAt(RenderToImage(r, w, h), frame, w, h, 0, 0);
            break;
        case InAnArea:
            r.SetRenderArea(9, 4, w, h);
            // The bitmap is 20 by 10 larger than the frame, and the frame is expected at the
            // render area's corner.
            ExpectFrameAt(RenderToImage(r, w + 20, h + 10), frame, w, h, 9, 4);
            break;
        case Scaled:
            // Exact equality with the normally submitted frame, since scaling works from the frame
            // bytes and those must match the words.
            ExpectSameImage(RenderToImage(r, w / 2, h / 2), RenderToImage(plain, w / 2, h / 2));
            break;
        case FrameBuffer:
        case KeptThenBuffer: {
            if (reader == KeptThenBuffer) {
                // A paint that finds the picture converted already keeps the frame as it is.
                RenderToImage(r, w, h);
                // The holder is taken before the buffer and handed back through KeepScreenImage
                // before submitting, so this paint keeps the converted picture.
                const int holder = r.TakeScreenImageHolder();
                uint8_t* planes[3];
                int pitches[3];
                ASSERT_TRUE(r.GetFrameBuffer(w, h, PIXEL_TYPE_BGR24, planes, pitches));
                r.KeepScreenImage(holder);
                ASSERT_TRUE(r.SubmitFrame(planes, pitches));
                ExpectFrameAt(RenderToImage(r, w, h), frame, w, h, 0, 0);
            }
            uint8_t* planes[3];
            int pitches[3];
            ASSERT_TRUE(r.GetFrameBuffer(w, h, PIXEL_TYPE_BGR24, planes, pitches));
            // One memcmp over the whole frame is valid because the software buffer has no row
            // padding.
            EXPECT_EQ(memcmp(planes[0], frame.data(), frame.size()), 0);
            break;
        }
        }
    }
}

// Where raw bitmap access fails the frame goes through a converted bitmap; its colours must
// come out the same.
TEST(SoftwareRenderer, FallbackBitmapKeepsTheColours)
{
    const int w = 7, h = 3;
    std::vector<uint8_t> frame = PatternFrame(w, h);
    // The static-data flag makes the image use the frame's bytes in place. It reads them as red,
    // green, blue, so the channels arrive swapped, and the bitmap helper must undo that.
    wxImage bgr(w, h, frame.data(), true);
    wxBitmap bitmap = BitmapFromBgrImage(bgr);
    ASSERT_TRUE(bitmap.IsOk());
    ExpectFrameAt(bitmap.ConvertToImage(), frame, w, h, 0, 0);
}

TEST(SoftwareRenderer, OnePixelLargerDestinationIsNotRescaled)
{
    const int w = 352, h = 240;
    std::vector<uint8_t> frame = PatternFrame(w, h);
    SoftwareRenderer r(nullptr);
    Submit(r, frame, w, h);
    // A destination one column wider than the frame draws the frame unscaled.
    wxImage image = RenderToImage(r, w + 1, h);
    ExpectFrameAt(image, frame, w, h, 0, 0);
    EXPECT_EQ(image.GetRed(w, 10), 0);  // the spare column keeps the (black) background
}

TEST(SoftwareRenderer, RenderAreaOfABitmap)
{
    const int w = 40, h = 30;
    std::vector<uint8_t> frame = PatternFrame(w, h);
    SoftwareRenderer r(nullptr);
    // The area offsets the frame by 25, 7 inside a larger bitmap.
    r.SetRenderArea(25, 7, w, h);
    Submit(r, frame, w, h);
    wxImage image = RenderToImage(r, 100, 60);
    ExpectFrameAt(image, frame, w, h, 25, 7);
    // Pattern green is at least 20 everywhere, so 0 at the pixels just left of and just above the
    // area shows nothing was drawn there.
    EXPECT_EQ(image.GetGreen(24, 7), 0);
    EXPECT_EQ(image.GetGreen(25, 6), 0);
}

TEST(SoftwareRenderer, ScaledDrawIsCloseToFfmpegScale)
{
    const int w = 160, h = 120, ow = 80, oh = 60;
    std::vector<uint8_t> frame = GradientFrame(w, h);
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("in.bgr"), frame));
    // ffmpeg scales the same raw BGR frame with its default scaler as the reference.
    std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s 160x120 -i " +
                          testsupport::ShellQuote(dir.file("in.bgr")) +
                          " -vf scale=80:60 -f rawvideo -pix_fmt bgr24 " + testsupport::ShellQuote(dir.file("out.bgr"));
    ASSERT_EQ(testsupport::RunCommand(command), 0) << command;
    std::vector<uint8_t> expected = testsupport::ReadFileBytes(dir.file("out.bgr"));
    // The output must be exactly 80 × 60 × 3 bytes, so the comparison below indexes it safely.
    ASSERT_EQ(expected.size(), static_cast<size_t>(ow * oh * 3));

    SoftwareRenderer r(nullptr);
    Submit(r, frame, w, h);
    wxImage image = RenderToImage(r, ow, oh);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const uint8_t* e = &expected[(static_cast<size_t>(y) * ow + x) * 3];
            int d[3] = {std::abs(image.GetBlue(x, y) - e[0]), std::abs(image.GetGreen(x, y) - e[1]),
                        std::abs(image.GetRed(x, y) - e[2])};
            for (int c : d) {
                total += c;
                worst = std::max(worst, c);
            }
        }
    // The mean is over all 14400 channel values. The smooth gradient keeps the gap between filters
    // small, so the test allows an average under 2 and no channel more than 4 off.
    double mean = total / (ow * oh * 3);
    EXPECT_LT(mean, 2.0);
    EXPECT_LE(worst, 4);
}

TEST(SoftwareRenderer, PaneTooSmallForThePictureDrawsNothing)
{
    const int w = 64, h = 36;
    SoftwareRenderer r(nullptr);
    Submit(r, PatternFrame(w, h), w, h);
    // A 16:9 picture fitted into one pixel of width has no height; two pixels give it one.
    struct Case {
        wxSize pane;
        bool drawn;
    } cases[] = {{wxSize(1, 1), false}, {wxSize(1, 40), false}, {wxSize(2, 1), true}};
    for (const Case& c : cases) {
        wxImage image = RenderToImage(r, c.pane.x, c.pane.y);
        EXPECT_EQ(image.GetRed(0, 0) != 0, c.drawn) << c.pane.x << "x" << c.pane.y;
    }
}

TEST(SoftwareRenderer, OpaqueRectangleOutlineIsThicknessPixelsInside)
{
    SoftwareRenderer r(nullptr);
    const int x = 10, y = 8, w = 20, h = 16;
    // Thickness 0 is a fill (no outline pixels, the fill colour everywhere inside).
    for (int t : {0, 1, 2, 3, 4}) {
        // Thickness 0 fills instead, so every inside pixel counts as band.
        wxImage image = DrawOnBlack(40, 32, [&](wxDC* dc) {
            if (t == 0)
                r.FillRect(dc, x, y, w, h, wxColour(255, 0, 0));
            else
                r.DrawRect(dc, x, y, w, h, wxColour(255, 0, 0), t);
        });
        int wrong = 0;
        for (int py = 0; py < 32; ++py)
            for (int px = 0; px < 40; ++px) {
                bool inside = px >= x && px < x + w && py >= y && py < y + h;
                bool band = inside && (t == 0 || px < x + t || px >= x + w - t || py < y + t || py >= y + h - t);
                Rgb c = At(image, px, py);
                // A pixel is wrong if red is off from the band's expectation or if any green
                // appears.
                wrong += c.r != (band ? 255 : 0) || c.g != 0 ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << "thickness " << t;
    }
}

TEST(SoftwareRenderer, TranslucentFillsBlendOnce)
{
    SoftwareRenderer r(nullptr);
    const wxColour half(255, 255, 255, 128);
    // 50% fill: exact area, half intensity.
    wxImage fill = DrawOnBlack(30, 20, [&](wxDC* dc) { r.FillRect(dc, 5, 4, 10, 6, half); });
    for (int py = 0; py < 20; ++py)
        for (int px = 0; px < 30; ++px) {
            bool inside = px >= 5 && px < 15 && py >= 4 && py < 10;
            // 255 at alpha 128 over black blends to 128 in green.
            EXPECT_EQ(At(fill, px, py).g, inside ? 128 : 0) << px << "," << py;
        }
    // A negative size is turned around.
    wxImage turned = DrawOnBlack(30, 20, [&](wxDC* dc) { r.FillRect(dc, 15, 10, -10, -6, half); });
    EXPECT_EQ(At(turned, 5, 4).g, 128);
    EXPECT_EQ(At(turned, 15, 10).g, 0);
    // Alpha 0 draws nothing.
    wxImage none = DrawOnBlack(30, 20, [&](wxDC* dc) { r.FillRect(dc, 0, 0, 30, 20, wxColour(255, 255, 255, 0)); });
    EXPECT_EQ(At(none, 10, 10).g, 0);

    // A translucent outline blends every pixel of its band exactly once, corners included, also
    // where the rectangle is too small for a hole.
    struct Outline {
        int x, y, w, h, t;
    } outlines[] = {{4, 3, 20, 14, 3}, {4, 3, 10, 4, 3}, {4, 3, 5, 12, 3}, {4, 3, 6, 6, 3}};
    for (const Outline& o : outlines) {
        wxImage outline = DrawOnBlack(30, 20, [&](wxDC* dc) { r.DrawRect(dc, o.x, o.y, o.w, o.h, half, o.t); });
        int wrong = 0;
        for (int py = 0; py < 20; ++py)
            for (int px = 0; px < 30; ++px) {
                bool inside = px >= o.x && px < o.x + o.w && py >= o.y && py < o.y + o.h;
                bool band = inside && (px < o.x + o.t || px >= o.x + o.w - o.t || py < o.y + o.t ||
                                       py >= o.y + o.h - o.t);
                wrong += At(outline, px, py).g != (band ? 128 : 0) ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << o.w << "x" << o.h << " thickness " << o.t;
    }
}

TEST(SoftwareRenderer, TranslucentLinesKeepTheirWidth)
{
    SoftwareRenderer r(nullptr);
    const wxColour red(255, 0, 0, 128);
    // Horizontal and vertical lines have an empty span in one direction; a wide pen must still
    // show its full width.
    wxImage horizontal = DrawOnBlack(40, 30, [&](wxDC* dc) { r.DrawLine(dc, 5, 15, 35, 15, red, 5); });
    // A 5-wide pen on row 15 is expected on rows 13 to 16, and rows 9 and 20 stay black.
    for (int py : {13, 14, 15, 16})
        EXPECT_EQ(At(horizontal, 20, py).r, 128) << "row " << py;
    EXPECT_EQ(At(horizontal, 20, 9).r, 0);
    EXPECT_EQ(At(horizontal, 20, 20).r, 0);
    // Green at 0 shows the red line added no other channel.
    EXPECT_EQ(At(horizontal, 20, 15).g, 0);

    wxImage vertical = DrawOnBlack(40, 30, [&](wxDC* dc) { r.DrawLine(dc, 20, 3, 20, 27, red, 3); });
    EXPECT_EQ(At(vertical, 20, 15).r, 128);
    EXPECT_EQ(At(vertical, 19, 15).r, 128);
    EXPECT_EQ(At(vertical, 25, 15).r, 0);

    // A translucent black line darkens what is below it.
    wxImage white = DrawOnBlack(40, 30, [&](wxDC* dc) {
        dc->SetBackground(*wxWHITE_BRUSH);
        dc->Clear();
        r.DrawLine(dc, 5, 5, 35, 25, wxColour(0, 0, 0, 128), 3);
    });
    // Black at alpha 128 over white leaves 255 − 128 = 127.
    EXPECT_EQ(At(white, 20, 15).r, 127);
    // Far from the line's path, the white stays untouched.
    EXPECT_EQ(At(white, 35, 5).r, 255);

    // Opaque lines go straight to the DC.
    wxImage opaque = DrawOnBlack(40, 30, [&](wxDC* dc) { r.DrawLine(dc, 5, 15, 35, 15, wxColour(0, 255, 0), 1); });
    EXPECT_EQ(At(opaque, 20, 15).g, 255);
}

TEST(SoftwareRenderer, TextAndBitmaps)
{
    SoftwareRenderer r(nullptr);
    wxFont font(wxFontInfo(14));
    wxImage text = DrawOnBlack(200, 60, [&](wxDC* dc) {
        // Alignment 0x600 puts the yellow text at the box's bottom right, so no lit pixel may
        // appear in the left half.
        r.DrawText(dc, "HHHH", font, wxColour(255, 255, 0), 0, 0, 200, 60, 0x600, false);  // bottom right
    });
    int lit = 0, litLeft = 0;
    for (int py = 0; py < 60; ++py)
        for (int px = 0; px < 200; ++px)
            if (At(text, px, py).r > 128 && At(text, px, py).g > 128) {
                ++lit;
                litLeft += px < 100 ? 1 : 0;
            }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(litLeft, 0);

    // Text ignores the colour's alpha: a translucent colour draws the same glyphs at full strength.
    auto draw = [&](const wxColour& colour) {
        return DrawOnBlack(200, 60, [&](wxDC* dc) { r.DrawText(dc, "HHHH", font, colour, 0, 0, 200, 60, 0, false); });
    };
    wxImage opaque = draw(wxColour(255, 255, 0));
    wxImage translucent = draw(wxColour(255, 255, 0, 64));
    int differ = 0;
    for (int py = 0; py < 60; ++py)
        for (int px = 0; px < 200; ++px)
            differ += At(opaque, px, py).r != At(translucent, px, py).r ? 1 : 0;
    EXPECT_EQ(differ, 0);

    wxImage picture(4, 4);
    picture.SetRGB(wxRect(0, 0, 4, 4), 0, 0, 255);
    // The left half is magenta and made the mask colour, and the right half stays blue.
    picture.SetRGB(wxRect(0, 0, 2, 4), 255, 0, 255);
    picture.SetMaskColour(255, 0, 255);
    wxImage drawn = DrawOnBlack(10, 10, [&](wxDC* dc) { r.DrawBitmap(dc, wxBitmap(picture), 3, 3); });
    // Drawn at 3, 3: pixel 6, 4 is picture column 3, which is blue; pixel 3, 4 is the masked
    // column 0 and stays black.
    EXPECT_EQ(At(drawn, 6, 4).b, 255);
    EXPECT_EQ(At(drawn, 3, 4).r, 0);  // masked out
}

TEST(CopyBitmapToPixels32, BothByteOrdersWithAlpha)
{
    wxImage image(2, 2);
    image.SetRGB(0, 0, 10, 20, 30);
    image.SetRGB(1, 0, 40, 50, 60);
    image.SetRGB(0, 1, 70, 80, 90);
    image.SetRGB(1, 1, 100, 110, 120);
    // Two 4-byte pixels fill 8 of each row's 12 bytes. The last 4 are expected to stay 0.
    const int pitch = 12;  // rows wider than the pixels
    struct Case {
        bool withAlpha, blueFirst;
        std::vector<uint8_t> expected;
    } cases[] = {
        {false, true, {30, 20, 10, 255, 60, 50, 40, 255, 0, 0, 0, 0, 90, 80, 70, 255, 120, 110, 100, 255, 0, 0, 0, 0}},
        {false, false, {10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0, 70, 80, 90, 255, 100, 110, 120, 255, 0, 0, 0, 0}},
        {true, false, {10, 20, 30, 1, 40, 50, 60, 2, 0, 0, 0, 0, 70, 80, 90, 3, 100, 110, 120, 4, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        wxImage source = image.Copy();
        if (c.withAlpha) {
            source.SetAlpha();
            source.SetAlpha(0, 0, 1);
            source.SetAlpha(1, 0, 2);
            source.SetAlpha(0, 1, 3);
            source.SetAlpha(1, 1, 4);
        }
        // Zero-filled so that any write into the row padding shows up in the comparison.
        std::vector<uint8_t> out(2 * pitch, 0);
        CopyBitmapToPixels32(wxBitmap(source), out.data(), pitch, c.blueFirst);
        EXPECT_EQ(out, c.expected) << "alpha " << c.withAlpha << " blue first " << c.blueFirst;
    }
}

// A thin translucent line keeps only the pixels of exactly its colour; smoothing would leave
// none of them, and the line would vanish.
TEST(SoftwareRenderer, TranslucentDiagonalLinesStayWhole)
{
    SoftwareRenderer r(nullptr);
    const wxColour green(0, 255, 0, 128);
    for (int width : {1, 2, 3}) {
        wxImage image = DrawOnBlack(60, 40, [&](wxDC* dc) { r.DrawLine(dc, 5, 5, 55, 30, green, width); });
        int columns = 0;
        for (int px = 6; px < 55; ++px) {
            bool lit = false;
            for (int py = 0; py < 40; ++py)
                lit = lit || At(image, px, py).g == 128;
            columns += lit ? 1 : 0;
        }
        // Columns 6 to 54 are 49, and each must hold at least one pixel of exactly green 128.
        EXPECT_EQ(columns, 49) << "pen width " << width;
    }
}
