#include "playback/FeedSchedule.h"

#include <algorithm>
#include <cstring>

#include "recording/PsFile.h"

namespace {
constexpr uint32_t UNFED_TAIL = 56;
}

int FeedSchedule::PendingBounded(const PictureDecoder& d) const {
    return std::clamp(d.Pending(), 0, MAX_REORDER_DEPTH);
}

int FeedSchedule::FeedPayload(PictureDecoder& decoder, const uint8_t* payload, uint32_t length) {
    uint32_t offset = 0;
    bool picture = false, refused = false;
    do {
        int got = 0;
        const int used = decoder.Decompress(&got, payload + offset, length - offset);
        picture = picture || got != 0;
        refused = offset == 0 && used < 0;
        if (used <= 0) break;
        offset += std::min<uint32_t>(static_cast<uint32_t>(used), length - offset);
    } while (offset + UNFED_TAIL < length);
    return picture ? 1 : refused ? -1 : 0;
}

ShownPicture FeedSchedule::ShownAfter(const ShownPicture& before, Result result, const FrameEntry& target,
                                      bool pictureChanged) {
    if (target.channel == NO_CHANNEL) return before;
    if (result == RESULT_SHOWN) return ShownPicture{target.index, target.time};
    if (result == RESULT_READ_ERROR && !pictureChanged) return before;
    return ShownPicture();
}

bool FeedSchedule::JoinsNext(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel, uint32_t e,
                             int64_t time) const {
    if (channel >= MAX_CHANNELS || !m_sharedTimes[channel]) return false;
    FrameEntry next;
    if (source.ReadEntry(channel, e + 1, next) != 0 || next.time != time) return false;
    // Both packets side by side in the buffer.
    const uint32_t half = capacity / 2;
    FrameEntry x;
    const uint8_t *a = nullptr, *b = nullptr;
    uint32_t la = 0, lb = 0;
    return source.ReadPayload(channel, e, buffer, half, x, &a, &la) == 0 &&
           source.ReadPayload(channel, e + 1, buffer + half, capacity - half, x, &b, &lb) == 0 &&
           m_starts.Joins(channel, a, la, b, lb);
}

uint32_t FeedSchedule::PictureEnd(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel,
                                  uint32_t n, const FrameEntry& entry, uint32_t entries) const {
    uint32_t last = n;
    while (last + 1 < entries && JoinsNext(buffer, capacity, source, channel, last, entry.time)) ++last;
    return last;
}

uint32_t FeedSchedule::PictureStart(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel,
                                    uint32_t n) const {
    FrameEntry e;
    if (n == 0 || channel >= MAX_CHANNELS || !m_sharedTimes[channel] || source.ReadEntry(channel, n, e) != 0) return n;
    while (n > 0 && JoinsNext(buffer, capacity, source, channel, n - 1, e.time)) --n;
    return n;
}

int FeedSchedule::ReadPicture(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel,
                              uint32_t first, uint32_t known, uint32_t entries, FrameEntry& entry,
                              const uint8_t** payload, uint32_t* length, uint32_t* last) const {
    *last = first;
    const int r = source.ReadPayload(channel, first, buffer, capacity, entry, payload, length);
    if (r != 0 || known == first || channel >= MAX_CHANNELS || !m_sharedTimes[channel]) return r;
    const uint8_t* piece = *payload;
    uint32_t pieceLength = *length;
    uint8_t* end = buffer + (*payload - buffer) + *length;
    while (*last + 1 < entries && (known == DecodeStarts::NONE || *last < known)) {
        FrameEntry next;
        const uint8_t* more = nullptr;
        uint32_t moreLength = 0;
        if (source.ReadEntry(channel, *last + 1, next) != 0 || next.time != entry.time ||
            source.ReadPayload(channel, *last + 1, end, capacity - uint32_t(end - buffer), next, &more, &moreLength) != 0)
            break;
        if (known == DecodeStarts::NONE && !m_starts.Joins(channel, piece, pieceLength, more, moreLength)) break;
        std::memmove(end, more, moreLength);
        piece = end;
        pieceLength = moreLength;
        end += moreLength;
        *length += moreLength;
        ++*last;
    }
    return 0;
}

// A key frame of an open GOP is followed by B pictures that are shown before it and refer to
// the GOP before as well: position n is one of them when every entry from the key frame's next
// up to n + 1 is a B picture. Those are decoded only from the previous key frame on.
bool FeedSchedule::NoBPictures(FrameSource& source, uint16_t channel, uint32_t from, uint32_t to) {
    FrameEntry e;
    for (uint32_t i = from; i <= to; ++i)
        if (source.ReadEntry(channel, i, e) != 0 || e.frameType == FRAME_TYPE_B) return false;
    return true;
}

