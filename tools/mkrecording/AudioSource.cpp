#include "tools/mkrecording/Sources.h"

#include <cmath>

#include "recording/PsFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace mkrec {

const std::vector<CodecRow>& AudioCodecs() {
    static const std::vector<CodecRow> rows = {
        {"pcmu", PS_STREAM_PCM, "pcm_mulaw", "G.711 u-law, one byte per sample"},
    };
    return rows;
}

AudioSource::~AudioSource() {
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
    const AVCodec* enc = avcodec_find_encoder_by_name(row->encoder);
    if (!enc) {
        *error = std::string("libavcodec has no encoder ") + row->encoder;
        return false;
    }
    m_streamType = row->streamType;
    m_channel = channel;
    m_rate = rate;
    m_ctx = avcodec_alloc_context3(enc);
    m_ctx->sample_rate = rate;
    m_ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&m_ctx->ch_layout, 1);
    m_ctx->time_base = AVRational{1, rate};
    m_ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    int rc = avcodec_open2(m_ctx, enc, nullptr);
    if (rc < 0) {
        *error = "cannot open " + codec + " encoder: " + AvError(rc);
        return false;
    }
    // Codecs with a fixed frame size decide the packet length themselves.
    m_samples = m_ctx->frame_size > 0 ? m_ctx->frame_size : rate * packetMs / 1000;
    m_frame = av_frame_alloc();
    m_frame->format = AV_SAMPLE_FMT_S16;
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
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
        *error = "audio encoding failed: " + AvError(rc);
        return false;
    }
    out->data.assign(m_packet->data, m_packet->data + m_packet->size);
    out->key = true;
    out->number = m_count++;
    int64_t pts = m_packet->pts == AV_NOPTS_VALUE ? 0 : m_packet->pts;
    out->timeMs = pts * 1000 / m_rate;
    av_packet_unref(m_packet);
    *got = true;
    return true;
}

bool AudioSource::Next(int64_t durationMs, EncodedPacket* out, std::string* error) {
    for (;;) {
        bool got = false;
        if (!Receive(out, error, &got)) return false;
        if (got) return out->timeMs < durationMs;
        if (m_flushed) return false;
        if (m_nextSample * 1000 / m_rate >= durationMs) {
            avcodec_send_frame(m_ctx, nullptr);
            m_flushed = true;
            continue;
        }
        if (av_frame_make_writable(m_frame) < 0) {
            *error = "frame not writable";
            return false;
        }
        // A tone whose pitch names the channel: 300 Hz for channel 16, 50 Hz more per channel.
        auto* s = reinterpret_cast<int16_t*>(m_frame->data[0]);
        const double hz = 300.0 + 50.0 * (m_channel - 16);
        for (int i = 0; i < m_samples; ++i) {
            double t = double(m_nextSample + i) / m_rate;
            s[i] = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * hz * t)));
        }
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
