// Writes the same synthetic H.264 packets (a key frame with parameter sets every 25 frames, one
// slice a frame, 4-40 KB each) once through QuickTimeFile and once through libavformat's mov
// muxer, into files of the temporary folder, and prints both times and their ratio.
extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "export/QuickTimeFile.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const Bytes kSc = {0, 0, 0, 1};
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

// Builds `frames` packets from seed 7, so every run and both writers get identical bytes. Frames
// 0, 25, 50 and so on carry the two parameter sets before their slice. Payload bytes run from 1 to
// 255 and are never zero, so no start code can appear inside a slice. Example: frame 3 gets 4000 +
// rng() % 8000, which is 4000 to 11999 payload bytes after its 5-byte start code and header.
std::vector<Bytes> MakePackets(int frames) {
    std::mt19937 rng(7);
    std::vector<Bytes> packets;
    for (int i = 0; i < frames; ++i) {
        Bytes p;
        const bool key = i % 25 == 0;
        if (key) {
            p.insert(p.end(), kSc.begin(), kSc.end());
            p.insert(p.end(), kSps.begin(), kSps.end());
            p.insert(p.end(), kSc.begin(), kSc.end());
            p.insert(p.end(), kPps.begin(), kPps.end());
        }
        p.insert(p.end(), kSc.begin(), kSc.end());
        p.push_back(key ? 0x65 : 0x41);
        const size_t size = key ? 40000 : 4000 + rng() % 8000;
        for (size_t k = 0; k < size; ++k) p.push_back(uint8_t(1 + rng() % 255));
        packets.push_back(std::move(p));
    }
    return packets;
}

// The timing spans Open through Finish, so creating and closing the file are included. Any failure
// exits the process instead of returning a partial time.
double OursSeconds(const std::vector<Bytes>& packets, const std::string& path) {
    const auto start = Clock::now();
    QuickTimeFile movie;
    if (movie.Open(path) != 0) std::exit(1);
    movie.InitVideo(VIDEO_CODE_H264, 704, 576, packets.size() / 25.0, uint32_t(packets.size()),
                    quicktime::NoTextOverlayStyle());
    for (size_t i = 0; i < packets.size(); ++i)
        movie.WriteSample(packets[i].data(), uint32_t(packets[i].size()), i % 25 == 0 ? 0x10 : 0, false);
    if (movie.Finish() != 0) std::exit(1);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The libavformat side, timed the same way from context allocation to free.
double PeerSeconds(const std::vector<Bytes>& packets, const std::string& path) {
    const auto start = Clock::now();
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mov", path.c_str()) < 0) std::exit(1);
    AVStream* st = avformat_new_stream(oc, nullptr);
    // A time base of 1/25, with pts = dts = i and a duration of 1, gives one frame per tick and no
    // reordering.
    st->time_base = {1, 25};
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = 704;
    st->codecpar->height = 576;
    // The extradata holds the same parameter sets in start-code form, copied into a zeroed buffer
    // with libavformat's required padding.
    Bytes extra = kSc;
    extra.insert(extra.end(), kSps.begin(), kSps.end());
    extra.insert(extra.end(), kSc.begin(), kSc.end());
    extra.insert(extra.end(), kPps.begin(), kPps.end());
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(extra.begin(), extra.end(), st->codecpar->extradata);
    st->codecpar->extradata_size = int(extra.size());
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0) std::exit(1);
    AVPacket* pkt = av_packet_alloc();
    for (size_t i = 0; i < packets.size(); ++i) {
        // The packet borrows the vector's bytes; the const_cast is needed only because
        // AVPacket::data is not const.
        pkt->data = const_cast<uint8_t*>(packets[i].data());
        pkt->size = int(packets[i].size());
        pkt->pts = pkt->dts = int64_t(i);
        pkt->duration = 1;
        pkt->stream_index = 0;
        pkt->flags = i % 25 == 0 ? AV_PKT_FLAG_KEY : 0;
        if (av_write_frame(oc, pkt) < 0) std::exit(1);
    }
    av_packet_free(&pkt);
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    const std::string ours = dir + "/bench_movwriter_ours.mov", peer = dir + "/bench_movwriter_peer.mov";
    const std::vector<Bytes> packets = MakePackets(frames);
    // Each writer keeps its best of three rounds. The rounds alternate, so both meet similar cache
    // and disk state, and the 1e9 start lets the first round always replace it.
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        best[0] = std::min(best[0], OursSeconds(packets, ours));
        best[1] = std::min(best[1], PeerSeconds(packets, peer));
    }
    std::remove(ours.c_str());
    std::remove(peer.c_str());
    std::printf("%d H.264 frames: QuickTimeFile %.3f s, libavformat mov %.3f s, ratio ours/peer %.2f\n", frames,
                best[0], best[1], best[0] / best[1]);
    return 0;
}
