#pragma once
// Decoded packets handed from the thread that reads and decodes ahead to the sound card's
// callback: one writer, one reader, fixed slots allocated up front, so that taking a packet out
// neither waits nor allocates.
#include <atomic>
#include <cstdint>
#include <vector>

class PcmRing {
public:
    struct Slot {
        std::vector<int16_t> pcm;
        int samples = 0;  // <= 0: the packet could not be read or decoded (a silent buffer)
        int64_t time = 0;  // the packet's media time
    };

    PcmRing(uint32_t slots, uint32_t samplesPerSlot) : m_slots(slots) {
        for (Slot& s : m_slots) s.pcm.resize(samplesPerSlot);
    }

    uint32_t Capacity() const { return static_cast<uint32_t>(m_slots.size()); }
    uint32_t Count() const {
        // The read count first: it never passes the written count, which only grows meanwhile.
        const uint32_t read = m_read.load(std::memory_order_acquire);
        return m_written.load(std::memory_order_acquire) - read;
    }

    // Writer: the next free slot (nullptr when full); it is handed over by Push.
    Slot* Free() {
        const uint32_t written = m_written.load(std::memory_order_relaxed);
        if (written - m_read.load(std::memory_order_acquire) >= Capacity()) return nullptr;
        return &m_slots[written % Capacity()];
    }
    void Push() { m_written.store(m_written.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Reader: the oldest slot (nullptr when empty); it stays the reader's until Pop.
    const Slot* Front() const {
        const uint32_t read = m_read.load(std::memory_order_relaxed);
        if (m_written.load(std::memory_order_acquire) == read) return nullptr;
        return &m_slots[read % Capacity()];
    }
    void Pop() { m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Only while neither side runs.
    void Clear() {
        m_read.store(0, std::memory_order_relaxed);
        m_written.store(0, std::memory_order_relaxed);
    }

private:
    std::vector<Slot> m_slots;
    std::atomic<uint32_t> m_written{0};
    std::atomic<uint32_t> m_read{0};
};
