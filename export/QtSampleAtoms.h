#pragma once
// Sample descriptions (video, sound, text and the decoder configurations) and the sample tables
// that place a track's samples in time and in the file.
#include <cstdint>
#include <string>
#include <vector>

#include "export/QtHeaderAtoms.h"

// Four-character video codes as they lie in memory ("MJPG" is 'M','J','P','G').
constexpr uint32_t MakeVideoCode(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t VIDEO_CODE_MJPG = MakeVideoCode('M', 'J', 'P', 'G');
constexpr uint32_t VIDEO_CODE_DIVX = MakeVideoCode('D', 'I', 'V', 'X');
constexpr uint32_t VIDEO_CODE_H264 = MakeVideoCode('H', '2', '6', '4');

// Visual sample description: compressor name "JPEG" for MJPG, "libx264" for H264, none else.
class ImageAtom : public FixedFieldAtom<78> {
public:
    ImageAtom(uint32_t videoCode, uint16_t width, uint16_t height);
};

// "avcC": H.264 decoder configuration. Each parameter set is taken once (up to 65,535 bytes,
// from the NAL header byte on); both lengths are written also while a set is missing.
class AVCCAtom : public AtomBase {
public:
    const uint8_t* GetData() const override { return nullptr; }
    uint32_t GetSize() const override;
    bool Write(int fd) const override;
    void SetSps(const uint8_t* data, size_t length);
    void SetPps(const uint8_t* data, size_t length);
    bool HasSps() const { return !m_sps.empty(); }
    bool HasPps() const { return !m_pps.empty(); }

private:
    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
};

// "esds" of MPEG-4 video. Until a configuration is set the payload is 00 00 00 00 03 00.
// Descriptor lengths past 127 use the multi-byte form, so long configurations stay readable.
class ESDSAtom : public AtomBase {
public:
    ESDSAtom();
    const uint8_t* GetData() const override { return nullptr; }
    uint32_t GetSize() const override { return uint32_t(m_bytes.size()); }
    bool Write(int fd) const override { return WriteBytes(fd, m_bytes.data(), m_bytes.size()); }
    void SetConfiguration(const uint8_t* data, size_t length);

private:
    std::vector<uint8_t> m_bytes;
};

// "esds" of AAC: low complexity, one channel, at the given sample rate (a rate outside the
// standard table is written out in full).
class AudioMp4aESDSAtom : public AtomBase {
public:
    explicit AudioMp4aESDSAtom(uint32_t sampleRate = 8000);
    const uint8_t* GetData() const override { return m_bytes.data(); }
    uint32_t GetSize() const override { return uint32_t(m_bytes.size()); }
    bool Write(int fd) const override { return WriteBytes(fd, m_bytes.data(), m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// Sound sample descriptions: one channel of 16-bit samples, 8000 Hz unless set.
class SoundDescriptionAtom : public FixedFieldAtom<28> {
public:
    void SetSampleRate(uint16_t rate);

protected:
    explicit SoundDescriptionAtom(uint16_t compressionId);
};
class SoundADPCMAtom : public SoundDescriptionAtom {
public:
    SoundADPCMAtom() : SoundDescriptionAtom(0xFFFE) {}
};
class SoundULAWAtom : public SoundDescriptionAtom {
public:
    SoundULAWAtom() : SoundDescriptionAtom(0) {}
};
class SoundAACAtom : public SoundDescriptionAtom {
public:
    SoundAACAtom() : SoundDescriptionAtom(0xFFFE) {}
};

// Text sample description of the text track.
class SampleTableTextAtom : public AtomBase {
public:
    SampleTableTextAtom();
    const uint8_t* GetData() const override { return nullptr; }
    uint32_t GetSize() const override;
    bool Write(int fd) const override;
    void SetJustification(int32_t justification);  // 0 left, 1 centre, -1 right
    void SetTextBox(int16_t top, int16_t left, int16_t bottom, int16_t right);
    void SetFontSize(uint16_t size);
    void SetForeColor(uint16_t red, uint16_t green, uint16_t blue);
    void SetFontName(const std::string& name);

private:
    uint8_t m_fixed[50] = {};
    std::string m_fontName;  // counted
};

// Tables. Entries are sized once (zeroed) and then set by index; an index past the count is
// ignored.
class TableAtom : public AtomBase {
public:
    const uint8_t* GetData() const override { return m_bytes.data(); }
    uint32_t GetSize() const override { return uint32_t(m_bytes.size()); }
    bool Write(int fd) const override { return WriteBytes(fd, m_bytes.data(), m_bytes.size()); }

protected:
    // headerWords 32-bit fields after version and flags, then count entries of entryBytes.
    void Allocate(uint32_t headerWords, uint32_t count, uint32_t entryBytes);
    uint8_t* Entry(uint32_t i);
    void SetHeaderWord(uint32_t k, uint32_t value);

    std::vector<uint8_t> m_bytes;
    uint32_t m_headerWords = 0;
    uint32_t m_count = 0;
    uint32_t m_entryBytes = 0;
};

// "stts": (sample count, sample duration) pairs.
class STTSAtom : public TableAtom {
public:
    explicit STTSAtom(uint32_t entries = 0);
    void SetEntry(uint32_t i, uint32_t count, uint32_t duration);
};

// "stts" of a sound track: one entry.
class STTSAudioAtom : public TableAtom {
public:
    STTSAudioAtom(uint32_t count = 0, uint32_t duration = 0);
};
using STTSaacAudioAtom = STTSAudioAtom;

// "stsz" with one size per sample.
class STSZAtom : public TableAtom {
public:
    explicit STSZAtom(uint32_t count = 0);
    void SetSize(uint32_t i, uint32_t size);
};
using STSZaccAudioAtom = STSZAtom;

// "stsz" of one-byte sound samples: sample size 1 and the count.
class STSZAudioAtom : public TableAtom {
public:
    explicit STSZAudioAtom(uint32_t count = 0);
};

// "stsc" with the one entry (1, 1, 1): every chunk holds one sample.
class STSCAtom : public TableAtom {
public:
    STSCAtom();
};

// "stsc" with one entry per chunk: (i + 1, samples per chunk, 1).
class STSCAudioAtom : public TableAtom {
public:
    explicit STSCAudioAtom(uint32_t count = 0);
    void SetSamplesPerChunk(uint32_t i, uint32_t samples);
};

// "co64": 64-bit chunk offsets.
class ChunkOffsetTableAtom : public TableAtom {
public:
    explicit ChunkOffsetTableAtom(uint32_t count = 0);
    void SetOffset(uint32_t i, uint64_t offset);
};

// "stss": 1-based numbers of the sync samples.
class STSSAtom : public TableAtom {
public:
    STSSAtom();
    void Append(uint32_t sampleNumber);
};

// "stss" of a track without recorded key frames: samples 1 and the frame count.
class STSSMJPEGAtom : public TableAtom {
public:
    explicit STSSMJPEGAtom(uint32_t frameCount = 1);
};
