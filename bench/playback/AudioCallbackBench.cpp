// Usage: bench_audio_callback MKRECORDING FOLDER [RESUMES]
// The sound card's deadline against the audio callback's longest run: recordings with AAC and
// G.726 sound are played from RESUMES (default 200) random places, as Play after a seek or a
// Pause does (the stream sized and started, then buffers asked for with every packet due, one
// each time a buffer has played, as a sound card asks), and every callback is timed, in wall time
// and in the processor time of its thread (its own work, which a loaded machine's preemptions do
// not add to). The callback runs on the sound card's real-time thread: a buffer must be filled
// well within the time it plays. Also counted: the buffers played silent because the decoding
// ahead had nothing ready; and timed: the start (StartAudio, on the window thread before the
// stream runs). Run with the tests' read-fault fixture preloaded (audio-callback.sh SLOW_READ_US)
// the recordings' reads are slowed as on a busy disk.
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoding/AudioDecoderWrapper.h"
#include "playback/AudioOutput.h"
#include "playback/PsFrameSource.h"
#include "recording/PsFile.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/playback/NullClockHost.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// Processor time of this thread: the work a call does, without the waits of a loaded machine.
double ThreadMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

constexpr uint16_t AUDIO = 16;

struct Result {
    double longestCallback = 0, medianCallback = 0, longestCallbackWork = 0, longestStart = 0, bufferMs = 0;
    int buffers = 0, dryBuffers = 0;
    bool ok = false;
};

Result Measure(const std::string& path, int resumes) {
    Result r;
    PsFile guiFile, audioFile;
    PsChannelInfo info{};
    if (guiFile.Open(path, 0, 0) != 0 || audioFile.Open(path, 0, 0) != 0 || guiFile.GetChannelInfo(AUDIO, &info) != 0)
        return r;
    AudioDecoderWrapper decoder;
    if (!decoder.Open(info.streamType, info.sampleRate, 0)) return r;
    WrapperSampleDecoder adapter(decoder);
    PsFrameSource guiSource(&guiFile), audioSource(&audioFile);
    MergedFrameList list;
    list.SetSource(&guiSource);
    const uint16_t panes[] = {0};
    list.SetFilter(panes, 1, AUDIO);
    PanelLock lock;
    NullClockHost host;
    PlaybackClock clock(list, host, lock);
    clock.InitPlaybackState(AUDIO, true);
    FakePortAudio device;
    AudioOutput audio(device, lock, list, clock);
    audio.SetSource(&audioSource);
    audio.SetDecoder(AUDIO - 16, &adapter);
    audio.SetAudioChannelValue(AUDIO);

    const uint32_t count = list.GetFrameCount();
    std::mt19937 random(7);
    std::vector<double> callbacks;
    std::vector<int16_t> out;
    for (int i = 0; i < resumes; ++i) {
        clock.SetPosition(uint32_t(random() % (count - count / 8)));
        clock.AudioSearchPosition() = clock.GetPosition();
        if (!audio.SizeFromFirstPacket(guiSource, clock.AudioSearchPosition(), info.sampleRate)) return r;
        clock.SetClock(INT64_C(1) << 50);  // every packet due
        const auto s0 = Clock::now();
        if (audio.StartAudio() != 0) return r;
        r.longestStart = std::max(r.longestStart, Micros(s0, Clock::now()));
        out.assign(audio.GetFramesPerBuffer(), 0);
        PaStreamCallbackTimeInfo ti{0, 10.0, 10.0};
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(out.size() * 1000.0 / info.sampleRate));
        auto due = Clock::now();
        for (int b = 0; b < 8; ++b) {
            std::this_thread::sleep_until(due);
            due += period;
            const double w0 = ThreadMicros();
            const auto t0 = Clock::now();
            AudioOutput::AudioCallback(nullptr, out.data(), out.size(), &ti, 0, &audio);
            callbacks.push_back(Micros(t0, Clock::now()));
            r.longestCallbackWork = std::max(r.longestCallbackWork, ThreadMicros() - w0);
        }
        r.buffers += 8;
        r.dryBuffers += audio.GetDryBuffers();
        audio.StopAudio();
    }
    std::sort(callbacks.begin(), callbacks.end());
    r.longestCallback = callbacks.back();
    r.medianCallback = callbacks[callbacks.size() / 2];
    r.bufferMs = audio.GetFramesPerBuffer() * 1000.0 / info.sampleRate;
    r.ok = true;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_audio_callback MKRECORDING FOLDER [RESUMES]\n");
        return 2;
    }
    const std::string tool = argv[1], dir = argv[2];
    const int resumes = argc > 3 ? std::atoi(argv[3]) : 200;
    struct Case {
        const char* codec;
        int rate;
        int packetMs;  // for codecs without a frame size of their own
    } cases[] = {{"aac", 8000, 0}, {"aac", 48000, 0}, {"g726-4", 8000, 40}, {"g726-4", 8000, 8}, {"pcmu", 8000, 40}};
    std::printf("audio callback after %d resumes at random places, 8 buffers each (times in microseconds)\n",
                resumes);
    int failures = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.codec + "-" + std::to_string(c.rate) + "-" +
                                 std::to_string(c.packetMs) + ".ps";
        std::string cmd = "'" + tool + "' --quiet --out '" + path + "' --video 0:mpeg4:176x144 --audio 16:" + c.codec +
                          " --audio-rate " + std::to_string(c.rate) + " --duration 60";
        if (c.packetMs) cmd += " --audio-packet-ms " + std::to_string(c.packetMs);
        const int status = std::system(cmd.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        const Result r = Measure(path, resumes);
        std::remove(path.c_str());
        std::remove((path + "i").c_str());
        if (!r.ok) {
            std::printf("  %-8s %5d Hz: failed\n", c.codec, c.rate);
            ++failures;
            continue;
        }
        char packet[32] = "";
        if (c.packetMs) std::snprintf(packet, sizeof packet, ", %d ms packets", c.packetMs);
        std::printf("  %-6s %5d Hz%-16s buffer %6.1f ms: callback longest %7.1f (processor time %7.1f, "
                    "%.4f of the buffer), median %5.1f; silent, nothing decoded yet: %d of %d; start longest %7.1f\n",
                    c.codec, c.rate, packet, r.bufferMs, r.longestCallback, r.longestCallbackWork,
                    r.longestCallbackWork / (r.bufferMs * 1000.0), r.medianCallback, r.dryBuffers, r.buffers,
                    r.longestStart);
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
