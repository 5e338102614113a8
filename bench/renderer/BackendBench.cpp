// CPU time per painted pane of the drawing back ends in one run: software (None), automatic
// mode (what it takes: Direct3D, our software device), Direct3D and OpenGL (whatever GLX the
// display has), for 1, 4 and 16 panes of D1 pictures in a 1600x1000 pane area. Every pane is
// painted by the toolkit as in the player: the paint asks the pane for its frame, which is
// negotiated with the pane's switcher and converted by the decoder front end from its decoded
// picture into the renderer's buffer (as the video panel has it converted: into the software
// renderer's screen image where it offers one), then rendered and presented. The pictures are
// MPEG-4 key pictures, each decoded once into a decoder of its own beforehand: the decoding is
// not counted. Pictures are camera-like: a detailed scene the camera pans across, objects moving
// through it and fresh sensor noise in every picture.
//
// The X server's CPU is counted too when its process id is given in BENCH_XSERVER_PID (run.sh
// does that), since a renderer can move work from the program into the server.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
#include <libavcodec/avcodec.h>
}

#include "bench/XServerCpu.h"
#include "decoding/VideoDecoderWrapper.h"
#include "recording/PsFormat.h"
#include "renderer/D3DRenderer.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"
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

// Each picture as an MPEG-4 key picture, decoded by a decoder of its own, which then holds it.
std::vector<std::unique_ptr<VideoDecoderWrapper>> DecodedPictures(const std::vector<Picture>& pictures)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!encoder)
        std::exit(1);
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 25};
    encoder->gop_size = 1;
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(encoder, codec, nullptr) < 0)
        std::exit(1);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<std::unique_ptr<VideoDecoderWrapper>> decoded;
    for (size_t n = 0; n < pictures.size(); ++n) {
        const Picture& p = pictures[n];
        frame->width = kWidth;
        frame->height = kHeight;
        frame->format = AV_PIX_FMT_YUV420P;
        frame->data[0] = const_cast<uint8_t*>(p.y.data());
        frame->data[1] = const_cast<uint8_t*>(p.u.data());
        frame->data[2] = const_cast<uint8_t*>(p.v.data());
        frame->linesize[0] = kWidth;
        frame->linesize[1] = frame->linesize[2] = kWidth / 2;
        frame->pts = int64_t(n);
        if (avcodec_send_frame(encoder, frame) < 0 || avcodec_receive_packet(encoder, packet) < 0)
            std::exit(1);
        auto decoder = std::make_unique<VideoDecoderWrapper>();
        int got = 0;
        if (!decoder->Open(PS_STREAM_MPEG4, kWidth, kHeight, 1) ||
            decoder->Decompress(&got, packet->data, packet->size) < 0 ||
            (!decoder->HasPicture() && decoder->Decompress(&got, nullptr, 0) < 0) || !decoder->HasPicture())
            std::exit(1);
        decoded.push_back(std::move(decoder));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return decoded;
}

// One pane: delivers the current picture on every paint, negotiated and converted as the
// video panel has it done.
class PaneSource : public IRendererGetFrame {
public:
    PaneSource(const std::vector<std::unique_ptr<VideoDecoderWrapper>>& pictures, int offset)
        : m_pictures(pictures), m_offset(offset)
    {
    }

