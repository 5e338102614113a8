#pragma once
// Sound for one audio channel: a thread of its own reads and decodes the channel's packets a few
// hundred milliseconds ahead; the mono 16-bit PortAudio stream's callback plays the one that
// belongs to the media clock and reports which media time it plays. At rate 1 those reports
// drive the playback clock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "playback/FrameSource.h"
#include "playback/PanelLock.h"
#include "playback/PcmRing.h"
#include "playback/PlaybackClock.h"
#include "playback/PortAudioApi.h"

// One audio channel's decoder as the callback needs it (AudioDecoderWrapper in the panel).
class SampleDecoder {
public:
    virtual ~SampleDecoder() = default;
    // Bytes of PCM written, or <= 0 on failure.
    virtual int Decode(int16_t* out, uint32_t outBytes, const uint8_t* data, uint32_t length) = 0;
    // Forgets what earlier packets left in the decoder; returns the milliseconds of earlier sound
    // it must decode again to continue as in order (0: it keeps nothing between packets).
    virtual int Reset() { return 0; }
};

class AudioDecoderWrapper;

// The audio decoder front end of a channel as a SampleDecoder.
class WrapperSampleDecoder : public SampleDecoder {
public:
    explicit WrapperSampleDecoder(AudioDecoderWrapper& decoder) : m_decoder(decoder) {}
    int Decode(int16_t* out, uint32_t outBytes, const uint8_t* data, uint32_t length) override;
    int Reset() override;

private:
    AudioDecoderWrapper& m_decoder;
};

class AudioOutput {
public:
    static constexpr uint32_t PACKET_BUFFER_SIZE = 2097152;
    static constexpr uint32_t PCM_BUFFER_SIZE = 16640;

    // How far the decoding runs ahead of the sound card, and at most how many packets.
    static constexpr int64_t AHEAD_MS = 400;
    static constexpr uint32_t AHEAD_PACKETS = 64;

    enum AudioState { STATE_STARTED = 0, STATE_RUNNING = 1, STATE_STOPPED = 2 };

    // source: the audio thread's own reader; decoders: 16 entries for channels 16..31 (may be null).
    AudioOutput(PortAudioApi& api, PanelLock& lock, MergedFrameList& list, PlaybackClock& clock);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void SetSource(FrameSource* source) { m_source = source; }
    void SetDecoder(int index, SampleDecoder* decoder) { m_decoders[index] = decoder; }

    // 0 on success, 1 on failure. Never call with the panel lock held.
    int StartAudio();
    // Closes any open stream, waiting at most about 1.5 s for it to finish, and ends the decoding
    // ahead: what it decoded is dropped, so the next start plays from the clock's position.
    void StopAudio();

    // The stream callback's body; the static adapters below hand it to PortAudio.
    int Callback(void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo);
    static int AudioCallback(const void* input, void* output, unsigned long frames,
                             const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                             void* userData);
    static void AudioFinishedCallback(void* userData);

    // Sizes the stream from the channel's first packet at or after *searchPosition of the
    // merged list (read through guiSource). False when no packet could be read. Only while no
    // stream runs.
    bool SizeFromFirstPacket(FrameSource& guiSource, uint32_t& searchPosition, uint16_t sampleRate);

    // Buffers played as silence since the last start because the decoding ahead had nothing
    // ready (a slow disk or decoder), while the channel had packets left to play.
    int GetDryBuffers() const { return m_dryBuffers.load(); }
    // Decoded packets the sound card has yet to take.
    uint32_t GetBufferedPackets() const { return m_ahead.Count(); }
    // The decoding ahead has done what it can for now: it is not running, or holds as much as it
    // keeps ready, or met the channel's end, or an entry it cannot read.
    bool IsAheadSettled() const;

    uint16_t GetAudioChannel() const { return m_audioChannel.load(); }
    void SetAudioChannelValue(uint16_t channel) { m_audioChannel.store(channel); }
    bool IsAvailable() const { return m_available; }
    void SetAvailable(bool available) { m_available = available; }
    bool HasStream() const { return m_stream != nullptr; }
    bool IsStreamActive();
    int GetState() const { return m_state.load(); }
    void SetState(int state) { m_state.store(state); }
    uint32_t GetFramesPerBuffer() const { return m_framesPerBuffer; }
    void SetFramesPerBuffer(uint32_t frames) { m_framesPerBuffer = frames; }
    uint16_t GetSampleRate() const { return m_sampleRate; }
    void SetSampleRate(uint16_t rate) { m_sampleRate = rate; }
    int GetPaError() const { return m_paError; }
    PortAudioApi& Api() { return m_api; }

private:
    void Silence(int16_t* out, unsigned long frames);
    // The channel's next packet with a time from position on (position moves onto it).
    bool NextAudioEntry(uint16_t channel, uint32_t& position, FrameEntry& entry);
    // Before the stream runs: where it starts reading, and a decoder ready for that packet.
    void PrepareStart();
    void StartAhead();
    void StopAhead();
    // The decoding-ahead thread's body.
    void DecodeAhead(uint16_t channel, uint32_t position);
    // Packets the decoding ahead keeps ready: AHEAD_MS of buffers.
    uint32_t AheadTarget() const;

    PortAudioApi& m_api;
    PanelLock& m_lock;
    MergedFrameList& m_list;
    PlaybackClock& m_clock;
    FrameSource* m_source = nullptr;
    SampleDecoder* m_decoders[16] = {};

    std::atomic<uint16_t> m_audioChannel{NO_AUDIO_CHANNEL};
    std::atomic<int> m_state{STATE_STOPPED};
    std::atomic<bool> m_finished{true};
    std::atomic<double> m_streamRate{0.0};
    bool m_available = false;
    uint32_t m_framesPerBuffer = 256;
    uint16_t m_sampleRate = 8000;
    int m_paError = 0;
    PaStream* m_stream = nullptr;
    uint32_t m_readPosition = 0;  // where the next start reads from
    // The GUI thread's before the decoding ahead starts and after it ended, that thread's between.
    std::vector<uint8_t> m_packet;
    std::vector<int16_t> m_pcm;

    PcmRing m_ahead;
    std::thread m_aheadThread;
    std::mutex m_aheadMutex;
    std::condition_variable m_aheadWake;
    bool m_aheadStop = false;                // under m_aheadMutex
    std::atomic<bool> m_aheadEnded{false};   // no packet left in the channel
    std::atomic<bool> m_aheadFailed{false};  // an entry cannot be read (tried again meanwhile)
    std::atomic<int> m_dryBuffers{0};
};
