/*
 * Adapts the recording file reader to the FrameSource interface: each read fills a FrameEntry from
 * the file's packet info. The entry's time comes from the index's calendar fields. With no open
 * file, counts are 0 and reads fail. ReadPayload reads the packet into the caller's buffer and
 * returns a pointer into that buffer where the payload starts.
 */
#include "playback/PsFrameSource.h"

#include "playback/IndexTime.h"
#include "recording/PsFile.h"

int64_t GetIndexEntryTime(const PsFrameInfo& info) {
    return IndexEntryTime(info.year, info.month, info.day, info.hour, info.minute, info.second,
                          info.millisecond);
}

namespace {

void ToEntry(const PsFrameInfo& info, FrameEntry& entry) {
    entry.channel = info.channel;
    entry.index = info.index;
    entry.frameType = static_cast<uint8_t>(info.frameType);
    entry.framesSinceKey = info.framesSinceKey;
    entry.eventFlags = info.eventFlags;
    entry.size = info.size;
    // Time and stamp start equal; a PlannedFrameSource may later replace time with the time the
    // entry plays at, while stamp keeps the file's.
    entry.time = entry.stamp = GetIndexEntryTime(info);
}

}  // namespace

uint32_t PsFrameSource::GetEntryCount(uint16_t channel) {
    return m_file && m_file->IsOpen() ? m_file->GetEntryCount(channel) : 0;
}

uint32_t PsFrameSource::GetEntryCountInSet(const uint16_t* set, int count) {
    return m_file && m_file->IsOpen() ? m_file->GetEntryCountInSet(static_cast<uint32_t>(count), set) : 0;
}

bool PsFrameSource::ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) {
    if (!m_file || !m_file->IsOpen()) return false;
    PsFrameInfo info;
    // The position within the channel set goes in through info.index.
    info.index = position;
    if (m_file->ReadPacketInSet(&info, static_cast<uint32_t>(count), set) != 0) return false;
    ToEntry(info, entry);
    return true;
}

int PsFrameSource::ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) {
    if (!m_file || !m_file->IsOpen()) return PS_ERR_INVALID;
    PsFrameInfo info;
    info.channel = channel;
    info.index = index;
    const int r = m_file->ReadPacket(&info);
    if (r == 0) ToEntry(info, entry);
    return r;
}

int PsFrameSource::ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity,
                               FrameEntry& entry, const uint8_t** payload, uint32_t* payloadLength) {
    if (!m_file || !m_file->IsOpen()) return PS_ERR_INVALID;
    PsFrameInfo info;
    info.channel = channel;
    info.index = index;
    info.buffer = buffer;
    // On entry size is the buffer's capacity; after the read it holds the packet's length, which
    // the payload length below is taken from.
    info.size = capacity;
    const int r = m_file->ReadPacket(&info);
    if (r != 0) return r;
    ToEntry(info, entry);
    // The reader's size is the packet less its pad bytes.
    const int offset = PsPacketPayloadOffset(buffer, info.size, false);
    // The entry is filled by now, but the call still fails, and payload and payloadLength are left
    // unset.
    if (offset < 0) return PS_ERR_INVALID;
    *payload = buffer + offset;
    *payloadLength = info.size - static_cast<uint32_t>(offset);
    return 0;
}
