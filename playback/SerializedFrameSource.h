/*
 * Wraps another FrameSource and forwards each call it overrides to it while holding one mutex, so
 * threads decoding different channels take turns on the inner reader rather than moving its single
 * read position at the same time. The inner source is held by reference and must outlive the
 * wrapper; the wrapper keeps no state beyond the lock.
 */
#pragma once
// A FrameSource shared by threads that decode different channels at once: the reader beneath
// (a file with one read position) serves one call at a time.
#include <mutex>

#include "playback/FrameSource.h"

class SerializedFrameSource : public FrameSource {
public:
    explicit SerializedFrameSource(FrameSource& inner) : m_inner(inner) {}

    uint32_t GetEntryCount(uint16_t channel) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inner.GetEntryCount(channel);
    }
    uint32_t GetEntryCountInSet(const uint16_t* set, int count) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inner.GetEntryCountInSet(set, count);
    }
    bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inner.ReadEntryInSet(position, set, count, entry);
    }
    int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inner.ReadEntry(channel, index, entry);
    }
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inner.ReadPayload(channel, index, buffer, capacity, entry, payload, payloadLength);
    }

private:
    FrameSource& m_inner;
    // One lock for every method: a count on one channel and a payload read on another still share
    // the inner reader, so they must not overlap either.
    std::mutex m_mutex;
};
