#include "playback/AudioOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <wx/intl.h>
#include <wx/log.h>

#include "decoding/AudioDecoderWrapper.h"

namespace {
constexpr int64_t MIN_WINDOW_MS = 250;
constexpr int FINISH_WAIT_TRIES = 1500;
// Bounds the work of a restart on a file with tiny or mistimed packets; G.726's four seconds
// of 10 ms packets fit.
constexpr uint32_t MAX_HISTORY_PACKETS = 512;
}  // namespace

int WrapperSampleDecoder::Decode(int16_t* out, uint32_t outBytes, const uint8_t* data, uint32_t length) {
    return m_decoder.Decode(out, static_cast<int32_t>(outBytes), data, static_cast<int32_t>(length));
}

int WrapperSampleDecoder::Reset() { return m_decoder.Reset(); }

AudioOutput::AudioOutput(PortAudioApi& api, PanelLock& lock, MergedFrameList& list, PlaybackClock& clock)
    : m_api(api), m_lock(lock), m_list(list), m_clock(clock), m_packet(PACKET_BUFFER_SIZE),
      m_pcm(PCM_BUFFER_SIZE / 2) {}

bool AudioOutput::IsStreamActive() { return m_stream && m_api.IsStreamActive(m_stream) == 1; }

int AudioOutput::StartAudio() {
    if (m_stream) StopAudio();  // a stream that ended by itself is still open
    const PaDeviceIndex device = m_api.GetDefaultOutputDevice();
    if (device == paNoDevice) return 1;
    PaStream* stream = nullptr;
    m_paError = m_api.OpenOutputStream(&stream, device, m_api.GetDefaultLowOutputLatency(device), m_sampleRate,
                                       m_framesPerBuffer, &AudioOutput::AudioCallback, this);
    if (m_paError != paNoError) {
        wxLogWarning(_("Sound cannot be played: the sound device could not be opened (%s)."),
                     wxString::FromUTF8(m_api.GetErrorText(m_paError)));
        return 1;
    }
    m_stream = stream;
    // Known before the first callback, so the callback never asks PortAudio itself.
    const double rate = m_api.GetStreamSampleRate(stream);
    m_streamRate.store(rate > 0 ? rate : 8000.0);
    m_paError = m_api.SetStreamFinishedCallback(stream, &AudioOutput::AudioFinishedCallback);
    if (m_paError != paNoError) {
        wxLogWarning(_("Sound cannot be played: the sound device could not be prepared (%s)."),
                     wxString::FromUTF8(m_api.GetErrorText(m_paError)));
        return 1;
    }
    PrepareStart();
    m_state.store(STATE_STARTED);
    m_finished.store(false);
    m_paError = m_api.StartStream(stream);
    if (m_paError != paNoError) {
        m_finished.store(true);
        wxLogWarning(_("Sound cannot be played: the sound device could not be started (%s)."),
                     wxString::FromUTF8(m_api.GetErrorText(m_paError)));
        return 1;
    }
    return 0;
}

