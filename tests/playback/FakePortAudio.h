#pragma once
// A sound device for tests: records the calls, flags any made while the panel lock is held, and
// on request runs the stream callback on its own thread the way ALSA does (CloseStream joins it).
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "playback/PanelLock.h"
#include "playback/PortAudioApi.h"

class FakePortAudio : public PortAudioApi {
public:
    explicit FakePortAudio(PanelLock* lock = nullptr) : m_lock(lock) {}
    ~FakePortAudio() override { StopThread(); }

    PaError Initialize() override { return Note(paNoError); }
    PaError Terminate() override { return Note(paNoError); }
    const char* GetErrorText(PaError) override { return "fake error"; }
    PaDeviceIndex GetDefaultOutputDevice() override {
        Note(0);
        return hasDevice ? 0 : paNoDevice;
    }
    PaTime GetDefaultLowOutputLatency(PaDeviceIndex) override { return 0.01; }
    PaError OpenOutputStream(PaStream** stream, PaDeviceIndex, PaTime, double rate, unsigned long frames,
                             PaStreamCallback* cb, void* user) override {
        Note(0);
        if (failOpen) return paInvalidDevice;
        *stream = reinterpret_cast<PaStream*>(++m_nextStream);
        ++openStreams;
        sampleRate = rate;
        framesPerBuffer = frames;
        callback = cb;
        userData = user;
        return paNoError;
    }
    PaError SetStreamFinishedCallback(PaStream*, PaStreamFinishedCallback* cb) override {
        finished = cb;
        return Note(paNoError);
    }
    PaError StartStream(PaStream*) override {
        Note(0);
        active = true;
        if (runThread) {
            m_run = true;
            m_thread = std::thread([this] {
                std::vector<int16_t> out(framesPerBuffer ? framesPerBuffer : 256);
                PaStreamCallbackTimeInfo ti{0, 1.0, 1.0};
                while (m_run) {
                    if (callback(nullptr, out.data(), out.size(), &ti, 0, userData) != paContinue) {
                        active = false;
                        break;
                    }
                    ++callbacks;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        return paNoError;
    }
    PaError IsStreamActive(PaStream*) override { return Note(active ? 1 : 0); }
    PaError CloseStream(PaStream*) override {
        Note(0);
        StopThread();
        const bool wasActive = active.exchange(false);
        --openStreams;
        if (wasActive && callFinished && finished) finished(userData);
        return paNoError;
    }
    double GetStreamSampleRate(PaStream*) override {
        Note(0);
        return sampleRate;
    }

    bool hasDevice = true;
    bool failOpen = false;
    bool runThread = false;
    bool callFinished = true;
    std::atomic<bool> active{false};
    std::atomic<int> callbacks{0};
    int openStreams = 0;
    std::atomic<int> callsUnderLock{0};
    double sampleRate = 0;
    unsigned long framesPerBuffer = 0;
    PaStreamCallback* callback = nullptr;
    PaStreamFinishedCallback* finished = nullptr;
    void* userData = nullptr;

private:
    PaError Note(PaError r) {
        if (m_lock && m_lock->HeldByCurrentThread()) ++callsUnderLock;
        return r;
    }
    void StopThread() {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
    }

    PanelLock* m_lock;
    uintptr_t m_nextStream = 0x1000;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};
