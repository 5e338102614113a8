// Usage: bench_scan FOLDER [MEGABYTES]
// Opens recordings without their index whose two halves are parted by MEGABYTES (default 256)
// of bytes that are no packets, of several kinds, and times the scan beside `cat` reading the
// same file; the scan must find every packet written, whatever the bytes between hold.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recording/PsFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts the span between two steady-clock points into seconds as a double.
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs fn the given number of times and returns the shortest wall time, so a single slow run
// caused by caching or scheduling does not set the figure; with zero runs the 1e30 start value
// comes back.
template <typename Fn>
double Best(int runs, Fn fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        fn();
        best = std::min(best, Seconds(a, Clock::now()));
    }
    return best;
}

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // Gives the command's exit code, or -1 when it did not exit normally, for example when a
    // signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Even-numbered packets go to video channel 0 and odd-numbered ones to audio channel 16; main
// splits the file after the first half, 100 packets.
constexpr int kPackets = 200;

// Video channel 0 and audio channel 16; returns the bytes of the PS, or none on failure.
std::vector<uint8_t> Recording(const std::string& path) {
    PsFile w;
    PsFileInfo fi;
    fi.title = "scan";
    std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
    for (int c : {0, 16}) {
        ch[size_t(c)].streamId = PsStreamIdForChannel(c);
        ch[size_t(c)].streamType = c < 16 ? PS_STREAM_MPEG4 : PS_STREAM_PCM;
    }
    // Every channel slot is passed, but only 0 and 16 get a stream id and type; a failure here
    // yields the empty vector that main reports as unwritable.
    if (w.Create(path, &fi, PS_MAX_CHANNELS, ch.data()) != 0) return {};
    std::vector<uint8_t> payload(8192, 0x5A);
    for (int n = 0; n < kPackets; ++n) {
        PsFrameInfo info;
        info.channel = uint16_t(n % 2 ? 16 : 0);
        info.frameType = PS_FRAME_I;
        // Each packet is 20 ms after the previous one, starting at 36,000,000 ms, which is
        // 10:00:00.000; n = 3 gives 36,000,060, which is 10:00:00.060.
        const uint32_t ms = 36000000 + uint32_t(n) * 20;
        info.year = 2013, info.month = 7, info.day = 11;
        info.hour = ms / 3600000, info.minute = ms / 60000 % 60, info.second = ms / 1000 % 60;
        info.millisecond = ms % 1000;
        info.payload = payload.data();
        // Video packets carry 8000 bytes of the 0x5A payload and audio packets carry 320.
        info.payloadSize = n % 2 ? 320 : 8000;
        if (w.WriteFrame(&info) != 0) return {};
    }
    if (w.Close() != 0) return {};
    // Removes the file named by the path with "i" appended, so the open being timed has to scan
    // the stream itself.
    std::remove((path + "i").c_str());
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        // A short read clears the bytes, so the caller sees the same empty result as for a failed
        // write.
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

// Where packet n ends in the PS.
size_t PacketEnd(const std::vector<uint8_t>& ps, int n) {
    // Walks from the first packet, which starts after the pack header and the map, adding each
    // packet's length stored 24 bytes into it; n = 0 gives the end of the first packet, so n must
    // be below the number of packets written.
    size_t at = PS_PACK_HEADER_SIZE + PS_MAP_SIZE;
    for (int i = 0; i <= n; ++i) at += PsDecodeLength22(ps.data() + at + 24);
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan FOLDER [MEGABYTES]\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The megabyte count is shifted by 20; the default 256 gives 268,435,456 bytes of garbage.
    const size_t size = size_t(argc > 2 ? std::atoll(argv[2]) : 256) << 20;
    const std::string ps = dir + "/scan.ps";
    const std::vector<uint8_t> recording = Recording(ps);
    if (recording.empty()) {
        std::fprintf(stderr, "cannot write %s\n", ps.c_str());
        return 1;
    }
    // This is the end of packet 99 (zero-based), where the garbage is inserted.
    const size_t middle = PacketEnd(recording, kPackets / 2 - 1);
    // The header of the packet after the garbage, as a fake one with a length into the garbage.
    std::vector<uint8_t> header(recording.begin() + long(middle), recording.begin() + long(middle) + 32);

    struct Kind {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> fill;
    } kinds[] = {
        {"zeros", [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.end(), 0); }},
        {"random bytes",
         [](std::vector<uint8_t>& b) {
             uint64_t x = 88172645463325252ull;
             for (uint8_t& v : b) {
                 x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                 v = uint8_t(x >> 24);
             }
         }},
        {"00 00 01 E0 repeated",
         [](std::vector<uint8_t>& b) {
             // Index i % 4 reaches only the four listed bytes, never the literal's terminating
             // nul.
             for (size_t i = 0; i < b.size(); ++i) b[i] = "\x00\x00\x01\xE0"[i % 4];
         }},
        {"packet headers, lengths into garbage",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> unit = header;
             PsEncodeLength22(unit.data() + 24, 32);
             unit.resize(64, 0xFF);
             // Starting at unit[1] means the first complete copy of the header inside the garbage
             // begins at offset 63, not at its first byte.
             for (size_t i = 0; i < b.size(); ++i) b[i] = unit[(i + 1) % unit.size()];
         }},
        {"00 00 01 BA pack headers repeated",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> unit(recording.begin(), recording.begin() + PS_PACK_HEADER_SIZE);
             for (size_t i = 0; i < b.size(); ++i) b[i] = unit[i % unit.size()];
         }},
        {"packet headers, lengths past the end",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> unit = header;
             // The claimed length is 4,194,304 − 32 = 4,194,272 bytes.
             PsEncodeLength22(unit.data() + 24, (1 << 22) - 32);
             unit.resize(64, 0x00);
             for (size_t i = 0; i < b.size(); ++i) b[i] = unit[i % unit.size()];
         }},
        {"packet headers, lengths 1 MB on",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> unit = header;
             PsEncodeLength22(unit.data() + 24, 1 << 20);
             unit.resize(96, 0);
             // The offset of 3 puts the first complete 96-byte unit at offset 93 of the garbage.
             for (size_t i = 0; i < b.size(); ++i) b[i] = unit[(i + 3) % unit.size()];
         }},
    };
    std::printf("open without index, %zu MB of garbage between two packets; best of 3\n", size >> 20);
    // One buffer is refilled in full by each kind in turn.
    std::vector<uint8_t> garbage(size);
    int failures = 0;
    double worst = 0;
    for (const Kind& k : kinds) {
        k.fill(garbage);
        FILE* f = std::fopen(ps.c_str(), "wb");
        if (!f) return 1;
        // The file is rewritten as the first half, then the garbage, then the second half; any
        // short write ends the program with 1.
        const bool written = std::fwrite(recording.data(), 1, middle, f) == middle &&
                             std::fwrite(garbage.data(), 1, garbage.size(), f) == garbage.size() &&
                             std::fwrite(recording.data() + middle, 1, recording.size() - middle, f) ==
                                 recording.size() - middle;
        if (std::fclose(f) != 0 || !written) return 1;
        uint32_t found = 0;
        const double ours = Best(3, [&] {
            // The scan's "no index file" line goes to standard output; keep it out of the report.
            const int saved = dup(1);
            std::fflush(stdout);
            if (!std::freopen("/dev/null", "w", stdout)) return;
            PsFile s;
            // The count is taken over all channels and becomes 0 if the open fails.
            found = s.OpenStandalone(ps) == 0 ? s.GetEntryCount(PS_CHANNEL_ALL) : 0;
            std::fflush(stdout);
            dup2(saved, 1);
            close(saved);
        });
        const double cat = Best(3, [&] { Shell("cat '" + ps + "' > /dev/null"); });
        worst = std::max(worst, ours);
        std::printf("  %-38s ours %.3f s, cat %.3f s, ratio %.2f, packets %u of %d\n", k.what, ours, cat, ours / cat,
                    found, kPackets);
        std::fflush(stdout);
        if (found != uint32_t(kPackets)) ++failures;
    }
    std::remove(ps.c_str());
    // The slowest time is scaled to 256 MB; with 512 MB of garbage, 2 s is reported as 1 s per 256
    // MB.
    std::printf("slowest %.3f s, %.2f s per 256 MB\n", worst, worst * double(256 << 20) / double(size));
    // Exits with 1 if any kind of garbage lost or added packets.
    return failures ? 1 : 0;
}
