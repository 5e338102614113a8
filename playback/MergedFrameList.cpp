/*
 * Keeps a channel filter over a FrameSource (pane channels in pane order plus one audio slot) and
 * counts and searches the entries that pass it. After a source or filter change, SetFilter and
 * then Recount must run, because the counts are cached and the searches bound their walks by them.
 * Merged-list positions match the whole filter, while pane-list positions match only the first
 * m_paneCount slots and so leave the audio slot out.
 */
#include "playback/MergedFrameList.h"

#include <algorithm>

#include "recording/PsFile.h"

MergedFrameList::MergedFrameList() { ClearFilter(); }

void MergedFrameList::ClearFilter() {
    for (uint16_t& c : m_channelFilter) c = NO_CHANNEL;
    m_paneCount = 0;
}

void MergedFrameList::SetFilter(const uint16_t* paneChannels, int paneCount, uint16_t audioChannel) {
    ClearFilter();
    // Clamped to 0..MAX_PANES so the copy below never reads or writes more pane slots than exist.
    if (paneCount < 0) paneCount = 0;
    if (paneCount > MAX_PANES) paneCount = MAX_PANES;
    for (int i = 0; i < paneCount; ++i) m_channelFilter[i] = paneChannels[i];
    m_paneCount = paneCount;
    // NO_AUDIO_CHANNEL is turned into NO_CHANNEL so the audio slot then selects nothing.
    m_channelFilter[AUDIO_FILTER_SLOT] = audioChannel == NO_AUDIO_CHANNEL ? NO_CHANNEL : audioChannel;
}

void MergedFrameList::Recount(uint16_t audioChannel) {
    if (!m_source) {
        m_frameCount = 0;
        m_paneFrameCount = m_audioFrameCount = 0;
        return;
    }
    // The audio count comes from the channel passed in, not from the filter's audio slot.
    m_audioFrameCount = audioChannel == NO_AUDIO_CHANNEL ? 0 : m_source->GetEntryCount(audioChannel);
    m_paneFrameCount = m_source->GetEntryCountInSet(m_channelFilter, m_paneCount);
    m_frameCount = m_source->GetEntryCountInSet(m_channelFilter, CHANNEL_FILTER_SIZE);
}

int64_t MergedFrameList::GetFrameTime(uint32_t position, ListMode mode, uint16_t* channel,
                                      FrameEntry* entry) const {
    if (!m_source) return INVALID_TIME;
    FrameEntry e;
    // The mode only chooses how many filter slots the source matches against.
    const int count = mode == PANE_LIST ? m_paneCount : CHANNEL_FILTER_SIZE;
    if (!m_source->ReadEntryInSet(position, m_channelFilter, count, e)) return INVALID_TIME;
    if (channel) *channel = e.channel;
    if (entry) *entry = e;
    return e.time;
}

int64_t MergedFrameList::FindNextFrame(uint32_t position, int direction, bool anyChannel, int* channel,
                                       int* nextPosition) const {
    const uint32_t count = GetFrameCount();
    if (count == 0) return INVALID_TIME;
    *channel = -1;
    *nextPosition = -1;
    const int step = direction >= 0 ? 1 : -1;
    // Going backward position 0 is never examined: the position before the last shown frame
    // is what is examined, so position 0 means the first frame is already on screen.
    for (int64_t p = position; step > 0 ? p < count : p >= 1; p += step) {
        if (p >= count) continue;  // a backward walk may start past the end
        uint16_t c = NO_CHANNEL;
        const int64_t t = GetFrameTime(static_cast<uint32_t>(p), MERGED_LIST, &c);
        if (c == NO_CHANNEL) return INVALID_TIME;  // unreadable ends the search
        // An entry with a damaged date cannot be scheduled; passing it keeps playback going.
        if (t == INVALID_TIME) continue;
        // Audio entries are passed over unless anyChannel is set.
        if (anyChannel || c < VIDEO_CHANNELS) {
            *channel = c;
            *nextPosition = static_cast<int>(p + step);
            return t;
        }
    }
    return INVALID_TIME;
}

