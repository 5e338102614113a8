#include "playback/PlaybackClock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

int64_t MonotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
constexpr int TICK_MS = 10;
constexpr int64_t BEHIND_MS = 33;
}  // namespace

PlaybackClock::PlaybackClock(MergedFrameList& list, PlaybackClockHost& host, PanelLock& lock,
                             TimeSource now)
    : m_list(list), m_host(host), m_lock(lock), m_now(std::move(now)) {}

void PlaybackClock::InitPlaybackState(uint16_t audioChannel, bool audioAvailable) {
    m_playbackReady = false;
    SetPosition(0);
    m_audioSearchPosition = 0;
    m_audioChannel = audioChannel;
    m_audioAvailable = audioAvailable;
    m_list.Recount(audioChannel);
    const uint32_t audioCount = m_list.GetAudioFrameCount();
    m_audioDrivesClock = audioAvailable && audioChannel != NO_AUDIO_CHANNEL && audioCount != 0 &&
                         audioCount != 0xFFFFFFFFu;
    m_wallAnchor = m_mediaAnchor = m_realWallAnchor = m_realMediaAnchor = INVALID_TIME;
    {
        std::lock_guard<PanelLock> guard(m_lock);
        m_audioWallAnchor = m_audioMediaAnchor = INVALID_TIME;
    }
    m_playbackReady = true;
}

void PlaybackClock::Stop() {
    if (m_rate != 0) SettleOnShownFrame();
    m_rate = 0;
    m_wallAnchor = m_mediaAnchor = m_realWallAnchor = m_realMediaAnchor = INVALID_TIME;
    std::lock_guard<PanelLock> guard(m_lock);
    m_audioWallAnchor = m_audioMediaAnchor = INVALID_TIME;
}

void PlaybackClock::SetAudioAnchors(int64_t wall, int64_t media) {
    m_audioWallAnchor = wall;
    m_audioMediaAnchor = media;
}

int64_t PlaybackClock::GetTimelapseIntervalMs() const {
    return m_timelapseSeconds == 0 ? 34 : int64_t(m_timelapseSeconds) * 1000;
}

bool PlaybackClock::AudioClocked() const {
    return m_audioDrivesClock && m_rate == 1 && m_audioChannel != NO_AUDIO_CHANNEL;
}

void PlaybackClock::SetCurrentFrame(uint32_t position) {
    m_shownPosition = -1;
    Advance(position);
}

void PlaybackClock::Advance(uint32_t position) {
    MoveTo(position);
    m_host.SetTimelineValue(position);
}

void PlaybackClock::SettleOnShownFrame() {
    // Playing keeps the position on the entry to examine next; a step from there would pass
    // over the picture after the one on screen.
    if (m_shownPosition < 0 || m_shownPosition >= m_list.GetFrameCount()) return;
    Advance(static_cast<uint32_t>(m_shownPosition));
    // Skipping at fast rates names the frame it skips to before that frame is shown: stopped,
    // the clock and the label name the picture on screen.
    const int64_t t = m_list.GetFrameTime(static_cast<uint32_t>(m_shownPosition));
    if (t == INVALID_TIME) return;
    SetClock(t);
    m_host.UpdateTimeDisplay(t);
}

void PlaybackClock::AdvanceClock() {
    const int64_t now = m_now();
    const bool audioClocked = AudioClocked();
    if (audioClocked) {
        std::lock_guard<PanelLock> guard(m_lock);
        // Until the first buffer has played the audio anchors are those of the fresh start.
        if (m_audioWallAnchor != INVALID_TIME) {
            m_wallAnchor = m_audioWallAnchor;
            m_mediaAnchor = m_audioMediaAnchor;
        }
    }
    int64_t clock = m_mediaAnchor + std::max<int64_t>(now - m_wallAnchor, 0) * m_rate;
    // The sound card's reports may run slower than the wall clock, never faster: a device that
    // takes buffers faster than it plays them (one that plays nothing takes them at once) would
    // carry the pictures along with it.
    if (audioClocked && m_realWallAnchor != INVALID_TIME)
        clock = std::min(clock, m_realMediaAnchor + std::max<int64_t>(now - m_realWallAnchor, 0));
    SetClock(clock);
}