void AudioOutput::StopAudio() {
    m_state.store(STATE_STOPPED);
    if (!m_stream) return;
    const bool active = m_api.IsStreamActive(m_stream) == 1;
    // Closing joins the callback thread, which may be waiting for the lock.
    m_paError = m_api.CloseStream(m_stream);
    if (active) {
        for (int i = 0; i < FINISH_WAIT_TRIES && !m_finished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_stream = nullptr;
    m_finished.store(true);
}

void AudioOutput::AudioFinishedCallback(void* userData) {
    if (userData) static_cast<AudioOutput*>(userData)->m_finished.store(true);
}

int AudioOutput::AudioCallback(const void*, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags, void* userData) {
    if (!userData) {
        if (output) std::memset(output, 0, frames * sizeof(int16_t));
        return paAbort;
    }
    return static_cast<AudioOutput*>(userData)->Callback(output, frames, timeInfo);
}

void AudioOutput::Silence(int16_t* out, unsigned long frames) {
    if (out) std::memset(out, 0, frames * sizeof(int16_t));
}

int AudioOutput::Callback(void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo) {
    int16_t* out = static_cast<int16_t*>(output);
    std::lock_guard<PanelLock> guard(m_lock);
    const uint16_t channel = m_audioChannel.load();
    if (channel == NO_AUDIO_CHANNEL || channel >= MAX_CHANNELS || channel < VIDEO_CHANNELS) {
        Silence(out, frames);
        return paAbort;
    }
    const int state = m_state.load();
    if (state == STATE_STOPPED || !m_source) {
        Silence(out, frames);
        return paContinue;
    }
    const double rate = m_streamRate.load() > 0 ? m_streamRate.load() : 8000.0;
    const int64_t bufferMs = static_cast<int64_t>(m_framesPerBuffer * 1000.0 / rate);
    const int64_t window = 2 * bufferMs > MIN_WINDOW_MS ? 4 * bufferMs : MIN_WINDOW_MS;
    int64_t latencyMs = 0;
    if (timeInfo && timeInfo->outputBufferDacTime > timeInfo->currentTime)
        latencyMs = static_cast<int64_t>((timeInfo->outputBufferDacTime - timeInfo->currentTime) * 1000.0);
    const int64_t clock = m_clock.GetClock();

    FrameEntry entry;
    bool take = false;
    int64_t p = INVALID_TIME;
    if (NextAudioEntry(channel, m_readPosition, entry) && clock != INVALID_TIME) {
        p = entry.time - latencyMs;
        if (clock - p >= 0 || p - clock <= window) {
            take = true;
            ++m_readPosition;
        }
    }
    // A stop that came in meanwhile (StopAudio does not take the lock) must stay a stop.
    int expected = state;
    m_state.compare_exchange_strong(expected, STATE_RUNNING);
    if (!take) {
        Silence(out, frames);
        return paContinue;
    }
    SampleDecoder* decoder = m_decoders[channel - 16];
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    FrameEntry read;
    int bytes = 0;
    // One packet per buffer, in the channel's order from the one the decoder was readied for.
    if (decoder && m_source->ReadPayload(channel, entry.index, m_packet.data(), PACKET_BUFFER_SIZE, read, &payload,
                                         &length) == 0)
        bytes = decoder->Decode(m_pcm.data(), PCM_BUFFER_SIZE, payload, length);
    if (bytes <= 0 || m_state.load() == STATE_STOPPED) {
        Silence(out, frames);
        return paContinue;
    }
    // Only the samples this packet decoded to; the rest of the buffer is silence.
    const unsigned long samples = std::min<unsigned long>(static_cast<unsigned long>(bytes) / 2, frames);
    if (out) {
        std::memcpy(out, m_pcm.data(), samples * sizeof(int16_t));
        std::memset(out + samples, 0, (frames - samples) * sizeof(int16_t));
    }
    m_clock.SetAudioAnchors(m_clock.Now(), p);
    return paContinue;
}

bool AudioOutput::NextAudioEntry(uint16_t channel, uint32_t& position, FrameEntry& entry) {
    const uint16_t* filter = m_list.GetChannelFilter();
    const uint32_t count = m_list.GetFrameCount();
    for (; position < count; ++position) {
        if (!m_source->ReadEntryInSet(position, filter, CHANNEL_FILTER_SIZE, entry)) return false;
        if (entry.channel == channel && entry.time != INVALID_TIME) return true;
    }
    return false;
}

// AAC and G.726 decoders carry state from packet to packet: a packet decoded after any other
// than the one before it (the first after a start or a resume) comes out wrong, as a gap or a
// loud blip. Before the stream runs, the decoder starts afresh and is given again the packets
// before the one the stream starts with that it needs (their sound is dropped), so that the
// callback only ever decodes the next packet. A packet the callback cannot read or decode later
// on is a gap the decoder carries on over, as over a packet lost on the way.
void AudioOutput::PrepareStart() {
    std::lock_guard<PanelLock> guard(m_lock);
    m_readPosition = m_clock.GetPosition();
    const uint16_t channel = m_audioChannel.load();
    if (!m_source || channel < VIDEO_CHANNELS || channel >= MAX_CHANNELS || !m_decoders[channel - 16]) return;
    SampleDecoder& decoder = *m_decoders[channel - 16];
    const int history = decoder.Reset();  // the sizing decoded through it too
    // Finding the packet also takes the reader's cursor there, a walk as long as the jump.
    uint32_t position = m_readPosition;
    FrameEntry wanted, entry;
    if (!NextAudioEntry(channel, position, wanted) || history <= 0) return;
    uint32_t first = wanted.index;
    while (first > 0 && wanted.index - first < MAX_HISTORY_PACKETS && m_source->ReadEntry(channel, first - 1, entry) == 0 &&
           entry.time != INVALID_TIME && wanted.time - entry.time <= history)
        --first;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    for (uint32_t i = first; i < wanted.index; ++i)
        if (m_source->ReadPayload(channel, i, m_packet.data(), PACKET_BUFFER_SIZE, entry, &payload, &length) == 0)
            decoder.Decode(m_pcm.data(), PCM_BUFFER_SIZE, payload, length);
}

bool AudioOutput::SizeFromFirstPacket(FrameSource& guiSource, uint32_t& searchPosition, uint16_t sampleRate) {
    const uint16_t channel = m_audioChannel.load();
    if (channel < 16 || channel >= MAX_CHANNELS) return false;
    const uint16_t* filter = m_list.GetChannelFilter();
    FrameEntry entry;
    for (;;) {
        if (!guiSource.ReadEntryInSet(searchPosition, filter, CHANNEL_FILTER_SIZE, entry)) return false;
        if (entry.channel == channel) break;
        ++searchPosition;
    }
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    int bytes = 0;
    SampleDecoder* decoder = m_decoders[channel - 16];
    if (decoder &&
        guiSource.ReadPayload(channel, entry.index, m_packet.data(), PACKET_BUFFER_SIZE, entry, &payload, &length) == 0)
        bytes = decoder->Decode(m_pcm.data(), PCM_BUFFER_SIZE, payload, length);
    m_framesPerBuffer = bytes > 0 ? static_cast<uint32_t>(bytes) / 2 : 0;
    m_sampleRate = sampleRate;
    return true;
}
