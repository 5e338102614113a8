#pragma once
// Audio payloads in the recorders' own layouts, made with the player's own codecs: G.711 u-law,
// IMA ADPCM behind its 32-byte header, and G.726 at 2 to 5 bits per code. Also the 4-byte AU
// header the recorders put in front of an AAC access unit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoding/IMA_ADPCM.h"

class G726Codec;

namespace mkrec {

class OwnAudioEncoder {
public:
    // kind: "g711", "adpcm", "g726-2" .. "g726-5"; false for anything else.
    static std::unique_ptr<OwnAudioEncoder> Create(const std::string& kind);
    ~OwnAudioEncoder();

    // One packet's payload from 16-bit samples.
    std::vector<uint8_t> Encode(const int16_t* samples, int count);

private:
    OwnAudioEncoder() = default;
    std::string m_kind;
    IMA_ADPCM m_ima;  // carried from packet to packet; each header holds its starting state
    bool m_imaStarted = false;
    std::unique_ptr<G726Codec> m_g726;
};

// 00 10, then the AU size in the upper 13 bits and index 0 in the low 3 bits, then the unit.
std::vector<uint8_t> AacWithAuHeader(const uint8_t* unit, int size);

}  // namespace mkrec
