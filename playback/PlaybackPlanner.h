#pragma once
// What playback reads next and where decoding starts, apart from the window.
//
// The order of play: each camera's entries at their own times, whatever order the file keeps
// them in. Recorders that flush each camera's buffer in turn, or store one camera late, hold
// the cameras out of step in the file; a recording found so at open plays through a table of
// its entries in time order (PlayOrder), served under the file-order interface by
// PlannedFrameSource. A recording in step (every recording of our writer) keeps its file order
// and costs nothing more.
//
// Seeks: which entry each pane's camera shows for a time (PlanSeek, PlanFirstFrames), and the
// key pictures a decoder may start from (DecodeStarts): only a packet whose bitstream is a key
// picture, searched for back from where the index's flags point (or by the bitstream alone
// where they point at none), and none before a camera's first one (a recording cut in the
// middle of a GOP).
#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/KeyPicture.h"
#include "playback/FrameSource.h"
#include "playback/PlaybackTypes.h"

class MergedFrameList;

// Every entry of a recording as (channel, number within the channel), in time order. Ties and
// each channel's own entries keep their file order.
//
// An entry whose date is damaged (far from those of its camera's entries about it) is placed by
// the time it plays at, and it plays at that time: were the clock to read its own, it would
// jump there, and every entry after it would count as late. Only those entries keep a time
// here; the others play at their own.
class PlayOrder {
public:
    // An entry (as the order names it) that plays at `time`, milliseconds after the order's base.
    struct Moved {
        uint32_t entry;
        uint32_t time;
        bool operator<(const Moved& o) const { return entry < o.entry; }
    };

    explicit PlayOrder(std::vector<uint32_t> entries, int64_t base = 0, std::vector<Moved> moved = {})
        : m_entries(std::move(entries)), m_base(base), m_moved(std::move(moved)) {}
    uint32_t Size() const { return static_cast<uint32_t>(m_entries.size()); }
    uint16_t Channel(uint32_t i) const { return static_cast<uint16_t>(m_entries[i] >> kIndexBits); }
    uint32_t Index(uint32_t i) const { return m_entries[i] & kIndexMask; }
    // The time a channel's entry plays at, given the time it was stamped with.
    int64_t PlayTime(uint16_t channel, uint32_t index, int64_t stamped) const;

    static constexpr int kIndexBits = 27;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

private:
    std::vector<uint32_t> m_entries;
    int64_t m_base;
    std::vector<Moved> m_moved;  // sorted by entry; empty but for damaged dates
};

// Decides from one pass over a recording's entries in file order whether the file holds its
// cameras in step, and builds the order of play when it does not.
class PlayOrderBuilder {
public:
    // An entry earlier than one before it in the file by no more than this plays in file
    // order: the cameras of one recorder never stamp their pictures in exactly the order they
    // are written, and a frame shown that much late is not seen.
    static constexpr int64_t IN_STEP_MS = 100;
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
        if (r == 0 && m_order && channel < MAX_CHANNELS) entry.time = m_order->PlayTime(channel, index, entry.time);
        return r;
    }
    int ReadPayload(uint16_t channel, uint32_t index, uint8_t* buffer, uint32_t capacity, FrameEntry& entry,
                    const uint8_t** payload, uint32_t* payloadLength) override {
        const int r = m_inner.ReadPayload(channel, index, buffer, capacity, entry, payload, payloadLength);
        if (r == 0 && m_order && channel < MAX_CHANNELS) entry.time = m_order->PlayTime(channel, index, entry.time);
        return r;
    }

private:
    // Where the last walk through the order ended: counters[c] entries of channel c lie at
    // order positions 0 to at.
    struct Cursor {
        uint32_t at = 0;
        uint32_t counters[MAX_CHANNELS] = {};
    };

    FrameSource& m_inner;
    std::shared_ptr<const PlayOrder> m_order;
    Cursor m_cursor;
};

// What a seek does to a pane's camera: decode the entry at a merged-list position, or show no
// picture (the camera has none yet at the time sought).
struct PaneStep {
    enum Kind { DECODE, NO_PICTURE };
    Kind kind;
    uint16_t channel;
    uint32_t position;
    bool operator==(const PaneStep& o) const { return kind == o.kind && channel == o.channel && position == o.position; }
};

