#pragma once
// The media clock and the playback step: advances the clock from a monotonic time source (or
// from the audio output's anchors), shows every frame that has become due, shortens long gaps
// to the time-lapse interval and skips frames when it falls behind at fast rates.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "playback/MergedFrameList.h"
#include "playback/PanelLock.h"
#include "playback/PlaybackTypes.h"
#include "playback/SeekPlanner.h"

// Milliseconds of a monotonic clock.
int64_t MonotonicMilliseconds();

// What a step does to the world outside the clock.
class PlaybackClockHost {
public:
    virtual ~PlaybackClockHost() = default;
    virtual void DecodeChannel(uint16_t channel, uint32_t position) = 0;
    // Carries out a seek's pane steps; by default the decodes one by one.
    virtual void ApplyPaneSteps(const std::vector<PaneStep>& steps) {
        for (const PaneStep& s : steps)
            if (s.kind == PaneStep::DECODE) DecodeChannel(s.channel, s.position);
    }
    // The frames that fall due in one step may be decoded together: DecodeChannel calls between
    // these two have all taken effect when EndDecodeBatch returns, each channel's in call order.
    virtual void BeginDecodeBatch() {}
    virtual void EndDecodeBatch() {}
    // The first merged-list position whose packet turned out not to be in the file since the
    // last call (the recording is cut there), or -1.
    virtual int64_t TakeUnreadablePosition() { return -1; }
    // Sets the timeline's value (only when it differs).
    virtual void SetTimelineValue(uint32_t position) = 0;
    virtual uint32_t GetTimelineMaximum() = 0;
    virtual void UpdateTimeDisplay(int64_t time) = 0;
    // The panel's full stop: audio, timer and tools; it calls PlaybackClock::Stop.
    virtual void StopPlayback() = 0;
    // (Re)starts the repeating playback timer with a period.
    virtual void StartTimer(int milliseconds) = 0;
};

class PlaybackClock {
public:
    using TimeSource = std::function<int64_t()>;

    PlaybackClock(MergedFrameList& list, PlaybackClockHost& host, PanelLock& lock,
                  TimeSource now = MonotonicMilliseconds);

    // Recounts the merged list and marks the clock as not started.
    void InitPlaybackState(uint16_t audioChannel, bool audioAvailable);
    // One tick; non-zero asks the caller to stop.
    int StepPlayback();
    // atClock: forward, a frame at the clock's very time is due too (the tick armed for it).
    void ShowDueFrames(int direction, bool atClock = false);
    // Position and timeline value, named by the caller.
    void SetCurrentFrame(uint32_t position);

    // Rate 0 and every anchor invalid (the clock keeps its value).
    void Stop();
    void SetRate(int rate) { m_rate = rate; }
    int GetRate() const { return m_rate; }

    int64_t GetTimelapseIntervalMs() const;
    void SetTimelapseSeconds(int seconds) { m_timelapseSeconds = seconds; }
    // Each channel's first time, which the end of play shows cameras by (null: none known).
    void SetFirstFrameTimes(const int64_t* times) { m_firstFrameTime = times; }
    int GetTimelapseSeconds() const { return m_timelapseSeconds; }

    // Audio output side: the anchors of the buffer now playing (written under the lock).
    void SetAudioAnchors(int64_t wall, int64_t media);
    void SetAudioChannel(uint16_t channel) { m_audioChannel = channel; }

    int64_t GetClock() const { return m_clock.load(std::memory_order_relaxed); }
    void SetClock(int64_t t) { m_clock.store(t, std::memory_order_relaxed); }
    uint32_t GetPosition() const { return m_position.load(std::memory_order_relaxed); }
    void SetPosition(uint32_t p) {
        m_shownPosition = -1;
        MoveTo(p);
    }
    bool IsPlaybackReady() const { return m_playbackReady; }
    void SetPlaybackReady(bool ready) { m_playbackReady = ready; }
    bool AudioDrivesClock() const { return m_audioDrivesClock; }
    bool GetShowNow() const { return m_showNow; }
    int64_t GetWallAnchor() const { return m_wallAnchor; }
    int64_t GetMediaAnchor() const { return m_mediaAnchor; }
    uint32_t& AudioSearchPosition() { return m_audioSearchPosition; }
    int64_t Now() const { return m_now(); }

private:
    bool AudioClocked() const;
    void AdvanceClock();
    void MoveTo(uint32_t p) { m_position.store(p, std::memory_order_relaxed); }
    void Advance(uint32_t position);
    void EndPlay(int direction);
    // Backward play fallen behind the clock: on to the frame at the clock.
    int SkipBack();
    void RestartTimer();
    // Moves the position onto the picture shown last, which playing leaves one entry behind.
    void SettleOnShownFrame();

    MergedFrameList& m_list;
    PlaybackClockHost& m_host;
    const int64_t* m_firstFrameTime = nullptr;
    PanelLock& m_lock;
    TimeSource m_now;

    int m_rate = 0;
    std::atomic<int64_t> m_clock{INVALID_TIME};
    std::atomic<uint32_t> m_position{0};
    // Merged-list position of the video picture ShowDueFrames showed last; -1 once the position
    // was set from outside.
    int64_t m_shownPosition = -1;
    int64_t m_wallAnchor = INVALID_TIME;
    int64_t m_mediaAnchor = INVALID_TIME;
    // Where the wall clock alone would have the clock since play started (gaps shortened).
    int64_t m_realWallAnchor = INVALID_TIME;
    int64_t m_realMediaAnchor = INVALID_TIME;
    int64_t m_audioWallAnchor = INVALID_TIME;   // under m_lock
    int64_t m_audioMediaAnchor = INVALID_TIME;  // under m_lock
    uint32_t m_audioSearchPosition = 0;
    std::vector<uint32_t> m_dueShown;  // video positions one ShowDueFrames decoded, in order
    bool m_playbackReady = false;
    bool m_audioDrivesClock = false;
    bool m_audioAvailable = false;
    uint16_t m_audioChannel = NO_AUDIO_CHANNEL;
    bool m_showNow = false;
    int m_timelapseSeconds = 1;
};
