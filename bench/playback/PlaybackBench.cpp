// Times the video panel's own paths against ffmpeg on the same streams:
//   seek: GoToFrame to random positions of a long recording (GOP 12, 50, 250), milliseconds
//         per seek, beside `ffmpeg -ss T -i stream -frames:v 1 -f null -` per position;
//   open: Open of a 16 x 25 fps x 1 h recording (1.44 million entries) beside ffprobe counting
//         the packets of the same PS file;
//   play: every frame of every pane decoded, converted and painted by the software renderer as
//         fast as the panel can, on 1, 4 and 16 panes of D1 MPEG-4 and H.264, beside
//         `ffmpeg -threads 1 -i stream -f null -` decoding the same streams one after another.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "renderer/PixelType.h"
#include "renderer/VideoWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int Run(const std::string& cmd) {
    const int r = std::system(cmd.c_str());
    if (r != 0) std::fprintf(stderr, "failed (%d): %s\n", r, cmd.c_str());
    return r;
}

struct Bench {
    std::string tool, work;

    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = work + "/" + name;
        if (Run("'" + tool + "' --quiet --out '" + path + "' " + args) != 0) std::exit(1);
        return path;
    }

    // The elementary stream of one channel, as ffmpeg reads it.
    std::string Extract(const std::string& ps, int channel, const char* ext) {
        PsFile file;
        if (file.Open(ps, 0, 0) != 0) std::exit(1);
        const std::string out = work + "/ch" + std::to_string(channel) + "." + ext;
        FILE* f = std::fopen(out.c_str(), "wb");
        std::vector<uint8_t> buffer(2097152);
        const uint32_t n = file.GetEntryCount(channel);
        for (uint32_t i = 0; i < n; ++i) {
            PsFrameInfo info;
            info.channel = static_cast<uint16_t>(channel);
            info.index = i;
            info.buffer = buffer.data();
            info.size = static_cast<uint32_t>(buffer.size());
            if (file.ReadPacket(&info) != 0) break;
            const int off = PsPacketPayloadOffset(buffer.data(), info.size, false);
            if (off >= 0) std::fwrite(buffer.data() + off, 1, info.size - off, f);
        }
        std::fclose(f);
        return out;
    }

    VideoPanel* NewPanel(wxFrame*& frame, int width, int height) {
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(width + 50, height + 50));
        wxPanel* holder = new wxPanel(frame);
        VideoPanel* panel = new VideoPanel(holder);
        panel->SetSize(0, 0, width + 2, height + 2);
        frame->Show();
        wxTheApp->ProcessPendingEvents();
        wxYield();
        panel->SetRendererType(RENDERER_TYPE_SOFTWARE);
        return panel;
    }

    void Seek() {
        std::printf("seek: GoToFrame to 40 random positions of 10 minutes of 352x288 MPEG-4, 25 fps\n");
        for (int gop : {12, 50, 250}) {
            const std::string ps = Make("seek" + std::to_string(gop) + ".ps",
                                        "--video 0:mpeg4:352x288 --duration 600 --gop " + std::to_string(gop));
            const std::string m4v = Extract(ps, 0, "m4v");
            const std::string mp4 = work + "/seek.mp4";
            Run("ffmpeg -v error -y -r 25 -i '" + m4v + "' -c copy '" + mp4 + "'");
            wxFrame* frame;
            VideoPanel* panel = NewPanel(frame, 704, 576);
            panel->Open(wxString::FromUTF8(ps));
            std::mt19937 rng(gop);
            std::vector<uint32_t> positions;
            for (int i = 0; i < 40; ++i) positions.push_back(rng() % panel->GetFrameCount());
            auto t0 = Clock::now();
            for (uint32_t p : positions) {
                panel->GoToFrame(p);
                panel->GetVideoWindow(0)->Update();
            }
            const double ours = MsSince(t0) / positions.size();
            t0 = Clock::now();
            for (uint32_t p : positions) {
                char ss[32];
                std::snprintf(ss, sizeof ss, "%.3f", p / 25.0);
                Run(std::string("ffmpeg -v error -threads 1 -ss ") + ss + " -i '" + mp4 + "' -frames:v 1 -f null -");
            }
            const double theirs = MsSince(t0) / positions.size();
            std::printf("  GOP %3d: player %.2f ms per seek, ffmpeg %.2f ms per seek (process start included), "
                        "ratio %.3f\n",
                        gop, ours, theirs, ours / theirs);
            std::fflush(stdout);
            panel->Shutdown();
            frame->Destroy();
            wxTheApp->ProcessPendingEvents();
        }
    }

    void Open() {
        std::printf("open: 16 channels x 25 fps x 1 h (1.44 million entries, 32x32 MJPEG)\n");
        std::string args = "--duration 3600 --gop 25";
        for (int c = 0; c < 16; ++c) args += " --video " + std::to_string(c) + ":mjpeg:32x32";
        const std::string ps = Make("open.ps", args);
        wxFrame* frame;
        VideoPanel* panel = NewPanel(frame, 704, 576);
        auto t0 = Clock::now();
        panel->Open(wxString::FromUTF8(ps));
        const double ours = MsSince(t0);
        const uint32_t entries = panel->GetFrameCount();
        t0 = Clock::now();
        Run("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + ps + "' > /dev/null");
        const double theirs = MsSince(t0);
        std::printf("  %u entries: Open %.0f ms, ffprobe counting packets %.0f ms, ratio %.3f\n", entries, ours,
                    theirs, ours / theirs);
        std::fflush(stdout);
        panel->Shutdown();
        frame->Destroy();
    }

    void Play() {
        std::printf("play: every frame of every pane, software renderer, D1, 10 s per channel, GOP 25\n");
        for (const char* codec : {"mpeg4", "h264"}) {
            const std::string ext = std::string(codec) == "h264" ? "h264" : "m4v";
            for (int panes : {1, 4, 16}) {
                std::string args = "--duration 10 --gop 25";
                for (int c = 0; c < panes; ++c) args += " --video " + std::to_string(c) + ":" + codec + ":704x576";
                const std::string ps = Make(std::string("play") + codec + std::to_string(panes) + ".ps", args);
                wxFrame* frame;
                VideoPanel* panel = NewPanel(frame, 1024, 768);
                panel->Open(wxString::FromUTF8(ps));
                const uint32_t count = panel->GetFrameCount();
                auto t0 = Clock::now();
                for (uint32_t p = 1; p <= count; ++p) {
                    panel->GoToFrame(p);  // one step: shows the frame at p - 1
                    // Channel c is in pane c here; only its window was invalidated.
                    uint16_t channel = 0;
                    panel->GetFrameTime(p - 1, &channel);
                    panel->GetVideoWindow(channel)->Update();
                }
                const double ours = MsSince(t0);
                double theirs = 0;
                for (int c = 0; c < panes; ++c) {
                    const std::string stream = Extract(ps, c, ext.c_str());
                    const auto t1 = Clock::now();
                    Run("ffmpeg -v error -threads 1 -i '" + stream + "' -f null -");
                    theirs += MsSince(t1);
                }
                std::printf("  %-5s %2d panes: %u frames, player %.1f fps, ffmpeg %.1f fps, "
                            "player time / ffmpeg time %.3f\n",
                            codec, panes, count, count * 1000.0 / ours, count * 1000.0 / theirs, ours / theirs);
                std::fflush(stdout);
                panel->Shutdown();
                frame->Destroy();
                wxTheApp->ProcessPendingEvents();
            }
        }
    }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_playback MKRECORDING WORKDIR seek|open|play|all\n");
        return 2;
    }
    if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wxWidgets failed to initialise (is DISPLAY set?)\n");
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    Bench b{argv[1], argv[2]};
    const std::string part = argv[3];
    if (part == "seek" || part == "all") b.Seek();
    if (part == "open" || part == "all") b.Open();
    if (part == "play" || part == "all") b.Play();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
