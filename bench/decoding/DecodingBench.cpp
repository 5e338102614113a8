// Prints, per stream, the decode time through VideoDecoderWrapper against libavcodec driven
// directly and against `ffmpeg -threads 1 -benchmark`: testsrc2 at 704x576 for MPEG-4, H.264
// and MJPEG, and mkrecording's camera-like pictures (D1 and 1920x1088) and block patterns (D1)
// for MPEG-4 and H.264. Then the conversion to BGR24 against the scaler alone and ffmpeg's
// bilinear scale.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "decoding/VideoDecoderWrapper.h"
#include "tests/decoding/VideoTestUtil.h"
#include "recording/PsFile.h"
#include "recording/PsFormat.h"
#include "renderer/PixelType.h"

namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<uint8_t>>;

// Runs a shell command and returns everything it writes to standard output; stderr is captured
// only where the command itself redirects it with 2>&1. An empty string comes back when the pipe
// cannot be opened.
std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Reads a whole file into memory in 64 KiB pieces; a file that cannot be opened gives an empty
// vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

// User CPU seconds that `ffmpeg -benchmark` reports.
double FfmpegSeconds(const std::string& args) {
    // -benchmark prints its figures on stderr, hence the 2>&1; atof reads the number right after
    // "utime=" and stops at the unit letter that follows it. When no such text appears the result
    // is -1.
    std::string out = Run("ffmpeg -hide_banner -nostdin -benchmark " + args + " 2>&1");
    size_t at = out.find("utime=");
    return at == std::string::npos ? -1 : atof(out.c_str() + at + 6);
}

