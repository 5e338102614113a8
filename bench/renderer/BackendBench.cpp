// CPU time per painted pane of the three drawing back ends in one run: software, Direct3D (our
// software device) and OpenGL (whatever GLX the display has), for 1, 4 and 16 panes of D1
// pictures in a 1600x1000 pane area. Every pane is painted by the toolkit as in the player: the
// paint asks the pane for its frame, which is negotiated with the pane's switcher and converted
// from the decoded 4:2:0 picture into the renderer's buffer, then rendered and presented.
// Pictures are camera-like: a detailed scene the camera pans across, objects moving through it
// and fresh sensor noise in every picture.
//
// The X server's CPU is counted too when its process id is given in BENCH_XSERVER_PID (run.sh
// does that), since a renderer can move work from the program into the server.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/XServerCpu.h"
#include "renderer/D3DRenderer.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"

namespace {

const int kWidth = 704;  // D1
const int kHeight = 576;
const int kPictures = 48;
const int kAreaWidth = 1600;
const int kAreaHeight = 1000;

struct Picture {
    std::vector<uint8_t> y, u, v;
};

// A scene larger than the picture: textured ground, edges and fine structure.
std::vector<Picture> MakePictures()
{
    const int sceneW = kWidth + 4 * kPictures, sceneH = kHeight + 2 * kPictures;
    std::mt19937 random(7);
    std::vector<uint8_t> scene(size_t(sceneW) * sceneH);
    std::uniform_int_distribution<int> grain(-24, 24);
    for (int y = 0; y < sceneH; ++y)
        for (int x = 0; x < sceneW; ++x) {
            double v = 110 + 50 * std::sin(x * 0.031) * std::cos(y * 0.047) + 30 * std::sin((x + 2 * y) * 0.21) +
                       ((x / 37 + y / 23) % 3 == 0 ? 40 : 0) + grain(random);
            scene[size_t(y) * sceneW + x] = uint8_t(std::clamp(v, 16.0, 235.0));
        }
    std::vector<Picture> pictures(kPictures);
    std::normal_distribution<double> noise(0, 3);
    for (int n = 0; n < kPictures; ++n) {
        Picture& p = pictures[n];
        p.y.resize(size_t(kWidth) * kHeight);
        p.u.resize(size_t(kWidth / 2) * (kHeight / 2));
        p.v.resize(p.u.size());
        const int panX = 4 * n, panY = 2 * n;  // the camera pans
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                double v = scene[size_t(y + panY) * sceneW + x + panX] + noise(random);
                // Two objects crossing the scene.
                const int carX = 40 + 12 * n, carY = 300;
                if (x >= carX && x < carX + 120 && y >= carY && y < carY + 60)
                    v = 200 - ((x - carX) % 20 < 3 ? 120 : 0);
                const int walkerX = 600 - 5 * n, walkerY = 120 + n;
                if (x >= walkerX && x < walkerX + 24 && y >= walkerY && y < walkerY + 70)
                    v = 60 + (y - walkerY) * 2;
                p.y[size_t(y) * kWidth + x] = uint8_t(std::clamp(v, 16.0, 235.0));
            }
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                p.u[size_t(y) * (kWidth / 2) + x] = uint8_t(128 + 20 * std::sin((x + 2 * n) * 0.05));
                p.v[size_t(y) * (kWidth / 2) + x] = uint8_t(128 + 25 * std::cos((y + n) * 0.04));
            }
    }
    return pictures;
}

AVPixelFormat FormatOf(int pixelType, bool* swapChroma)
{
    *swapChroma = pixelType == PIXEL_TYPE_YV12;
    switch (pixelType) {
    case PIXEL_TYPE_YUV422: return AV_PIX_FMT_YUYV422;
    case PIXEL_TYPE_UYV422: return AV_PIX_FMT_UYVY422;
    case PIXEL_TYPE_NV12: return AV_PIX_FMT_NV12;
    case PIXEL_TYPE_RGB24: return AV_PIX_FMT_RGB24;
    case PIXEL_TYPE_BGR24: return AV_PIX_FMT_BGR24;
    case PIXEL_TYPE_RGBA32: return AV_PIX_FMT_RGBA;
    default: return AV_PIX_FMT_YUV420P;
    }
}

