#pragma once
// A recording index as a table, for driving the playback logic without files.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "playback/FrameSource.h"

struct FakeEntry {
    uint16_t channel;
    int64_t time;
    uint8_t frameType = 1;
    uint16_t framesSinceKey = 0;
    uint8_t eventFlags = 0;
    uint32_t size = 64;
    // What the packet's bitstream holds: 'K' a key picture, 'P' a predicted one, 'B' a B
    // picture, 0 as the frame type says; 'H' stream headers alone, 'C' more of the picture begun
    // in the packet before. Payload byte 5.
    char picture = 0;
    // The packets a picture starting here comes in (1 or 0: this one). Payload byte 6.
    uint8_t parts = 0;
};

class FakeFrameSource : public FrameSource {
public:
    FakeFrameSource() = default;
    explicit FakeFrameSource(std::vector<FakeEntry> entries) { SetEntries(std::move(entries)); }

    void SetEntries(std::vector<FakeEntry> entries) {
        m_entries = std::move(entries);
        m_perChannel.assign(32, {});
        m_indexInChannel.clear();
        for (size_t i = 0; i < m_entries.size(); ++i) {
            auto& list = m_perChannel[m_entries[i].channel];
            m_indexInChannel.push_back(static_cast<uint32_t>(list.size()));
            list.push_back(i);
        }
    }

    // A channel with GOPs of the given length (key frame first) and frames `step` ms apart.
    static std::vector<FakeEntry> Gops(uint16_t channel, int count, int gop, int64_t start, int64_t step) {
        std::vector<FakeEntry> v;
        for (int i = 0; i < count; ++i)
            v.push_back({channel, start + i * step, uint8_t(i % gop == 0 ? 1 : 2), uint16_t(i % gop)});
        return v;
    }

    uint32_t GetEntryCount(uint16_t channel) override {
        if (channel == 0xFFFF) return static_cast<uint32_t>(m_entries.size());
        return channel < 32 ? static_cast<uint32_t>(m_perChannel[channel].size()) : 0;
    }
    uint32_t GetEntryCountInSet(const uint16_t* set, int count) override {
        bool in[32] = {};
        for (int i = 0; i < count; ++i)
            if (set[i] < 32) in[set[i]] = true;
        uint32_t n = 0;
        for (int c = 0; c < 32; ++c)
            if (in[c]) n += static_cast<uint32_t>(m_perChannel[c].size());
        return n;
    }
    bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) override {
        ++setReads;
        if (failAtSetPosition >= 0 && position == static_cast<uint32_t>(failAtSetPosition)) return false;
        bool in[32] = {};
        for (int i = 0; i < count; ++i)
            if (set[i] < 32) in[set[i]] = true;
        uint32_t rank = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!in[m_entries[i].channel]) continue;
            if (rank++ == position) {
                Fill(i, entry);
                return true;
            }
        }
        return false;
    }
    // Channel 0xFFFF: the entry at a position of the whole file; its index is that position.
    int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) override {
        ++entryReads;
        if (channel == 0xFFFF) {
            if (index >= m_entries.size()) return -1;
            Fill(index, entry);
            entry.index = index;
            return 0;
        }
        if (channel >= 32 || index >= m_perChannel[channel].size()) return -1;
        Fill(m_perChannel[channel][index], entry);
        return 0;
    }
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override {
        if (failPayloadIndex >= 0 && index == static_cast<uint32_t>(failPayloadIndex)) return -4;
        const int r = ReadEntry(channel, index, entry);
        if (r != 0) return r;
        if (cutAtEntry >= 0 && m_perChannel[channel][index] >= static_cast<size_t>(cutAtEntry)) return -4;
        const uint32_t length = payloadBytes;
        if (capacity < length) return -1;
        std::memset(buffer, 0, length);
        std::memcpy(buffer, &index, sizeof index);
        buffer[4] = static_cast<uint8_t>(channel);
        const FakeEntry& f = m_entries[m_perChannel[channel][index]];
        buffer[5] = static_cast<uint8_t>(f.picture ? f.picture : f.frameType <= 1 ? 'K' : f.frameType == 3 ? 'B' : 'P');
        buffer[6] = f.parts;
        *payload = buffer;
        *payloadLength = length;
        ++payloadReads;
        return 0;
    }

    int failAtSetPosition = -1;
    int failPayloadIndex = -1;
    int cutAtEntry = -1;  // file-order entry from which on the packets are missing (a cut file)
    uint32_t payloadBytes = 100;
    // Counted from every thread that reads (a test may share one source between the clock and
    // the sound's decoding thread).
    std::atomic<int> setReads{0};
    std::atomic<int> entryReads{0};
    std::atomic<int> payloadReads{0};

private:
    void Fill(size_t i, FrameEntry& e) const {
        const FakeEntry& f = m_entries[i];
        e.channel = f.channel;
        e.index = m_indexInChannel[i];
        e.frameType = f.frameType;
        e.framesSinceKey = f.framesSinceKey;
        e.eventFlags = f.eventFlags;
        e.size = f.size;
        e.time = e.stamp = f.time;
    }

    std::vector<FakeEntry> m_entries;
    std::vector<std::vector<size_t>> m_perChannel = std::vector<std::vector<size_t>>(32);
    std::vector<uint32_t> m_indexInChannel;
};

// Entries of several channels merged in time order (stable for equal times).
inline std::vector<FakeEntry> Interleave(std::vector<std::vector<FakeEntry>> channels) {
    std::vector<FakeEntry> all;
    for (auto& c : channels) all.insert(all.end(), c.begin(), c.end());
    std::stable_sort(all.begin(), all.end(), [](const FakeEntry& a, const FakeEntry& b) { return a.time < b.time; });
    return all;
}
