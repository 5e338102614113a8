#pragma once
// The order of play: each camera's entries at their own times, whatever order the file keeps
// them in. Recorders that flush each camera's buffer in turn, or store one camera late, hold
// the cameras out of step in the file; a recording found so at open plays through a table of
// its entries in time order (PlayOrder), served under the file-order interface by
// PlannedFrameSource. A recording in step (every recording of our writer) keeps its file order
// and costs nothing more.
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/FrameSource.h"
#include "playback/PlaybackTypes.h"


// Every entry of a recording as (channel, number within the channel), in time order. Ties and
// each channel's own entries keep their file order.
//
// An entry whose date is damaged (far from those of its camera's entries about it) is placed by
// the time it plays at, and it plays at that time: were the clock to read its own, it would
// jump there, and every entry after it would count as late. Only those entries keep a time
// here; the others play at their own.
//
// After a camera's clock was set back (summer time ending, a time server's correction, a second
// export appended) its entries count on from where it was: they play shifted by the step back,
// so the clock, the slider and every seek run on through it, while each entry keeps its stamp
// for what is shown of it. The label reads the stamps of the cameras least shifted at the time.
class PlayOrder {
public:
    // An entry (as the order names it) that plays at `time`, milliseconds after the order's base.
    struct Moved {
        uint32_t entry;
        uint32_t time;
        bool operator<(const Moved& o) const { return entry < o.entry; }
    };
    // From an entry (as the order names it) on, its camera's entries play `by` after their stamps.
    struct Shift {
        uint32_t entry;
        int64_t by;
        bool operator<(const Shift& o) const { return entry < o.entry; }
    };
    // From play time `from` on, the label reads `by` before the clock.
    struct LabelShift {
        int64_t from;
        int64_t by;
    };

    explicit PlayOrder(std::vector<uint32_t> entries, int64_t base = 0, std::vector<Moved> moved = {},
                       std::vector<Shift> shifts = {}, std::vector<LabelShift> labelShifts = {})
        : m_entries(std::move(entries)), m_base(base), m_moved(std::move(moved)), m_shifts(std::move(shifts)),
          m_labelShifts(std::move(labelShifts)) {}
    uint32_t Size() const { return static_cast<uint32_t>(m_entries.size()); }
    uint16_t Channel(uint32_t i) const { return static_cast<uint16_t>(m_entries[i] >> kIndexBits); }
    uint32_t Index(uint32_t i) const { return m_entries[i] & kIndexMask; }
    // The time a channel's entry is shown with, given the time it was stamped with: its stamp, or
    // for a damaged date the time it is placed by.
    int64_t Stamp(uint16_t channel, uint32_t index, int64_t stamped) const;
    // The time a channel's entry plays at, given the time it was stamped with.
    int64_t PlayTime(uint16_t channel, uint32_t index, int64_t stamped) const;
    // The time the label reads for a play time.
    int64_t LabelTime(int64_t playTime) const;

    static constexpr int kIndexBits = 27;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

private:
    std::vector<uint32_t> m_entries;
    int64_t m_base;
    std::vector<Moved> m_moved;  // sorted by entry; empty but for damaged dates
    std::vector<Shift> m_shifts;  // sorted by entry; empty but after a clock set back
    std::vector<LabelShift> m_labelShifts;  // sorted by time
};

// Decides from one pass over a recording's entries in file order whether the file holds its
// cameras in step, and builds the order of play when it does not.
class PlayOrderBuilder {
public:
    // An entry earlier than one before it in the file by no more than this plays in file
    // order: the cameras of one recorder never stamp their pictures in exactly the order they
    // are written, and a frame shown that much late is not seen.
    static constexpr int64_t IN_STEP_MS = 100;
    // More entries of a camera than this in a row behind the time it reached are a clock set
    // back: the file is out of step, for its entries after it to count on from there.
    static constexpr uint32_t SET_BACK_SEEN = 16;
    // A camera's entries dated back by more than this before the entry ahead of which it last
    // moved on, after which its entries come back to where it was, are damaged dates (B
    // pictures stamped when shown lie between the two, across a motion gap too): the file is
    // out of step, for the clock to play them at their neighbours' times.
    static constexpr int64_t DAMAGED_BACK_MS = 60000;

