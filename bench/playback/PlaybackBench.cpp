// Times the video panel's own paths against ffmpeg on the same streams:
//   seek: GoToFrame to random positions of a long recording (GOP 12, 50, 250), milliseconds
//         per seek, beside `ffmpeg -ss T -i stream -frames:v 1 -f null -` per position;
//   open: Open of a 16 x 25 fps x 1 h recording (1.44 million entries) beside ffprobe counting
//         the packets of the same PS file;
//   play: every frame of every pane decoded, converted and painted by the software renderer as
//         fast as the panel can, on 1, 4 and 16 panes of D1 MPEG-4 and H.264 with camera-like
//         content, beside `ffmpeg -threads 1 -i stream -f null -` decoding the very streams the
//         player read (extracted from its recording) one after another, in turns.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "renderer/PixelType.h"
#include "renderer/VideoWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of every thread of this process, in milliseconds.
double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Wall and CPU time of one measured run.
struct Cost {
    double wallMs = 1e300;
    double cpuMs = 1e300;
    double paintMs = 0;  // player: of the wall time, the part spent painting
};

int Run(const std::string& cmd) {
    const int r = std::system(cmd.c_str());
    if (r != 0) std::fprintf(stderr, "failed (%d): %s\n", r, cmd.c_str());
    return r;
}