int PlaybackClock::StepPlayback() {
    if (!m_playbackReady) InitPlaybackState(m_audioChannel, m_audioAvailable);
    const uint32_t count = m_list.GetFrameCount();
    if (count == 0) {
        m_host.StopPlayback();
        return 1;
    }
    const uint32_t position = GetPosition();
    if (m_rate > 0 && position >= count) {
        Advance(count);
        EndPlay(+1);
        return 0;
    }
    if (m_rate < 0 && position == 0) {
        Advance(0);
        EndPlay(-1);
        return 0;
    }
    int channel = -1, next = -1;
    if (m_wallAnchor == INVALID_TIME) {
        if (GetPosition() == m_host.GetTimelineMaximum() && GetPosition() != 0) Advance(GetPosition() - 1);
        if (GetPosition() >= count) return 1;
        const int64_t first = m_list.FindNextFrame(GetPosition(), +1, true, &channel, &next);
        if (first == INVALID_TIME) {
            m_host.StopPlayback();
            return 1;
        }
        SetClock(first + (m_rate >= 0 ? 1 : -1));
        m_wallAnchor = m_realWallAnchor = m_now();
        m_mediaAnchor = m_realMediaAnchor = GetClock();
        std::lock_guard<PanelLock> guard(m_lock);
        m_audioWallAnchor = m_wallAnchor;
        m_audioMediaAnchor = m_mediaAnchor;
    }
    if (m_rate == 0) {
        ShowDueFrames(+1);
        return 0;
    }
    const int d = m_rate >= 0 ? 1 : -1;
    AdvanceClock();
    if (m_showNow) {
        m_showNow = false;
        // The timer was armed for the next frame and fires no earlier, but may fire within the
        // millisecond the clock then reads as the frame's own time: the frame is shown now, not
        // a tick (and two wake-ups) later.
        ShowDueFrames(d, true);
        RestartTimer();
        return 0;
    }
    const int64_t interval = GetTimelapseIntervalMs();
    const bool anyChannel = AudioClocked();
    const int64_t nextTime = m_list.FindNextFrame(GetPosition(), d, anyChannel, &channel, &next);
    if (nextTime == INVALID_TIME) {
        EndPlay(d);
        return 0;
    }
    const int64_t clock = GetClock();
    const int64_t diff = (nextTime - clock) * d;
    const int64_t absRate = std::abs(m_rate);
    if (diff > 0 && diff > std::llabs(interval)) {
        const int64_t shift = (diff - interval) / absRate;
        m_wallAnchor -= shift;
        m_realWallAnchor -= shift;
        if (anyChannel) {
            // The next tick takes the audio anchors over the wall anchor; without the same shift
            // a silent gap would play out in real time.
            std::lock_guard<PanelLock> guard(m_lock);
            if (m_audioWallAnchor != INVALID_TIME) m_audioWallAnchor -= shift;
        }
        m_showNow = true;
        m_host.StartTimer(static_cast<int>(std::max<int64_t>(interval / absRate, 1)));
        return 0;
    }
    if (m_rate != 1 && diff < 0 && -diff > BEHIND_MS) {
        if (d < 0) return SkipBack();
        for (;;) {
            const int64_t t = m_list.FindNextFrame(GetPosition(), d, anyChannel, &channel, &next);
            if (t == INVALID_TIME) {
                Advance(count - 1);
                break;
            }
            Advance(static_cast<uint32_t>(next));
            const int64_t c = GetClock();
            if (c == INVALID_TIME || (t - c) * d >= 0) break;
        }
        const int64_t t = m_list.FindNextFrame(GetPosition(), d, anyChannel, &channel, &next);
        if (t != INVALID_TIME) {
            Advance(static_cast<uint32_t>(next));
            m_host.UpdateTimeDisplay(t);
        }
        m_showNow = true;
        m_host.StartTimer(TICK_MS);
        return 0;
    }
    const int64_t wait = diff / absRate;
    if (wait >= TICK_MS) {
        m_showNow = true;
        m_host.StartTimer(static_cast<int>(wait));
    } else {
        ShowDueFrames(d);
        RestartTimer();
    }
    return 0;
}

int PlaybackClock::SkipBack() {
    // The frames after the clock are passed over undecoded; each camera whose frames were passed
    // shows its frame at or before the clock (one decode each), not a later one until it leaves
    // its next.
    bool passed[VIDEO_CHANNELS] = {};
    bool first[VIDEO_CHANNELS] = {};  // the frame passed last is the camera's first
    int64_t top = -1, topTime = INVALID_TIME;
    for (;;) {
        int channel = -1, next = -1;
        const int64_t t = m_list.FindNextFrame(GetPosition(), -1, false, &channel, &next);
        if (t == INVALID_TIME) {
            Advance(0);
            break;
        }
        const int64_t clock = GetClock();
        if (clock == INVALID_TIME || t <= clock) {
            top = next + 1;
            topTime = t;
            break;
        }
        if (channel < VIDEO_CHANNELS) {
            FrameEntry e;
            m_list.GetFrameTime(static_cast<uint32_t>(next + 1), MergedFrameList::MERGED_LIST, nullptr, &e);
            passed[channel] = true;
            first[channel] = e.index == 0;
        }
        Advance(static_cast<uint32_t>(next));
    }
    m_host.BeginDecodeBatch();
    for (uint16_t c = 0; c < VIDEO_CHANNELS; ++c) {
        if (!passed[c] || first[c]) continue;
        const int64_t at = PreviousEntryOf(m_list, c, GetPosition() + 1);
        if (at >= 0) m_host.DecodeChannel(c, static_cast<uint32_t>(at));
    }
    m_host.EndDecodeBatch();
    m_host.TakeUnreadablePosition();
    if (top < 0) {
        EndPlay(-1);
        return 0;
    }
    m_shownPosition = top;
    m_host.UpdateTimeDisplay(topTime);
    m_showNow = true;
    m_host.StartTimer(TICK_MS);
    return 0;
}