    // The next entry in file order.
    void Add(uint16_t channel, int64_t time);
    // The pass stopped short: the file order is all there is.
    void Abandon() { m_abandoned = true; }
    bool OutOfStep() const { return m_outOfStep && !m_abandoned; }
    // The order of play, or null when the file order is it (or the file cannot be read whole
    // again). Reads the file's entries once more only for a file out of step.
    std::shared_ptr<const PlayOrder> Finish(FrameSource& source) const;
    // When a channel's first entry plays: its time, unless a damaged date puts it far from
    // those of the entries after it; INVALID_TIME for a channel without a time.
    int64_t FirstTime(uint16_t channel) const;

    // How many of a channel's first times FirstTime reads.
    static constexpr size_t FIRST_TIMES = 64;

private:
    std::vector<int64_t> m_first[MAX_CHANNELS];
    int64_t m_channelTime[MAX_CHANNELS] = {};
    bool m_seen[MAX_CHANNELS] = {};
    // How many entries of a camera in a row lie more than DAMAGED_BACK_MS behind its time.
    uint32_t m_behind[MAX_CHANNELS] = {};
    // How many entries of a camera in a row lie behind its time.
    uint32_t m_backRun[MAX_CHANNELS] = {};
    // A camera's time before its entry that last moved its time on.
    int64_t m_channelBefore[MAX_CHANNELS] = {};
    int64_t m_latest = INVALID_TIME;
    bool m_outOfStep = false;
    bool m_abandoned = false;
};

// A FrameSource whose positions in a channel set follow the order of play: the file's own, or
// a PlayOrder's. Each reader of the recording has one (they keep a cursor each); they may
// share the order.
class PlannedFrameSource : public FrameSource {
public:
    explicit PlannedFrameSource(FrameSource& inner) : m_inner(inner) {}

    // null: file order.
    void SetOrder(std::shared_ptr<const PlayOrder> order);
    bool InFileOrder() const { return !m_order; }
    FrameSource& Inner() { return m_inner; }

    uint32_t GetEntryCount(uint16_t channel) override { return m_inner.GetEntryCount(channel); }
    uint32_t GetEntryCountInSet(const uint16_t* set, int count) override { return m_inner.GetEntryCountInSet(set, count); }
    bool ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) override;
    // Entries read by channel carry the time they play at too.
    int ReadEntry(uint16_t channel, uint32_t index, FrameEntry& entry) override {
        const int r = m_inner.ReadEntry(channel, index, entry);
        if (r == 0) Place(channel, index, entry);
        return r;
    }
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override {
        const int r = m_inner.ReadPayload(channel, index, buffer, capacity, entry, payload, payloadLength);
        if (r == 0) Place(channel, index, entry);
        return r;
    }
    // The time the label reads for a play time: its own but after a clock set back.
    int64_t LabelTime(int64_t playTime) const {
        return m_order && playTime != INVALID_TIME ? m_order->LabelTime(playTime) : playTime;
    }

private:
    // Where the last walk through the order ended: counters[c] entries of channel c lie at
    // order positions 0 to at.
    struct Cursor {
        uint32_t at = 0;
        uint32_t counters[MAX_CHANNELS] = {};
    };

    // The time an entry read by channel plays at and the stamp it is shown with.
    void Place(uint16_t channel, uint32_t index, FrameEntry& entry) const {
        if (!m_order || channel >= MAX_CHANNELS) return;
        const int64_t stamped = entry.time;
        entry.stamp = m_order->Stamp(channel, index, stamped);
        entry.time = m_order->PlayTime(channel, index, stamped);
    }

    FrameSource& m_inner;
    std::shared_ptr<const PlayOrder> m_order;
    Cursor m_cursor;
};

// What a seek does to a pane's camera: decode the entry at a merged-list position, or show no