const int kPlaySeconds = 10;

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

    // Camera-like D1 content for the play part: a moving test scene with sensor noise, coded at
    // a recorder's bit rate (no B pictures, headers before every key picture), so decoding costs
    // what it costs on real recordings. The frame-number patterns of mkrecording decode almost
    // for free and would flatter the rest of the path.
    std::string EncodeChannel(const std::string& codec, int channel) {
        const std::string out = work + "/src-" + codec + std::to_string(channel) + (codec == "h264" ? ".h264" : ".m4v");
        const std::string scene = "testsrc2=size=704x576:rate=25:duration=" + std::to_string(kPlaySeconds) +
                                  ",hue=h=" + std::to_string(channel * 22) +
                                  ",noise=alls=10:allf=t+u:all_seed=" + std::to_string(channel + 1);
        std::string coder = codec == "h264"
                                ? "-c:v libx264 -preset veryfast -b:v 1500k -maxrate 2000k -bufsize 2000k "
                                  "-x264-params repeat-headers=1:scenecut=0 -f h264"
                                : "-c:v mpeg4 -b:v 2500k -maxrate 3000k -bufsize 3000k -flags +global_header "
                                  "-bsf:v dump_extra=freq=keyframe -f m4v";
        return "ffmpeg -v error -y -threads 1 -f lavfi -i '" + scene + "' -pix_fmt yuv420p -g 25 -keyint_min 25 "
               "-bf 0 " + coder + " '" + out + "'";
    }

    std::string SourcePath(const std::string& codec, int channel) {
        return work + "/src-" + codec + std::to_string(channel) + (codec == "h264" ? ".h264" : ".m4v");
    }

    // Encodes every channel's source, four at a time.
    void EncodeSources(const std::string& codec, int channels) {
        for (int c = 0; c < channels; c += 4) {
            std::string batch = "(";
            for (int k = c; k < channels && k < c + 4; ++k) batch += EncodeChannel(codec, k) + " & ";
            batch += "wait)";
            if (Run(batch) != 0) std::exit(1);
            for (int k = c; k < channels && k < c + 4; ++k) {
                FILE* f = std::fopen(SourcePath(codec, k).c_str(), "rb");
                if (!f) std::exit(1);
                std::fclose(f);
            }
        }
    }

    // Writes the first `channels` sources into one recording with the system's writer, 40 ms
    // apart, channels interleaved like a recorder's.
    std::string WriteRecording(const std::string& codec, int channels) {
        const std::string ps = work + "/play-" + codec + std::to_string(channels) + ".ps";
        std::vector<AVFormatContext*> inputs(channels, nullptr);
        PsFileInfo fi;
        fi.title = "bench";
        std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
        for (int c = 0; c < channels; ++c) {
            if (avformat_open_input(&inputs[c], SourcePath(codec, c).c_str(), nullptr, nullptr) < 0) std::exit(1);
            ch[c].streamId = PsStreamIdForChannel(c);
            ch[c].streamType = codec == "h264" ? PS_STREAM_H264 : PS_STREAM_MPEG4;
            ch[c].width16 = 704 / 16;
            ch[c].height16 = 576 / 16;
        }
        PsFile writer;
        if (writer.Create(ps, &fi, PS_MAX_CHANNELS, ch.data()) != 0) std::exit(1);
        AVPacket* packet = av_packet_alloc();
        std::vector<bool> done(channels, false);
        int left = channels;
        for (int64_t n = 0; left > 0; ++n) {
            for (int c = 0; c < channels; ++c) {
                if (done[c]) continue;
                if (av_read_frame(inputs[c], packet) < 0) {
                    done[c] = true;
                    --left;
                    continue;
                }
                const int64_t at = 1373536800000LL + n * 40;  // 2013-07-11 10:00:00 UTC
                const std::time_t seconds = std::time_t(at / 1000);
                std::tm tm{};
                gmtime_r(&seconds, &tm);
                PsFrameInfo info;
                info.channel = uint16_t(c);
                info.frameType = (packet->flags & AV_PKT_FLAG_KEY) ? PS_FRAME_I : PS_FRAME_P;
                info.year = uint16_t(tm.tm_year + 1900);
                info.month = uint16_t(tm.tm_mon + 1);
                info.day = uint16_t(tm.tm_mday);
                info.hour = uint32_t(tm.tm_hour);
                info.minute = uint32_t(tm.tm_min);
                info.second = uint32_t(tm.tm_sec);
                info.millisecond = uint32_t(at % 1000);
                info.payload = packet->data;
                info.payloadSize = uint32_t(packet->size);
                if (writer.WriteFrame(&info) != 0) std::exit(1);
                av_packet_unref(packet);
            }
        }
        av_packet_free(&packet);
        for (auto*& input : inputs) avformat_close_input(&input);
        if (writer.Close() != 0) std::exit(1);
        return ps;
    }

    // ffmpeg's own decoding time of a stream (its -benchmark real time, which leaves out process
    // start and probing, and its user + system time beside it), with the player's decoder
    // settings: one thread, and for H.264 no deblocking, as the panel decodes by default.
    Cost FfmpegDecode(const std::string& stream, bool h264) {
        const std::string cmd = std::string("ffmpeg -hide_banner -benchmark -v info -threads 1 ") +
                                (h264 ? "-skip_loop_filter all " : "") + "-i '" + stream + "' -f null - 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) std::exit(1);
        char line[512];
        Cost cost;
        bool found = false;
        while (std::fgets(line, sizeof line, p)) {
            const char* u = std::strstr(line, "utime=");
            const char* s = std::strstr(line, "stime=");
            const char* r = std::strstr(line, "rtime=");
            if (u && s && r) {
                cost.wallMs = std::atof(r + 6) * 1000.0;
                cost.cpuMs = (std::atof(u + 6) + std::atof(s + 6)) * 1000.0;
                found = true;
            }
        }
        if (pclose(p) != 0 || !found) {
            std::fprintf(stderr, "ffmpeg failed on %s\n", stream.c_str());
            std::exit(1);
        }
        return cost;
    }

    // One pass of the panel over every frame of the recording: each step shows one channel's
    // next picture, which is decoded, converted and painted by its pane at once.
    Cost PlayerPass(const std::string& ps, uint32_t* frames) {
        wxFrame* frame;
        VideoPanel* panel = NewPanel(frame, 1024, 768);
        panel->Open(wxString::FromUTF8(ps));
        // The panes were laid out anew for the recording's channels; GTK sizes the windows only
        // from its event loop, and until then a pane paints at its old size, scaling every
        // picture it was handed for the new one.
        for (int i = 0; i < 10; ++i) {
            wxYield();
            wxTheApp->ProcessPendingEvents();
            wxMilliSleep(20);
        }
        const uint32_t count = panel->GetFrameCount();
        const auto t0 = Clock::now();
        const double cpu0 = CpuMs();
        double paintMs = 0;
        // What the playback timer does for each tick, without the waiting: every frame that falls
        // due (all channels' frames of one time) is decoded into its pane, in one batch as the
        // clock's step does, then the panel paints the panes that changed. (GoToFrame is a user's
        // single step: it re-shows the frames of the current time and would repaint unchanged
        // panes.)
        for (uint32_t p = 0; p < count;) {
            uint16_t channel = 0;
            const int64_t time = panel->GetFrameTime(p, &channel);
            panel->BeginDecodeBatch();
            for (; p < count && panel->GetFrameTime(p, &channel) == time; ++p) panel->DecodeChannel(channel, p);
            panel->EndDecodeBatch();
            const auto painting = Clock::now();
            panel->Update();
            paintMs += MsSince(painting);
        }
        Cost cost;
        cost.paintMs = paintMs;
        cost.wallMs = MsSince(t0);
        cost.cpuMs = CpuMs() - cpu0;
        uint32_t fed = 0;
        for (uint16_t c = 0; c < 16; ++c) fed += panel->GetNextEntry(c);
        if (fed != count) std::fprintf(stderr, "only %u of %u frames were decoded\n", fed, count);
        *frames = count;
        panel->Shutdown();
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        return cost;
    }

    void Play(const std::vector<std::string>& codecs, const std::vector<int>& paneCounts, int rounds) {
        std::printf("play: every frame of every pane, software renderer, 1024x768 panel, D1 %d s per channel, "
                    "GOP 25, camera-like content; best of %d alternating passes\n",
                    kPlaySeconds, rounds);
        // The player decodes and converts on several threads, ffmpeg on one: the wall ratio
        // depends on how many cores are free, the CPU ratio does not.
        double load = -1;
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1) load = -1;
            std::fclose(f);
        }
        std::printf("  %u cores, load average %.1f at the start\n", std::thread::hardware_concurrency(), load);
        for (const std::string& codec : codecs) {
            const bool h264 = codec == "h264";
            int most = 0;
            for (int panes : paneCounts) most = std::max(most, panes);
            EncodeSources(codec, most);
            for (int panes : paneCounts) {
                const std::string ps = WriteRecording(codec, panes);
                std::vector<std::string> streams;
                for (int c = 0; c < panes; ++c) streams.push_back(Extract(ps, c, h264 ? "h264" : "m4v"));
                Cost ours, theirs;
                uint32_t count = 0;
                for (int round = 0; round < rounds; ++round) {
                    const Cost pass = PlayerPass(ps, &count);
                    if (pass.wallMs < ours.wallMs) ours.paintMs = pass.paintMs;
                    ours.wallMs = std::min(ours.wallMs, pass.wallMs);
                    ours.cpuMs = std::min(ours.cpuMs, pass.cpuMs);
                    Cost sum{0, 0};
                    for (const auto& s : streams) {
                        const Cost one = FfmpegDecode(s, h264);
                        sum.wallMs += one.wallMs;
                        sum.cpuMs += one.cpuMs;
                    }
                    theirs.wallMs = std::min(theirs.wallMs, sum.wallMs);
                    theirs.cpuMs = std::min(theirs.cpuMs, sum.cpuMs);
                }
                std::printf("  %-5s %2d panes: %u frames, player %.1f fps, ffmpeg %.1f fps, "
                            "player time / ffmpeg time %.3f wall, %.3f CPU (player CPU %.0f ms over %.0f ms, "
                            "%.0f ms of them painting)\n",
                            codec.c_str(), panes, count, count * 1000.0 / ours.wallMs, count * 1000.0 / theirs.wallMs,
                            ours.wallMs / theirs.wallMs, ours.cpuMs / theirs.cpuMs, ours.cpuMs, ours.wallMs,
                            ours.paintMs);
                std::fflush(stdout);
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
        std::fprintf(stderr, "usage: bench_playback MKRECORDING WORKDIR seek|open|play|all [play: CODEC|both PANES ROUNDS]\n");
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
    if (part == "play" || part == "all") {
        // Optional narrowing for profiling: play [mpeg4|h264|both] [PANES] [ROUNDS]
        std::vector<std::string> codecs = {"mpeg4", "h264"};
        std::vector<int> panes = {1, 4, 16};
        int rounds = 3;
        if (argc > 4 && std::string(argv[4]) != "both") codecs = {argv[4]};
        if (argc > 5 && std::atoi(argv[5]) > 0) panes = {std::atoi(argv[5])};
        if (argc > 6 && std::atoi(argv[6]) > 0) rounds = std::atoi(argv[6]);
        b.Play(codecs, panes, rounds);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
