/*
 * Turns 16-bit PCM into the recorders' own payload layouts for G.711 u-law, IMA ADPCM and G.726,
 * and wraps AAC units in their 4-byte AU header. Create picks the codec by name. Encode keeps
 * ADPCM and G.726 state from one packet to the next, so packets must be encoded in order.
 */
#include "tools/mkrecording/OwnAudioEncoder.h"

#include <algorithm>

#include "decoding/G711.h"
#include "decoding/G726Codec.h"

namespace mkrec {

std::unique_ptr<OwnAudioEncoder> OwnAudioEncoder::Create(const std::string& kind) {
    std::unique_ptr<OwnAudioEncoder> e(new OwnAudioEncoder);
    e->m_kind = kind;
    if (kind == "g711" || kind == "adpcm") return e;
    // Only "g726-2" to "g726-5" match; the digit sets the bits per code.
    if (kind.size() == 6 && kind.compare(0, 5, "g726-") == 0 && kind[5] >= '2' && kind[5] <= '5') {
        e->m_g726 = std::make_unique<G726Codec>();
        e->m_g726->SetLaw(2);
        e->m_g726->SetBits(kind[5] - '0');
        return e;
    }
    // Any other name gives nullptr, and the new encoder is freed.
    return nullptr;
}

OwnAudioEncoder::~OwnAudioEncoder() = default;

std::vector<uint8_t> OwnAudioEncoder::Encode(const int16_t* samples, int count) {
    std::vector<uint8_t> out;
    if (count <= 0) return out;
    std::vector<short> pcm(samples, samples + count);
    if (m_kind == "g711") {
        out.resize(size_t(count));
        // The count given is in bytes (two per sample); the output is one byte per sample.
        G711::ULawEncode(out.data(), pcm.data(), unsigned(count) * 2);
    } else if (m_kind == "adpcm") {
        // The header carries the state the packet starts from, so each packet decodes alone.
        if (!m_imaStarted) {
            // Initialised once from the first packet's first samples; later packets continue that
            // state.
            m_ima.EncodeInit(pcm[0], count > 1 ? pcm[1] : pcm[0]);
            m_imaStarted = true;
        }
        // A 32-byte header, then 4 bits per sample rounded up; the header holds the state before
        // this packet's samples advance it.
        out.assign(32 + size_t(count + 1) / 2, 0);
        out[28] = uint8_t(m_ima.predictor & 0xFF);
        out[29] = uint8_t((m_ima.predictor >> 8) & 0xFF);
        out[30] = m_ima.stepIndex;
        m_ima.Encode(out.data(), 32 * 8, pcm.data(), unsigned(count) * 2);
    } else if (m_g726) {
        int bits = m_g726->GetBits();
        // Codes are packed tightly: 320 samples at 3 bits give 120 bytes.
        out.assign((size_t(count) * size_t(bits) + 7) / 8, 0);
        std::vector<uint8_t> bytes(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            bytes[2 * size_t(i)] = uint8_t(pcm[size_t(i)] & 0xFF);
            bytes[2 * size_t(i) + 1] = uint8_t((pcm[size_t(i)] >> 8) & 0xFF);
        }
        m_g726->Encode(out.data(), 0, bytes.data(), unsigned(bytes.size()));
    }
    return out;
}

std::vector<uint8_t> AacWithAuHeader(const uint8_t* unit, int size) {
    std::vector<uint8_t> out(4 + size_t(size));
    out[0] = 0x00;
    out[1] = 0x10;
    out[2] = uint8_t((size >> 5) & 0xFF);
    // Size 300 gives 09 60, which is 300 shifted left by 3; only 13 bits of size fit.
    out[3] = uint8_t((size & 0x1F) << 3);
    std::copy(unit, unit + size, out.begin() + 4);
    return out;
}

}  // namespace mkrec
