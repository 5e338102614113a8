#include "playback/PortAudioApi.h"

namespace {

class SystemApi : public PortAudioApi {
public:
    PaError Initialize() override { return Pa_Initialize(); }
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

PortAudioApi& SystemPortAudio() {
    static SystemApi api;
    return api;
}
