#pragma once
// Where a seek goes and what each pane's camera shows after it, apart from the window: a jump
// or a step of the slider, Go to Begin, the list rebuilt for other panes, play reaching an end,
// and a file that ends before its index does. The panel only carries out the plans.
#include <cstdint>
#include <vector>

#include "playback/PlaybackTypes.h"

class MergedFrameList;

// What a seek does to a pane's camera: decode the entry at a merged-list position, or show no
// picture (the camera has none yet at the time sought).
struct PaneStep {
    enum Kind { DECODE, NO_PICTURE };
    Kind kind;
    uint16_t channel;
    uint32_t position;
    bool operator==(const PaneStep& o) const { return kind == o.kind && channel == o.channel && position == o.position; }
};

// A seek: where the position goes, what the clock and the label read, and the pane steps.
struct SeekPlan {
    enum Kind {
        NOTHING,     // nothing changes
        UNREADABLE,  // the entry sought cannot be read: the window stays as it is
        SHOW,
    };
    Kind kind = NOTHING;
    int direction = +1;
    uint32_t position = 0;
    int64_t clock = INVALID_TIME;
    int64_t label = INVALID_TIME;  // the time the label names
    std::vector<PaneStep> steps;
};

// The steps that bring every pane camera of the list to a seek's target at `position`, in the
// direction of the jump: going forward each camera's first frame from there that comes before
// `limit`, going backward its last one after it. A camera without a frame in that window shows
// its last one at or before the target; one that starts after the target keeps its pane going
// forward, and going backward shows its first frame when that comes within a second, else no
// picture. firstFrameTime: each channel's first entry's time (null: none known).
std::vector<PaneStep> PlanSeek(const MergedFrameList& list, uint32_t position, int direction, int64_t limit,
                               const int64_t* firstFrameTime);

// The first frame of each pane camera whose first entry lies at or after position `from` and
// within a second after `time`.
std::vector<PaneStep> PlanFirstFrames(const MergedFrameList& list, uint32_t from, int64_t time);

// Where play that reached an end in `direction` stops: the last video frame from `from` on in
// that direction, every other camera on its frame there (as a seek to it shows them); NOTHING
// when an entry on the way cannot be read or there is no frame. firstFrameTime may be null.
SeekPlan PlanPlayEnd(const MergedFrameList& list, int64_t from, int direction, const int64_t* firstFrameTime);

// What a pane shows for the clock: no picture when its camera has none, or when the clock lies
// more than a second before the camera's first frame; a picture further from the clock than the
// time-lapse interval (a second at least) is stale.
struct PaneState {
    bool noVideo = true;
    bool stale = false;
};
PaneState PaneStateAt(int64_t clock, int64_t firstFrameTime, int64_t shownTime, int timelapseSeconds);

// The seeks of the panel over its merged list. firstFrameTime: each channel's first time; shown:
// what each video channel's pane shows now. Both arrays belong to the caller and are read when a
// plan is made.
class SeekPlanner {
public:
    SeekPlanner(const MergedFrameList& list, const int64_t* firstFrameTime, const ShownPicture* shown)
        : m_list(list), m_first(firstFrameTime), m_shown(shown) {}

    // The slider to `target` from the position `current`: a position next to the current one
    // shows the entry there; any other is a jump, which brings every camera to its frame within a
    // second of the target's.
    SeekPlan GoTo(uint32_t current, uint32_t target) const;
    // Frame Forward and Frame Back: the next picture of a pane's camera in the direction that is
    // not on screen (a jump forward shows the frames of the other cameras after the target too,
    // play backwards leaves them on theirs; sound is passed over), each camera at or before it
    // going back; NOTHING when every picture that way is on screen.
    SeekPlan Step(uint32_t current, int direction) const;
    // Go to Begin: every camera's first frame within a second of the first entry.
    SeekPlan Start() const;
    // The file ends before the entry at `position` (a jump in `direction` met a packet that is
    // not there): every camera stops on its frame at the last packet there is, as play does.
    SeekPlan CutShort(uint32_t position, int direction, uint8_t* buffer, uint32_t capacity) const;

    // The time a rebuilt list keeps, from the clock and the time of the entry at the position:
    // the clock, or that entry's time when the clock is a millisecond to its side (a jump leaves
    // it there), or when there is no clock.
    static int64_t KeptTime(int64_t clock, int64_t positionTime);
    // The list rebuilt for other panes or sound, keeping `keep`: the position of the last entry
    // not later than it, each camera's frame there, or, with nothing at or before it, each
    // camera's first frame when that comes within a second.
    SeekPlan Rebuilt(int64_t keep) const;

private:
    SeekPlan Jump(uint32_t target, int direction, int64_t time) const;
    bool StepForward(uint32_t target, SeekPlan* plan) const;
    bool StepBack(uint32_t target, SeekPlan* plan) const;
    bool IsPaneCamera(uint16_t channel) const;

    const MergedFrameList& m_list;
    const int64_t* m_first;
    const ShownPicture* m_shown;
};

// The position of a camera's entry before `position` (walking back from position - 1), -1 when
// it has none there or an entry on the way cannot be read.
int64_t PreviousEntryOf(const MergedFrameList& list, uint16_t channel, uint32_t position);
