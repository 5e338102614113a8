#include "playback/SeekPlanner.h"

#include <algorithm>
#include <cstdlib>

#include "playback/MergedFrameList.h"

namespace {

constexpr int64_t ONE_SECOND = 1000;

// The distinct video channels of the list's panes.
int PaneCameras(const MergedFrameList& list, bool wanted[VIDEO_CHANNELS]) {
    const uint16_t* filter = list.GetChannelFilter();
    int n = 0;
    for (int k = 0; k < list.GetPaneCount(); ++k) {
        const uint16_t c = filter[k];
        if (c < VIDEO_CHANNELS && !wanted[c]) {
            wanted[c] = true;
            ++n;
        }
    }
    return n;
}

}  // namespace

std::vector<PaneStep> PlanSeek(const MergedFrameList& list, uint32_t position, int d, int64_t limit,
                               const int64_t* firstFrameTime) {
    std::vector<PaneStep> steps;
    bool wanted[VIDEO_CHANNELS] = {};
    int remaining = PaneCameras(list, wanted);
    const uint32_t count = list.GetFrameCount();
    int64_t p = position;
    while (remaining > 0 && p >= 0 && p < count) {
        uint16_t c = NO_CHANNEL;
        const int64_t t = list.GetFrameTime(static_cast<uint32_t>(p), MergedFrameList::MERGED_LIST, &c);
        if (t == INVALID_TIME) break;
        if (d >= 0 ? t >= limit : t <= limit) break;
        if (c < VIDEO_CHANNELS && wanted[c]) {
            steps.push_back({PaneStep::DECODE, c, static_cast<uint32_t>(p)});
            wanted[c] = false;
            --remaining;
        }
        p += d >= 0 ? 1 : -1;
    }
    if (remaining == 0) return steps;
    // A camera without a frame in the window shows its last one at or before the target, as
    // playing up to there would have left it. One that starts later has none: going forward its
    // pane stays as it was; going backward it shows its first frame when that comes within a
    // second, as Go to Begin does, and otherwise nothing rather than a later picture.
    const int64_t target = list.GetFrameTime(position);
    bool startsLater = false;
    for (uint16_t c = 0; c < VIDEO_CHANNELS; ++c) {
        if (!wanted[c] || target == INVALID_TIME || !firstFrameTime || firstFrameTime[c] == INVALID_TIME ||
            firstFrameTime[c] < target)
            continue;
        wanted[c] = false;
        --remaining;
        if (d < 0) {
            steps.push_back({PaneStep::NO_PICTURE, c, position});
            startsLater = true;
        }
    }
    if (startsLater) {
        const std::vector<PaneStep> first = PlanFirstFrames(list, position + 1, target);
        steps.insert(steps.end(), first.begin(), first.end());
    }
    for (int64_t q = d > 0 ? int64_t(position) - 1 : p; remaining > 0 && q >= 0; --q) {
        uint16_t c = NO_CHANNEL;
        list.GetFrameTime(static_cast<uint32_t>(q), MergedFrameList::MERGED_LIST, &c);
        if (c == NO_CHANNEL) break;
        if (c < VIDEO_CHANNELS && wanted[c]) {
            steps.push_back({PaneStep::DECODE, c, static_cast<uint32_t>(q)});
            wanted[c] = false;
            --remaining;
        }
    }
    return steps;
}

std::vector<PaneStep> PlanFirstFrames(const MergedFrameList& list, uint32_t from, int64_t time) {
    // Cameras never start in the same millisecond: one whose first picture comes within a second
    // after the time shows it, as Go to Begin shows them; one that starts later shows nothing.
    std::vector<PaneStep> steps;
    bool wanted[VIDEO_CHANNELS] = {};
    int remaining = PaneCameras(list, wanted);
    const uint32_t count = list.GetFrameCount();
    for (uint32_t p = from; remaining > 0 && p < count; ++p) {
        uint16_t c = NO_CHANNEL;
        FrameEntry e;
        const int64_t t = list.GetFrameTime(p, MergedFrameList::MERGED_LIST, &c, &e);
        if (c == NO_CHANNEL) break;  // unreadable
        if (t == INVALID_TIME) continue;
        if (t > time + ONE_SECOND) break;
        if (c >= VIDEO_CHANNELS || !wanted[c]) continue;
        wanted[c] = false;
        --remaining;
        // A camera with pictures before the time has shown its last one already.
        if (e.index == 0) steps.push_back({PaneStep::DECODE, c, p});
    }
    return steps;
}

