#pragma once
// The recording's index restricted to the channels that matter now (the pane channels in pane
// order, then the audio channel), in file order, and the searches over it.
#include <atomic>
#include <cstdint>

#include "playback/FrameSource.h"
#include "playback/PlaybackTypes.h"

class MergedFrameList {
public:
    enum ListMode { MERGED_LIST = 0, PANE_LIST = 1 };

    MergedFrameList();

    void SetSource(FrameSource* source) { m_source = source; }
    FrameSource* GetSource() const { return m_source; }

    // Fills the filter: the first paneCount pane channels, then the audio channel (NO_CHANNEL
    // entries select nothing).
    void SetFilter(const uint16_t* paneChannels, int paneCount, uint16_t audioChannel);
    void ClearFilter();
    const uint16_t* GetChannelFilter() const { return m_channelFilter; }
    int GetPaneCount() const { return m_paneCount; }

    // Recounts the merged list, the pane-channel list and the audio channel's entries.
    void Recount(uint16_t audioChannel);
    uint32_t GetFrameCount() const { return m_frameCount.load(std::memory_order_relaxed); }
    uint32_t GetPaneFrameCount() const { return m_paneFrameCount; }
    uint32_t GetAudioFrameCount() const { return m_audioFrameCount; }

    // Time of a position (INVALID_TIME when unreadable) and, when asked, its channel.
    int64_t GetFrameTime(uint32_t position, ListMode mode = MERGED_LIST, uint16_t* channel = nullptr,
                         FrameEntry* entry = nullptr) const;

    // Time of the next frame from position in a direction; video channels only unless
    // anyChannel. *channel and *nextPosition (the position after it in that direction) are -1
    // when none is found.
    int64_t FindNextFrame(uint32_t position, int direction, bool anyChannel, int* channel,
                          int* nextPosition) const;

    // First position from start (walking forward or backward) whose time reaches the requested
    // one; -1 when nothing can be found. See the .cpp for what is returned past the ends.
    int FindFrameByTime(uint32_t start, int64_t time, bool backward, int mode, int channel,
                        int* difference, int64_t* foundTime) const;

    // Position search after a rebuild: the first position whose time is later than keep (or
    // unreadable). Returns that position i; *clock receives the time of i - 1, or of position
    // 0 when keep is INVALID_TIME.
    uint32_t FindKeptPosition(int64_t keep, int64_t* clock) const;

    // The last position at or before `position` whose packet is in the file, -1 when none is.
    // For a file cut short: the packets from the cut on are missing, those before it are there.
    // Packets are read into the buffer.
    int64_t LastPositionInFile(uint32_t position, uint8_t* buffer, uint32_t capacity) const;

private:
    FrameSource* m_source = nullptr;
    uint16_t m_channelFilter[CHANNEL_FILTER_SIZE];
    int m_paneCount = 0;
    std::atomic<uint32_t> m_frameCount{0};
    uint32_t m_paneFrameCount = 0;
    uint32_t m_audioFrameCount = 0;
};
