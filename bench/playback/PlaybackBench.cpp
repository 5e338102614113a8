// Times the video panel's own paths against outside peers on the same streams:
//   seek: GoToFrame to random positions of a long recording of camera-like pictures (GOP 12,
//         50, 250), milliseconds per seek, beside ffmpeg's libraries seeking in this process
//         (the key frame at or before the position, then decoding up to it);
//   open: Open of a 16 x 25 fps x 1 h recording (1.44 million entries) beside ffprobe counting
//         the packets of the same PS file;
//   play: every frame of every pane decoded, converted and painted by the software renderer as
//         fast as the panel can, on 1, 4 and 16 panes of MPEG-4 and H.264, camera-like pictures
//         at D1 and 1920x1088 and block patterns at D1, beside `ffmpeg -threads 1` decoding the
//         very streams the player read one after another and beside a mosaic of them composed
//         by ffmpeg; then normal-speed play of D1 camera recordings, in automatic mode and with
//         None, beside mpv showing the same streams in a window of the panel's size on the same
//         X server and the ffmpeg mosaic reading its inputs at their frame rate (ffmpeg -re);
//   keyflags: 16 cameras of GOP 250 whose index flags name no key picture (every packet flagged
//         one, or none), and whose bitstream has none at all (only the predicted pictures kept),
//         played at 1x, 4x and -1x from the middle and sought at random, beside the same
//         recording with its flags as written.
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

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "bench/ElementaryStream.h"
#include "bench/XServerCpu.h"
#include "decoding/AvcodecLoader.h"
#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "renderer/D3DRenderer.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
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

