#pragma once
// The few PortAudio calls the audio output makes, behind a seam so that tests can stand in a
// fake device and drive the stream callback from their own thread.
#include <portaudio.h>

#include <string>
#include <vector>

class PortAudioApi {
public:
    virtual ~PortAudioApi() = default;
    // paNoError also where the sound system names no device at all: then no device is found.
    virtual PaError Initialize() = 0;
    // paNoError after a start that failed or found no sound system: there is nothing to end.
    virtual PaError Terminate() = 0;
    virtual const char* GetErrorText(PaError error) = 0;
    // What the sound system itself said while Initialize failed, one message a line (its own
    // words, in English); empty when it said nothing.
    virtual std::vector<std::string> InitializeMessages() { return {}; }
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
// Test seam: the file loaded in place of ALSA (libasound.so.2) at the next start of the library
// (null: ALSA again); what was loaded before is forgotten.
void SetSoundLibraryFileForTesting(const char* fileName);
