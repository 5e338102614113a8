// Times the video panel's own paths against ffmpeg on the same streams:
//   seek: GoToFrame to random positions of a long recording (GOP 12, 50, 250), milliseconds
//         per seek, beside `ffmpeg -ss T -i stream -frames:v 1 -f null -` per position;
//   open: Open of a 16 x 25 fps x 1 h recording (1.44 million entries) beside ffprobe counting
//         the packets of the same PS file;
//   play: every frame of every pane decoded, converted and painted by the software renderer as
//         fast as the panel can, on 1, 4 and 16 panes of MPEG-4 and H.264, camera-like pictures
//         at D1 and 1920x1088 and block patterns at D1, beside `ffmpeg -threads 1` decoding the
//         very streams the player read one after another and beside a mosaic of them composed
//         by ffmpeg; then normal-speed play of the D1 camera recordings, beside the mosaic as
//         fast as it can and, for what idling between frames costs on its own, the mosaic
//         reading its inputs at their frame rate (ffmpeg -re).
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
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/XServerCpu.h"
#include "decoding/AvcodecLoader.h"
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

// CPU time of the X server, in milliseconds; -1 when unknown.
double XServerCpuMs() {
    const double seconds = XServerCpuSeconds();
    return seconds < 0 ? -1 : seconds * 1000.0;
}

// Wall and CPU time of one measured run.
struct Cost {
    double wallMs = 1e300;
    double cpuMs = 1e300;
    double paintCpuMs = 0;  // player: of the CPU time, the part spent painting on the GUI thread
    double xServerCpuMs = -1;  // player: what the X server spent meanwhile, -1 when unknown
};

int Run(const std::string& cmd) {
    const int r = std::system(cmd.c_str());
    if (r != 0) std::fprintf(stderr, "failed (%d): %s\n", r, cmd.c_str());
    return r;
}

