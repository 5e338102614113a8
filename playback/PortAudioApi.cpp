#include "playback/PortAudioApi.h"

#include <dlfcn.h>
#include <pa_linux_alsa.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Trace.h"

namespace {

// ALSA is loaded by name when sound first starts, not linked: a machine without it runs the
// program without sound. The portable player's PortAudio loads it by the same name.
const char kAlsaLibrary[] = "libasound.so.2";

struct Alsa {
    const char* file = kAlsaLibrary;
    bool tried = false;
    void* library = nullptr;  // never unloaded: PortAudio and ALSA's plugins keep using it
    std::string error;        // the loader's words, when it could not be loaded
};
std::mutex g_alsaLock;
Alsa g_alsa;

// Loads ALSA once; null when it cannot be loaded, with the reason in *error.
void* LoadAlsa(std::string* error = nullptr) {
    std::lock_guard<std::mutex> lock(g_alsaLock);
    if (!g_alsa.tried) {
        g_alsa.tried = true;
        dlerror();
        // Global, as if linked: its plugins, and PortAudio, find it loaded.
        g_alsa.library = dlopen(g_alsa.file, RTLD_NOW | RTLD_GLOBAL);
        if (!g_alsa.library) {
            const char* text = dlerror();
            g_alsa.error = text ? text : g_alsa.file;
            platform::TraceLine("ALSA: " + g_alsa.error);
        }
    }
    if (error) *error = g_alsa.error;
    return g_alsa.library;
}

void* AlsaFunction(const char* name) {
    void* library = LoadAlsa();
    return library ? dlsym(library, name) : nullptr;
}

// ALSA's messages while its configuration is read for the start, kept to say why sound failed.
std::mutex g_alsaMessagesLock;
bool g_keepAlsaMessages = false;
std::vector<std::string> g_alsaMessages;

// PortAudio probes every sound system it was built with; those that are not there (no card, no
// JACK server) print pages of errors on stderr from inside ALSA and JACK. Their messages go to the
// trace sink instead. Their hooks are looked up rather than linked: neither may be installed.
void TraceAlsaMessage(const char* file, int line, const char* function, int, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    platform::TraceLine(std::string("ALSA: ") + (file ? file : "") + ":" + std::to_string(line) + " " +
              (function ? function : "") + ": " + text);
    std::lock_guard<std::mutex> lock(g_alsaMessagesLock);
    if (g_keepAlsaMessages) g_alsaMessages.push_back(text);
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
        if (auto set = reinterpret_cast<SetAlsaHandler>(AlsaFunction("snd_lib_error_set_handler")))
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

// How a start of the library went.
struct Start {
    PaError error = paNoError;
    bool started = false;  // Pa_Initialize succeeded: Pa_Terminate ends it
    std::vector<std::string> messages;
};

// ALSA reads its configuration once, on first use, and PortAudio then lists the devices it
// names. Read here first, through ALSA itself: where it cannot be read, the reason is only in
// ALSA's messages; where it names no device (ALSA's data files not installed, ALSA_CONFIG_PATH
// naming a missing or empty file), PortAudio's device scan would stop the whole program on an
// assertion, so the library is not started and no device is found. Without ALSA itself there is
// no sound system to start: the loader's words say which library is missing.
Start StartLibrary() {
    Start start;
    std::string why;
    if (!LoadAlsa(&why)) {
        start.error = paHostApiNotFound;
        start.messages.push_back(why);
        return start;
    }
    PaAlsa_SetLibraryPathName(kAlsaLibrary);
    using Update = int (*)();
    using Search = int (*)(void*, const char*, void**);
    const auto update = reinterpret_cast<Update>(AlsaFunction("snd_config_update"));
    const auto search = reinterpret_cast<Search>(AlsaFunction("snd_config_search"));
    void** config = static_cast<void**>(AlsaFunction("snd_config"));
    if (update && search && config) {
        {
            std::lock_guard<std::mutex> lock(g_alsaMessagesLock);
            g_keepAlsaMessages = true;
            g_alsaMessages.clear();
        }
        const int loaded = update();
        {
            std::lock_guard<std::mutex> lock(g_alsaMessagesLock);
            g_keepAlsaMessages = false;
            start.messages.swap(g_alsaMessages);
        }
        if (loaded < 0) {
            start.error = paUnanticipatedHostError;
            return start;
        }
        void* node = nullptr;
        // PortAudio names every device it finds; "default" (or "dmix") is the one it never
        // counts twice.
        if (!*config || (search(*config, "pcm.default", &node) < 0 && search(*config, "pcm.dmix", &node) < 0)) {
            platform::TraceLine("ALSA: its configuration names no sound device; sound is off");
            start.messages.clear();
            return start;
        }
        start.messages.clear();
    }
    start.error = Pa_Initialize();
    start.started = start.error == paNoError;
    return start;
}

// Starting the library probes every sound system it knows, which takes tens of milliseconds
// of waiting; begun early on a thread of its own, it overlaps the window's construction.
std::mutex g_earlyStartLock;
std::future<Start> g_earlyStart;

class SystemApi : public PortAudioApi {
public:
    PaError Initialize() override {
        QuietenSoundSystemProbing();
        std::future<Start> early;
        {
            std::lock_guard<std::mutex> lock(g_earlyStartLock);
            early = std::move(g_earlyStart);
        }
        m_start = early.valid() ? early.get() : StartLibrary();
        m_starts += m_start.started;
        return m_start.error;
    }
    PaError Terminate() override {
        if (m_starts == 0) return paNoError;
        --m_starts;
        return Pa_Terminate();
    }
    const char* GetErrorText(PaError error) override { return Pa_GetErrorText(error); }
    std::vector<std::string> InitializeMessages() override {
        std::vector<std::string> messages = m_start.messages;
        // PortAudio's own account of a host error, where ALSA gave none.
        if (messages.empty() && m_start.error == paUnanticipatedHostError) {
            const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
            if (info && info->errorText && *info->errorText) messages.push_back(info->errorText);
        }
        return messages;
    }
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

private:
    Start m_start;
    int m_starts = 0;  // starts of the library not yet ended
};

}  // namespace

void SetSoundLibraryFileForTesting(const char* fileName) {
    std::lock_guard<std::mutex> lock(g_alsaLock);
    g_alsa = Alsa();
    if (fileName) g_alsa.file = fileName;
}

void StartSystemPortAudioEarly() {
    QuietenSoundSystemProbing();
    std::lock_guard<std::mutex> lock(g_earlyStartLock);
    if (!g_earlyStart.valid()) g_earlyStart = std::async(std::launch::async, StartLibrary);
}

PortAudioApi& SystemPortAudio() {
    static SystemApi api;
    return api;
}
