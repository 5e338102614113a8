/*
 * Makes damaged or unusual variants of a written recording in place, for reader tests. DamageKinds
 * lists the accepted names with their help text. ApplyDamage checks all the names, loads the PS
 * file and its PSI (the same path plus "i"), edits both in a fixed order and writes them back,
 * removing the PSI last when asked. Timestamp rewrites are followed by a fresh HMAC over the
 * packet data. The byte damage, truncation and map removal come after that, so they are left out
 * of the stored code.
 */
#include "tools/mkrecording/Damage.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "recording/HmacSha256.h"
#include "recording/PsFormat.h"

namespace mkrec {

// Built once on first use; ApplyDamage accepts only these names.
const std::vector<DamageRow>& DamageKinds() {
    static const std::vector<DamageRow> rows = {
        {"no-psi", "remove the PSI file"},
        {"psi-count-0", "PSI header entry count and span count 0, span records removed (an unfinished writer)"},
        {"psi-cut", "as psi-count-0, and the PSI cut in the middle of the entry after half of the entries"},
        {"truncated-ps", "PS cut in the middle of its last packet"},
        {"no-map", "PS without pack header and stream map (starts with the first packet)"},
        {"damaged-packet", "one byte of the start code of the first video packet from the middle of the PS on changed "
                           "(its index entry still points at it)"},
        {"time-form-1", "packet bytes 28-31 all FF; the DTS counts from the start of the recording"},
        {"time-form-3", "packet bytes 28-31 the packet's seconds since 1970 (little-endian); fails when a "
                        "packet's seconds have bit 7 of the low byte set (that would read as form 2)"},
    };
    return rows;
}

namespace {

bool Load(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    // Reads the whole file as bytes.
    bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncates any existing file; success is the stream state after the single write.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

bool Has(const std::vector<std::string>& kinds, const char* name) {
    return std::find(kinds.begin(), kinds.end(), name) != kinds.end();
}

// Offsets of the packets of a PS written by our writer (map present).
std::vector<size_t> PacketOffsets(const std::vector<uint8_t>& ps) {
    std::vector<size_t> at;
    // Packets start right after the pack header and the stream map, so this only works on a PS
    // that still has its map.
    size_t pos = PS_PACK_HEADER_SIZE + PS_MAP_SIZE;
    while (pos + PS_PACKET_HEADER_SIZE <= ps.size()) {
        uint32_t length = PsDecodeLength22(&ps[pos + 24]);
        // A length shorter than a packet header ends the walk, which also stops a zero length from
        // looping forever.
        if (length < PS_PACKET_HEADER_SIZE) break;
        at.push_back(pos);
        pos += length;
    }
    return at;
}

void Reauthenticate(std::vector<uint8_t>* ps) {
    const size_t dataStart = PS_PACK_HEADER_SIZE + PS_MAP_SIZE;
    // The key length is read from the info record inside the map and capped at PS_HMAC_KEY_SIZE.
    size_t keyLength = (*ps)[PS_PACK_HEADER_SIZE + PS_INFO_OFFSET + PS_INFO_HMAC_KEY_LENGTH];
    HmacSha256Context ctx;
    HmacSha256Begin(&ctx);
    HmacSha256Key(PsHmacKey, std::min(keyLength, PS_HMAC_KEY_SIZE), &ctx);
    // The code covers every byte after the map and is written into the code field.
    HmacSha256Data(ps->data() + dataStart, ps->size() - dataStart, &ctx);
    HmacSha256End(ps->data() + PS_HMAC_CODE_OFFSET, PS_HMAC_CODE_SIZE, &ctx);
}

}  // namespace

bool ApplyDamage(const std::string& path, const std::vector<std::string>& kinds, long long startMs,
                 std::string* error) {
    // Every name is checked before any file is read, so an unknown name leaves the recording
    // untouched.
    for (const auto& k : kinds) {
        bool known = false;
        for (const auto& r : DamageKinds()) known |= k == r.name;
        if (!known) {
            *error = "unknown damage '" + k + "'";
            return false;
        }
    }
    if (kinds.empty()) return true;
    std::vector<uint8_t> ps, psi;
    if (!Load(path, &ps) || !Load(path + "i", &psi)) {
        *error = "cannot read the recording back";
        return false;
    }
    // Offsets come from the intact PS, before truncation or map removal change it.
    auto packets = PacketOffsets(ps);

    bool form1 = Has(kinds, "time-form-1"), form3 = Has(kinds, "time-form-3");
    if (form1 && form3) {
        *error = "time-form-1 and time-form-3 exclude each other";
        return false;
    }
    if (form1 || form3) {
        for (size_t at : packets) {
            uint8_t* h = &ps[at];
            // The 90 kHz timestamp at byte 14 divided by 90 gives ms of the day; timegm turns the
            // date at byte 30 into UTC seconds at midnight.
            uint64_t msOfDay = PsDecodeTimestamp(h + 14) / 90;
            uint16_t date = GetLE16(h + 30);
            std::tm tm{};
            tm.tm_year = PsDateYear(date) - 1900;
            tm.tm_mon = PsDateMonth(date) - 1;
            tm.tm_mday = PsDateDay(date);
            long long ms = (long long)timegm(&tm) * 1000 + (long long)msOfDay;
            if (form1) {
                std::fill(h + 28, h + 32, 0xFF);
                // Milliseconds since startMs in 90 kHz ticks, written into both timestamp fields.
                uint64_t since = uint64_t(ms - startMs) * 90;
                PsEncodeTimestamp(h + 9, since);
                PsEncodeTimestamp(h + 14, since);
            } else {
                uint32_t seconds = uint32_t(ms / 1000);
                // Rejected per the table: such seconds would read as form 2.
                if (seconds & 0x80) {
                    *error = "time-form-3: a packet's seconds since 1970 have bit 7 set; choose another --start";
                    return false;
                }
                PutLE32(h + 28, seconds);
            }
        }
        Reauthenticate(&ps);
    }
    if (Has(kinds, "damaged-packet")) {
        size_t k = packets.size() / 2;
        while (k < packets.size() && PsChannelFromStreamId(ps[packets[k] + 3]) >= PS_MAX_CHANNELS / 2) ++k;
        if (k == packets.size()) {
            *error = "damaged-packet: no video packet in the second half of the recording";
            return false;
        }
        // Flips the top bit of the third start-code byte.
        ps[packets[k] + 2] ^= 0x80;
    }
    if (Has(kinds, "truncated-ps") && !packets.empty()) {
        size_t last = packets.back();
        // Cuts the last packet at half its length.
        ps.resize(last + PsDecodeLength22(&ps[last + 24]) / 2);
    }
    // Done after all offset-based edits, since it shifts every packet.
    if (Has(kinds, "no-map")) ps.erase(ps.begin(), ps.begin() + long(PS_PACK_HEADER_SIZE + PS_MAP_SIZE));

    bool cut = Has(kinds, "psi-cut");
    if (Has(kinds, "psi-count-0") || cut) {
        // Entry count at byte 20; byte 40 holds the span count. Both become 0, and the resize
        // drops everything after the entries.
        uint32_t entries = GetLE32(&psi[20]);
        size_t entriesAt = PSI_HEADER_SIZE + PS_MAX_CHANNELS * PSI_CHANNEL_RECORD_SIZE;
        PutLE32(&psi[20], 0);
        PutLE32(&psi[40], 0);
        psi.resize(entriesAt + size_t(entries) * PSI_ENTRY_SIZE);
        // Example: 10 entries keeps 5 whole entries and half of the sixth.
        if (cut) psi.resize(entriesAt + size_t(entries / 2) * PSI_ENTRY_SIZE + PSI_ENTRY_SIZE / 2);
    }
    if (!Save(path, ps) || !Save(path + "i", psi)) {
        *error = "cannot write the damaged recording";
        return false;
    }
    // The PSI was rewritten above and is removed only here.
    if (Has(kinds, "no-psi") && std::remove((path + "i").c_str()) != 0) {
        *error = "cannot remove the PSI";
        return false;
    }
    return true;
}

}  // namespace mkrec