// The panel and the mosaic peer's picture.
const int kMosaicWidth = 1600, kMosaicHeight = 900;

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

    // GTK sizes windows only from its event loop: after the panes are laid out anew for a
    // recording, a pane paints at its old size until the loop has run.
    static void LetPanesTakeTheirSizes() {
        for (int i = 0; i < 10; ++i) {
            wxYield();
            wxTheApp->ProcessPendingEvents();
            wxMilliSleep(20);
        }
    }

    VideoPanel* NewPanel(wxFrame*& frame, int width, int height) {
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(width + 50, height + 50));
        wxPanel* holder = new wxPanel(frame);
        // As the player's main window and the panel holding the panes draw their backgrounds.
        frame->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
        holder->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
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

    // What the play part plays: mkrecording's camera-like pictures (a detailed scene panned by
    // the camera, moving objects, fresh noise in every picture: decoding costs what it costs on
    // real recordings) or its frame-number block patterns (decoding almost for free, so the
    // rest of the path shows).
    struct Content {
        const char* picture;  // mkrecording --picture
        int width, height;
        int seconds;          // per channel
    };

    std::string SourcePath(const Content& c, const std::string& codec, int channel) {
        return work + "/src-" + c.picture + std::to_string(c.width) + "-" + codec + std::to_string(channel) +
               (codec == "h264" ? ".h264" : ".m4v");
    }

    // Writes every channel's stream (its own single-channel recording, then its elementary
    // stream), four channels at a time; each channel has a scene of its own.
    void EncodeSources(const Content& c, const std::string& codec, int channels) {
        for (int first = 0; first < channels; first += 4) {
            std::string batch = "(";
            for (int k = first; k < channels && k < first + 4; ++k)
                batch += "'" + tool + "' --quiet --out '" + work + "/one" + std::to_string(k) + ".ps' --video 0:" +
                         codec + ":" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                         " --gop 25 --fps 25 --duration " + std::to_string(c.seconds) + " --picture " + c.picture +
                         " --seed " + std::to_string(k + 1) + " & ";
            batch += "wait)";
            if (Run(batch) != 0) std::exit(1);
            for (int k = first; k < channels && k < first + 4; ++k) {
                const std::string one = work + "/one" + std::to_string(k) + ".ps";
                const std::string es = Extract(one, 0, codec == "h264" ? "h264" : "m4v");
                if (std::rename(es.c_str(), SourcePath(c, codec, k).c_str()) != 0) std::exit(1);
                std::remove(one.c_str());
                std::remove((one + "i").c_str());
            }
        }
    }

    // Writes the first `channels` sources into one recording with the system's writer, 40 ms
    // apart, channels interleaved like a recorder's.
    std::string WriteRecording(const Content& content, const std::string& codec, int channels) {
        const std::string ps = work + "/play-" + codec + std::to_string(channels) + ".ps";
        std::vector<AVFormatContext*> inputs(channels, nullptr);
        PsFileInfo fi;
        fi.title = "bench";
        std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
        for (int c = 0; c < channels; ++c) {
            if (avformat_open_input(&inputs[c], SourcePath(content, codec, c).c_str(), nullptr, nullptr) < 0)
                std::exit(1);
            ch[c].streamId = PsStreamIdForChannel(c);
            ch[c].streamType = codec == "h264" ? PS_STREAM_H264 : PS_STREAM_MPEG4;
            ch[c].width16 = uint8_t(content.width / 16);
            ch[c].height16 = uint8_t(content.height / 16);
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

    // ffmpeg's own time for a command (its -benchmark real time, which leaves out process start
    // and probing, and its user + system time beside it).
    Cost Ffmpeg(const std::string& args) {
        const std::string cmd = "ffmpeg -hide_banner -nostdin -benchmark -v info " + args + " -f null - 2>&1";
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
            std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str());
            std::exit(1);
        }
        return cost;
    }

    // An input with the player's decoder settings: one thread, and for H.264 no deblocking, as
    // the panel decodes by default.
    static std::string Input(const std::string& stream, bool h264, bool paced = false) {
        return std::string(paced ? "-re " : "") + "-threads 1 " + (h264 ? "-skip_loop_filter all " : "") + "-i '" +
               stream + "' ";
    }

    // The mosaic peer: ffmpeg decodes the same streams, scales each to its cell of a
    // kMosaicWidth x kMosaicHeight grid like the panel's and composes them into one picture.
    // Paced: it reads its inputs at their frame rate, as a player shows them.
    Cost Mosaic(const std::vector<std::string>& streams, bool h264, bool paced = false) {
        const int n = int(streams.size());
        int k = 1;
        while (k * k < n) ++k;
        // Even cells: xstack corrupts ffmpeg's heap placing 4:2:0 cells at odd rows (900 / 4).
        const int cw = kMosaicWidth / k & ~1, chh = kMosaicHeight / k & ~1;
        std::string args, graph, stack, layout;
        for (int i = 0; i < n; ++i) {
            args += Input(streams[i], h264, paced);
            graph += "[" + std::to_string(i) + ":v]scale=" + std::to_string(cw) + ":" + std::to_string(chh) +
                     (n > 1 ? "[v" + std::to_string(i) + "];" : "");
            stack += "[v" + std::to_string(i) + "]";
            layout += (i ? "|" : "") + std::to_string(i % k * cw) + "_" + std::to_string(i / k * chh);
        }
        if (n > 1) graph += stack + "xstack=inputs=" + std::to_string(n) + ":layout=" + layout;
        return Ffmpeg(args + "-filter_complex_threads 1 -filter_complex '" + graph + "'");
    }

    // One pass of the panel over every frame of the recording: each step shows one channel's
    // next picture, which is decoded, converted and painted by its pane at once.
    Cost PlayerPass(const std::string& ps, uint32_t* frames) {
        wxFrame* frame;
        VideoPanel* panel = NewPanel(frame, kMosaicWidth, kMosaicHeight);
        panel->Open(wxString::FromUTF8(ps));
        LetPanesTakeTheirSizes();
        const uint32_t count = panel->GetFrameCount();
        const auto t0 = Clock::now();
        const double cpu0 = CpuMs();
        const double x0 = XServerCpuMs();
        double paintCpuMs = 0;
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
            const double painting = CpuMs();
            panel->Update();
            paintCpuMs += CpuMs() - painting;
        }
        Cost cost;
        cost.paintCpuMs = paintCpuMs;
        cost.wallMs = MsSince(t0);
        cost.cpuMs = CpuMs() - cpu0;
        if (x0 >= 0) cost.xServerCpuMs = XServerCpuMs() - x0;
        uint32_t fed = 0;
        for (uint16_t c = 0; c < 16; ++c) fed += panel->GetNextEntry(c);
        if (fed != count) std::fprintf(stderr, "only %u of %u frames were decoded\n", fed, count);
        *frames = count;
        panel->Shutdown();
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        return cost;
    }

    // Normal-speed play: the panel's own clock and timer for `seconds`; CPU per frame shown.
    Cost NormalSpeedPass(const std::string& ps, int seconds, uint32_t* frames) {
        wxFrame* frame;
        VideoPanel* panel = NewPanel(frame, kMosaicWidth, kMosaicHeight);
        panel->Open(wxString::FromUTF8(ps));
        LetPanesTakeTheirSizes();
        uint32_t before = 0;
        for (uint16_t c = 0; c < 16; ++c) before += panel->GetNextEntry(c);
        const auto t0 = Clock::now();
        const double cpu0 = CpuMs();
        const double x0 = XServerCpuMs();
        panel->StartPlayback(1);
        // The toolkit's own loop, which sleeps between the panel's timer ticks as the program's does.
        wxGUIEventLoop loop;
        wxTimer stop;
        stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
        stop.StartOnce(seconds * 1000);
        loop.Run();
        Cost cost;
        cost.cpuMs = CpuMs() - cpu0;
        cost.wallMs = MsSince(t0);
        if (x0 >= 0) cost.xServerCpuMs = XServerCpuMs() - x0;
        panel->StopPlayback();
        uint32_t after = 0;
        for (uint16_t c = 0; c < 16; ++c) after += panel->GetNextEntry(c);
        *frames = after - before;
        panel->Shutdown();
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        return cost;
    }

    static void PrintRow(const char* what, uint32_t frames, const Cost& c) {
        std::printf(" | %s %6.2f ms %7.0f fps", what, c.cpuMs / frames, frames * 1000.0 / c.wallMs);
    }

    // only: "d1", "1080" or "blocks" narrows the play part to that content (and leaves out
    // normal-speed play unless it is "d1"); empty: all.
    void Play(const std::vector<std::string>& codecs, const std::vector<int>& paneCounts, int rounds,
              bool asFastAsItCan, const std::string& only) {
        const Content all[] = {{"camera", 704, 576, 4}, {"camera", 1920, 1088, 2}, {"blocks", 704, 576, 4}};
        const char* names[] = {"d1", "1080", "blocks"};
        std::vector<Content> contents;
        for (int i = 0; i < 3; ++i)
            if (only.empty() || only == names[i]) contents.push_back(all[i]);
        if (asFastAsItCan) PlayFast(contents, codecs, paneCounts, rounds);
        if (only.empty() || only == "d1") PlayNormalSpeed(all[0], codecs, paneCounts);
    }

    void PlayFast(const std::vector<Content>& contents, const std::vector<std::string>& codecs,
                  const std::vector<int>& paneCounts, int rounds) {
        std::printf("play: every frame of every pane, software renderer, %dx%d panel, GOP 25; per row CPU per "
                    "frame and wall fps, best of %d alternating passes, of the player (as fast as it can; in brackets "
                    "the part of its CPU per frame spent painting and, when run.sh started a private X server, what "
                    "that server spent per frame meanwhile, which the ratio leaves out as the peers draw nothing), "
                    "ffmpeg -threads 1 decoding the same streams one after another, and the mosaic peer "
                    "(ffmpeg decoding them, scaling each to its cell and composing one %dx%d picture with "
                    "xstack); ratio = player CPU / mosaic CPU\n",
                    kMosaicWidth, kMosaicHeight, rounds, kMosaicWidth, kMosaicHeight);
        // The player decodes and converts on several threads, ffmpeg on one: the wall ratio
        // depends on how many cores are free, the CPU ratio does not.
        double load = -1;
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1) load = -1;
            std::fclose(f);
        }
        std::printf("  %u cores, load average %.1f at the start\n", std::thread::hardware_concurrency(), load);
        for (const Content& content : contents) {
            for (const std::string& codec : codecs) {
                const bool h264 = codec == "h264";
                int most = 0;
                for (int panes : paneCounts) most = std::max(most, panes);
                EncodeSources(content, codec, most);
                for (int panes : paneCounts) {
                    const std::string ps = WriteRecording(content, codec, panes);
                    std::vector<std::string> streams;
                    for (int c = 0; c < panes; ++c) streams.push_back(SourcePath(content, codec, c));
                    Cost ours, decode, mosaic;
                    uint32_t count = 0;
                    auto keepBest = [](Cost& best, const Cost& one) {
                        best.wallMs = std::min(best.wallMs, one.wallMs);
                        if (one.cpuMs < best.cpuMs) {
                            best.paintCpuMs = one.paintCpuMs;
                            best.xServerCpuMs = one.xServerCpuMs;
                        }
                        best.cpuMs = std::min(best.cpuMs, one.cpuMs);
                    };
                    for (int round = 0; round < rounds; ++round) {
                        keepBest(ours, PlayerPass(ps, &count));
                        Cost sum{0, 0};
                        for (const auto& s : streams) {
                            const Cost one = Ffmpeg(Input(s, h264));
                            sum.wallMs += one.wallMs;
                            sum.cpuMs += one.cpuMs;
                        }
                        keepBest(decode, sum);
                        keepBest(mosaic, Mosaic(streams, h264));
                    }
                    std::printf("  %s %4dx%-4d %-5s %2d panes %5u frames", content.picture, content.width,
                                content.height, codec.c_str(), panes, count);
                    PrintRow("player", count, ours);
                    std::printf(" (painting %.2f", ours.paintCpuMs / count);
                    if (ours.xServerCpuMs >= 0) std::printf("; X server %.2f", ours.xServerCpuMs / count);
                    std::printf(")");
                    PrintRow("ffmpeg", count, decode);
                    PrintRow("mosaic", count, mosaic);
                    std::printf(" | ratio %.2f\n", ours.cpuMs / mosaic.cpuMs);
                    std::fflush(stdout);
                }
            }
        }
    }

    // Normal-speed play of the camera content's D1 recordings, as a user watches them.
    void PlayNormalSpeed(const Content& d1, const std::vector<std::string>& codecs, const std::vector<int>& paneCounts) {
        std::printf("normal speed: the panel's own clock, %dx%d panel, CPU per frame shown (in brackets the X "
                    "server's, not in the ratio); ratio against the mosaic as fast as it can, and against the "
                    "mosaic paced at the frame rate\n",
                    kMosaicWidth, kMosaicHeight);
        for (const std::string& codec : codecs) {
            EncodeSources(d1, codec, paneCounts.back());
            for (int panes : paneCounts) {
                const std::string ps = WriteRecording(d1, codec, panes);
                std::vector<std::string> streams;
                for (int c = 0; c < panes; ++c) streams.push_back(SourcePath(d1, codec, c));
                uint32_t shown = 0;
                const Cost ours = NormalSpeedPass(ps, d1.seconds - 1, &shown);
                const Cost mosaic = Mosaic(streams, codec == "h264");
                const Cost paced = Mosaic(streams, codec == "h264", true);
                const uint32_t all = uint32_t(panes * d1.seconds * 25);
                std::printf("  camera %4dx%-4d %-5s %2d panes %5u frames shown in %.1f s", d1.width, d1.height,
                            codec.c_str(), panes, shown, ours.wallMs / 1000.0);
                PrintRow("player", shown ? shown : 1, ours);
                if (ours.xServerCpuMs >= 0) std::printf(" (X server %.2f)", ours.xServerCpuMs / std::max(1u, shown));
                PrintRow("mosaic", all, mosaic);
                std::printf(" | ratio %.2f", (ours.cpuMs / std::max(1u, shown)) / (mosaic.cpuMs / all));
                std::printf(" | paced mosaic %6.2f ms, ratio %.2f\n", paced.cpuMs / all,
                            (ours.cpuMs / std::max(1u, shown)) / (paced.cpuMs / all));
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
        std::fprintf(stderr, "usage: bench_playback MKRECORDING WORKDIR seek|open|play|normal|all [play, normal: CODEC|both PANES ROUNDS d1|1080|blocks]\n");
        return 2;
    }
    if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wxWidgets failed to initialise (is DISPLAY set?)\n");
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    // Measured as shipped: the player finds the outside H.264 library beside itself and decodes
    // H.264 channels through it.
    const bool outside = GetAvcodecLoader().Load(CLIPORA_H264_DIR);
    std::printf("H.264 decoded %s\n", outside ? "through the outside library, as the player ships"
                                               : "by libavcodec (the outside library did not load)");
    Bench b{argv[1], argv[2]};
    const std::string part = argv[3];
    if (part == "seek" || part == "all") b.Seek();
    if (part == "open" || part == "all") b.Open();
    if (part == "play" || part == "normal" || part == "all") {
        // Optional narrowing for profiling: play|normal [mpeg4|h264|both] [PANES] [ROUNDS] [d1|1080|blocks]
        std::vector<std::string> codecs = {"mpeg4", "h264"};
        std::vector<int> panes = {1, 4, 16};
        int rounds = 3;
        std::string only;
        if (argc > 4 && std::string(argv[4]) != "both") codecs = {argv[4]};
        if (argc > 5 && std::atoi(argv[5]) > 0) panes = {std::atoi(argv[5])};
        if (argc > 6 && std::atoi(argv[6]) > 0) rounds = std::atoi(argv[6]);
        if (argc > 7) only = argv[7];
        b.Play(codecs, panes, rounds, part != "normal", only);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