SeekPlan PlanPlayEnd(const MergedFrameList& list, int64_t from, int d, const int64_t* firstFrameTime) {
    // Play ends on the picture at the end it reached, also when skipping passed over it, but not
    // across an entry that cannot be read.
    SeekPlan plan;
    const int64_t count = list.GetFrameCount();
    int64_t found = -1, foundTime = INVALID_TIME;
    for (int64_t p = from; p >= 0 && p < count; p += d) {
        uint16_t c = NO_CHANNEL;
        const int64_t t = list.GetFrameTime(static_cast<uint32_t>(p), MergedFrameList::MERGED_LIST, &c);
        if (c == NO_CHANNEL) return plan;
        if (t != INVALID_TIME && c < VIDEO_CHANNELS) {
            found = p;
            foundTime = t;
        }
    }
    if (found < 0) return plan;
    plan.kind = SeekPlan::SHOW;
    plan.direction = d;
    plan.position = static_cast<uint32_t>(found);
    plan.clock = foundTime + d;
    plan.label = foundTime;
    // The other cameras end on their frames at that end too, as a seek there shows them (their
    // last or first within a second), not on the ones skipping left them on.
    plan.steps = PlanSeek(list, plan.position, -d, foundTime - d * ONE_SECOND, firstFrameTime);
    return plan;
}

int64_t PreviousEntryOf(const MergedFrameList& list, uint16_t channel, uint32_t position) {
    for (int64_t p = int64_t(position) - 1; p >= 0; --p) {
        uint16_t c = NO_CHANNEL;
        list.GetFrameTime(static_cast<uint32_t>(p), MergedFrameList::MERGED_LIST, &c);
        if (c == NO_CHANNEL) return -1;
        if (c == channel) return p;
    }
    return -1;
}

PaneState PaneStateAt(int64_t clock, int64_t firstFrameTime, int64_t shownTime, int timelapseSeconds) {
    PaneState state;
    state.noVideo = clock == INVALID_TIME || firstFrameTime == INVALID_TIME || shownTime == INVALID_TIME ||
                    clock < firstFrameTime - ONE_SECOND;
    const int64_t interval = timelapseSeconds == 0 ? 34 : int64_t(timelapseSeconds) * 1000;
    state.stale = !state.noVideo && std::llabs(shownTime - clock) > std::max<int64_t>(interval, ONE_SECOND);
    return state;
}

// ---------------------------------------------------------------------------------------------

bool SeekPlanner::IsPaneCamera(uint16_t channel) const {
    if (channel >= VIDEO_CHANNELS) return false;
    const uint16_t* filter = m_list.GetChannelFilter();
    for (int k = 0; k < m_list.GetPaneCount(); ++k)
        if (filter[k] == channel) return true;
    return false;
}

SeekPlan SeekPlanner::Jump(uint32_t target, int d, int64_t t) const {
    SeekPlan plan;
    plan.kind = SeekPlan::SHOW;
    plan.direction = d;
    plan.position = target;
    // The label names the frame jumped to: one a millisecond away (the clock's side of it) reads
    // a second early for a frame on a whole second.
    plan.clock = t + d;
    plan.label = t;
    plan.steps = PlanSeek(m_list, target, d, t + d + d * ONE_SECOND, m_first);
    return plan;
}

