#pragma once
// Sound for one audio channel: a mono 16-bit PortAudio stream whose callback picks the packet
// that belongs to the media clock, decodes it and reports which media time it plays; at rate 1
// those reports drive the playback clock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "playback/FrameSource.h"
#include "playback/PanelLock.h"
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

    enum AudioState { STATE_STARTED = 0, STATE_RUNNING = 1, STATE_STOPPED = 2 };

    // source: the callback's own reader; decoders: 16 entries for channels 16..31 (may be null).
    AudioOutput(PortAudioApi& api, PanelLock& lock, MergedFrameList& list, PlaybackClock& clock);

    void SetSource(FrameSource* source) { m_source = source; }
    void SetDecoder(int index, SampleDecoder* decoder) { m_decoders[index] = decoder; }

    // 0 on success, 1 on failure. Never call with the panel lock held.
    int StartAudio();
    // Closes any open stream, waiting at most about 1.5 s for it to finish.
    void StopAudio();

    // The stream callback's body; the static adapters below hand it to PortAudio.
    int Callback(void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo);
    static int AudioCallback(const void* input, void* output, unsigned long frames,
                             const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                             void* userData);
    static void AudioFinishedCallback(void* userData);

    // Sizes the stream from the channel's first packet at or after *searchPosition of the
    // merged list (read through guiSource). False when no packet could be read.
    bool SizeFromFirstPacket(FrameSource& guiSource, uint32_t& searchPosition, uint16_t sampleRate);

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
    uint32_t GetReadPosition() const { return m_readPosition; }
    PortAudioApi& Api() { return m_api; }

private:
    void Silence(int16_t* out, unsigned long frames);
    // The channel's next packet with a time from position on (position moves onto it).
    bool NextAudioEntry(uint16_t channel, uint32_t& position, FrameEntry& entry);
    // Before the stream runs: where it starts reading, and a decoder ready for that packet.
    void PrepareStart();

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
    uint32_t m_readPosition = 0;  // under the lock
    std::vector<uint8_t> m_packet;
    std::vector<int16_t> m_pcm;
};
