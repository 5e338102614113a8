/*
 * Fills the fixed payloads of the movie tree's header atoms at their byte offsets; every byte not
 * set here stays zero from the arrays' initialisers. Only the handler atom is built in a vector,
 * because its name varies in length. Durations and the next track id can be changed after
 * construction through setters, which rewrite the same offsets the constructors use.
 */
#include "export/QtHeaderAtoms.h"

namespace {

// Nine 32-bit values of the identity transformation.
void PutIdentityMatrix(uint8_t* p) {
    static const uint32_t kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    // Fills 36 bytes, so callers need 36 free bytes from p: offset 36 in mvhd runs to 72, and
    // offset 40 in tkhd runs to 76.
    for (int i = 0; i < 9; ++i) PutBe32(p + 4 * i, kIdentity[i]);
}

}  // namespace

MVDHAtom::MVDHAtom(uint32_t creationTime, uint32_t timeScale, uint32_t duration, uint32_t nextTrackId) {
    // Creation and modification times are both set to creationTime.
    PutBe32(m_data + 4, creationTime);
    PutBe32(m_data + 8, creationTime);
    PutBe32(m_data + 12, timeScale);
    PutBe32(m_data + 16, duration);
    PutBe32(m_data + 20, 0x10000);
    PutBe16(m_data + 24, 0x0100);
    PutIdentityMatrix(m_data + 36);
    PutBe32(m_data + 96, nextTrackId);
}

void MVDHAtom::SetDuration(uint32_t duration) { PutBe32(m_data + 16, duration); }
uint32_t MVDHAtom::GetDuration() const { return GetBe32(m_data + 16); }
uint32_t MVDHAtom::GetNextTrackId() const { return GetBe32(m_data + 96); }
void MVDHAtom::SetNextTrackId(uint32_t id) { PutBe32(m_data + 96, id); }

TKHDAtom::TKHDAtom(uint32_t creationTime, uint32_t trackId, uint32_t duration, bool sound, uint16_t width,
                   uint16_t height) {
    // Version byte 0, with the flags in the low 24 bits of the first word.
    PutBe32(m_data, 0xF);
    PutBe32(m_data + 4, creationTime);
    PutBe32(m_data + 8, creationTime);
    PutBe32(m_data + 12, trackId);
    PutBe32(m_data + 20, duration);
    // Only sound tracks get a nonzero value at offset 36; video and text tracks keep zero.
    PutBe16(m_data + 36, sound ? 0x0100 : 0);
    PutIdentityMatrix(m_data + 40);
    // Sizes are stored as 16.16 fixed point: a width of 704 becomes 0x02C00000.
    PutBe32(m_data + 76, uint32_t(width) << 16);
    PutBe32(m_data + 80, uint32_t(height) << 16);
}

void TKHDAtom::SetDuration(uint32_t duration) { PutBe32(m_data + 20, duration); }
uint32_t TKHDAtom::GetDuration() const { return GetBe32(m_data + 20); }

MDHDAtom::MDHDAtom(uint32_t creationTime, uint32_t timeScale, uint32_t duration) {
    PutBe32(m_data + 4, creationTime);
    PutBe32(m_data + 8, creationTime);
    PutBe32(m_data + 12, timeScale);
    PutBe32(m_data + 16, duration);
}

void MDHDAtom::SetDuration(uint32_t duration) { PutBe32(m_data + 16, duration); }

HDLRAtom::HDLRAtom(const std::string& subtype) : m_bytes(24, 0) {
    // The subtype fills bytes 8 to 11; a shorter subtype leaves the rest zero, and a longer one is
    // cut to four characters.
    for (size_t i = 0; i < 4 && i < subtype.size(); ++i) m_bytes[8 + i] = uint8_t(subtype[i]);
    // Any subtype other than vide and soun gets the text handler name.
    const char* name = subtype == "vide"   ? "VideoHandler"
                       : subtype == "soun" ? "SoundHandler"
                                           : "Apple Text Media Handler";
    std::string counted = ToPascalString(name);
    m_bytes.insert(m_bytes.end(), counted.begin(), counted.end());
}

bool HDLRAtom::Write(int fd) const { return WriteBytes(fd, m_bytes.data(), m_bytes.size()); }

// Reads back the four stored bytes, so a subtype shorter than four characters comes back padded
// with zero bytes.
std::string HDLRAtom::GetSubtype() const { return std::string(m_bytes.begin() + 8, m_bytes.begin() + 12); }

VMHDAtom::VMHDAtom() { PutBe32(m_data, 1); }

GMINAtom::GMINAtom() {
    PutBe16(m_data + 4, 0x0040);
    for (int i = 0; i < 3; ++i) PutBe16(m_data + 6 + 2 * i, 0x0800);
}

DREFAtom::DREFAtom() {
    PutBe32(m_data + 4, 1);
    // One 12-byte entry (its size, the type url and flags 1), which fills the 20-byte payload
    // after the version, flags and count.
    PutBe32(m_data + 8, 12);
    m_data[12] = 'u';
    m_data[13] = 'r';
    m_data[14] = 'l';
    m_data[15] = ' ';
    PutBe32(m_data + 16, 1);
}

STSDAtom::STSDAtom() { PutBe32(m_data + 4, 1); }