// One pane: delivers the current picture on every paint, converted as the decoder front end
// converts (one cached bilinear scaler per pane).
class PaneSource : public IRendererGetFrame {
public:
    PaneSource(const std::vector<Picture>& pictures, int offset) : m_pictures(pictures), m_offset(offset) {}
    ~PaneSource() { sws_freeContext(m_sws); }

    void GetFrame(VideoWindow* window) override
    {
        RendererSwitcher* switcher = window->GetSwitcher();
        const Picture& p = m_pictures[(current + m_offset) % m_pictures.size()];
        int width = kWidth, height = kHeight, type = PIXEL_TYPE_YUV420P;
        wxRect source;
        switcher->NegotiateFrame(&width, &height, &type, &source);
        uint8_t* planes[3] = {};
        int pitches[3] = {};
        if (!switcher->GetFrameBuffer(width, height, type, planes, pitches))
            return;
        bool swap = false;
        const AVPixelFormat format = FormatOf(type, &swap);
        const int key[6] = {source.width, source.height, width, height, type, 0};
        if (!m_sws || !std::equal(key, key + 6, m_key)) {
            sws_freeContext(m_sws);
            m_sws = sws_getContext(source.width, source.height, AV_PIX_FMT_YUV420P, width, height, format,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::copy(key, key + 6, m_key);
        }
        const uint8_t* in[4] = {p.y.data() + source.y * kWidth + source.x,
                                p.u.data() + (source.y / 2) * (kWidth / 2) + source.x / 2,
                                p.v.data() + (source.y / 2) * (kWidth / 2) + source.x / 2, nullptr};
        const int inPitch[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
        uint8_t* out[4] = {planes[0], swap ? planes[2] : planes[1], swap ? planes[1] : planes[2], nullptr};
        int outPitch[4] = {pitches[0], swap ? pitches[2] : pitches[1], swap ? pitches[1] : pitches[2], 0};
        sws_scale(m_sws, in, inPitch, 0, source.height, out, outPitch);
        switcher->SubmitFrame(planes, pitches);
        ++paints;
        lastType = type;
    }

    size_t current = 0;
    int paints = 0;
    int lastType = -1;

private:
    const std::vector<Picture>& m_pictures;
    int m_offset;
    SwsContext* m_sws = nullptr;
    int m_key[6] = {};
};

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Result {
    double client = 0;  // ms of CPU per painted pane
    double server = -1;
    int type = -1;
    int actual = -1;
    bool temporarySoftware = false;
};

Result Measure(int rendererType, int panesPerSide, const std::vector<Picture>& pictures, int rounds)
{
    Result result;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "renderer bench");
    frame->SetClientSize(kAreaWidth, kAreaHeight);
    auto* holder = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(kAreaWidth, kAreaHeight));
    const int paneW = kAreaWidth / panesPerSide, paneH = kAreaHeight / panesPerSide;
    std::vector<std::unique_ptr<PaneSource>> sources;
    std::vector<VideoWindow*> windows;
    for (int row = 0; row < panesPerSide; ++row)
        for (int column = 0; column < panesPerSide; ++column) {
            auto* window = new VideoWindow("Renderer", holder, rendererType, wxID_ANY,
                                           wxPoint(column * paneW, row * paneH), wxSize(paneW, paneH));
            window->SetBackgroundColour(*wxBLACK);
            sources.push_back(std::make_unique<PaneSource>(pictures, int(windows.size()) * 5));
            window->SetFrameSource(sources.back().get());
            windows.push_back(window);
        }
    frame->Show();
    auto paintAll = [&] {
        for (VideoWindow* window : windows)
            window->Refresh(false);
        for (VideoWindow* window : windows)
            window->Update();
        wxTheApp->Yield(true);
    };
    // Settle: shown, laid out, geometry negotiated.
    for (int i = 0; i < 10; ++i)
        paintAll();
    int painted = 0;
    for (auto& s : sources)
        painted -= s->paints;
    const double client = ProcessCpuSeconds(), server = XServerCpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        for (auto& s : sources)
            ++s->current;
        paintAll();
    }
    const double clientUsed = ProcessCpuSeconds() - client;
    const double serverAfter = XServerCpuSeconds();
    for (auto& s : sources)
        painted += s->paints;
    if (painted > 0) {
        result.client = 1000.0 * clientUsed / painted;
        if (server >= 0 && serverAfter >= 0)
            result.server = 1000.0 * (serverAfter - server) / painted;
    }
    result.type = sources.front()->lastType;
    result.actual = windows.front()->GetSwitcher()->GetActualType();
    result.temporarySoftware = windows.front()->GetSwitcher()->IsTemporarySoftware();
    for (VideoWindow* window : windows)
        window->SetFrameSource(nullptr);
    frame->Destroy();
    wxTheApp->Yield(true);
    return result;
}

