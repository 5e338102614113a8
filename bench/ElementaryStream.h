#pragma once
// One channel of a recording as its elementary stream (the packets' payloads in file order),
// the form outside peers read without stumbling over the recording's own program stream.
#include <cstdio>
#include <string>
#include <vector>

#include "recording/PsFile.h"
#include "recording/PsFormat.h"

// False when the recording cannot be read or the output written.
inline bool WriteElementaryStream(const std::string& ps, int channel, const std::string& out)
{
    PsFile file;
    if (file.Open(ps, 0, 0) != 0)
        return false;
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f)
        return false;
    std::vector<uint8_t> buffer(2097152);
    const uint32_t n = file.GetEntryCount(uint16_t(channel));
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        PsFrameInfo info;
        info.channel = static_cast<uint16_t>(channel);
        info.index = i;
        info.buffer = buffer.data();
        info.size = static_cast<uint32_t>(buffer.size());
        if (file.ReadPacket(&info) != 0)
            break;
        const int off = PsPacketPayloadOffset(buffer.data(), info.size, false);
        if (off >= 0)
            ok = std::fwrite(buffer.data() + off, 1, info.size - off, f) == info.size - off;
    }
    return std::fclose(f) == 0 && ok;
}
