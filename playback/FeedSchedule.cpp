#include "playback/FeedSchedule.h"

#include <algorithm>

namespace {
constexpr uint32_t UNFED_TAIL = 56;
}

int FeedSchedule::PendingBounded(const PictureDecoder& d) const {
    return std::clamp(d.Pending(), 0, MAX_REORDER_DEPTH);
}

void FeedSchedule::FeedPayload(PictureDecoder& decoder, const uint8_t* payload, uint32_t length) {
    uint32_t offset = 0;
    do {
        int got = 0;
        const int used = decoder.Decompress(&got, payload + offset, length - offset);
        if (used <= 0) break;
        offset += std::min<uint32_t>(static_cast<uint32_t>(used), length - offset);
    } while (offset + UNFED_TAIL < length);
}

FeedSchedule::Result FeedSchedule::Decode(PictureDecoder& decoder, FrameSource& source, uint16_t channel,
                                          uint32_t n, bool keyFrameReference, bool lastFrameTimeValid,
                                          uint32_t& nextEntry, FrameEntry* entryOut,
                                          uint32_t* failedEntry, int* readResult) {
    const uint32_t entries = source.GetEntryCount(channel);
    const uint32_t pending = static_cast<uint32_t>(PendingBounded(decoder));
    if (decoder.HasPicture() && nextEntry == n + pending + 1 && lastFrameTimeValid) return RESULT_SHOWN;

    FrameEntry target;
    if (source.ReadEntry(channel, n, target) != 0) return RESULT_NOT_DECODED;
    if (entryOut) *entryOut = target;
    // A damaged index may claim more frames since the key than the channel has.
    const uint32_t key = n - std::min<uint32_t>(target.framesSinceKey, n);

    FrameEntry e;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (keyFrameReference) {
        decoder.Restart();
        if (source.ReadPayload(channel, key, m_buffer, m_capacity, e, &payload, &length) != 0)
            return RESULT_NOT_DECODED;
        FeedPayload(decoder, payload, length);
        if (key != n) {
            if (source.ReadPayload(channel, n, m_buffer, m_capacity, e, &payload, &length) != 0)
                return RESULT_NOT_DECODED;
            FeedPayload(decoder, payload, length);
        }
        nextEntry = n;
        return RESULT_SHOWN;
    }

    uint32_t targetEntry = n + pending;
    const bool keep = nextEntry == targetEntry ||
                      (key < nextEntry && nextEntry < targetEntry && targetEntry < nextEntry + key);
    if (!keep) {
        nextEntry = key;
        decoder.Restart();
    }
    if (nextEntry > targetEntry) return RESULT_SHOWN;

    // The target follows the decoder's pending count, but never beyond the reorder depth, and
    // the number of collecting calls past the channel's end is bounded the same way.
    const uint32_t limit = n + MAX_REORDER_DEPTH;
    int drains = 0;
    while (nextEntry <= targetEntry) {
        if (nextEntry < entries) {
            const int r = source.ReadPayload(channel, nextEntry, m_buffer, m_capacity, e, &payload, &length);
            if (r != 0) {
                if (failedEntry) *failedEntry = nextEntry;
                if (readResult) *readResult = r;
                return RESULT_READ_ERROR;
            }
            const uint32_t fed = nextEntry++;
            // A B picture before the target is skipped only while the decoder holds nothing
            // back: a reordering decoder counts on every entry to push its held pictures out,
            // and would otherwise show an earlier picture than the target's.
            if (e.frameType != FRAME_TYPE_B || fed == n || decoder.Pending() > 0)
                FeedPayload(decoder, payload, length);
        } else {
            if (decoder.Pending() <= 0 || ++drains > MAX_REORDER_DEPTH) break;
            int got = 0;
            decoder.Decompress(&got, nullptr, 0);
        }
        targetEntry = std::min(n + static_cast<uint32_t>(PendingBounded(decoder)), limit);
    }
    return RESULT_SHOWN;
}
