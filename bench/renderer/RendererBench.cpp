// Frames per second of the software path for a 16-pane grid: per pane, negotiate, convert and
// scale the decoded 704x576 picture into the renderer's BGR24 buffer, and draw it. Beside it,
// ffmpeg's conversion and scaling of the same frames alone (libswscale, as the decoder front
// end uses it), so the share of the drawing is visible.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"

namespace {

// Each of the 16 panes is 352x288, half the frame in both directions, so every conversion also
// scales down by 2:1.
const int kFrameWidth = 704;
const int kFrameHeight = 576;
const int kPanes = 16;
const int kPaneWidth = 352;
const int kPaneHeight = 288;
// The 25 generated frames are shown in turn, cycling by loop count.
const int kFrames = 25;

using Clock = std::chrono::steady_clock;

struct YuvFrame {
    std::vector<uint8_t> y, u, v;
};

// Builds 4:2:0 frames: the luma is a diagonal ramp shifted by 7 per frame, and each chroma plane
// has a quarter of the luma's samples.
std::vector<YuvFrame> MakeFrames()
{
    std::vector<YuvFrame> frames(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        YuvFrame& f = frames[n];
        f.y.resize(kFrameWidth * kFrameHeight);
        f.u.resize(kFrameWidth * kFrameHeight / 4);
        f.v.resize(kFrameWidth * kFrameHeight / 4);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
                f.y[y * kFrameWidth + x] = static_cast<uint8_t>((x + y + n * 7) & 0xFF);
        for (int i = 0; i < kFrameWidth * kFrameHeight / 4; ++i) {
            f.u[i] = static_cast<uint8_t>((i / 3 + n) & 0xFF);
            f.v[i] = static_cast<uint8_t>((255 - i / 5) & 0xFF);
        }
    }
    return frames;
}

// One cached scaler per destination size, as the decoder front end keeps one per wrapper.
class Converter {
public:
    // sws_freeContext accepts null, so a converter that never converted can be destroyed.
    ~Converter() { sws_freeContext(m_context); }
    bool Convert(const YuvFrame& frame, const wxRect& source, int width, int height, uint8_t* destination,
                 int pitch)
    {
        // sws_getCachedContext keeps the existing context when the sizes and formats match and
        // replaces it otherwise, so a converter fed a steady size builds its scaler once.
        m_context = sws_getCachedContext(m_context, source.width, source.height, AV_PIX_FMT_YUV420P, width, height,
                                         AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_context)
            return false;
        // The planes start at the source rectangle's origin, and chroma offsets are halved in both
        // directions; x = 10 and y = 6 give luma offset 6·704 + 10 and chroma offset 3·352 + 5.
        const uint8_t* planes[3] = {
            frame.y.data() + source.y * kFrameWidth + source.x,
            frame.u.data() + (source.y / 2) * (kFrameWidth / 2) + source.x / 2,
            frame.v.data() + (source.y / 2) * (kFrameWidth / 2) + source.x / 2,
        };
        const int pitches[3] = {kFrameWidth, kFrameWidth / 2, kFrameWidth / 2};
        uint8_t* out[1] = {destination};
        int outPitch[1] = {pitch};
        // Success means sws_scale produced exactly the requested number of output rows.
        return sws_scale(m_context, planes, pitches, 0, source.height, out, outPitch) == height;
    }

private:
    SwsContext* m_context = nullptr;
};

// Each pane owns its switcher, the bitmap it renders into, and its own cached scaler.
struct Pane {
    std::unique_ptr<RendererSwitcher> switcher;
    wxBitmap bitmap;
    Converter converter;
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // Both the software path and the ffmpeg comparison run for this many seconds; the default is
    // 3.
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;  // the duration is ours, not the toolkit's
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "bench_renderer: no display\n");
        return 1;
    }
    {
        std::vector<YuvFrame> frames = MakeFrames();
        std::vector<Pane> panes(kPanes);
        for (Pane& pane : panes) {
            // Each switcher has no parent window and uses the software renderer, with a render
            // area the size of its pane.
            pane.switcher = std::make_unique<RendererSwitcher>(nullptr, RENDERER_TYPE_SOFTWARE);
            pane.bitmap.Create(kPaneWidth, kPaneHeight, 24);
            pane.switcher->SetRenderArea(0, 0, kPaneWidth, kPaneHeight);
        }

        // Ours: the whole software path, with the conversion timed on its own as well.
        int shown = 0;
        // Collects only the time spent in Convert, so the drawing share can be derived later.
        Clock::duration converting{};
        Clock::time_point start = Clock::now();
        // One pass draws the same frame into all 16 panes and counts as one grid frame.
        while (Seconds(Clock::now() - start) < seconds) {
            const YuvFrame& frame = frames[shown % kFrames];
            for (Pane& pane : panes) {
                int width = kFrameWidth, height = kFrameHeight, pixelType = PIXEL_TYPE_YUV420P;
                wxRect source;
                // Negotiation can change the width, height, pixel type and source rectangle; these
                // values then drive both the buffer request and the conversion.
                pane.switcher->NegotiateFrame(&width, &height, &pixelType, &source);
                uint8_t* planes[3];
                int pitches[3];
                if (!pane.switcher->GetFrameBuffer(width, height, pixelType, planes, pitches))
                    return 2;
                Clock::time_point before = Clock::now();
                if (!pane.converter.Convert(frame, source, width, height, planes[0], pitches[0]))
                    return 3;
                converting += Clock::now() - before;
                pane.switcher->SubmitFrame(planes, pitches);
                // The memory DC exists only for one pane's render and releases the bitmap when it
                // goes out of scope at the end of the iteration.
                wxMemoryDC dc(pane.bitmap);
                pane.switcher->Render(dc);
            }
            ++shown;
        }
        double ours = Seconds(Clock::now() - start);

        // Peer: ffmpeg's conversion and scaling of the same frames into pane-sized BGR24.
        std::vector<Converter> converters(kPanes);
        // One 304,128-byte buffer (352·288·3) is overwritten by every converter, since only the
        // conversion work is measured.
        std::vector<uint8_t> out(kPaneWidth * kPaneHeight * 3);
        int converted = 0;
        start = Clock::now();
        while (Seconds(Clock::now() - start) < seconds) {
            const YuvFrame& frame = frames[converted % kFrames];
            for (Converter& c : converters)
                c.Convert(frame, wxRect(0, 0, kFrameWidth, kFrameHeight), kPaneWidth, kPaneHeight, out.data(),
                          kPaneWidth * 3);
            ++converted;
        }
        double peer = Seconds(Clock::now() - start);

        double oursFps = shown / ours;
        double peerFps = converted / peer;
        // Drawing is everything but conversion: negotiation, buffer handling, submission and
        // rendering; 10 s total with 4 s converting leaves 6 s.
        double drawing = ours - Seconds(converting);
        std::printf("software path, %d panes of %dx%d from %dx%d: %.1f grid frames/s\n", kPanes, kPaneWidth,
                    kPaneHeight, kFrameWidth, kFrameHeight, oursFps);
        std::printf("ffmpeg conversion+scale of the same frames: %.1f grid frames/s\n", peerFps);
        std::printf("ratio ours/ffmpeg (frames/s): %.3f\n", oursFps / peerFps);
        std::printf("drawing share of our path: %.1f%% (drawing %.2f ms per grid frame, conversion %.2f ms)\n",
                    100.0 * drawing / ours, 1000.0 * drawing / shown, 1000.0 * Seconds(converting) / shown);
    }
    // This runs after the inner block has closed, so the panes' switchers and bitmaps are gone
    // before the toolkit is cleaned up.
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
