#pragma once
// Header atoms of the movie tree: movie, track and media headers, handler, media information
// headers, data reference and the sample description table's own header.
#include <cstdint>
#include <string>
#include <vector>

#include "export/ByteOrder.h"
#include "export/QuickTimeContainer.h"

// An atom whose payload is one block of N bytes that never changes length.
template <uint32_t N>
class FixedFieldAtom : public AtomBase {
public:
    const uint8_t* GetData() const override { return m_data; }
    uint32_t GetSize() const override { return N; }
    bool Write(int fd) const override { return WriteBytes(fd, m_data, N); }

protected:
    uint8_t m_data[N] = {};
};

// "mvhd": times in seconds since 1904 (low 32 bits), durations in the movie time scale.
class MVDHAtom : public FixedFieldAtom<100> {
public:
    MVDHAtom(uint32_t creationTime, uint32_t timeScale, uint32_t duration, uint32_t nextTrackId);
    void SetDuration(uint32_t duration);
    uint32_t GetDuration() const;
    uint32_t GetNextTrackId() const;
    void SetNextTrackId(uint32_t id);
};

// "tkhd": flags 0xF (enabled, in movie, in preview, in poster); width and height in pixels.
class TKHDAtom : public FixedFieldAtom<84> {
public:
    TKHDAtom(uint32_t creationTime, uint32_t trackId, uint32_t duration, bool sound, uint16_t width,
             uint16_t height);
    void SetDuration(uint32_t duration);
    uint32_t GetDuration() const;
};

// "mdhd".
class MDHDAtom : public FixedFieldAtom<24> {
public:
    MDHDAtom(uint32_t creationTime, uint32_t timeScale, uint32_t duration);
    void SetDuration(uint32_t duration);
};

// "hdlr" with subtype "vide", "soun" or "text" and the matching handler name.
class HDLRAtom : public AtomBase {
public:
    explicit HDLRAtom(const std::string& subtype);
    const uint8_t* GetData() const override { return m_bytes.data(); }
    uint32_t GetSize() const override { return uint32_t(m_bytes.size()); }
    bool Write(int fd) const override;
    std::string GetSubtype() const;

private:
    std::vector<uint8_t> m_bytes;
};

class VMHDAtom : public FixedFieldAtom<12> {
public:
    VMHDAtom();
};

class SMHDAtom : public FixedFieldAtom<8> {};

// "gmin" below "gmhd" of a text track.
class GMINAtom : public FixedFieldAtom<16> {
public:
    GMINAtom();
};

// "text" below "gmhd": 36 zero bytes.
class GenericMediaInfoTextAtom : public FixedFieldAtom<36> {};

// "dref" with one "url " entry: the media data is in this file.
class DREFAtom : public FixedFieldAtom<20> {
public:
    DREFAtom();
};

// "stsd" header with one entry; the description itself is the child container.
class STSDAtom : public FixedFieldAtom<8> {
public:
    STSDAtom();
};