SeekPlan SeekPlanner::GoTo(uint32_t current, uint32_t target) const {
    SeekPlan plan;
    uint16_t channel = NO_CHANNEL;
    const int64_t t = m_list.GetFrameTime(target, MergedFrameList::MERGED_LIST, &channel);
    if (t == INVALID_TIME) {
        // Nothing moves: the slider, dragged there, goes back to the picture on screen.
        plan.kind = SeekPlan::UNREADABLE;
        plan.position = current;
        return plan;
    }
    if (target == current) return plan;
    const int d = target > current ? 1 : -1;
    if (target - d != current) return Jump(target, d, t);
    // One position along: the position names the frame on screen, so only the entry moved onto
    // changes a picture; frames of the same time after it are positions of their own.
    plan.kind = SeekPlan::SHOW;
    plan.direction = d;
    plan.position = target;
    plan.clock = t + d;
    plan.label = t;
    plan.steps.push_back({PaneStep::DECODE, channel, target});
    return plan;
}

SeekPlan SeekPlanner::Step(uint32_t current, int d) const {
    SeekPlan plan;
    if (d > 0 ? current + 1 < m_list.GetFrameCount() && StepForward(current + 1, &plan)
              : current > 0 && StepBack(current - 1, &plan))
        return plan;
    // Every picture that way is on screen already.
    return SeekPlan();
}

bool SeekPlanner::StepForward(uint32_t target, SeekPlan* plan) const {
    // A jump forward shows the frames of the other cameras after the target too, and play
    // backwards leaves them on theirs: the step passes over what is on screen.
    const uint32_t count = m_list.GetFrameCount();
    for (uint32_t q = target; q < count; ++q) {
        uint16_t c = NO_CHANNEL;
        FrameEntry e;
        const int64_t t = m_list.GetFrameTime(q, MergedFrameList::MERGED_LIST, &c, &e);
        if (c == NO_CHANNEL) return false;
        // A picture's packets share its time: those after its first are not another picture.
        if (t == INVALID_TIME || !IsPaneCamera(c) ||
            (m_shown[c].Valid() && (e.index <= m_shown[c].index || t == m_shown[c].time)))
            continue;
        plan->kind = SeekPlan::SHOW;
        plan->direction = +1;
        plan->position = q;
        plan->clock = t + 1;
        plan->label = t;
        plan->steps.push_back({PaneStep::DECODE, c, q});
        return true;
    }
    return false;
}

bool SeekPlanner::StepBack(uint32_t target, SeekPlan* plan) const {
    // Back to the last entry before whose state differs from what is on screen: every camera at
    // its frame at or before it, as a jump back there shows them; the cameras that show that
    // already are not decoded again.
    for (int64_t q = target; q >= 0; --q) {
        uint16_t c = NO_CHANNEL;
        const int64_t t = m_list.GetFrameTime(static_cast<uint32_t>(q), MergedFrameList::MERGED_LIST, &c);
        if (c == NO_CHANNEL) return false;
        if (t == INVALID_TIME || !IsPaneCamera(c)) continue;
        // A camera's last step is what it shows.
        std::vector<PaneStep> last;
        for (const PaneStep& step : PlanSeek(m_list, static_cast<uint32_t>(q), -1, t - 1 - ONE_SECOND, m_first)) {
            auto same = std::find_if(last.begin(), last.end(), [&](const PaneStep& s) { return s.channel == step.channel; });
            if (same != last.end())
                *same = step;
            else
                last.push_back(step);
        }
        std::vector<PaneStep> changes;
        for (const PaneStep& step : last) {
            const ShownPicture& shown = m_shown[step.channel];
            FrameEntry e;
            if (step.kind == PaneStep::DECODE) m_list.GetFrameTime(step.position, MergedFrameList::MERGED_LIST, nullptr, &e);
            if (step.kind == PaneStep::NO_PICTURE ? shown.Valid() : !shown.Valid() || e.time != shown.time)
                changes.push_back(step);
        }
        if (changes.empty()) continue;
        plan->kind = SeekPlan::SHOW;
        plan->direction = -1;
        plan->position = static_cast<uint32_t>(q);
        plan->clock = t - 1;
        plan->label = t;
        plan->steps = std::move(changes);
        return true;
    }
    return false;
}

