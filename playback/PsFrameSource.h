#pragma once
// FrameSource served by a recording reader.
#include "playback/FrameSource.h"

class PsFile;
struct PsFrameInfo;

// Milliseconds since 1970-01-01 UTC of an entry's recorded date and time; INVALID_TIME for a
// date no calendar has.
int64_t GetIndexEntryTime(const PsFrameInfo& info);

class PsFrameSource : public FrameSource {
public:
    explicit PsFrameSource(PsFile* file = nullptr) : m_file(file) {}
    void SetFile(PsFile* file) { m_file = file; }
    PsFile* GetFile() const { return m_file; }

    uint32_t GetEntryCount(uint16_t channel) override;
    uint32_t GetEntryCountInSet(const uint16_t* set, int count) override;
    bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) override;
    int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) override;
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override;

private:
    PsFile* m_file;
};