int MergedFrameList::FindFrameByTime(uint32_t start, int64_t time, bool backward, int mode, int channel,
                                     int* difference, int64_t* foundTime) const {
    if (time == INVALID_TIME) return -1;
    const uint32_t count = mode == PANE_LIST ? m_paneFrameCount : GetFrameCount();
    if (count == 0) return -1;
    // A backward search may start at count, one past the end; it is moved onto the last position.
    if (backward && start == count) start = count - 1;
    const ListMode listMode = mode == PANE_LIST ? PANE_LIST : MERGED_LIST;
    const int step = backward ? -1 : 1;
    int64_t last = INVALID_TIME;
    for (uint32_t p = start; p <= count - 1; p += step) {  // unsigned: going below 0 ends the walk
        uint16_t c = NO_CHANNEL;
        const int64_t t = GetFrameTime(p, listMode, &c);
        // Holds the time of the last position examined, whether readable or not; it decides what
        // happens when nothing matches.
        last = t;
        if (t == INVALID_TIME) continue;
        if (channel != -1 && c != channel) continue;
        if (backward ? t <= time : t >= time) {
            // The difference is cut to 32 bits: backward it is zero or negative, forward zero or
            // positive. For example, t 1000 against a requested 1200 gives -200.
            if (difference) *difference = static_cast<int32_t>(static_cast<uint32_t>(t - time));
            if (foundTime) *foundTime = t;
            return static_cast<int>(p);
        }
    }
    // No match: an unreadable or zero last time gives -1; otherwise the end reached in the walk's
    // direction is returned, with that time.
    if (last == INVALID_TIME || last == 0) return -1;
    if (difference) *difference = static_cast<int32_t>(static_cast<uint32_t>(last - time));
    if (foundTime) *foundTime = last;
    return backward ? 0 : static_cast<int>(count - 1);
}

uint32_t MergedFrameList::FindKeptPosition(int64_t keep, int64_t* clock) const {
    const uint32_t count = GetFrameCount();
    // Without a time to keep, the search falls back to position 0, with the first frame's time as
    // clock or INVALID_TIME on an empty list.
    if (keep == INVALID_TIME) {
        *clock = count ? GetFrameTime(0) : INVALID_TIME;
        return 0;
    }
    uint32_t i = 0;
    int64_t previous = INVALID_TIME;
    // Linear walk. With times 10, 20, 30 and keep 25 it stops at i = 2 with clock 20; with keep 5
    // it stops at 0 with clock INVALID_TIME.
    for (; i < count; ++i) {
        const int64_t t = GetFrameTime(i);
        if (t == INVALID_TIME || t > keep) break;
        previous = t;
    }
    *clock = previous;
    return i;
}

int64_t MergedFrameList::LastPositionInFile(uint32_t position, uint8_t* buffer, uint32_t capacity) const {
    if (!m_source) return -1;
    // A position is present when its entry reads and the payload read fails with neither a read
    // nor a seek error; any other result counts as present.
    auto inFile = [&](int64_t p) {
        FrameEntry e;
        if (!m_source->ReadEntryInSet(static_cast<uint32_t>(p), m_channelFilter, CHANNEL_FILTER_SIZE, e)) return false;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        const int r = m_source->ReadPayload(e.channel, e.index, buffer, capacity, e, &payload, &length);
        return r != PS_ERR_READ && r != PS_ERR_SEEK;
    };
    if (inFile(position)) return position;
    // Steps back growing from the target, then halves the span between there and missing:
    // a jump just past the cut costs a few reads, one far past it a few dozen.
    int64_t missing = position, step = 1, there = -1;
    for (;;) {
        // From a missing 100 this tries 99, 97, 93, 85 and so on, never going below 0.
        const int64_t q = std::max<int64_t>(missing - step, 0);
        if (inFile(q)) {
            there = q;
            break;
        }
        if (q == 0) return -1;
        missing = q;
        step *= 2;
    }
    // Keeps there present and missing absent until they are adjacent. This relies on the packets
    // from the cut onwards all being missing.
    while (missing - there > 1) {
        const int64_t mid = there + (missing - there) / 2;
        (inFile(mid) ? there : missing) = mid;
    }
    return there;
}
