#include "playback/AudioOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <wx/intl.h>
#include <wx/log.h>

#include "decoding/AudioDecoderWrapper.h"

namespace {
constexpr int64_t MIN_WINDOW_MS = 250;
constexpr int FINISH_WAIT_TRIES = 1500;
constexpr int FIRST_PACKET_WAIT_MS = 100;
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
      m_pcm(PCM_BUFFER_SIZE / 2), m_ahead(AHEAD_PACKETS, PCM_BUFFER_SIZE / 2) {}

AudioOutput::~AudioOutput() { StopAhead(); }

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
    StartAhead();
    // The card asks for its first buffers at once: they play sound, not silence, when the first
    // packet comes soon; a disk that stalls keeps the window waiting no longer than this.
    const auto firstBound = std::chrono::steady_clock::now() + std::chrono::milliseconds(FIRST_PACKET_WAIT_MS);
    while (m_ahead.Count() == 0 && !IsAheadSettled() && std::chrono::steady_clock::now() < firstBound)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    m_state.store(STATE_STARTED);
    m_finished.store(false);
    m_paError = m_api.StartStream(stream);
    if (m_paError != paNoError) {
        m_finished.store(true);
        StopAhead();
        wxLogWarning(_("Sound cannot be played: the sound device could not be started (%s)."),
                     wxString::FromUTF8(m_api.GetErrorText(m_paError)));
        return 1;
    }
    return 0;
}

void AudioOutput::StopAudio() {
    m_state.store(STATE_STOPPED);
    if (m_stream) {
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
    StopAhead();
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

// On the sound card's thread: nothing here reads the file, decodes or waits for the thread that
// does; the panel lock is taken only to store the anchors, which the GUI thread holds briefly.
int AudioOutput::Callback(void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo) {
    int16_t* out = static_cast<int16_t*>(output);
    const uint16_t channel = m_audioChannel.load();
    if (channel == NO_AUDIO_CHANNEL || channel >= MAX_CHANNELS || channel < VIDEO_CHANNELS) {
        Silence(out, frames);
        return paAbort;
    }
    const int state = m_state.load();
    if (state == STATE_STOPPED) {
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

    const PcmRing::Slot* packet = m_ahead.Front();
    if (!packet && !m_aheadEnded.load()) ++m_dryBuffers;
    int64_t p = INVALID_TIME;
    // Due or late packets play, one per buffer, so the sound never skips one; a packet further
    // ahead of the clock than the window waits, and silence plays meanwhile.
    const bool take = packet && clock != INVALID_TIME &&
                      (clock - (p = packet->time - latencyMs) >= 0 || p - clock <= window);
    // A stop that came in meanwhile (StopAudio does not take the lock) must stay a stop.
    int expected = state;
    m_state.compare_exchange_strong(expected, STATE_RUNNING);
    if (!take) {
        Silence(out, frames);
        return paContinue;
    }
    // Only the samples this packet decoded to; the rest of the buffer is silence.
    const unsigned long samples =
        packet->samples > 0 ? std::min<unsigned long>(static_cast<unsigned long>(packet->samples), frames) : 0;
    if (out) {
        std::memcpy(out, packet->pcm.data(), samples * sizeof(int16_t));
        std::memset(out + samples, 0, (frames - samples) * sizeof(int16_t));
    }
    m_ahead.Pop();
    if (samples == 0) return paContinue;
    const int64_t now = m_clock.Now();
    std::lock_guard<PanelLock> guard(m_lock);
    if (m_state.load() == STATE_STOPPED) {
        Silence(out, frames);
        return paContinue;
    }
    m_clock.SetAudioAnchors(now, p);
    return paContinue;
}

uint32_t AudioOutput::AheadTarget() const {
    const double rate = m_streamRate.load() > 0 ? m_streamRate.load() : 8000.0;
    const double bufferMs = (m_framesPerBuffer ? m_framesPerBuffer : 256) * 1000.0 / rate;
    const double packets = std::ceil(static_cast<double>(AHEAD_MS) / bufferMs);
    return static_cast<uint32_t>(std::clamp(packets, 2.0, static_cast<double>(m_ahead.Capacity())));
}

bool AudioOutput::IsAheadSettled() const {
    if (!m_aheadThread.joinable()) return true;
    return m_aheadEnded.load() || m_aheadFailed.load() || m_ahead.Count() >= AheadTarget();
}

void AudioOutput::StartAhead() {
    StopAhead();
    m_dryBuffers.store(0);
    const uint16_t channel = m_audioChannel.load();
    if (!m_source || channel < VIDEO_CHANNELS || channel >= MAX_CHANNELS) {
        m_aheadEnded.store(true);  // nothing to play: silence, not a shortfall
        return;
    }
    m_aheadStop = false;
    m_aheadThread = std::thread(&AudioOutput::DecodeAhead, this, channel, m_readPosition);
}

void AudioOutput::StopAhead() {
    if (m_aheadThread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_aheadMutex);
            m_aheadStop = true;
        }
        m_aheadWake.notify_all();
        m_aheadThread.join();
    }
    m_ahead.Clear();
    m_aheadEnded.store(false);
    m_aheadFailed.store(false);
}

// The channel's packets in order from where the stream starts, read through the audio reader and
// decoded into the ring until it holds AHEAD_MS; the callback takes them out. The channel and
// the merged list do not change while it runs: every change of them stops the sound first.
void AudioOutput::DecodeAhead(uint16_t channel, uint32_t position) {
    SampleDecoder* decoder = m_decoders[channel - 16];
    const uint32_t target = AheadTarget();
    const double rate = m_streamRate.load() > 0 ? m_streamRate.load() : 8000.0;
    // Polled rather than woken: the callback must not signal anything.
    const auto poll = std::chrono::microseconds(static_cast<int64_t>(
        std::clamp((m_framesPerBuffer ? m_framesPerBuffer : 256) * 1e6 / rate / 4, 1000.0, 10000.0)));
    std::unique_lock<std::mutex> lock(m_aheadMutex);
    while (!m_aheadStop) {
        PcmRing::Slot* slot = m_ahead.Count() < target ? m_ahead.Free() : nullptr;
        if (!slot) {
            m_aheadWake.wait_for(lock, poll);
            continue;
        }
        lock.unlock();
        FrameEntry entry;
        const bool found = NextAudioEntry(channel, position, entry);
        if (found) {
            m_aheadFailed.store(false);
            const uint8_t* payload = nullptr;
            uint32_t length = 0;
            FrameEntry read;
            int bytes = 0;
            // A packet that cannot be read or decoded plays as a silent buffer; the decoder
            // carries on over it as over a packet lost on the way.
            if (decoder && m_source->ReadPayload(channel, entry.index, m_packet.data(), PACKET_BUFFER_SIZE, read,
                                                 &payload, &length) == 0)
                bytes = decoder->Decode(slot->pcm.data(), PCM_BUFFER_SIZE, payload, length);
            slot->samples = bytes > 0 ? bytes / 2 : 0;
            slot->time = entry.time;
            ++position;
            m_ahead.Push();
        }
        lock.lock();
        if (found) continue;
        if (position >= m_list.GetFrameCount()) {
            m_aheadEnded.store(true);
            m_aheadWake.wait(lock, [this] { return m_aheadStop; });
        } else {
            // An entry that cannot be read now may be read later, as the callback once tried
            // again on every buffer.
            m_aheadFailed.store(true);
            m_aheadWake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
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
// decoding ahead only ever decodes the next packet.
void AudioOutput::PrepareStart() {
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
