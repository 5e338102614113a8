#pragma once
// The 24-byte header behind the player image of a self-contained executable: six unsigned
// 32-bit little-endian values locating the appended PSI, PS and xml (absolute file offsets).
#include <cstddef>
#include <cstdint>

struct AppendedDataHeader {
    static constexpr size_t kSize = 24;

    uint32_t psiOffset = 0;
    uint32_t psiSize = 0;
    uint32_t psOffset = 0;
    uint32_t psSize = 0;
    uint32_t xmlOffset = 0;  // 0 when there is no xml
    uint32_t xmlSize = 0;

    void Encode(uint8_t* p) const;
    static AppendedDataHeader Decode(const uint8_t* p);
};
