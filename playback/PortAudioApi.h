#pragma once
// The few PortAudio calls the audio output makes, behind a seam so that tests can stand in a
// fake device and drive the stream callback from their own thread.
#include <portaudio.h>

class PortAudioApi {
public:
    virtual ~PortAudioApi() = default;
    virtual PaError Initialize() = 0;
    virtual PaError Terminate() = 0;
    virtual const char* GetErrorText(PaError error) = 0;
    virtual PaDeviceIndex GetDefaultOutputDevice() = 0;
    virtual PaTime GetDefaultLowOutputLatency(PaDeviceIndex device) = 0;
    // Mono 16-bit output on the device, callback mode, no flags.
    virtual PaError OpenOutputStream(PaStream** stream, PaDeviceIndex device, PaTime latency,
                                     double sampleRate, unsigned long framesPerBuffer,
                                     PaStreamCallback* callback, void* userData) = 0;
    virtual PaError SetStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) = 0;
    virtual PaError StartStream(PaStream* stream) = 0;
    // 1 active, 0 not, negative an error.
    virtual PaError IsStreamActive(PaStream* stream) = 0;
    virtual PaError CloseStream(PaStream* stream) = 0;
    // The stream's actual sample rate; 0 when unknown.
    virtual double GetStreamSampleRate(PaStream* stream) = 0;
};

// The real library.
PortAudioApi& SystemPortAudio();
// Starts the real library on a thread of its own; the next SystemPortAudio().Initialize() waits
// for it and returns its result.
void StartSystemPortAudioEarly();