// Wall-clock time of the fastest of `rounds` calls; callers here pass 1 and keep their own minimum
// so that the candidates alternate.
double Best(int rounds, const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Times one elementary stream of `frames` pictures through the wrapper, libavcodec alone and
// ffmpeg, and prints a row.
void CompareDecoding(const std::string& name, int type, AVCodecID id, const std::string& es, int width, int height,
                     int frames) {
    // The stream is cut into packets once, outside the timed lambdas, so reading and splitting are
    // not part of either decoder's time.
    Packets packets = decodingtest::SplitStream(type, ReadFile(es));
    // A fresh wrapper for each pass, so opening the decoder is timed as well, like libavcodec's
    // context set-up below and ffmpeg's start-up.
    auto runWrapper = [&] {
        VideoDecoderWrapper w;
        w.SetDeblocking(true);
        w.Open(uint8_t(type), width, height, 1);
        int got = 0;
        for (const auto& p : packets) w.Decompress(&got, p.data(), int32_t(p.size()));
        while (w.GetPending() > 0) w.Decompress(&got, nullptr, 0);
    };
    // The same packets through libavcodec's send/receive API on one thread, every picture received
    // and dropped, so that only decoding is compared with the wrapper.
    auto runLavc = [&] {
        const AVCodec* codec = avcodec_find_decoder(id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        for (const auto& p : packets) {
            // av_new_packet allocates a payload with the padding libavcodec's decoders may read
            // past the end, hence the copy into a packet of its own rather than pointing at the
            // vector's bytes.
            av_new_packet(pkt, int(p.size()));
            memcpy(pkt->data, p.data(), p.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) {}
        }
        // A null packet puts the decoder into draining, so the pictures held back for reordering
        // (the streams are encoded with -bf 2) come out and are timed too.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0) {}
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    };
    // Alternate the two so that load from elsewhere hits both alike; keep the best of each.
    double wrapper = 1e9, lavc = 1e9;
    // Five alternating single passes of each; for example, wrapper passes of 0.41, 0.39 and 0.40 s
    // keep 0.39.
    for (int round = 0; round < 5; ++round) {
        wrapper = std::min(wrapper, Best(1, runWrapper));
        lavc = std::min(lavc, Best(1, runLavc));
    }
    double ff = 1e9;
    // -threads placed before -i applies to that input's decoder; -f null discards the pictures, so
    // the utime is decoding plus ffmpeg's start-up.
    for (int i = 0; i < 3; ++i) ff = std::min(ff, FfmpegSeconds("-threads 1 -i '" + es + "' -f null -"));
    // Columns: frames, the three times in seconds, ffmpeg's milliseconds per frame, then
    // wrapper/lavc and wrapper/ffmpeg, where a ratio below 1 means the wrapper was faster; for
    // example, ff 0.5 s over 250 frames prints 2.00 ms.
    printf("%-24s %6d %10.3f %10.3f %10.3f %8.2f %8.3f %8.3f\n", name.c_str(), frames, wrapper, lavc, ff,
           ff * 1000.0 / frames, wrapper / lavc, wrapper / ff);
}

// The elementary stream of channel 0 of a recording.
std::string ExtractChannel(const std::string& ps, const std::string& out) {
    // An unreadable recording returns an empty path, which main takes as no recording and stops.
    PsFile file;
    if (file.Open(ps, 0, 0) != 0) return "";
    FILE* f = fopen(out.c_str(), "wb");
    std::vector<uint8_t> buffer(2097152);
    // Packets are read in index order into a 2 MiB buffer; the first read that fails ends the
    // stream, only the payload after the program-stream header is written, and packets whose
    // payload offset comes back negative are skipped.
    for (uint32_t i = 0; i < file.GetEntryCount(0); ++i) {
        PsFrameInfo info;
        info.channel = 0;
        info.index = i;
        info.buffer = buffer.data();
        info.size = uint32_t(buffer.size());
        if (file.ReadPacket(&info) != 0) break;
        const int off = PsPacketPayloadOffset(buffer.data(), info.size, false);
        if (off >= 0) fwrite(buffer.data() + off, 1, info.size - off, f);
    }
    fclose(f);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; every file
    // the bench writes goes into this directory, which is removed at the end.
    char dirTemplate[] = "/tmp/clipora-bench-XXXXXX";
    std::string dir = mkdtemp(dirTemplate);
    // 250 pictures at testsrc2's rate of 25 per second give ten seconds of video for each codec.
    const int frames = 250;
    struct Codec {
        const char* name;
        int type;
        AVCodecID id;
        const char* encode;
        const char* mkrecording;  // codec name for mkrecording, or null
    } codecs[] = {
        {"MPEG-4", PS_STREAM_MPEG4, AV_CODEC_ID_MPEG4, "-c:v mpeg4 -bf 2 -q:v 4 -f m4v", "mpeg4"},
        {"H.264", PS_STREAM_H264, AV_CODEC_ID_H264, "-c:v libx264 -bf 2 -crf 23 -f h264", "h264"},
        {"MJPEG", PS_STREAM_JPEG, AV_CODEC_ID_MJPEG, "-c:v mjpeg -q:v 4 -f mjpeg", nullptr},
    };
    printf("%-24s %6s %10s %10s %10s %8s %8s %8s\n", "stream", "frames", "wrapper s", "lavc s", "ffmpeg s",
           "ff ms/fr", "w/lavc", "w/ffmpeg");
    // Each codec's testsrc2 stream is encoded by ffmpeg to a raw elementary stream named after the
    // codec; MPEG-4.es is used again below for the conversion timing.
    for (const Codec& c : codecs) {
        std::string es = dir + "/" + c.name + ".es";
        Run(std::string("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=704x576:rate=25 -frames:v ") +
            std::to_string(frames) + " " + c.encode + " '" + es + "'");
        CompareDecoding(std::string(c.name) + " testsrc2 D1", c.type, c.id, es, 704, 576, frames);
    }
    // mkrecording's camera-like pictures (detail, motion, noise in every picture) and its block
    // patterns, as the playback bench plays them.
    std::string self = argv[0];
    // The tool is looked up relative to this binary: argv[0] "build/bench/decoding/bench" gives
    // "build/bench/decoding/../../tools/mkrecording/mkrecording"; with no slash in argv[0],
    // rfind's npos plus 1 is 0 and the path becomes relative to the working directory.
    const std::string tool = self.substr(0, self.rfind('/') + 1) + "../../tools/mkrecording/mkrecording";
    struct Content {
        const char* picture;
        int width, height, seconds;
    } contents[] = {{"camera", 704, 576, 10}, {"camera", 1920, 1088, 4}, {"blocks", 704, 576, 10}};
    for (const Content& content : contents) {
        for (const Codec& c : codecs) {
            // MJPEG has no mkrecording codec, so it is timed on testsrc2 only.
            if (!c.mkrecording) continue;
            const std::string size = std::to_string(content.width) + "x" + std::to_string(content.height);
            // Each recording overwrites rec.ps and rec.es of the one before; only channel 0 is
            // written and extracted.
            const std::string ps = dir + "/rec.ps";
            Run("'" + tool + "' --quiet --out '" + ps + "' --video 0:" + c.mkrecording + ":" + size +
                " --gop 25 --duration " + std::to_string(content.seconds) + " --picture " + content.picture);
            const std::string es = ExtractChannel(ps, dir + "/rec.es");
            if (es.empty()) {
                fprintf(stderr, "no recording from %s\n", tool.c_str());
                return 1;
            }
            // The frame count takes 25 pictures per second of recording; for example, 4 s at
            // 1920x1088 gives 100, which sets the ms-per-frame column.
            CompareDecoding(std::string(c.name) + " " + content.picture + " " + size, c.type, c.id, es,
                            content.width, content.height, content.seconds * 25);
        }
    }

    // Conversion of one decoded 704x576 picture to BGR24.
    std::string es = dir + "/MPEG-4.es";
    // The first packet of the MPEG-4 testsrc2 stream is decoded and then flushed with a null call
    // before the picture is fetched; the stream must hold at least one packet.
    Packets packets = decodingtest::SplitStream(PS_STREAM_MPEG4, ReadFile(es));
    VideoDecoderWrapper w;
    w.Open(PS_STREAM_MPEG4, 704, 576, 1);
    int got = 0;
    w.Decompress(&got, packets[0].data(), int32_t(packets[0].size()));
    w.Decompress(&got, nullptr, 0);
    PictureFrame pic;
    w.GetSourcePicture(&pic);
    const int repeats = 250;
    printf("\n%-18s %10s %10s %10s %8s %8s\n", "BGR24 conversion", "wrapper s", "sws s", "ffmpeg s", "w/sws", "w/ffmpeg");
    struct Size {
        int w, h;
    } sizes[] = {{704, 576}, {352, 288}, {1280, 960}};
    for (const Size& s : sizes) {
        // Packed BGR24 uses only the first plane, width * 3 bytes per row; the 64 extra bytes are
        // slack beyond the last row.
        std::vector<uint8_t> bgr(size_t(s.w) * 3 * s.h + 64);
        uint8_t* planes[3] = {bgr.data(), nullptr, nullptr};
        int pitches[3] = {s.w * 3, 0, 0};
        auto runOurs = [&] {
            for (int i = 0; i < repeats; ++i)
                w.ConvertPicture(planes, pitches, PIXEL_TYPE_BGR24, s.w, s.h, 0, 0, 704, 576, nullptr);
        };
        // The same work through the scaler alone: the top field of the interlaced size for a pane
        // no taller than a field, else both fields blended (1 2 1) / 4 in the scaler's filter.
        const bool blend = s.h > 288;
        // The scaler's context is built inside the timed lambda, so its set-up counts as ffmpeg's
        // start-up does.
        auto runAlone = [&] {
            SwsVector* taps = sws_allocVec(3);
            taps->coeff[0] = taps->coeff[2] = 0.25;
            taps->coeff[1] = 0.5;
            SwsFilter filter{};
            filter.lumV = filter.chrV = taps;
            // Doubling every plane's line size makes the scaler step over every other row, so 288
            // of the 576 rows give the top field; for example, 352x288 scales that field, while
            // 704x576 and 1280x960 scale the blended full picture.
            const int rows = blend ? 576 : 288, step = blend ? 1 : 2;
            SwsContext* sws = sws_getContext(704, rows, AVPixelFormat(pic.format), s.w, s.h, AV_PIX_FMT_BGR24,
                                             SWS_BILINEAR, blend ? &filter : nullptr, nullptr, nullptr);
            sws_freeVec(taps);
            const int ls[4] = {pic.linesize[0] * step, pic.linesize[1] * step, pic.linesize[2] * step, 0};
            uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
            int dls[4] = {s.w * 3, 0, 0, 0};
            for (int i = 0; i < repeats; ++i) sws_scale(sws, pic.data, ls, 0, rows, dst, dls);
            sws_freeContext(sws);
        };
        double ours = 1e9, alone = 1e9;
        // Seven alternating passes for each size, each pass doing 250 conversions.
        for (int round = 0; round < 7; ++round) {
            ours = std::min(ours, Best(1, runOurs));
            alone = std::min(alone, Best(1, runAlone));
        }
        // ffmpeg: the top field scaled, or postproc's linear blend (the same (1 2 1) / 4) then scaled.
        std::string raw = dir + (blend ? "/frame.yuv" : "/field.yuv");
        // One decoded picture as raw YUV, reduced to its top field with field=top for the small
        // size, so that ffmpeg converts the same input as the two loops above.
        Run("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + es + "' -frames:v 1 " +
            (blend ? "" : "-vf field=top ") + "-f rawvideo '" + raw + "'");
        double ff = 1e9;
        // -stream_loop repeats - 1 plays the one-picture file 250 times in all, matching the
        // repeats of the two loops.
        for (int i = 0; i < 3; ++i)
            ff = std::min(ff, FfmpegSeconds(std::string("-f rawvideo -pix_fmt yuv420p -s ") +
                                            (blend ? "704x576" : "704x288") + " -stream_loop " +
                                            std::to_string(repeats - 1) + " -i '" + raw + "' -vf " +
                                            (blend ? "pp=lb," : "") + "scale=" + std::to_string(s.w) +
                                            ":" + std::to_string(s.h) + ":flags=bilinear,format=bgr24 -f null -"));
        // Ratios below 1 mean the wrapper's conversion was faster.
        printf("%4dx%-13d %10.3f %10.3f %10.3f %8.3f %8.3f\n", s.w, s.h, ours, alone, ff, ours / alone, ours / ff);
    }
    Run("rm -rf '" + dir + "'");
    return 0;
}