    void GetFrame(VideoWindow* window) override
    {
        RendererSwitcher* switcher = window->GetSwitcher();
        VideoDecoderWrapper& picture = *m_pictures[(current + m_offset) % m_pictures.size()];
        int width = kWidth, height = kHeight, type = PIXEL_TYPE_YUV420P;
        wxRect source;
        switcher->SetAspectRatio(4.f / 3.f);
        switcher->NegotiateFrame(&width, &height, &type, &source);
        auto* software = dynamic_cast<SoftwareRenderer*>(switcher->GetCurrentRenderer());
        if (software)
            software->TakeScreenImageHolder();
        uint8_t* planes[3] = {};
        int pitches[3] = {};
        if (!switcher->GetFrameBuffer(width, height, type, planes, pitches))
            return;
        uint32_t* screen = nullptr;
        int screenPitch = 0;
        if (!(software && type == PIXEL_TYPE_BGR24 && software->GetScreenImage(width, height, &screen, &screenPitch)))
            screen = nullptr;
        bool written = false;
        picture.ConvertPicture(planes, pitches, type, width, height, source.x, source.y, source.width, source.height,
                               nullptr, screen, screenPitch, &written);
        switcher->SubmitFrame(planes, pitches);
        if (screen && written)
            software->ScreenImageWritten();
        ++paints;
        lastType = type;
    }

    size_t current = 0;
    int paints = 0;
    int lastType = -1;

private:
    const std::vector<std::unique_ptr<VideoDecoderWrapper>>& m_pictures;
    int m_offset;
};

double OwnCpuSeconds()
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

Result Measure(int rendererType, int panesPerSide, const std::vector<std::unique_ptr<VideoDecoderWrapper>>& pictures,
               int rounds)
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
    const double client = OwnCpuSeconds(), server = XServerCpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        for (auto& s : sources)
            ++s->current;
        paintAll();
    }
    const double clientUsed = OwnCpuSeconds() - client;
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
    case RENDERER_TYPE_AUTO: return "automatic";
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
        const std::vector<std::unique_ptr<VideoDecoderWrapper>> pictures = DecodedPictures(MakePictures());
        const int repeats = 5;
        std::printf("CPU ms per painted pane, D1 %dx%d camera-like pictures, pane area %dx%d%s; medians of %d runs "
                    "of each renderer taken in turns\n",
                    kWidth, kHeight, kAreaWidth, kAreaHeight,
                    std::getenv("BENCH_XSERVER_PID") ? " (program + X server)" : " (program only)", repeats);
        std::printf("%-7s %-9s %8s %8s %8s %6s  %s\n", "panes", "renderer", "program", "server", "total", "type",
                    "ratio to software (None): program, total");
        const int types[] = {RENDERER_TYPE_SOFTWARE, RENDERER_TYPE_AUTO, RENDERER_TYPE_DIRECT3D, RENDERER_TYPE_OPENGL};
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? -1.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        for (int side : {1, 2, 4}) {
            const int panes = side * side;
            if (onlyPanes != 0 && onlyPanes != panes)
                continue;
            const int rounds = int(scale * (panes == 1 ? 150 : panes == 4 ? 60 : 20));
            std::vector<double> client[4], server[4];
            Result last[4];
            for (int repeat = 0; repeat < repeats; ++repeat)
                for (int t = 0; t < 4; ++t) {
                    if (colon > 0 && only.compare(0, colon, Name(types[t])) != 0)
                        continue;
                    last[t] = Measure(types[t], side, pictures, rounds);
                    client[t].push_back(last[t].client);
                    server[t].push_back(last[t].server);
                }
            double softwareProgram = -1, softwareTotal = -1;
            for (int t = 0; t < 4; ++t) {
                if (client[t].empty())
                    continue;
                const double c = median(client[t]), x = median(server[t]);
                const double total = c + std::max(x, 0.0);
                if (types[t] == RENDERER_TYPE_SOFTWARE) {
                    softwareProgram = c;
                    softwareTotal = total;
                }
                std::printf("%-7d %-9s %8.2f %8.2f %8.2f %6d  ", panes, Name(types[t]), c, x, total, last[t].type);
                if (softwareTotal > 0)
                    std::printf("%.2f, %.2f", c / softwareProgram, total / softwareTotal);
                else
                    std::printf("-");
                if (types[t] == RENDERER_TYPE_AUTO)
                    std::printf("  (took %s)", last[t].temporarySoftware ? "software" : Name(last[t].actual));
                else if (last[t].actual != types[t] || last[t].temporarySoftware)
                    std::printf("  (fell back to software)");
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