uint32_t FeedSchedule::DecodableKey(FrameSource& source, uint16_t channel, uint32_t n, uint32_t key) const {
    while (key > 0 && n - key < static_cast<uint32_t>(MAX_REORDER_DEPTH)) {
        bool leading = true;
        FrameEntry e;
        for (uint32_t i = key + 1; i <= n + 1 && leading; ++i)
            leading = source.ReadEntry(channel, i, e) == 0 && e.frameType == FRAME_TYPE_B;
        if (!leading || source.ReadEntry(channel, key - 1, e) != 0) break;
        key = key - 1 - std::min<uint32_t>(e.framesSinceKey, key - 1);
    }
    return key;
}

bool FeedSchedule::LeadsBPictures(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel,
                                  uint32_t key, uint32_t n) {
    for (uint32_t i = key + 1; i <= n + 1; ++i) {
        FrameEntry e;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        if (source.ReadPayload(channel, i, buffer, capacity, e, &payload, &length) != 0 ||
            !m_starts.IsBidirectional(channel, e, payload, length))
            return false;
    }
    return true;
}

uint32_t FeedSchedule::RestartAt(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel,
                                 uint32_t n, uint32_t start) {
    uint32_t real = m_starts.At(source, channel, start, n, buffer, capacity);
    // The flags of a writer that flags every packet alike do not tell the B pictures that
    // follow an open GOP's key picture: its bitstream does.
    while (real != DecodeStarts::NONE && real > 0 && n - real < static_cast<uint32_t>(MAX_REORDER_DEPTH) &&
           LeadsBPictures(buffer, capacity, source, channel, real, n)) {
        FrameEntry e;
        if (source.ReadEntry(channel, real - 1, e) != 0) break;
        const uint32_t key = real - 1 - std::min<uint32_t>(e.framesSinceKey, real - 1);
        const uint32_t before = m_starts.At(source, channel, key, real - 1, buffer, capacity);
        // Without the GOP before (a file cut at the key picture) those B pictures cannot be
        // decoded: the feeding finds no picture for them.
        if (before == DecodeStarts::NONE || before >= real) break;
        real = before;
    }
    return real;
}

FeedSchedule::Result FeedSchedule::Decode(PictureDecoder& decoder, FrameSource& source, uint16_t channel,
                                          uint32_t n, bool keyFrameReference, bool lastFrameTimeValid,
                                          uint32_t& nextEntry, FrameEntry* entryOut,
                                          uint32_t* failedEntry, int* readResult) {
    return Decode(m_buffer, m_capacity, decoder, source, channel, n, keyFrameReference, lastFrameTimeValid,
                  nextEntry, entryOut, failedEntry, readResult);
}

