/*
 * Produces encoded packets of a sine tone whose pitch names the channel, up to a given duration,
 * for recordings built by the tool. Open picks a row of the codec table and sets up either the
 * player's own encoder or a libavcodec encoder. Next then returns packets in order until the
 * duration is reached. For libavcodec, Next feeds frames, drains packets through Receive, and
 * finally flushes the encoder. Open must succeed before Next is called, and both paths share the
 * running sample count, which gives packet times.
 */
#include "tools/mkrecording/Sources.h"

#include "tools/mkrecording/OwnAudioEncoder.h"

#include <cmath>
#include <vector>

#include "recording/PsFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace mkrec {

// A name with the encoder own is handled by OwnAudioEncoder; any other encoder is a libavcodec
// encoder name.
const std::vector<CodecRow>& AudioCodecs() {
    static const std::vector<CodecRow> rows = {
        {"pcmu", PS_STREAM_PCM, "pcm_mulaw", "G.711 u-law, one byte per sample"},
        {"g711", PS_STREAM_PCM, "own", "G.711 u-law from the player's own encoder"},
        {"adpcm", PS_STREAM_ADPCM, "own", "IMA ADPCM behind the recorders' 32-byte header"},
        {"g726-2", PS_STREAM_G726, "own", "G.726 at 2 bits per code (16 kbit/s)"},
        {"g726-3", PS_STREAM_G726, "own", "G.726 at 3 bits per code (24 kbit/s)"},
        {"g726-4", PS_STREAM_G726, "own", "G.726 at 4 bits per code (32 kbit/s, what the player plays)"},
        {"g726-5", PS_STREAM_G726, "own", "G.726 at 5 bits per code (40 kbit/s)"},
        {"aac", PS_STREAM_AAC, "aac", "AAC-LC with the 4-byte AU header (rates 8000, 16000, 32000, 48000)"},
    };
    return rows;
}

AudioSource::~AudioSource() {
    // The own encoder is released first. The libav free functions take the address of each
    // pointer, so members that Open never set are left alone.
    m_own.reset();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

bool AudioSource::Open(const std::string& codec, int channel, int rate, int packetMs, std::string* error) {
    const CodecRow* row = nullptr;
    for (const auto& r : AudioCodecs()) {
        if (codec == r.name) row = &r;
    }
    if (!row) {
        *error = "unknown audio codec '" + codec + "'";
        return false;
    }
    m_streamType = row->streamType;
    m_channel = channel;
    m_rate = rate;
    if (std::string(row->encoder) == "own") {
        m_own = OwnAudioEncoder::Create(codec);
        // One packet holds this many samples: at 8000 Hz and 40 ms, that is 320.
        m_samples = rate * packetMs / 1000;
        if (!m_own || m_samples <= 0) {
            *error = "cannot open " + codec + " encoder";
            return false;
        }
        return true;
    }
    const AVCodec* enc = avcodec_find_encoder_by_name(row->encoder);
    if (!enc) {
        *error = std::string("libavcodec has no encoder ") + row->encoder;
        return false;
    }
    m_ctx = avcodec_alloc_context3(enc);
    m_ctx->sample_rate = rate;
    // AAC takes planar floats; the others 16-bit samples.
    m_ctx->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // Only AAC gets a bit rate; the other libavcodec encoders here use their defaults.
    if (m_streamType == PS_STREAM_AAC) m_ctx->bit_rate = 32000;
    av_channel_layout_default(&m_ctx->ch_layout, 1);
    m_ctx->time_base = AVRational{1, rate};
    // Bit-exact output makes repeated runs give identical files.
    m_ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    int rc = avcodec_open2(m_ctx, enc, nullptr);
    if (rc < 0) {
        *error = "cannot open " + codec + " encoder: " + AvError(rc);
        return false;
    }
    // Codecs with a fixed frame size decide the packet length themselves.
    m_samples = m_ctx->frame_size > 0 ? m_ctx->frame_size : rate * packetMs / 1000;
    m_frame = av_frame_alloc();
    m_frame->format = m_ctx->sample_fmt;
    m_frame->sample_rate = rate;
    av_channel_layout_default(&m_frame->ch_layout, 1);
    m_frame->nb_samples = m_samples;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    m_packet = av_packet_alloc();
    return true;
}

bool AudioSource::Receive(EncodedPacket* out, std::string* error, bool* got) {
    *got = false;
    int rc = avcodec_receive_packet(m_ctx, m_packet);
    // No packet ready, or the encoder has been drained after a flush: this is not an error, and
    // got stays false.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
        *error = "audio encoding failed: " + AvError(rc);
        return false;
    }
    if (m_streamType == PS_STREAM_AAC)
        out->data = AacWithAuHeader(m_packet->data, m_packet->size);
    else
        out->data.assign(m_packet->data, m_packet->data + m_packet->size);
    out->key = true;
    out->number = m_count++;
    int64_t pts = m_packet->pts == AV_NOPTS_VALUE ? 0 : m_packet->pts;
    // The time base is one tick per sample, so pts is a sample count: pts 2048 at 16000 Hz is 128
    // ms.
    out->timeMs = pts * 1000 / m_rate;
    av_packet_unref(m_packet);
    *got = true;
    return true;
}

