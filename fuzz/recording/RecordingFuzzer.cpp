// Fuzzes the recording reader over a PS file and its PSI (or none), and the same bytes laid out
// as a self-contained executable.
//
// Input: byte 0 flags (bit 0: no PSI; bit 1: bundle layout; bits 2-7: channel-set seed), bytes
// 1-4 the PS length (little-endian, cut to what is there), then the PS bytes, then the PSI bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ExecutableImage.h"
#include "recording/AppendedDataHeader.h"
#include "recording/PsFile.h"
#include "fuzz/FuzzFiles.h"

namespace {

using fuzzfiles::Save;

void Exercise(PsFile& f, uint8_t seed) {
    PsFileInfo fi;
    f.GetFileInfo(&fi);
    if (fi.title) (void)PsFieldText(fi.title);
    static std::vector<uint8_t> buf(PS_MAX_PACKET_SIZE);
    uint8_t side[PS_MAX_SIDE_DATA];
    for (uint32_t c = 0; c < 33; ++c) {
        PsChannelInfo ci;
        if (f.GetChannelInfo(c, &ci) == 0 && ci.name) (void)PsFieldText(ci.name);
        uint32_t n = f.GetEntryCount(c);
        // Forwards a little, then back to the start.
        uint32_t steps = n < 8 ? n : 8;
        for (uint32_t k = 0; k < steps * 2; ++k) {
            PsFrameInfo info;
            info.channel = uint16_t(c);
            info.index = k < steps ? k : 2 * steps - 1 - k;
            info.buffer = buf.data();
            info.size = uint32_t(buf.size());
            info.sideData = side;
            info.sideDataSize = uint32_t(sizeof side);
            if (f.ReadPacket(&info) == 0) (void)PsPacketPayloadOffset(buf.data(), info.size);
        }
        PsFrameInfo a, b;
        f.GetTimeSpan(c, &a, &b);
    }
    uint16_t set[4] = {uint16_t(seed & 3), uint16_t((seed >> 2) & 15), 16, PS_CHANNEL_ALL};
    uint32_t total = f.GetEntryCountInSet(4, set);
    for (uint32_t k = 0; k < total && k < 16; ++k) {
        PsFrameInfo info;
        info.index = (k * 7) % total;
        info.buffer = buf.data();
        info.size = uint32_t(buf.size());
        f.ReadPacketInSet(&info, 4, set);
    }
    PsFrameInfo info;
    info.channel = PS_CHANNEL_ALL;
    info.index = f.GetEntryCount(PS_CHANNEL_ALL) ? f.GetEntryCount(PS_CHANNEL_ALL) - 1 : 0;
    f.ReadPacket(&info);
    for (uint32_t i = 0; i < 8; ++i) {
        PsEventSpanInfo s;
        if (f.ReadEventSpan(i, &s) != 0) break;
    }
    f.Authenticate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t flags = data[0];
    size_t psLen = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16 | size_t(data[4]) << 24;
    const uint8_t* rest = data + 5;
    size_t restLen = size - 5;
    if (psLen > restLen) psLen = restLen;
    const std::string ps = fuzzfiles::Dir("recording") + "/r.ps";

    // The recording reader prints its diagnostics; keep the fuzzer's output readable.
    static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;

    PsFile f;
    if (flags & 2) {
        // Bundle: the PSI bytes behind a 24-byte header, then the PS, all in one file.
        std::vector<uint8_t> bundle(24);
        AppendedDataHeader h;
        h.psiOffset = 24;
        h.psiSize = uint32_t(restLen - psLen);
        h.psOffset = uint32_t(24 + restLen - psLen);
        h.psSize = uint32_t(psLen);
        h.Encode(bundle.data());
        bundle.insert(bundle.end(), rest + psLen, rest + restLen);
        bundle.insert(bundle.end(), rest, rest + psLen);
        Save(ps, bundle.data(), bundle.size());
        ::unlink((ps + "i").c_str());
        if (f.Open(ps, h.psOffset, h.psiOffset, h.psiSize) == 0) Exercise(f, flags >> 2);
        uint64_t end;
        platform::GetExecutableImageEnd(rest, restLen, &end);
        return 0;
    }
    Save(ps, rest, psLen);
    if (flags & 1) {
        ::unlink((ps + "i").c_str());
    } else {
        Save(ps + "i", rest + psLen, restLen - psLen);
    }
    if (f.OpenStandalone(ps) == 0) Exercise(f, flags >> 2);
    return 0;
}