FeedSchedule::Result FeedSchedule::Decode(uint8_t* buffer, uint32_t capacity, PictureDecoder& decoder,
                                          FrameSource& source, uint16_t channel, uint32_t n,
                                          bool keyFrameReference, bool lastFrameTimeValid, uint32_t& nextEntry,
                                          FrameEntry* entryOut, uint32_t* failedEntry, int* readResult) {
    uint32_t entries = source.GetEntryCount(channel);
    const uint32_t pending = static_cast<uint32_t>(PendingBounded(decoder));
    ChannelState& state = channel < MAX_CHANNELS ? m_channels[channel] : m_untracked;
    if (state.nextEntry != nextEntry || &state == &m_untracked) state = ChannelState{nextEntry, nextEntry, 0};
    if (decoder.HasPicture() && nextEntry == n + pending + 1 && lastFrameTimeValid) return RESULT_SHOWN;

    FrameEntry target;
    if (source.ReadEntry(channel, n, target) != 0) return RESULT_NOT_DECODED;
    // The picture's last packet stands for it: the decoder has the picture once it went in.
    const uint32_t end = PictureEnd(buffer, capacity, source, channel, n, target, entries);
    if (end != n && source.ReadEntry(channel, end, target) == 0) n = end;
    if (entryOut) *entryOut = target;
    if (decoder.HasPicture() && nextEntry == n + pending + 1 && lastFrameTimeValid) return RESULT_SHOWN;
    // A damaged index may claim more frames since the key than the channel has.
    const uint32_t key = n - std::min<uint32_t>(target.framesSinceKey, n);

    FrameEntry e;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (keyFrameReference) {
        uint32_t start = m_starts.At(source, channel, key, n, buffer, capacity);
        // Without a key picture the target cannot be decoded: nothing is fed, so nothing of an
        // earlier picture is shown as this one.
        if (start == DecodeStarts::NONE) return RESULT_NO_PICTURE;
        start = PictureStart(buffer, capacity, source, channel, start);
        decoder.Restart();
        state = ChannelState{nextEntry, n, 0};
        state.started = true;
        uint32_t last = start;
        if (ReadPicture(buffer, capacity, source, channel, start, DecodeStarts::NONE, entries, e, &payload, &length,
                        &last) != 0)
            return RESULT_NOT_DECODED;
        FeedPayload(decoder, payload, length);
        if (last < n) {
            const uint32_t first = PictureStart(buffer, capacity, source, channel, n);
            if (ReadPicture(buffer, capacity, source, channel, first, n, entries, e, &payload, &length, &last) != 0)
                return RESULT_NOT_DECODED;
            FeedPayload(decoder, payload, length);
        }
        state.nextEntry = nextEntry = n;
        return RESULT_SHOWN;
    }

    uint32_t targetEntry = n + pending;
    // Continuing needs the decoder to have started no later than the key frame the target
    // can be decoded from.
    const uint32_t start = DecodableKey(source, channel, n, key);
    auto continues = [&](uint32_t from) {
        return state.started && state.restartEntry <= from &&
               (nextEntry == targetEntry || (from < nextEntry && nextEntry < targetEntry && targetEntry < nextEntry + from));
    };
    bool keep = continues(start);
    if (!keep && state.started && nextEntry <= targetEntry) {
        // The index may name no key frame the decoder could have started from (its count runs
        // from one not in the file, every packet is flagged one, or none is): the real one is
        // the measure.
        const uint32_t real = m_starts.At(source, channel, start, n, buffer, capacity);
        keep = real != DecodeStarts::NONE && real != start && continues(real);
    }
    if (!keep) {
        // A decoder restarts only at a picture that needs no earlier one: fed a predicted
        // picture first it would show its changes over whatever it held, or over grey.
        uint32_t real = RestartAt(buffer, capacity, source, channel, n, start);
        if (real == DecodeStarts::NONE) {
            state = ChannelState{nextEntry, nextEntry, 0};
            return RESULT_NO_PICTURE;
        }
        real = PictureStart(buffer, capacity, source, channel, real);
        nextEntry = real;
        decoder.Restart();
        state = ChannelState{real, real, 0};
        state.started = true;
    }
    if (nextEntry > targetEntry) {
        state.nextEntry = nextEntry;
        return RESULT_SHOWN;
    }

    // The target follows the decoder's pending count, but never beyond the reorder depth, and
    // the number of collecting calls past the channel's end is bounded the same way.
    const uint32_t limit = n + MAX_REORDER_DEPTH;
    int drains = 0;
    // The target's picture is the one the last call brought out; without one the decoder still
    // holds an earlier picture. A reordering decoder that lost an anchor still holds the anchor
    // before it and hands that out in the lost one's place, and what follows up to the next
    // key frame is predicted from the wrong picture: none of it is shown as right.
    bool picture = false;
    while (nextEntry <= targetEntry) {
        if (nextEntry < entries) {
            uint32_t last = nextEntry;
            const int r = ReadPicture(buffer, capacity, source, channel, nextEntry, nextEntry == n ? n : DecodeStarts::NONE,
                                      entries, e, &payload, &length, &last);
            if (r != 0) {
                if (failedEntry) *failedEntry = nextEntry;
                if (readResult) *readResult = r;
                // A packet after the target that is not in the file (the file was cut there)
                // ends the channel: what the decoder holds back is collected as at its end. Not
                // across B pictures, which would let a later anchor out in the target's place.
                if (nextEntry > n && (r == PS_ERR_READ || r == PS_ERR_SEEK) && NoBPictures(source, channel, n, nextEntry)) {
                    entries = nextEntry;
                    continue;
                }
                state.nextEntry = nextEntry;
                return RESULT_READ_ERROR;
            }
            const uint32_t fed = nextEntry;
            nextEntry = last + 1;
            // A B picture before the target is skipped only while the decoder holds nothing
            // back: a reordering decoder counts on every entry to push its held pictures out,
            // and would otherwise show an earlier picture than the target's. B pictures whose
            // references were not decoded since the restart are never fed: the decoder drops
            // them without a picture, and counting them as held back would overshoot.
            if (!m_starts.IsBidirectional(channel, e, payload, length)) {
                const int before = decoder.Pending();
                const int result = FeedPayload(decoder, payload, length);
                // Refused, or taken without bringing a picture out or being held itself:
                // dropped. A decoder that holds nothing back drops a damaged picture silently.
                const bool lost = result < 0 || (result == 0 && decoder.Pending() <= before);
                const bool sound = !lost && (state.newestSound || m_starts.IsKey(channel, e, payload, length));
                // Out comes the anchor held back before, or this one from a decoder that holds
                // nothing back.
                picture = result > 0 && (before > 0 ? state.newestSound : sound);
                state.olderSound = state.newestSound;
                state.newestSound = sound;
                ++state.anchors;
            } else if (state.anchors >= 2 && ((fed <= n && n <= last) || decoder.Pending() > 0)) {
                picture = FeedPayload(decoder, payload, length) > 0 && state.newestSound && state.olderSound;
            }
        } else {
            if (decoder.Pending() <= 0 || ++drains > MAX_REORDER_DEPTH) break;
            int got = 0;
            decoder.Decompress(&got, nullptr, 0);
            // Nothing more to give out although counted as held back: the picture the drain
            // before brought out is the last there is.
            if (got == 0 && drains > 1 && picture) break;
            picture = got != 0 && state.newestSound;
        }
        targetEntry = std::min(n + static_cast<uint32_t>(PendingBounded(decoder)), limit);
    }
    state.nextEntry = nextEntry;
    return picture ? RESULT_SHOWN : RESULT_NO_PICTURE;
}