SeekPlan SeekPlanner::Start() const {
    SeekPlan plan;
    uint16_t channel = NO_CHANNEL;
    const int64_t t = m_list.GetFrameCount() > 0 ? m_list.GetFrameTime(0, MergedFrameList::MERGED_LIST, &channel)
                                                 : INVALID_TIME;
    if (m_list.GetFrameCount() > 0 && channel == NO_CHANNEL) {
        // The index can no longer be read: the panes, the label and the slider stay as they are.
        plan.kind = SeekPlan::UNREADABLE;
        return plan;
    }
    plan.kind = SeekPlan::SHOW;
    plan.position = 0;
    // A damaged first date is passed over, as play passes it.
    int c = -1, next = -1;
    const int64_t first = t != INVALID_TIME ? t : m_list.FindNextFrame(0, +1, true, &c, &next);
    if (first == INVALID_TIME) return plan;
    // Every camera's first frame within a second, the clock just after the first entry.
    plan.clock = first + 1;
    plan.label = first;
    plan.steps = PlanSeek(m_list, 0, +1, first + 1 + ONE_SECOND, m_first);
    return plan;
}

SeekPlan SeekPlanner::CutShort(uint32_t position, int d, uint8_t* buffer, uint32_t capacity) const {
    // The file ends before the target or its window: the recording ends there, so the panes stop
    // on their last frames up to the last packet there is, and so does the timeline, as play does.
    SeekPlan plan;
    const int64_t last = m_list.LastPositionInFile(position, buffer, capacity);
    const int64_t t = last >= 0 ? m_list.GetFrameTime(static_cast<uint32_t>(last)) : INVALID_TIME;
    if (t == INVALID_TIME) return plan;
    plan.kind = SeekPlan::SHOW;
    plan.direction = d;
    plan.position = static_cast<uint32_t>(last);
    plan.clock = t + d;
    plan.label = t;
    plan.steps = PlanSeek(m_list, plan.position, -1, t - ONE_SECOND, m_first);
    return plan;
}

int64_t SeekPlanner::KeptTime(int64_t clock, int64_t positionTime) {
    const int64_t keep = clock != INVALID_TIME ? clock : positionTime;
    // A jump leaves the clock a millisecond to the side of the frame it shows: that frame is kept
    // (a jump back would otherwise lose it, and a second's worth on a whole second).
    if (keep != INVALID_TIME && positionTime != INVALID_TIME && std::llabs(keep - positionTime) <= 1) return positionTime;
    return keep;
}

SeekPlan SeekPlanner::Rebuilt(int64_t keep) const {
    SeekPlan plan;
    uint16_t channel = NO_CHANNEL;
    const uint32_t count = m_list.GetFrameCount();
    const int64_t first = count > 0 ? m_list.GetFrameTime(0, MergedFrameList::MERGED_LIST, &channel) : INVALID_TIME;
    if (count > 0 && channel == NO_CHANNEL) {
        // Without the index no position of the new list can be found: nothing is shown rather
        // than pictures the slider and the label do not name.
        plan.kind = SeekPlan::UNREADABLE;
        return plan;
    }
    plan.kind = SeekPlan::SHOW;
    // Without a time to keep, the new list starts where it starts.
    if (keep == INVALID_TIME) keep = first;
    int64_t kept = INVALID_TIME;
    const uint32_t i = m_list.FindKeptPosition(keep, &kept);
    plan.position = i > 0 ? i - 1 : 0;
    // A list with nothing at or before the time kept (none while the panes are reassigned one by
    // one, or cameras that start later) keeps that time rather than jump to its start.
    if (kept == INVALID_TIME) kept = keep;
    plan.clock = plan.label = kept;
    if (kept == INVALID_TIME) return plan;
    plan.steps = i > 0 ? PlanSeek(m_list, plan.position, -1, kept - ONE_SECOND, m_first) : PlanFirstFrames(m_list, 0, kept);
    return plan;
}
