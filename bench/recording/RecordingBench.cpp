// Usage: bench_recording FOLDER MEGABYTES
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording/PsFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs the command through the shell and appends its standard output to out when out is given. It
// returns the exit code, or -1 if popen fails or the child did not exit normally.
int Shell(const std::string& command, std::string* out = nullptr) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        if (out) out->append(buf, n);
    }
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Best of `runs` timings of fn.
template <typename Fn>
double Best(int runs, Fn fn) {
    // Starts far above any real timing, so the first run always replaces it.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        fn();
        best = std::min(best, Seconds(a, Clock::now()));
    }
    return best;
}

// Video channels 0 and 1 with 40-400 KB frames and a 320-byte audio packet every 40 ms.
bool WriteRecording(const std::string& path, uint64_t bytes) {
    PsFile w;
    PsFileInfo fi;
    fi.title = "bench";
    fi.hmacKeyLength = 32;
    // Only channels 0, 1 and 16 get a stream id. Channels below 16 are H.264 and channel 16 is
    // PCM; the other slots keep their defaults.
    std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
    for (int c : {0, 1, 16}) {
        ch[size_t(c)].streamId = PsStreamIdForChannel(c);
        ch[size_t(c)].streamType = c < 16 ? PS_STREAM_H264 : PS_STREAM_PCM;
    }
    if (w.Create(path, &fi, PS_MAX_CHANNELS, ch.data()) != 0) return false;
    std::vector<uint8_t> payload(400 * 1024);
    // A linear congruential generator with a fixed seed fills the buffer with varied bytes that
    // are identical on every run.
    uint32_t x = 12345;
    for (auto& b : payload) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    uint64_t written = 0;
    for (uint32_t n = 0; written < bytes; ++n) {
        for (int c : {0, 1, 16}) {
            PsFrameInfo info;
            info.channel = uint16_t(c);
            info.frameType = n % 25 == 0 || c == 16 ? PS_FRAME_I : PS_FRAME_P;
            // Time of day in milliseconds, starting at 36,000,000 (10:00:00.000) and advancing 40
            // ms per round. For example, n = 25 gives 36,001,000, which is 10:00:01.000.
            uint32_t ms = 36000000 + n * 40;
            info.year = 2013; info.month = 7; info.day = 11;
            info.hour = ms / 3600000; info.minute = ms / 60000 % 60; info.second = ms / 1000 % 60;
            info.millisecond = ms % 1000;
            // Every 25th round writes a 400 KB video frame. Other rounds write 40 KB plus (n*997)
            // mod 60 KB; for example, n = 1 gives 40960 + 997 = 41957 bytes. Audio is always 320
            // bytes.
            info.payloadSize = c == 16 ? 320 : (n % 25 == 0 ? 400 * 1024 : 40 * 1024 + (n * 997) % (60 * 1024));
            info.payload = payload.data() + (n % 64);
            // The n%64 shift varies the payload start. The 400 KB frame would run past the
            // buffer's end, so it starts at offset 0 instead.
            if (info.payloadSize + 64 > payload.size()) info.payload = payload.data();
            if (w.WriteFrame(&info) != 0) return false;
            // Adds 32 bytes per frame to estimate container overhead. The check runs only after a
            // full round, so the file slightly exceeds the requested size.
            written += info.payloadSize + 32;
        }
    }
    return w.Close() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_recording FOLDER MEGABYTES\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Converts megabytes to bytes; for example, 100 becomes 104,857,600.
    const uint64_t bytes = uint64_t(std::atoll(argv[2])) << 20;
    const std::string ps = dir + "/bench.ps", data = dir + "/data";
    std::printf("writing a %llu MB recording...\n", (unsigned long long)(bytes >> 20));
    std::fflush(stdout);
    if (!WriteRecording(ps, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", ps.c_str());
        return 1;
    }
    // The data area alone, for openssl (copied once, outside the timing).
    if (Shell("tail -c +1979 " + ps + " > " + data) != 0) return 1;
    std::string key;
    char hex[3];
    // openssl's hexkey option takes the 32 key bytes as 64 hex digits.
    for (int i = 0; i < 32; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", PsHmacKey[i]);
        key += hex;
    }

    PsFile r;
    if (r.OpenStandalone(ps) != 0) return 1;
    std::printf("SHA extensions: %s\n", Sha256UsesShaExtensions() ? "yes" : "no");
    int verdict = r.Authenticate();  // also warms the page cache
    std::string opensslOut;
    const std::string openssl = "openssl dgst -sha256 -mac HMAC -macopt hexkey:" + key + " -r " + data;
    Shell(openssl, &opensslOut);
    // The stored code must be what openssl computes over the data area.
    FILE* f = std::fopen(ps.c_str(), "rb");
    uint8_t code[32] = {};
    // The stored code is the 32 bytes starting at file offset 88.
    if (!f || std::fseek(f, 88, SEEK_SET) != 0 || std::fread(code, 1, 32, f) != 32) return 1;
    std::fclose(f);
    std::string stored;
    for (uint8_t b : code) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        stored += hex;
    }
    // With -r, openssl prints the 64-digit digest first, so only that prefix is compared.
    if (opensslOut.compare(0, 64, stored) != 0) {
        std::fprintf(stderr, "stored code %s differs from openssl's %s\n", stored.c_str(), opensslOut.c_str());
        return 1;
    }
    // The OR keeps any nonzero result from a timed run, and the exit status reports it.
    double ours = Best(3, [&] { verdict |= r.Authenticate(); });
    double theirs = Best(3, [&] { Shell(openssl + " > /dev/null"); });
    r.Close();
    std::printf("authenticate %llu MB: ours %.3f s (result %d), openssl dgst -sha256 -hmac %.3f s, ratio %.2f\n",
                (unsigned long long)(bytes >> 20), ours, verdict, theirs, ours / theirs);

    // Moves the index file out of the way so each later open has to scan the recording.
    if (std::rename((ps + "i").c_str(), (ps + ".index").c_str()) != 0) return 1;
    std::fflush(stdout);
    uint32_t packets = 0;
    double scan = Best(3, [&] {
        // The scan's "no index file" line goes to standard output; keep it out of the report.
        int saved = dup(1);
        std::fflush(stdout);
        std::freopen("/dev/null", "w", stdout);
        PsFile s;
        if (s.OpenStandalone(ps) == 0) packets = s.GetEntryCount(PS_CHANNEL_ALL);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    });
    // Reading the whole file with cat gives the raw read time that the scan is compared against.
    double cat = Best(3, [&] { Shell("cat " + ps + " > /dev/null"); });
    std::printf("open without index (%u packets): ours %.4f s, cat %.4f s, ratio %.3f\n", packets, scan, cat,
                scan / cat);
    // Succeeds only if every Authenticate call returned 0.
    return verdict == 0 ? 0 : 1;
}