// Frame n of a channel 40 ms apart from 2013-07-11 10:00:00 UTC, as the index stamps it.
void StampFrame(PsFrameInfo& info, int64_t n) {
    const int64_t at = 1373536800000LL + n * 40;
    const std::time_t seconds = std::time_t(at / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    info.year = uint16_t(tm.tm_year + 1900);
    info.month = uint16_t(tm.tm_mon + 1);
    info.day = uint16_t(tm.tm_mday);
    info.hour = uint32_t(tm.tm_hour);
    info.minute = uint32_t(tm.tm_min);
    info.second = uint32_t(tm.tm_sec);
    info.millisecond = uint32_t(at % 1000);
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
        const std::string out = work + "/ch" + std::to_string(channel) + "." + ext;
        if (!WriteElementaryStream(ps, channel, out)) std::exit(1);
        return out;
    }

    // An elementary stream in a container with its frame rate, as a user's player opens files.
    std::string Remux(const std::string& stream) {
        const std::string out = stream + ".mkv";
        if (Run("ffmpeg -v error -y -r 25 -i '" + stream + "' -c copy '" + out + "'") != 0) std::exit(1);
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

    // ffmpeg's libraries in this process: the file opened once, then per position a seek to the
    // key frame at or before it and decoding up to its frame; nothing converted or drawn.
    static double LibrarySeekMs(const std::string& file, const std::vector<uint32_t>& positions) {
        AVFormatContext* format = nullptr;
        const AVCodec* codec = nullptr;
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            std::exit(1);
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0) std::exit(1);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0) std::exit(1);
        AVPacket* packet = av_packet_alloc();
        AVFrame* picture = av_frame_alloc();
        const AVRational timeBase = format->streams[stream]->time_base;
        const auto t0 = Clock::now();
        for (uint32_t p : positions) {
            const int64_t target = av_rescale_q(p, AVRational{1, 25}, timeBase);
            if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0) std::exit(1);
            avcodec_flush_buffers(context);
            bool reached = false;
            while (!reached && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                    while (avcodec_receive_frame(context, picture) == 0)
                        reached = reached || picture->best_effort_timestamp >= target;
                av_packet_unref(packet);
            }
            if (!reached) std::fprintf(stderr, "ffmpeg's libraries did not reach frame %u\n", p);
        }
        const double ms = MsSince(t0) / positions.size();
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return ms;
    }

    void Seek() {
        std::printf("seek: 40 random positions of 10 minutes of 352x288 MPEG-4 camera-like pictures, 25 fps, "
                    "milliseconds per seek. Player: GoToFrame (index lookup, reading and decoding from the key "
                    "frame) and the pane's paint (converted into a 704x576 pane, drawn), and the same seeks without the paints. Peer: ffmpeg's libraries "
                    "in this process on the same stream in MP4 (av_seek_frame to the key frame at or before, reading "
                    "and decoding up to the frame; nothing converted or drawn)\n");
        for (int gop : {12, 50, 250}) {
            const std::string ps = Make("seek" + std::to_string(gop) + ".ps",
                                        "--video 0:mpeg4:352x288 --picture camera --duration 600 --gop " +
                                            std::to_string(gop));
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
            // The same seeks without the paints (one paint at the end shows the last).
            t0 = Clock::now();
            for (uint32_t p : positions) panel->GoToFrame(p);
            const double unpainted = MsSince(t0) / positions.size();
            panel->GetVideoWindow(0)->Update();
            const double theirs = LibrarySeekMs(mp4, positions);
            std::printf("  GOP %3d: player %.2f ms per seek (%.2f without the paint), ffmpeg's libraries %.2f ms per "
                        "seek, ratio %.3f (%.3f without the paint)\n",
                        gop, ours, unpainted, theirs, ours / theirs, unpainted / theirs);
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

    // The recording of the keyflags part: every one of 16 channels carries the same stream's
    // packets, flagged as `flag` says (-1: as the encoder marked them; else a PsFrameType for
    // every packet), without the key pictures when `keys` is false.
    std::string WriteFlagVariant(const std::string& name, const std::vector<std::pair<std::vector<uint8_t>, bool>>& packets,
                                 int flag, bool keys) {
        const std::string ps = work + "/" + name + ".ps";
        PsFileInfo fi;
        fi.title = "bench";
        std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
        for (int c = 0; c < 16; ++c) {
            ch[c].streamId = PsStreamIdForChannel(c);
            ch[c].streamType = PS_STREAM_MPEG4;
            ch[c].width16 = 352 / 16;
            ch[c].height16 = 288 / 16;
        }
        PsFile writer;
        if (writer.Create(ps, &fi, PS_MAX_CHANNELS, ch.data()) != 0) std::exit(1);
        int64_t n = 0;
        for (const auto& packet : packets) {
            if (!keys && packet.second) continue;
            for (int c = 0; c < 16; ++c) {
                PsFrameInfo info;
                info.channel = uint16_t(c);
                info.frameType = flag >= 0 ? flag : packet.second ? PS_FRAME_I : PS_FRAME_P;
                StampFrame(info, n);
                info.payload = packet.first.data();
                info.payloadSize = uint32_t(packet.first.size());
                if (writer.WriteFrame(&info) != 0) std::exit(1);
            }
            ++n;
        }
        if (writer.Close() != 0) std::exit(1);
        return ps;
    }

    struct FlagCosts {
        double cpuPerSecond[3];  // CPU ms per second of play at 1x, 4x, -1x
        double mediaRate[3];     // media time covered per wall time
        double seekMs;
    };

    FlagCosts MeasureFlagVariant(const std::string& ps) {
        const int rates[3] = {1, 4, -1};
        FlagCosts costs{};
        wxFrame* frame;
        VideoPanel* panel = NewPanel(frame, kMosaicWidth, kMosaicHeight);
        panel->Open(wxString::FromUTF8(ps));
        LetPanesTakeTheirSizes();
        const uint32_t count = panel->GetFrameCount();
        const double seconds = 4;
        for (int r = 0; r < 3; ++r) {
            panel->GoToFrame(count / 2 + uint32_t(r) * 16);
            const int64_t clock0 = panel->GetClock();
            const double cpu0 = CpuMs();
            const auto t0 = Clock::now();
            panel->StartPlayback(rates[r]);
            RunLoop(seconds);
            const int64_t clock1 = panel->GetClock();
            const double wall = MsSince(t0);
            costs.cpuPerSecond[r] = (CpuMs() - cpu0) * 1000.0 / wall;
            costs.mediaRate[r] = double(clock1 - clock0) / wall;
            panel->StopPlayback();
        }
        std::mt19937 rng(7);
        std::vector<uint32_t> positions;
        for (int i = 0; i < 20; ++i) positions.push_back(rng() % count);
        const auto t0 = Clock::now();
        for (uint32_t p : positions) panel->GoToFrame(p);
        costs.seekMs = MsSince(t0) / positions.size();
        panel->Shutdown();
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        return costs;
    }

    void KeyFlags() {
        std::printf("keyflags: 16 channels x 352x288 MPEG-4 camera-like pictures, 25 fps, GOP 250, 2 minutes; "
                    "per variant, from the middle, 4 s of play at 1x, 4x and -1x (CPU ms per second of play and "
                    "media seconds covered per second: real time is the rate) and 20 random seeks (ms each); "
                    "ratios of CPU and seek time against the flags as written\n");
        const std::string one = Make("flags-one.ps", "--video 0:mpeg4:352x288 --picture camera --duration 120 --gop 250");
        const std::string m4v = Extract(one, 0, "m4v");
        std::vector<std::pair<std::vector<uint8_t>, bool>> packets;
        {
            AVFormatContext* input = nullptr;
            if (avformat_open_input(&input, m4v.c_str(), nullptr, nullptr) < 0) std::exit(1);
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(input, packet) >= 0) {
                packets.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                                   (packet->flags & AV_PKT_FLAG_KEY) != 0});
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            avformat_close_input(&input);
        }
        struct Variant {
            const char* what;
            int flag;
            bool keys;
        } variants[] = {{"flags as written", -1, true},
                        {"every packet flagged key", PS_FRAME_I, true},
                        {"no packet flagged key", PS_FRAME_P, true},
                        {"no key picture, all flagged key", PS_FRAME_I, false},
                        {"no key picture, none flagged", PS_FRAME_P, false}};
        FlagCosts base{};
        for (const Variant& v : variants) {
            const std::string ps = WriteFlagVariant("flags", packets, v.flag, v.keys);
            const FlagCosts c = MeasureFlagVariant(ps);
            if (&v == variants) base = c;
            std::printf("  %-32s", v.what);
            const char* names[3] = {"1x", "4x", "-1x"};
            for (int r = 0; r < 3; ++r)
                std::printf(" | %s %5.0f ms/s %5.2f x (ratio %.2f)", names[r], c.cpuPerSecond[r], c.mediaRate[r],
                            c.cpuPerSecond[r] / base.cpuPerSecond[r]);
            std::printf(" | seek %7.1f ms (ratio %.2f)\n", c.seekMs, c.seekMs / base.seekMs);
            std::fflush(stdout);
        }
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
        return work + "/src-" + c.picture + std::to_string(c.width) + "-" + std::to_string(c.seconds) + "s-" + codec +
               std::to_string(channel) + (codec == "h264" ? ".h264" : ".m4v");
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
                PsFrameInfo info;
                info.channel = uint16_t(c);
                info.frameType = (packet->flags & AV_PKT_FLAG_KEY) ? PS_FRAME_I : PS_FRAME_P;
                StampFrame(info, n);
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

    // The grid of the panel for n panes: k x k cells of even size.
    static int GridSide(int n) {
        int k = 1;
        while (k * k < n) ++k;
        return k;
    }

    // The mosaic's filter graph: each input scaled to its cell of a kMosaicWidth x kMosaicHeight
    // grid like the panel's, then composed into one picture. `in(i)` names input i's video.
    template <class Name>
    static std::string MosaicGraph(int n, Name in, const std::string& out) {
        const int k = GridSide(n);
        // Even cells: xstack corrupts ffmpeg's heap placing 4:2:0 cells at odd rows (900 / 4).
        const int cw = kMosaicWidth / k & ~1, chh = kMosaicHeight / k & ~1;
        std::string graph, stack, layout;
        for (int i = 0; i < n; ++i) {
            graph += in(i) + "scale=" + std::to_string(cw) + ":" + std::to_string(chh) +
                     (n > 1 ? "[v" + std::to_string(i) + "];" : out);
            stack += "[v" + std::to_string(i) + "]";
            layout += (i ? "|" : "") + std::to_string(i % k * cw) + "_" + std::to_string(i / k * chh);
        }
        if (n > 1) graph += stack + "xstack=inputs=" + std::to_string(n) + ":layout=" + layout + out;
        return graph;
    }

    // The mosaic peer's arguments: ffmpeg decodes the same streams and composes the mosaic.
    // Paced: it reads its inputs at their frame rate, as a player shows them.
    static std::string MosaicArgs(const std::vector<std::string>& streams, bool h264, bool paced) {
        std::string args;
        for (const std::string& s : streams) args += Input(s, h264, paced);
        const std::string graph =
            MosaicGraph(int(streams.size()), [](int i) { return "[" + std::to_string(i) + ":v]"; }, "");
        return args + "-filter_complex_threads 1 -filter_complex '" + graph + "'";
    }

    Cost Mosaic(const std::vector<std::string>& streams, bool h264, bool paced = false) {
        return Ffmpeg(MosaicArgs(streams, h264, paced));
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

    // Lets the toolkit's own loop run for a while, sleeping between the panel's timer ticks as
    // the program's does.
    static void RunLoop(double seconds) {
        wxGUIEventLoop loop;
        wxTimer stop;
        stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
        stop.StartOnce(int(seconds * 1000));
        loop.Run();
    }

    // Normal-speed play with the renderer type: the panel's own clock and timer, measured over
    // `seconds` once play has run `settle` seconds.
    Cost NormalSpeedPass(const std::string& ps, int rendererType, double settle, double seconds, uint32_t* frames,
                         int* actualType) {
        wxFrame* frame;
        VideoPanel* panel = NewPanel(frame, kMosaicWidth, kMosaicHeight);
        panel->SetRendererType(rendererType);
        panel->Open(wxString::FromUTF8(ps));
        LetPanesTakeTheirSizes();
        panel->StartPlayback(1);
        RunLoop(settle);
        auto shown = [panel] {
            uint32_t n = 0;
            for (uint16_t c = 0; c < 16; ++c) n += panel->GetNextEntry(c);
            return n;
        };
        const uint32_t before = shown();
        const auto t0 = Clock::now();
        const double cpu0 = CpuMs();
        const double x0 = XServerCpuMs();
        RunLoop(seconds);
        Cost cost;
        cost.cpuMs = CpuMs() - cpu0;
        cost.wallMs = MsSince(t0);
        if (x0 >= 0) cost.xServerCpuMs = XServerCpuMs() - x0;
        *frames = shown() - before;
        RendererSwitcher* switcher = panel->GetVideoWindow(0)->GetSwitcher();
        *actualType = switcher->IsTemporarySoftware() ? RENDERER_TYPE_SOFTWARE : switcher->GetActualType();
        panel->StopPlayback();
        panel->Shutdown();
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        return cost;
    }

    // A peer started as a user starts it (a shell command), measured like the player: its CPU
    // and the X server's over `seconds` once it has run `settle` seconds; then stopped.
    static Cost SampledPeer(const std::string& command, double settle, double seconds) {
        // Made before the fork: the child of a threaded process must not allocate.
        const std::string shell = "exec " + command;
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) std::exit(1);
        const std::string id = std::to_string(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        const double cpu0 = ProcessCpuSeconds(id), x0 = XServerCpuMs();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu1 = ProcessCpuSeconds(id), x1 = XServerCpuMs();
        Cost cost;
        cost.wallMs = MsSince(t0);
        int status = 0;
        const bool running = waitpid(pid, &status, WNOHANG) == 0;
        kill(pid, SIGTERM);
        if (running) waitpid(pid, &status, 0);
        if (!running || cpu0 < 0 || cpu1 < 0) {
            std::fprintf(stderr, "ended before it was measured: %s\n", command.c_str());
            std::exit(1);
        }
        cost.cpuMs = (cpu1 - cpu0) * 1000.0;
        if (x0 >= 0) cost.xServerCpuMs = x1 - x0;
        return cost;
    }

    // mpv showing the streams (in a container) in a window of the panel's size, drawing with X11
    // as the player does, without a graphics card; several as one mosaic of the panel's grid.
    static std::string MpvCommand(const std::vector<std::string>& files) {
        std::string command = "mpv --no-config --really-quiet --no-audio --vo=x11 --hwdec=no --osc=no "
                              "--input-default-bindings=no --no-keepaspect-window --geometry=" +
                              std::to_string(kMosaicWidth) + "x" + std::to_string(kMosaicHeight) + "+0+0 ";
        const int n = int(files.size());
        if (n > 1) {
            std::string external;
            for (int i = 1; i < n; ++i) external += (i > 1 ? ":" : "") + files[i];
            command += "'--external-files=" + external + "' '--lavfi-complex=" +
                       MosaicGraph(n, [](int i) { return "[vid" + std::to_string(i + 1) + "]"; }, "[vo]") + "' ";
        }
        return command + "'" + files[0] + "'";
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
        if (only.empty() || only == "d1") PlayNormalSpeed(codecs, paneCounts, asFastAsItCan ? 5 : rounds);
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

    // Normal-speed play of D1 camera recordings, as a user watches them: the player in
    // automatic mode and with None, mpv and the paced mosaic, in turns, `rounds` times; medians.
    void PlayNormalSpeed(const std::vector<std::string>& codecs, const std::vector<int>& paneCounts, int rounds) {
        const Content d1{"camera", 704, 576, 12};
        const double settle = 1, seconds = 10;
        const bool mpv = Run("command -v mpv > /dev/null") == 0;
        std::printf("normal speed: D1 camera-like pictures, 25 fps, %dx%d panel; CPU ms per second of play over %.0f s "
                    "after %.0f s of play, medians of %d rounds taken in turns, in brackets what the X server spent "
                    "meanwhile. Player in automatic mode (its renderer named) and with None; mpv %s(--vo=x11 "
                    "--hwdec=no, the elementary streams remuxed, a window of the panel's size on the same server, "
                    "several streams as one mosaic of the panel's grid); ffmpeg -re: the mosaic decoded and scaled "
                    "at the frame rate, drawing nothing. Ratios: automatic / None; player with its X server / mpv "
                    "with its; player alone / ffmpeg -re\n",
                    kMosaicWidth, kMosaicHeight, seconds, settle, rounds, mpv ? "" : "(missing, left out) ");
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            const size_t n = v.size();
            return n == 0 ? -1.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        };
        for (const std::string& codec : codecs) {
            const bool h264 = codec == "h264";
            int most = 0;
            for (int panes : paneCounts) most = std::max(most, panes);
            EncodeSources(d1, codec, most);
            for (int panes : paneCounts) {
                const std::string ps = WriteRecording(d1, codec, panes);
                std::vector<std::string> streams, files;
                for (int c = 0; c < panes; ++c) {
                    streams.push_back(SourcePath(d1, codec, c));
                    files.push_back(Remux(streams.back()));
                }
                // Per second of play.
                struct Series {
                    std::vector<double> cpu, x;
                    void Add(const Cost& c) {
                        cpu.push_back(c.cpuMs * 1000.0 / c.wallMs);
                        if (c.xServerCpuMs >= 0) x.push_back(c.xServerCpuMs * 1000.0 / c.wallMs);
                    }
                } automatic, none, viewer, paced;
                uint32_t shownAutomatic = 0, shownNone = 0;
                int typeAutomatic = -1, typeNone = -1;
                // BENCH_ONLY=automatic (or None, mpv, ffmpeg) runs that alone, for a profiler.
                const char* only = std::getenv("BENCH_ONLY");
                auto runs = [only](const char* what) { return !only || std::strcmp(only, what) == 0; };
                for (int round = 0; round < rounds; ++round) {
                    uint32_t frames = 0;
                    if (runs("automatic")) {
                        automatic.Add(
                            NormalSpeedPass(ps, RENDERER_TYPE_AUTO, settle, seconds, &frames, &typeAutomatic));
                        shownAutomatic += frames;
                    }
                    if (runs("None")) {
                        none.Add(NormalSpeedPass(ps, RENDERER_TYPE_SOFTWARE, settle, seconds, &frames, &typeNone));
                        shownNone += frames;
                    }
                    if (mpv && runs("mpv")) viewer.Add(SampledPeer(MpvCommand(files), settle, seconds));
                    if (runs("ffmpeg"))
                        paced.Add(SampledPeer("ffmpeg -hide_banner -nostdin -v error " +
                                                  MosaicArgs(streams, h264, true) + " -f null -",
                                              settle, seconds));
                }
                if (only) continue;
                const char* name = typeAutomatic == RENDERER_TYPE_DIRECT3D  ? "Direct3D"
                                   : typeAutomatic == RENDERER_TYPE_OPENGL  ? "OpenGL"
                                   : typeAutomatic == RENDERER_TYPE_SOFTWARE ? "software"
                                                                             : "?";
                const double a = median(automatic.cpu), ax = median(automatic.x), n = median(none.cpu),
                             nx = median(none.x), p = median(paced.cpu);
                std::printf("  camera %dx%d %-5s %2d panes (%.0f and %.0f frames shown per second): automatic (%s) "
                            "%4.0f (%3.0f) | None %4.0f (%3.0f) | automatic/None %.2f",
                            d1.width, d1.height, codec.c_str(), panes, shownAutomatic / (rounds * seconds),
                            shownNone / (rounds * seconds), name, a, ax, n, nx, a / n);
                if (mpv) {
                    const double m = median(viewer.cpu), mx = median(viewer.x);
                    std::printf(" | mpv %4.0f (%3.0f) | with X: automatic/mpv %.2f, None/mpv %.2f", m, mx,
                                (a + std::max(ax, 0.0)) / (m + std::max(mx, 0.0)),
                                (n + std::max(nx, 0.0)) / (m + std::max(mx, 0.0)));
                }
                std::printf(" | ffmpeg -re %4.0f | automatic/ffmpeg %.2f, None/ffmpeg %.2f\n", p, a / p, n / p);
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
        std::fprintf(stderr, "usage: bench_playback MKRECORDING WORKDIR seek|open|keyflags|play|normal|all [play, normal: CODEC|both PANES ROUNDS d1|1080|blocks]\n");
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
    // Automatic mode takes Direct3D as the player does, with the D3DX it carries.
    SetD3DXDirectory(D3DX_DIRECTORY);
    std::printf("H.264 decoded %s\n", outside ? "through the outside library, as the player ships"
                                               : "by libavcodec (the outside library did not load)");
    Bench b{argv[1], argv[2]};
    const std::string part = argv[3];
    if (part == "seek" || part == "all") b.Seek();
    if (part == "open" || part == "all") b.Open();
    if (part == "keyflags" || part == "all") b.KeyFlags();
    if (part == "play" || part == "normal" || part == "all") {
        // Optional narrowing for profiling: play|normal [mpeg4|h264|both] [PANES] [ROUNDS] [d1|1080|blocks]
        std::vector<std::string> codecs = {"mpeg4", "h264"};
        std::vector<int> panes = {1, 4, 16};
        int rounds = part == "normal" ? 5 : 3;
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
