#include "playback/PortAudioApi.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "platform/Trace.h"

namespace {

// PortAudio probes every sound system it was built with; those that are not there (no card, no
// JACK server) print pages of errors on stderr from inside ALSA and JACK. Their messages go to the
// trace sink instead. Their hooks are looked up rather than linked: JACK may not be installed.
void TraceAlsaMessage(const char* file, int line, const char* function, int, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    platform::TraceLine(std::string("ALSA: ") + (file ? file : "") + ":" + std::to_string(line) + " " +
              (function ? function : "") + ": " + text);
}

void TraceJackMessage(const char* text)
{
    platform::TraceLine(std::string("JACK: ") + (text ? text : ""));
}

void QuietenSoundSystemProbing()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Without a server, JACK would try to start one for every probe.
        setenv("JACK_NO_START_SERVER", "1", 0);
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetAlsaHandler = int (*)(AlsaHandler);
        if (auto set = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(TraceAlsaMessage);
        using SetJackFunction = void (*)(void (*)(const char*));
        // A PortAudio without JACK of its own still meets it through ALSA's jack device, whose
        // plugin loads the library later: loaded now (where installed), it is that same library.
        const bool linked = dlsym(RTLD_DEFAULT, "jack_set_error_function") != nullptr;
        void* jack = linked ? RTLD_DEFAULT : dlopen("libjack.so.0", RTLD_LAZY);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetJackFunction>(linked || jack ? dlsym(jack, name) : nullptr))
                set(TraceJackMessage);
    });
}

// Starting the library probes every sound system it knows, which takes tens of milliseconds
// of waiting; begun early on a thread of its own, it overlaps the window's construction.
std::mutex g_earlyStartLock;
std::future<PaError> g_earlyStart;

class SystemApi : public PortAudioApi {
public:
    PaError Initialize() override {
        QuietenSoundSystemProbing();
        {
            std::lock_guard<std::mutex> lock(g_earlyStartLock);
            if (g_earlyStart.valid()) return g_earlyStart.get();
        }
        return Pa_Initialize();
    }
    PaError Terminate() override { return Pa_Terminate(); }
    const char* GetErrorText(PaError error) override { return Pa_GetErrorText(error); }
    PaDeviceIndex GetDefaultOutputDevice() override { return Pa_GetDefaultOutputDevice(); }
    PaTime GetDefaultLowOutputLatency(PaDeviceIndex device) override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        return info ? info->defaultLowOutputLatency : 0.0;
    }
    PaError OpenOutputStream(PaStream** stream, PaDeviceIndex device, PaTime latency, double sampleRate,
                             unsigned long framesPerBuffer, PaStreamCallback* callback,
                             void* userData) override {
        PaStreamParameters output{};
        output.device = device;
        output.channelCount = 1;
        output.sampleFormat = paInt16;
        output.suggestedLatency = latency;
        output.hostApiSpecificStreamInfo = nullptr;
        return Pa_OpenStream(stream, nullptr, &output, sampleRate, framesPerBuffer, paNoFlag, callback,
                             userData);
    }
    PaError SetStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) override {
        return Pa_SetStreamFinishedCallback(stream, callback);
    }
    PaError StartStream(PaStream* stream) override { return Pa_StartStream(stream); }
    PaError IsStreamActive(PaStream* stream) override { return Pa_IsStreamActive(stream); }
    PaError CloseStream(PaStream* stream) override { return Pa_CloseStream(stream); }
    double GetStreamSampleRate(PaStream* stream) override {
        const PaStreamInfo* info = Pa_GetStreamInfo(stream);
        return info ? info->sampleRate : 0.0;
    }
};

}  // namespace

void StartSystemPortAudioEarly() {
    QuietenSoundSystemProbing();
    std::lock_guard<std::mutex> lock(g_earlyStartLock);
    if (!g_earlyStart.valid()) g_earlyStart = std::async(std::launch::async, [] { return Pa_Initialize(); });
}

PortAudioApi& SystemPortAudio() {
    static SystemApi api;
    return api;
}