const char* Name(int type)
{
    switch (type) {
    case RENDERER_TYPE_SOFTWARE: return "software";
    case RENDERER_TYPE_OPENGL: return "OpenGL";
    case RENDERER_TYPE_DIRECT3D: return "Direct3D";
    default: return "?";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;  // more rounds for steadier figures
    // BENCH_ONLY=OpenGL:1 measures just that renderer at that pane count, so that a profiler sees
    // nothing else; no ratio is printed then unless the renderer is the software one.
    const std::string only = std::getenv("BENCH_ONLY") ? std::getenv("BENCH_ONLY") : "";
    const size_t colon = std::min(only.find(':'), only.size());
    const int onlyPanes = colon < only.size() ? std::atoi(only.c_str() + colon + 1) : 0;
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "bench_renderer_backends: no display\n");
        return 1;
    }
    SetD3DXDirectory(D3DX_DIRECTORY);
    {
        const std::vector<Picture> pictures = MakePictures();
        std::printf("CPU ms per painted pane, D1 %dx%d camera-like pictures, pane area %dx%d%s\n", kWidth, kHeight,
                    kAreaWidth, kAreaHeight,
                    std::getenv("BENCH_XSERVER_PID") ? " (program + X server)" : " (program only)");
        std::printf("%-7s %-9s %8s %8s %8s %6s  %s\n", "panes", "renderer", "program", "server", "total", "type",
                    "ratio to software (total)");
        for (int side : {1, 2, 4}) {
            const int panes = side * side;
            if (onlyPanes != 0 && onlyPanes != panes)
                continue;
            const int rounds = int(scale * (panes == 1 ? 150 : panes == 4 ? 60 : 20));
            Result software;
            for (int type : {RENDERER_TYPE_SOFTWARE, RENDERER_TYPE_DIRECT3D, RENDERER_TYPE_OPENGL}) {
                if (colon > 0 && only.compare(0, colon, Name(type)) != 0)
                    continue;
                Result r = Measure(type, side, pictures, rounds);
                if (type == RENDERER_TYPE_SOFTWARE)
                    software = r;
                const double total = r.client + std::max(r.server, 0.0);
                const double softwareTotal = software.client + std::max(software.server, 0.0);
                std::printf("%-7d %-9s %8.2f %8.2f %8.2f %6d  ", panes, Name(type), r.client, r.server, total, r.type);
                if (softwareTotal > 0)
                    std::printf("%.2f", total / softwareTotal);
                else
                    std::printf("-");
                std::printf("%s\n", r.actual != type || r.temporarySoftware ? "  (fell back to software)" : "");
                std::fflush(stdout);
            }
        }
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