// The steps that bring every pane camera of the list to a seek's target at `position`, in the
// direction of the jump: going forward each camera's first frame from there that comes before
// `limit`, going backward its last one after it. A camera without a frame in that window shows
// its last one at or before the target; one that starts after the target keeps its pane going
// forward, and going backward shows its first frame when that comes within a second, else no
// picture. firstFrameTime: each channel's first entry's time.
std::vector<PaneStep> PlanSeek(const MergedFrameList& list, uint32_t position, int direction, int64_t limit,
                               const int64_t* firstFrameTime);

// The first frame of each pane camera whose first entry lies at or after position `from` and
// within a second after `time`.
std::vector<PaneStep> PlanFirstFrames(const MergedFrameList& list, uint32_t from, int64_t time);

// Tells a channel's key pictures by their bitstream.
class KeyPictureTest {
public:
    virtual ~KeyPictureTest() = default;
    // Whether the channel's pictures differ at all (not those of a codec whose every picture is
    // a key picture, nor of one unknown); the flags are taken as they are otherwise.
    virtual bool Tells(uint16_t channel) const = 0;
    virtual PictureCoding Coding(uint16_t channel, const uint8_t* payload, uint32_t length) const = 0;
};

// Where a channel's decoder may start: the entries whose flag says key picture and whose
// bitstream does not say otherwise; where the flags name none before an entry (a writer that
// flags no packet), the packets whose bitstream is a key picture. What was learnt of a channel
// is kept until Reset; a channel's calls come from one thread at a time, different channels'
// from several.
class DecodeStarts {
public:
    // How far back from an entry the search for a key picture goes, in entries; past it the
    // entry has no start.
    static constexpr uint32_t MAX_SEARCH = 1200;
    static constexpr uint32_t NONE = 0xFFFFFFFFu;

    void SetTest(const KeyPictureTest* test) { m_test = test; }
    void Reset();
    // Where to start decoding for entry `target` when the index names `entry` (its key frame
    // by the flags and frames-since-key counts): the last key picture at or before `entry`,
    // else the first one after it up to the target (an index counting frames since a key that
    // is not there), else the last packet up to the target whose bitstream is a key picture;
    // NONE when there is none. Reads packets into the buffer.
    uint32_t At(FrameSource& source, uint16_t channel, uint32_t entry, uint32_t target, uint8_t* buffer,
                uint32_t capacity);
    // Whether a packet fed already is a key picture: flagged one and not a predicted one by its
    // bitstream, or, where the channel's flags name none, one by its bitstream.
    bool IsKey(uint16_t channel, const FrameEntry& entry, const uint8_t* payload, uint32_t length) const;
    // Whether a packet is a B picture: by its bitstream where it tells (a codec of key pictures
    // only never has one), else by its flag (a writer that flags every packet a key picture, or
    // none, flags its B pictures so too).
    bool IsBidirectional(uint16_t channel, const FrameEntry& entry, const uint8_t* payload, uint32_t length) const;

private:
    struct Known {
        uint32_t noneBefore = 0;  // entries before this one have no flagged key picture to start from
        uint32_t verified = NONE;  // an entry found to be a key picture
        // Entries `passedLow` to `passedHigh` were found no start by their flags (and bitstream).
        uint32_t passedLow = NONE, passedHigh = NONE;
        // By the bitstream alone: entries `low` to `high` were read; `key` is the last key
        // picture among them (then low == key), or NONE (then none of them is one).
        uint32_t low = NONE, high = NONE, key = NONE;
        bool unflagged = false;  // the flags named no start where the bitstream did
    };

    // Whether decoding can start at entry s, read into the buffer; -1 when it cannot be told.
    int Starts(FrameSource& source, uint16_t channel, uint32_t s, bool tells, uint8_t* buffer, uint32_t capacity);
    uint32_t ByFlags(FrameSource& source, uint16_t channel, Known& known, uint32_t entry, uint32_t target,
                     uint8_t* buffer, uint32_t capacity);
    uint32_t ByBitstream(FrameSource& source, uint16_t channel, Known& known, uint32_t target, uint8_t* buffer,
                         uint32_t capacity);
    PictureCoding Coding(uint16_t channel, const uint8_t* payload, uint32_t length) const;
    // Keeps what a search learnt of entries low to high, joined to what was known where they meet.
    static void Pass(Known& known, uint32_t low, uint32_t high);
    static void Remember(Known& known, uint32_t low, uint32_t high, uint32_t key);

    const KeyPictureTest* m_test = nullptr;
    Known m_known[MAX_CHANNELS];
};
