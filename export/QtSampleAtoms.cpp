/*
 * Builds the byte payloads of sample descriptions and sample tables for QuickTime tracks.
 * Fixed-size descriptions are filled once, in their constructors, at fixed offsets of zeroed
 * buffers. The variable ones (avcC, esds and the text description) keep their bytes in a vector or
 * assemble them in Write. The MPEG-4 video and AAC configurations share EsDescriptorPayload, which
 * nests descriptors through AppendDescriptor. Tables derive from TableAtom: Allocate sizes a
 * zeroed buffer, subclasses fill header words and entries, and Entry returns null past the count,
 * so the setters ignore such indexes. A table's entry count is therefore fixed before entries are
 * set; STSSAtom is the only table that grows afterwards.
 */
#include "export/QtSampleAtoms.h"

#include <algorithm>
#include <cstring>

namespace {

// Descriptor lengths are 7 bits a byte with the top bit marking a following byte.
void AppendDescriptor(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& body) {
    out.push_back(tag);
    uint8_t groups[4];
    int count = 0;
    size_t n = body.size();
    // Example: a 200-byte body gives the groups 72 and 1, written most significant first as 0x81
    // 0x48; an empty body gets the single length byte 0.
    do {
        groups[count++] = uint8_t(n & 0x7F);
        n >>= 7;
    } while (n != 0 && count < 4);
    // Groups are emitted in reverse order, with the continuation bit set on every byte except the
    // last; at most four groups, or 28 bits of length, are written.
    while (count > 0) {
        --count;
        out.push_back(uint8_t(groups[count] | (count > 0 ? 0x80 : 0)));
    }
    out.insert(out.end(), body.begin(), body.end());
}

// An "esds" payload: version and flags, then the ES descriptor with the decoder configuration
// (object and stream type, no buffer size or bit rates, the decoder-specific bytes) and the
// predefined SL configuration 2.
std::vector<uint8_t> EsDescriptorPayload(uint16_t esId, uint8_t flags, uint8_t objectType, uint8_t streamType,
                                         const std::vector<uint8_t>& config) {
    // Object type and stream type, followed by 11 zero bytes for the buffer size and both bit
    // rates.
    std::vector<uint8_t> decoderConfig = {objectType, streamType, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    AppendDescriptor(decoderConfig, 5, config);
    // The ES id in two big-endian bytes, then the flags byte; the decoder configuration and the SL
    // descriptor are nested after them.
    std::vector<uint8_t> es = {uint8_t(esId >> 8), uint8_t(esId), flags};
    AppendDescriptor(es, 4, decoderConfig);
    AppendDescriptor(es, 6, {2});
    // Four zero bytes of version and flags come before the outer descriptor.
    std::vector<uint8_t> payload(4, 0);
    AppendDescriptor(payload, 3, es);
    return payload;
}

}  // namespace

ImageAtom::ImageAtom(uint32_t videoCode, uint16_t width, uint16_t height) {
    PutBe16(m_data + 6, 1);
    std::memcpy(m_data + 12, "qnzx", 4);
    PutBe32(m_data + 20, 512);
    PutBe16(m_data + 24, width);
    PutBe16(m_data + 26, height);
    PutBe32(m_data + 28, 0x480000);
    PutBe32(m_data + 32, 0x480000);
    PutBe16(m_data + 40, 1);
    // Any other code leaves the name field zero, which reads as an empty counted string.
    const char* compressor = videoCode == VIDEO_CODE_MJPG   ? "JPEG"
                             : videoCode == VIDEO_CODE_H264 ? "libx264"
                                                            : "";
    size_t len = std::strlen(compressor);
    if (len > 0) {
        // A length byte at 42, with the characters after it.
        m_data[42] = uint8_t(len);
        std::memcpy(m_data + 43, compressor, len);
    }
    PutBe16(m_data + 74, 24);
    PutBe16(m_data + 76, 0xFFFF);
}

// 11 bytes of fixed fields and lengths plus both sets: a 20-byte SPS and a 4-byte PPS give 35.
uint32_t AVCCAtom::GetSize() const { return uint32_t(11 + m_sps.size() + m_pps.size()); }

bool AVCCAtom::Write(int fd) const {
    std::vector<uint8_t> out;
    out.reserve(GetSize());
    out.push_back(1);
    // Copies bytes 1 to 3 of the SPS, the ones after its NAL header byte; a short or missing SPS
    // gives zeros there.
    for (size_t i = 1; i <= 3; ++i) out.push_back(i < m_sps.size() ? m_sps[i] : 0);
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(uint8_t(m_sps.size() >> 8));
    out.push_back(uint8_t(m_sps.size()));
    out.insert(out.end(), m_sps.begin(), m_sps.end());
    // The count byte for the one PPS that follows.
    out.push_back(1);
    out.push_back(uint8_t(m_pps.size() >> 8));
    out.push_back(uint8_t(m_pps.size()));
    out.insert(out.end(), m_pps.begin(), m_pps.end());
    return WriteBytes(fd, out.data(), out.size());
}

void AVCCAtom::SetSps(const uint8_t* data, size_t length) {
    // Null or empty input keeps the earlier set; a longer set is cut to 65,535 bytes so that its
    // length fits the 16-bit field.
    if (data && length > 0) m_sps.assign(data, data + std::min<size_t>(length, 0xFFFF));
}

void AVCCAtom::SetPps(const uint8_t* data, size_t length) {
    if (data && length > 0) m_pps.assign(data, data + std::min<size_t>(length, 0xFFFF));
}

// Six bytes: zero version and flags, then tag 3 with length 0.
ESDSAtom::ESDSAtom() : m_bytes{0, 0, 0, 0, 3, 0} {}

void ESDSAtom::SetConfiguration(const uint8_t* data, size_t length) {
    std::vector<uint8_t> config;
    // A null pointer gives a configuration descriptor of length 0 instead of an error.
    if (data) config.assign(data, data + length);
    m_bytes = EsDescriptorPayload(0, 0, 0x20, 0x11, config);
}

AudioMp4aESDSAtom::AudioMp4aESDSAtom(uint32_t sampleRate) {
    static const uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t index = 15;
    // A rate with no match keeps index 15; the table holds each rate once, so at most one index
    // can match.
    for (uint32_t i = 0; i < 13; ++i)
        if (kRates[i] == sampleRate) index = i;
    // Audio specific configuration: low complexity (2), the rate's index (15: the rate in 24
    // bits follows), one channel, then three zero bits.
    uint64_t bits = (2u << 4) | index;
    // 9 bits so far: the 5-bit object type and the 4-bit index.
    int count = 9;
    if (index == 15) {
        bits = (bits << 24) | (sampleRate & 0xFFFFFF);
        count += 24;
    }
    // Four bits for the channel count 1, then three zero bits, for 16 bits in total, or 40 with an
    // explicit rate. For 8000 Hz (index 11) the bits are 0x1588, emitted as 0x15 0x88.
    bits = (bits << 7) | (1u << 3);
    count += 7;
    std::vector<uint8_t> config;
    // Both totals are multiples of 8, so the loop emits whole bytes starting from the top.
    for (int shift = count - 8; shift >= 0; shift -= 8) config.push_back(uint8_t(bits >> shift));
    m_bytes = EsDescriptorPayload(1, 0x1F, 0x40, 0x15, config);
}

SoundDescriptionAtom::SoundDescriptionAtom(uint16_t compressionId) {
    // Data reference index 1, one channel and 16-bit samples, then the compression id given by the
    // subclass.
    PutBe16(m_data + 6, 1);
    PutBe16(m_data + 16, 1);
    PutBe16(m_data + 18, 16);
    PutBe16(m_data + 20, compressionId);
    // Every description starts at 8000 Hz until SetSampleRate is called.
    SetSampleRate(8000);
}

// The rate goes in the upper 16 bits of the word, so 8000 becomes 0x1F400000; the uint16_t
// parameter cannot carry a rate above 65,535.
void SoundDescriptionAtom::SetSampleRate(uint16_t rate) { PutBe32(m_data + 24, uint32_t(rate) << 16); }

// The font name starts as a single zero byte, which is an empty counted string.
SampleTableTextAtom::SampleTableTextAtom() : m_fontName(1, '\0') {
    PutBe16(m_fixed + 6, 1);
    PutBe32(m_fixed + 8, 0x4000);
    for (int i = 0; i < 3; ++i) PutBe16(m_fixed + 16 + 2 * i, 0xFFFF);
    m_fixed[40] = 1;
}

uint32_t SampleTableTextAtom::GetSize() const { return uint32_t(sizeof m_fixed + m_fontName.size()); }

bool SampleTableTextAtom::Write(int fd) const {
    bool ok = WriteBytes(fd, m_fixed, sizeof m_fixed);
    // The font name is written even if the fixed part failed, and the result is false if either
    // write failed.
    return WriteByteString(fd, m_fontName) && ok;
}

void SampleTableTextAtom::SetJustification(int32_t justification) {
    PutBe32(m_fixed + 12, uint32_t(justification));
}

void SampleTableTextAtom::SetTextBox(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    PutBe16(m_fixed + 22, uint16_t(top));
    PutBe16(m_fixed + 24, uint16_t(left));
    PutBe16(m_fixed + 26, uint16_t(bottom));
    PutBe16(m_fixed + 28, uint16_t(right));
}

void SampleTableTextAtom::SetFontSize(uint16_t size) { PutBe16(m_fixed + 42, size); }

void SampleTableTextAtom::SetForeColor(uint16_t red, uint16_t green, uint16_t blue) {
    PutBe16(m_fixed + 44, red);
    PutBe16(m_fixed + 46, green);
    PutBe16(m_fixed + 48, blue);
}

void SampleTableTextAtom::SetFontName(const std::string& name) { m_fontName = ToPascalString(name); }

void TableAtom::Allocate(uint32_t headerWords, uint32_t count, uint32_t entryBytes) {
    m_headerWords = headerWords;
    m_count = count;
    m_entryBytes = entryBytes;
    // Example: STTSAtom(3) allocates 4 + 4 + 3 * 8 = 32 zeroed bytes.
    m_bytes.assign(4 + 4 * size_t(headerWords) + size_t(count) * entryBytes, 0);
}

uint8_t* TableAtom::Entry(uint32_t i) {
    // An index past the allocated count returns null, and every setter checks for that before
    // writing.
    if (i >= m_count) return nullptr;
    return m_bytes.data() + 4 + 4 * size_t(m_headerWords) + size_t(i) * m_entryBytes;
}

// Header word k lies at 4 + 4k, directly after the version and flags.
void TableAtom::SetHeaderWord(uint32_t k, uint32_t value) { PutBe32(m_bytes.data() + 4 + 4 * k, value); }

STTSAtom::STTSAtom(uint32_t entries) {
    Allocate(1, entries, 8);
    // The first header word holds the entry count.
    SetHeaderWord(0, entries);
}

void STTSAtom::SetEntry(uint32_t i, uint32_t count, uint32_t duration) {
    if (uint8_t* e = Entry(i)) {
        PutBe32(e, count);
        PutBe32(e + 4, duration);
    }
}

STTSAudioAtom::STTSAudioAtom(uint32_t count, uint32_t duration) {
    Allocate(1, 1, 8);
    SetHeaderWord(0, 1);
    // Entry(0) exists here because exactly one entry was allocated.
    PutBe32(Entry(0), count);
    PutBe32(Entry(0) + 4, duration);
}

STSZAtom::STSZAtom(uint32_t count) {
    Allocate(2, count, 4);
    // Header word 0, the common sample size, stays 0, so the per-sample sizes in the entries are
    // used.
    SetHeaderWord(1, count);
}

void STSZAtom::SetSize(uint32_t i, uint32_t size) {
    if (uint8_t* e = Entry(i)) PutBe32(e, size);
}

STSZAudioAtom::STSZAudioAtom(uint32_t count) {
    // No entries: header word 0 holds the common size 1 and header word 1 the count, so each
    // sample is one byte.
    Allocate(2, 0, 4);
    SetHeaderWord(0, 1);
    SetHeaderWord(1, count);
}

STSCAtom::STSCAtom() {
    Allocate(1, 1, 12);
    SetHeaderWord(0, 1);
    PutBe32(Entry(0), 1);
    PutBe32(Entry(0) + 4, 1);
    PutBe32(Entry(0) + 8, 1);
}

STSCAudioAtom::STSCAudioAtom(uint32_t count) {
    Allocate(1, count, 12);
    SetHeaderWord(0, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Chunk numbers are 1-based; samples per chunk stay 0 until SetSamplesPerChunk sets them,
        // and the description index is 1.
        PutBe32(Entry(i), i + 1);
        PutBe32(Entry(i) + 8, 1);
    }
}

void STSCAudioAtom::SetSamplesPerChunk(uint32_t i, uint32_t samples) {
    if (uint8_t* e = Entry(i)) PutBe32(e + 4, samples);
}

ChunkOffsetTableAtom::ChunkOffsetTableAtom(uint32_t count) {
    // 8-byte entries to hold 64-bit offsets.
    Allocate(1, count, 8);
    SetHeaderWord(0, count);
}

void ChunkOffsetTableAtom::SetOffset(uint32_t i, uint64_t offset) {
    if (uint8_t* e = Entry(i)) PutBe64(e, offset);
}

// Starts with no entries; Append grows the table.
STSSAtom::STSSAtom() { Allocate(1, 0, 4); }

// Grows the bytes directly and raises m_count, so Entry can also reach appended numbers; the
// header count is rewritten on every call.
void STSSAtom::Append(uint32_t sampleNumber) {
    uint8_t bytes[4];
    PutBe32(bytes, sampleNumber);
    m_bytes.insert(m_bytes.end(), bytes, bytes + 4);
    SetHeaderWord(0, ++m_count);
}

STSSMJPEGAtom::STSSMJPEGAtom(uint32_t frameCount) {
    Allocate(1, 2, 4);
    SetHeaderWord(0, 2);
    PutBe32(Entry(0), 1);
    // With the default frameCount of 1, both entries hold 1.
    PutBe32(Entry(1), frameCount);
}
