/*
 * Stands in for PortAudio in tests and counts each call made while the panel lock is held by the
 * calling thread. OpenOutputStream stores the rate, buffer size, callback and user data that a
 * later StartStream uses, so a test opens a stream before starting it. With runThread set,
 * StartStream starts a thread that calls the callback in a loop, waiting after each buffer as long
 * as that buffer would take to play. CloseStream ends that thread first and only then calls the
 * finished callback.
 */
#pragma once
// A sound device for tests: records the calls, flags any made while the panel lock is held, and
// on request runs the stream callback on its own thread the way ALSA does (CloseStream joins it).
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "playback/PanelLock.h"
#include "playback/PortAudioApi.h"

class FakePortAudio : public PortAudioApi {
public:
    // With a null lock, no call is counted as made under the lock.
    explicit FakePortAudio(PanelLock* lock = nullptr) : m_lock(lock) {}
    void SetLock(PanelLock* lock) { m_lock = lock; }
    // Joins the stream thread before the members it reads are destroyed.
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
                callbackThread = std::this_thread::get_id();
                // One sample per frame; a stream opened with 0 frames per buffer gets 256.
                std::vector<int16_t> out(framesPerBuffer ? framesPerBuffer : 256);
                PaStreamCallbackTimeInfo ti{0, 1.0, 1.0};
                while (m_run) {
                    // Counted before the callback runs, so StopThread can tell that the thread has
                    // entered another callback.
                    ++m_entered;
                    if (beforeCallback) beforeCallback();
                    const auto t0 = std::chrono::steady_clock::now();
                    const int result = callback(nullptr, out.data(), out.size(), &ti, 0, userData);
                    const auto took = std::chrono::steady_clock::now() - t0;
                    if (took > longestCallback) longestCallback = took;
                    // Any result other than paContinue ends the loop with active false; that
                    // buffer is neither passed to onBuffer nor counted.
                    if (result != paContinue) {
                        active = false;
                        break;
                    }
                    if (onBuffer) onBuffer(out);
                    ++callbacks;
                    // A buffer takes as long to play as it holds.
                    const double rate = sampleRate > 0 ? sampleRate : 8000.0;
                    // For example, 256 frames at 8000 Hz wait 32000 µs, and at 48000 Hz about 5333
                    // µs.
                    const auto wake = std::chrono::steady_clock::now() +
                                      std::chrono::microseconds(static_cast<int64_t>(out.size() * 1e6 / rate));
                    // Sleeps in 200 µs steps so that clearing m_run or setting m_hurry ends the
                    // wait within one step.
                    while (m_run && !m_hurry && std::chrono::steady_clock::now() < wake)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        }
        return paNoError;
    }
    PaError IsStreamActive(PaStream*) override { return Note(active ? 1 : 0); }
    PaError CloseStream(PaStream*) override {
        Note(0);
        StopThread();
        // Calls the finished callback only for a stream that is still active, so a stream whose
        // callback already ended it gets no finished call.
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
    // Not atomic, since only Open and Close change it.
    int openStreams = 0;
    std::atomic<int> callsUnderLock{0};
    double sampleRate = 0;
    unsigned long framesPerBuffer = 0;
    PaStreamCallback* callback = nullptr;
    PaStreamFinishedCallback* finished = nullptr;
    void* userData = nullptr;
    // The stream thread's: set before it starts, read after it ended.
    std::function<void()> beforeCallback;
    std::function<void(const std::vector<int16_t>&)> onBuffer;  // each buffer the stream played
    std::atomic<std::thread::id> callbackThread{};
    std::chrono::steady_clock::duration longestCallback{};

private:
    PaError Note(PaError r) {
        if (m_lock && m_lock->HeldByCurrentThread()) ++callsUnderLock;
        return r;
    }
    // Like ALSA's close, which joins the callback thread: the thread is let into one more
    // callback first, so a caller that holds the callback's lock deadlocks every time.
    void StopThread() {
        // Setting m_hurry cuts the wait between buffers short. The loop then waits up to 500 ms
        // for m_entered to change, and then waits 2 ms more so that callback gets under way before
        // the join. A thread that has already left its loop skips this.
        if (m_thread.joinable() && m_run) {
            const int seen = m_entered;
            m_hurry = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (m_entered == seen && m_run && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Cleared for the next StartStream; clearing m_run then lets the loop end after the
        // callback it is in.
        m_hurry = false;
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
    }

    PanelLock* m_lock;
    // Incremented before use, so the first handle is 0x1001.
    uintptr_t m_nextStream = 0x1000;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_hurry{false};
    std::atomic<int> m_entered{0};
    std::thread m_thread;
};
