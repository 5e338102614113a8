/*
 * Decodes audio payloads into 16-bit mono samples for four stream types: u-law PCM via G711, IMA
 * ADPCM with a 32-byte header, AAC through libavcodec, and G.726. Open records the type and builds
 * the state that type needs, Decode dispatches on the recorded type, and DecodePacket first skips
 * the PS packet header to reach the payload. Close frees everything and clears the type, after
 * which Decode returns -1 until Open succeeds again. Reset flushes the codec and returns a number
 * of milliseconds that depends on the type. All ADPCM decoding shares one global predictor state,
 * which each packet's header overwrites.
 */
#include "decoding/AudioDecoderWrapper.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "decoding/G711.h"
#include "decoding/G726Codec.h"
#include "decoding/IMA_ADPCM.h"
#include "recording/PsFormat.h"

namespace {

// One ADPCM state for every wrapper: it is reloaded from each packet's header.
IMA_ADPCM g_imaState;

constexpr int kAdpcmHeader = 32;
constexpr int kAacFrameSamples = 1024;  // AAC-LC
constexpr int kG726SettleMs = 4000;

// 40000 and above gives 5 bits, 24000–31999 gives 3, and 16000–23999 gives 2; every other rate,
// including 32000–39999 and below 16000, gives 4.
int G726BitsForRate(int32_t bitRate) {
    if (bitRate >= 40000) return 5;
    if (bitRate >= 24000 && bitRate < 32000) return 3;
    if (bitRate >= 16000 && bitRate < 24000) return 2;
    return 4;
}

// AAC-LC, one channel, sampling-frequency index by rate.
void AudioSpecificConfig(int32_t rate, uint8_t config[2]) {
    switch (rate) {
        case 16000: config[0] = 0x14; config[1] = 0x08; break;
        case 32000: config[0] = 0x12; config[1] = 0x88; break;
        case 44100: config[0] = 0x12; config[1] = 0x08; break;
        case 48000: config[0] = 0x11; config[1] = 0x88; break;
        default: config[0] = 0x15; config[1] = 0x88; break;
    }
}

// Scales and rounds to the nearest integer, then clamps, so 1.0 becomes 32768 and is clamped to
// 32767.
inline int16_t FloatToS16(float f) {
    long v = lrintf(f * 32768.0f);
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace

AudioDecoderWrapper::AudioDecoderWrapper() = default;

AudioDecoderWrapper::~AudioDecoderWrapper() { Close(); }

// The libavcodec free functions set their pointers to null and m_g726 is cleared, so Close can run
// more than once and Open can follow it.
void AudioDecoderWrapper::Close() {
    avcodec_free_context(&m_aac);
    av_frame_free(&m_aacFrame);
    av_packet_free(&m_aacPacket);
    av_buffer_unref(&m_aacBuffer);
    delete m_g726;
    m_g726 = nullptr;
    m_streamType = 0;
}

int AudioDecoderWrapper::Reset() {
    if (m_streamType == PS_STREAM_AAC && m_aac) {
        avcodec_flush_buffers(m_aac);
        const int rate = m_aac->sample_rate > 0 ? m_aac->sample_rate : 8000;
        // Returns one AAC frame's duration in ms, rounded up; at 48000 Hz that is (1,024,000 +
        // 47,999) / 48000 = 22, and with an unknown rate 8000 is assumed, giving 128.
        return (kAacFrameSamples * 1000 + rate - 1) / rate;
    }
    if (m_streamType == PS_STREAM_G726 && m_g726) {
        m_g726->Reset();
        return kG726SettleMs;
    }
    return 0;
}

int AudioDecoderWrapper::GetG726Bits() const { return m_g726 ? m_g726->GetBits() : 0; }

bool AudioDecoderWrapper::Open(uint8_t streamType, int32_t sampleRate, int32_t bitRate) {
    // The type is stored before the switch; the default case clears it again through Close.
    m_streamType = streamType;
    switch (streamType) {
        case PS_STREAM_AAC: {
            avcodec_free_context(&m_aac);
            const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
            m_aac = decoder ? avcodec_alloc_context3(decoder) : nullptr;
            if (m_aac) {
                // The two config bytes are followed by the zeroed padding that libavcodec requires
                // after extradata.
                m_aac->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
                if (m_aac->extradata) {
                    AudioSpecificConfig(sampleRate, m_aac->extradata);
                    m_aac->extradata_size = 2;
                }
                av_channel_layout_default(&m_aac->ch_layout, 1);
                m_aac->thread_count = 1;
            }
            if (!m_aacFrame) m_aacFrame = av_frame_alloc();
            if (!m_aacPacket) m_aacPacket = av_packet_alloc();
            // Any missing piece or a failed open releases all state and reports failure.
            if (!m_aac || !m_aac->extradata || !m_aacFrame || !m_aacPacket ||
                avcodec_open2(m_aac, decoder, nullptr) < 0) {
                Close();
                return false;
            }
            return true;
        }
        case PS_STREAM_G726:
            delete m_g726;
            m_g726 = new G726Codec;
            m_g726->SetLaw(2);
            m_g726->SetBits(G726BitsForRate(bitRate));
            return true;
        case PS_STREAM_PCM:
        case PS_STREAM_ADPCM:
            return true;
        default:
            Close();
            return false;
    }
}

int AudioDecoderWrapper::Decode(int16_t* out, int32_t outBytes, const uint8_t* data,
                                int32_t length) {
    // Payloads of 3 bytes or fewer are rejected for every type; the AAC path reads a 4-byte
    // header.
    if (!out || !data || length <= 3 || outBytes < 0) return -1;
    switch (m_streamType) {
        case PS_STREAM_PCM:
            // Each u-law byte becomes one 2-byte sample, so the output must hold twice the input
            // length.
            if (int64_t(outBytes) < 2 * int64_t(length)) return -1;
            return int(G711::ULawDecode(out, data, unsigned(length)));
        case PS_STREAM_ADPCM: {
            // The codes follow a 32-byte header; a shorter payload holds no sound.
            if (length < kAdpcmHeader) return -1;
            int64_t codeBytes = int64_t(length) - kAdpcmHeader;
            // With two 4-bit codes per byte, each code byte yields 4 output bytes; a 192-byte
            // payload has 160 code bytes and needs 640 bytes of output.
            if (int64_t(outBytes) < 4 * codeBytes) return -1;
            // The predictor is read little-endian from bytes 28–29, and the step index is capped
            // at 88.
            g_imaState.predictor = static_cast<int16_t>(data[28] | (data[29] << 8));
            g_imaState.stepIndex = data[30] > 88 ? 88 : data[30];
            // The offset and the count are given in bits, so decoding starts at bit 256, just past
            // the header.
            return int(g_imaState.Decode(out, data, kAdpcmHeader * 8, unsigned(codeBytes * 8)));
        }
        case PS_STREAM_AAC:
            if (!m_aac) return -1;
            return DecodeAac(out, outBytes, data, length);
        case PS_STREAM_G726: {
            if (!m_g726) return -1;
            int bits = m_g726->GetBits();
            // An 80-byte payload at 4 bits per code gives 160 samples and needs 320 bytes of
            // output.
            int64_t samples = int64_t(length) * 8 / bits;
            if (int64_t(outBytes) < 2 * samples) return -1;
            return int(m_g726->Decode(out, data, 0, unsigned(length) * 8));
        }
        default:
            return -1;
    }
}

int AudioDecoderWrapper::DecodeAac(int16_t* out, int32_t outBytes, const uint8_t* data,
                                   int32_t length) {
    // The payload must start with 0x00 0x10; the access-unit size comes from the next 13 bits, so
    // 0x0C 0x80 gives 12·32 + 16 = 400 and requires at least 404 bytes.
    if (data[0] != 0x00 || data[1] != 0x10) return -1;
    int auSize = (data[2] << 5) | (data[3] >> 3);
    if (length < auSize + 4 || auSize == 0) return -1;
    // The padded copy is reused while the decoder holds no reference to it.
    size_t need = size_t(auSize) + AV_INPUT_BUFFER_PADDING_SIZE;
    // A new buffer, of at least 8192 bytes, is made when none exists, when the decoder still
    // shares the old one, or when the old one is too small.
    if (!m_aacBuffer || !av_buffer_is_writable(m_aacBuffer) || size_t(m_aacBuffer->size) < need) {
        av_buffer_unref(&m_aacBuffer);
        m_aacBuffer = av_buffer_alloc(need < 8192 ? 8192 : need);
        if (!m_aacBuffer) return -1;
    }
    memcpy(m_aacBuffer->data, data + 4, size_t(auSize));
    memset(m_aacBuffer->data + auSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet holds its own reference only until it is sent, and the unref that follows drops
    // it.
    m_aacPacket->buf = av_buffer_ref(m_aacBuffer);
    if (!m_aacPacket->buf) return -1;
    m_aacPacket->data = m_aacBuffer->data;
    m_aacPacket->size = auSize;
    int ret = avcodec_send_packet(m_aac, m_aacPacket);
    av_packet_unref(m_aacPacket);
    // A full input queue is not treated as an error, so the receive below is still tried.
    if (ret == AVERROR(EAGAIN)) ret = 0;
    if (ret < 0) return ret;
    ret = avcodec_receive_frame(m_aac, m_aacFrame);
    // No frame ready yet reports zero bytes written.
    if (ret == AVERROR(EAGAIN)) return 0;
    if (ret < 0) return ret;
    int samples = m_aacFrame->nb_samples;
    int written = 0;
    // Only planar float output is converted, and only its first channel; the return value is the
    // number of bytes written, which is twice the sample count.
    if (int64_t(samples) * 2 <= outBytes && m_aacFrame->format == AV_SAMPLE_FMT_FLTP) {
        const float* in = reinterpret_cast<const float*>(m_aacFrame->extended_data[0]);
        for (int i = 0; i < samples; ++i) out[i] = FloatToS16(in[i]);
        written = samples * 2;
    } else {
        written = -1;  // output too small, or a sample format this front end does not convert
    }
    av_frame_unref(m_aacFrame);
    return written;
}

int AudioDecoderWrapper::DecodePacket(int16_t* out, int32_t outBytes, const uint8_t* packet,
                                      uint32_t packetSize) {
    if (!packet) return -1;
    // Rejects offsets that fall outside the packet; the payload length is whatever remains after
    // the offset.
    int offset = PsPacketPayloadOffset(packet, packetSize, false);
    if (offset < 0 || uint32_t(offset) > packetSize) return -1;
    return Decode(out, outBytes, packet + offset, int32_t(packetSize - uint32_t(offset)));
}
