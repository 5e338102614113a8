#include "playback/DecodeStarts.h"

#include <algorithm>

void DecodeStarts::Reset() {
    for (Known& k : m_known) k = Known();
}

PictureCoding DecodeStarts::Coding(uint16_t channel, const uint8_t* payload, uint32_t length) const {
    return m_test ? m_test->Coding(channel, payload, length) : PictureCoding::UNKNOWN;
}

bool DecodeStarts::IsKey(uint16_t channel, const FrameEntry& entry, const uint8_t* payload, uint32_t length) const {
    if (entry.frameType > FRAME_TYPE_I)
        return channel < MAX_CHANNELS && m_known[channel].unflagged &&
               Coding(channel, payload, length) == PictureCoding::INTRA;
    return !m_test || !m_test->Tells(channel) || Coding(channel, payload, length) != PictureCoding::PREDICTED;
}

bool DecodeStarts::IsBidirectional(uint16_t channel, const FrameEntry& entry, const uint8_t* payload,
                                   uint32_t length) const {
    // Also where every picture is a key picture (Motion JPEG): a flag of B says nothing there.
    const PictureCoding coding = Coding(channel, payload, length);
    if (coding != PictureCoding::UNKNOWN) return coding == PictureCoding::BIDIRECTIONAL;
    return entry.frameType == FRAME_TYPE_B;
}

bool DecodeStarts::Joins(uint16_t channel, const uint8_t* before, uint32_t beforeLength, const uint8_t* payload,
                         uint32_t length) const {
    if (!m_test) return false;
    return m_test->Role(channel, payload, length) == PacketRole::CONTINUATION ||
           m_test->Role(channel, before, beforeLength) == PacketRole::HEADERS;
}

int DecodeStarts::Starts(FrameSource& source, uint16_t channel, uint32_t s, bool tells, uint8_t* buffer,
                         uint32_t capacity) {
    FrameEntry e;
    // An entry that cannot be read is not judged here: feeding from it meets the same failure
    // and says so.
    if (source.ReadEntry(channel, s, e) != 0) return -1;
    if (e.frameType > FRAME_TYPE_I) return 0;
    if (!tells) return 1;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (source.ReadPayload(channel, s, buffer, capacity, e, &payload, &length) != 0) return -1;
    // A flag on a predicted picture (writers that flag every packet) is passed over.
    const PictureCoding coding = Coding(channel, payload, length);
    return coding == PictureCoding::PREDICTED || coding == PictureCoding::BIDIRECTIONAL ? 0 : 1;
}

uint32_t DecodeStarts::At(FrameSource& source, uint16_t channel, uint32_t entry, uint32_t target, uint8_t* buffer,
                          uint32_t capacity) {
    Known scratch;
    Known& known = channel < MAX_CHANNELS ? m_known[channel] : scratch;
    const uint32_t start = ByFlags(source, channel, known, entry, target, buffer, capacity);
    if (start != NONE) return start;
    // No packet flagged a key picture up to the target is one: the writer may flag none.
    const uint32_t key = ByBitstream(source, channel, known, target, buffer, capacity);
    if (key != NONE) known.unflagged = true;
    return key;
}

uint32_t DecodeStarts::ByFlags(FrameSource& source, uint16_t channel, Known& known, uint32_t entry, uint32_t target,
                               uint8_t* buffer, uint32_t capacity) {
    if (target < known.noneBefore) return NONE;
    const bool tells = m_test && m_test->Tells(channel);
    uint32_t steps = 0;
    if (entry >= known.noneBefore) {
        // The search gives up at this entry.
        const uint32_t last = entry >= MAX_SEARCH ? entry - MAX_SEARCH : 0;
        for (uint32_t s = entry;; --s) {
            if (s == known.verified) {
                if (s < entry) Pass(known, s + 1, entry);
                return s;
            }
            int r = 0;
            if (known.passedHigh != NONE && s >= known.passedLow && s <= known.passedHigh)
                // Found no start before: passed over as far as the search would go.
                s = std::max({known.passedLow, known.noneBefore, last});
            else
                r = Starts(source, channel, s, tells, buffer, capacity);
            if (r != 0) {
                if (r > 0) known.verified = s;
                if (s < entry) Pass(known, s + 1, entry);
                return s;
            }
            if (s == known.noneBefore) break;  // down to the channel's start, or to what is known keyless
            if (s == last) {
                // Not searched again at every frame of a channel without a key picture.
                Pass(known, s, entry);
                return NONE;
            }
        }
        steps = entry - known.noneBefore;
        known.noneBefore = entry + 1;
    }
    for (uint32_t s = known.noneBefore; s <= target; ++s) {
        if (s == known.verified) return s;
        const int r = Starts(source, channel, s, tells, buffer, capacity);
        if (r != 0) {
            if (r > 0) known.verified = s;
            return s;
        }
        known.noneBefore = s + 1;
        if (++steps > MAX_SEARCH) return NONE;
    }
    return NONE;
}

uint32_t DecodeStarts::ByBitstream(FrameSource& source, uint16_t channel, Known& known, uint32_t target,
                                   uint8_t* buffer, uint32_t capacity) {
    if (!m_test) return NONE;
    // Read back from the target to a key picture, to the start or as far as the search goes;
    // entries read before are passed over.
    const uint32_t last = target >= MAX_SEARCH ? target - MAX_SEARCH : 0;
    const bool cached = known.high != NONE;
    uint32_t key = NONE;
    uint32_t s = target;
    for (;; --s) {
        if (cached && s >= known.low && s <= known.high) {
            if (known.key != NONE) {
                key = s = known.key;
                break;
            }
            s = std::max(known.low, last);
        } else {
            FrameEntry e;
            const uint8_t* payload = nullptr;
            uint32_t length = 0;
            if (source.ReadEntry(channel, s, e) != 0 ||
                source.ReadPayload(channel, s, buffer, capacity, e, &payload, &length) != 0) {
                // Not judged: read again when asked again, but not what lies after it.
                if (s < target) Remember(known, s + 1, target, NONE);
                return NONE;
            }
            if (Coding(channel, payload, length) == PictureCoding::INTRA) {
                key = s;
                break;
            }
        }
        if (s == last) break;
    }
    Remember(known, s, target, key);
    return key;
}

void DecodeStarts::Pass(Known& known, uint32_t low, uint32_t high) {
    if (known.passedHigh != NONE && known.passedLow <= high + 1 && low <= known.passedHigh + 1) {
        low = std::min(low, known.passedLow);
        high = std::max(high, known.passedHigh);
    }
    known.passedLow = low;
    known.passedHigh = high;
}

void DecodeStarts::Remember(Known& known, uint32_t low, uint32_t high, uint32_t key) {
    // Entries low (the key picture, if any) to high hold no other key picture.
    const bool meets = known.high != NONE && known.low <= high + 1 && low <= known.high + 1;
    if (meets && known.key == key) {
        low = std::min(low, known.low);
        high = std::max(high, known.high);
    } else if (meets && known.key == NONE && known.low > low) {
        high = std::max(high, known.high);  // a key picture before entries without one
    }
    known.low = low;
    known.high = high;
    known.key = key;
}