void PlaybackClock::ShowDueFrames(int d, bool atClock) {
    const bool anyChannel = AudioClocked();
    int64_t lastShown = INVALID_TIME;
    bool found = true;
    const uint32_t count = m_list.GetFrameCount();
    m_host.TakeUnreadablePosition();  // what earlier seeks met
    m_dueShown.clear();
    m_host.BeginDecodeBatch();
    int64_t top = -1;  // backward: the entry at the clock, on screen with every one before it
    while (d != 0) {
        int channel = -1, next = -1;
        const int64_t t = m_list.FindNextFrame(GetPosition(), d, anyChannel, &channel, &next);
        found = t != INVALID_TIME;
        const int64_t clock = GetClock();
        if (t == INVALID_TIME || clock == INVALID_TIME) break;
        if (d > 0 && (t > clock || (t == clock && !atClock))) break;
        if (d < 0 && t <= clock) {
            top = next + 1;
            lastShown = t;
            break;
        }
        if (d > 0 && channel < VIDEO_CHANNELS) {
            m_host.DecodeChannel(static_cast<uint16_t>(channel), static_cast<uint32_t>(next - d));
            m_dueShown.push_back(static_cast<uint32_t>(next - d));
        } else if (d < 0 && channel < VIDEO_CHANNELS) {
            // Going backward the camera leaves a frame once the clock is before it, for the one
            // before it: each camera shows its last frame at or before the clock, as forward. Its
            // first frame has none before it.
            FrameEntry left;
            m_list.GetFrameTime(static_cast<uint32_t>(next + 1), MergedFrameList::MERGED_LIST, nullptr, &left);
            const int64_t before =
                left.index > 0 ? PreviousEntryOf(m_list, static_cast<uint16_t>(channel), static_cast<uint32_t>(next + 1)) : -1;
            if (before >= 0) {
                m_host.DecodeChannel(static_cast<uint16_t>(channel), static_cast<uint32_t>(before));
                m_dueShown.push_back(static_cast<uint32_t>(before));
            }
        }
        if (d > 0) lastShown = t;
        Advance(static_cast<uint32_t>(next));
    }
    m_host.EndDecodeBatch();
    const int64_t unreadable = m_host.TakeUnreadablePosition();
    if (unreadable >= 0 && m_rate != 0) {
        // The file ends before its index does: play stops on the last frame it could read
        // instead of running on over packets that are not there.
        for (uint32_t p : m_dueShown)
            if ((int64_t(p) - unreadable) * d < 0) m_shownPosition = p;
        if (m_shownPosition >= 0) {
            const int64_t t = m_list.GetFrameTime(static_cast<uint32_t>(m_shownPosition));
            if (t != INVALID_TIME) {
                SetClock(t + d);
                m_host.UpdateTimeDisplay(t);
            }
        }
        m_host.StopPlayback();
        return;
    }
    if (d < 0 && top >= 0 && !m_dueShown.empty())
        // Not after skipping alone, which leaves the pictures on screen as they were.
        m_shownPosition = top;
    else if (d > 0 && !m_dueShown.empty())
        m_shownPosition = m_dueShown.back();
    if (lastShown != INVALID_TIME)
        m_host.UpdateTimeDisplay(lastShown);
    else if (GetClock() != INVALID_TIME)
        m_host.UpdateTimeDisplay(GetClock());
    if ((d < 0 && !found) || (d > 0 && GetPosition() >= count)) {
        if (m_rate != 0)
            EndPlay(d);
        else
            m_host.StopPlayback();
    }
}

void PlaybackClock::RestartTimer() {
    // Showing the frames may have reached the end and stopped.
    if (m_rate != 0) m_host.StartTimer(TICK_MS);
}

void PlaybackClock::EndPlay(int d) {
    const int64_t count = m_list.GetFrameCount();
    const int64_t from = m_shownPosition >= 0 ? m_shownPosition + d : std::min<int64_t>(GetPosition(), count - 1);
    const SeekPlan plan = PlanPlayEnd(m_list, from, d, m_firstFrameTime);
    m_host.TakeUnreadablePosition();
    if (plan.kind == SeekPlan::SHOW) {
        m_host.ApplyPaneSteps(plan.steps);
        // Skipping may have passed over where the file ends; then the frame shown before stays.
        if (m_host.TakeUnreadablePosition() < 0) {
            m_shownPosition = plan.position;
            SetClock(plan.clock);
            m_host.UpdateTimeDisplay(plan.label);
        }
    }
    m_host.StopPlayback();
}
