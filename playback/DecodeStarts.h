#pragma once
// The key pictures a decoder may start from: only a packet whose bitstream is a key picture,
// searched for back from where the index's flags point (or by the bitstream alone where they
// point at none), and none before a camera's first one (a recording cut in the middle of a GOP).
#include <cstdint>

#include "decoding/KeyPicture.h"
#include "playback/FrameSource.h"
#include "playback/PlaybackTypes.h"

// Tells a channel's key pictures by their bitstream.
class KeyPictureTest {
public:
    virtual ~KeyPictureTest() = default;
    // Whether the channel's pictures differ at all (not those of a codec whose every picture is
    // a key picture, nor of one unknown); the flags are taken as they are otherwise.
    virtual bool Tells(uint16_t channel) const = 0;
    virtual PictureCoding Coding(uint16_t channel, const uint8_t* payload, uint32_t length) const = 0;
    // What a packet holds of a picture; UNKNOWN keeps every packet a picture of its own.
    virtual PacketRole Role(uint16_t, const uint8_t*, uint32_t) const { return PacketRole::UNKNOWN; }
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
    // Whether a packet is more of the picture of the packet before it (of the same channel and
    // time): that one holds stream headers alone, or this one goes on with a picture begun there.
    bool Joins(uint16_t channel, const uint8_t* before, uint32_t beforeLength, const uint8_t* payload,
               uint32_t length) const;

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