void AudioSource::Tone(int16_t* s, int count) const {
    // A tone whose pitch names the channel: 300 Hz for channel 16, 50 Hz more per channel.
    const double hz = 300.0 + 50.0 * (m_channel - 16);
    for (int i = 0; i < count; ++i) {
        double t = double(m_nextSample + i) / m_rate;
        s[i] = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * hz * t)));
    }
}

bool AudioSource::NextOwn(int64_t durationMs, EncodedPacket* out) {
    // The packet's time is that of its first sample, taken before m_nextSample advances.
    int64_t timeMs = m_nextSample * 1000 / m_rate;
    if (timeMs >= durationMs) return false;
    std::vector<int16_t> pcm(static_cast<size_t>(m_samples));
    Tone(pcm.data(), m_samples);
    out->data = m_own->Encode(pcm.data(), m_samples);
    out->key = true;
    out->number = m_count++;
    out->timeMs = timeMs;
    m_nextSample += m_samples;
    return true;
}

bool AudioSource::Next(int64_t durationMs, EncodedPacket* out, std::string* error) {
    if (m_own) return NextOwn(durationMs, out);
    for (;;) {
        bool got = false;
        if (!Receive(out, error, &got)) return false;
        // A packet stamped at or past the duration ends the stream; false is returned even though
        // *out was filled.
        if (got) return out->timeMs < durationMs;
        if (m_flushed) return false;
        // Once the samples sent reach the duration, a null frame puts the encoder into draining.
        // Later loops only collect its held packets until it reports end of file.
        if (m_nextSample * 1000 / m_rate >= durationMs) {
            avcodec_send_frame(m_ctx, nullptr);
            m_flushed = true;
            continue;
        }
        if (av_frame_make_writable(m_frame) < 0) {
            *error = "frame not writable";
            return false;
        }
        if (m_ctx->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            std::vector<int16_t> pcm(static_cast<size_t>(m_samples));
            Tone(pcm.data(), m_samples);
            auto* f = reinterpret_cast<float*>(m_frame->data[0]);
            // Planar float with one channel uses only the first plane; samples are scaled into -1
            // to 1, so 8000 becomes about 0.244.
            for (int i = 0; i < m_samples; ++i) f[i] = float(pcm[size_t(i)]) / 32768.0f;
        } else {
            Tone(reinterpret_cast<int16_t*>(m_frame->data[0]), m_samples);
        }
        // The frame's pts counts samples, which matches the 1/rate time base Receive converts
        // from.
        m_frame->pts = m_nextSample;
        m_nextSample += m_samples;
        int rc = avcodec_send_frame(m_ctx, m_frame);
        if (rc < 0) {
            *error = "audio encoding failed: " + AvError(rc);
            return false;
        }
    }
}

}  // namespace mkrec
