#include "playback/PlayOrder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recording/PsFormat.h"

namespace {

constexpr int64_t ONE_SECOND = 1000;

// How many entries on each side of an entry its play time is taken from: a run of up to this
// many damaged dates is outvoted by its neighbours.
constexpr size_t PLAY_TIME_REACH = 3;

}  // namespace

// Order of play

void PlayOrderBuilder::Add(uint16_t channel, int64_t time) {
    if (channel >= MAX_CHANNELS || time == INVALID_TIME) return;
    // A camera's entries keep their order whatever their times say (a clock set back, B
    // pictures stamped when shown): each counts from the latest time its camera reached. A
    // damaged date may make a file in step look out of step: its order of play is then the
    // file's but for that entry.
    if (m_first[channel].size() < FIRST_TIMES) m_first[channel].push_back(time);
    int64_t& t = m_channelTime[channel];
    int64_t& before = m_channelBefore[channel];
    if (m_seen[channel] && time < t - IN_STEP_MS) {
        if (++m_backRun[channel] > SET_BACK_SEEN) m_outOfStep = true;
    } else {
        m_backRun[channel] = 0;
    }
    if (m_seen[channel] && time < std::min(t, before) - DAMAGED_BACK_MS) {
        ++m_behind[channel];
    } else {
        // Back where the camera was after a few entries far behind it: damaged dates, not a
        // clock set back.
        if (m_behind[channel] > 0 && m_behind[channel] <= PLAY_TIME_REACH && time >= t - IN_STEP_MS)
            m_outOfStep = true;
        m_behind[channel] = 0;
    }
    if (!m_seen[channel] || time > t) before = m_seen[channel] ? t : time;
    t = m_seen[channel] ? std::max(t, time) : time;
    m_seen[channel] = true;
    if (m_latest != INVALID_TIME && t < m_latest - IN_STEP_MS) m_outOfStep = true;
    if (m_latest == INVALID_TIME || t > m_latest) m_latest = t;
}

namespace {

// The times the entries of one stretch of a camera play at, in place: the longest run of
// entries (not necessarily next to each other) whose times never go back keeps its times, and
// every other entry plays between the two of that run about it.
void KeepLongestRun(int64_t* played, uint32_t n) {
    // The longest run that never goes back: ends[k] is the entry ending the best run of k + 1
    // entries found so far (the one with the earliest time), before[i] the entry before i in its run.
    constexpr uint32_t NONE = 0xFFFFFFFFu;
    std::vector<uint32_t> ends, before(n, NONE);
    for (uint32_t i = 0; i < n; ++i) {
        const auto at = std::upper_bound(ends.begin(), ends.end(), played[i],
                                         [&](int64_t t, uint32_t e) { return t < played[e]; });
        if (at != ends.begin()) before[i] = *(at - 1);
        if (at == ends.end())
            ends.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> kept(n, false);
    for (uint32_t i = ends.empty() ? NONE : ends.back(); i != NONE; i = before[i]) kept[i] = true;
    // The others play evenly between the kept entries about them; before the first or after the
    // last kept entry, a step apart as the two kept entries next to them are (at most a second).
    uint32_t first = NONE, previous = NONE, last = NONE;
    for (uint32_t i = 0; i < n; ++i) {
        if (!kept[i]) continue;
        if (last == NONE) first = i;
        for (uint32_t j = last + 1; last != NONE && j < i; ++j)
            played[j] = played[last] + (played[i] - played[last]) * int64_t(j - last) / int64_t(i - last);
        previous = last;
        last = i;
    }
    if (last == NONE) return;
    const auto step = [&](uint32_t a, uint32_t b) {
        return a >= b ? 0 : std::min(ONE_SECOND, (played[b] - played[a]) / int64_t(b - a));
    };
    // A lone kept entry has no step of its own.
    uint32_t second = std::min(first + 1, last);
    while (second < last && !kept[second]) ++second;
    const int64_t head = step(first, second), tail = step(previous == NONE ? last : previous, last);
    for (uint32_t j = 0; j < first; ++j) played[j] = played[first] - head * int64_t(first - j);
    for (uint32_t j = last + 1; j < n; ++j) played[j] = played[last] + tail * int64_t(j - last);
}

// How many entries on each side of a step back must lie on its side for the step to be a clock
// set back: fewer are damaged dates.
constexpr size_t SET_BACK_RUN = 64;

// The times a channel's entries play at, from the times they were stamped with, in place: a
// time far from the middle one of those about it takes that one; then each stretch between the
// moments its clock was set back keeps the longest run of its entries whose times never go back
// (KeepLongestRun), and counts on from where the stretch before it ended. A damaged date far
// from its neighbours' (a clock's glitch, a garbled index entry), or a longer run of them, would
// otherwise hold back every later entry of its camera, or play the entries after it at once; a
// clock set back would play one side of it an hour away from the other cameras. Returns each
// stretch's first entry and how far the stretch was moved on.
std::vector<std::pair<size_t, int64_t>> PlayTimes(std::vector<int64_t>& times, int64_t near) {
    const size_t n = times.size();
    std::vector<int64_t> played(times), window;
    std::vector<bool> outvoted(n, false);
    for (size_t i = 0; i < n; ++i) {
        const size_t reach = std::min({PLAY_TIME_REACH, i, n - 1 - i});
        window.assign(times.begin() + std::ptrdiff_t(i - reach), times.begin() + std::ptrdiff_t(i + reach + 1));
        std::nth_element(window.begin(), window.begin() + std::ptrdiff_t(reach), window.end());
        if (std::llabs(times[i] - window[reach]) > near) {
            played[i] = window[reach];
            outvoted[i] = true;
        }
    }
    // Outvoted entries between two that were not play evenly between them, not at the time of
    // one of their neighbours (a frame early or late).
    for (size_t i = 1; i + 1 < n; ++i) {
        if (!outvoted[i] || outvoted[i - 1]) continue;
        size_t b = i;
        while (b < n && outvoted[b]) ++b;
        const size_t a = i - 1;
        if (b < n && played[a] <= played[b])
            for (size_t j = i; j < b; ++j)
                played[j] = played[a] + (played[b] - played[a]) * int64_t(j - a) / int64_t(b - a);
        i = b - 1;
    }
    // The first entry has no earlier neighbour to be outvoted by.
    if (n > 1) played[0] = std::min(played[0], played[1]);
    // A clock set back: a step back below more than SET_BACK_RUN of the entries before it
    // (of twice as many), after which more than as many stay behind them.
    std::vector<size_t> stretches{0};
    int64_t high = n ? played[0] : 0;
    for (size_t i = 1; i < n; ++i) {
        if (played[i] >= high - near) {
            high = std::max(high, played[i]);
            continue;
        }
        const size_t from = std::max(stretches.back(), i > 2 * SET_BACK_RUN ? i - 2 * SET_BACK_RUN : 0);
        size_t above = 0, behind = 0;
        for (size_t j = from; j < i; ++j) above += played[j] > played[i] + near;
        for (size_t j = i; j < n && behind <= SET_BACK_RUN && played[j] < high - near; ++j) ++behind;
        if (above > SET_BACK_RUN && behind > SET_BACK_RUN) stretches.push_back(i);
        // Otherwise damaged dates, left to the longest run; the entries after them are not
        // taken for a clock set back against them.
        high = played[i];
    }
    stretches.push_back(n);
    std::vector<std::pair<size_t, int64_t>> moves;
    int64_t end = INT64_MIN;
    for (size_t k = 0; k + 1 < stretches.size(); ++k) {
        int64_t* stretch = played.data() + stretches[k];
        const uint32_t length = uint32_t(stretches[k + 1] - stretches[k]);
        if (length == 0) continue;
        KeepLongestRun(stretch, length);
        // Counting on from where the stretch before ended, a step of its own later.
        const int64_t step = length > 1 ? std::clamp<int64_t>(stretch[1] - stretch[0], 0, ONE_SECOND) : 0;
        const int64_t by = k > 0 && stretch[0] < end ? end - stretch[0] + step : 0;
        for (uint32_t j = 0; by != 0 && j < length; ++j) stretch[j] += by;
        moves.emplace_back(stretches[k], by);
        end = stretch[length - 1];
    }
    times.swap(played);
    return moves;
}

// The label's shift at each play time: the least shift among the stretches of the cameras that
// play then (those that still record after a step back read their own stamps), kept from the last
// such time through a gap.
template <typename Span>
std::vector<PlayOrder::LabelShift> LabelShifts(const std::vector<Span>& spans) {
    std::vector<int64_t> bounds;
    for (const Span& s : spans) {
        bounds.push_back(s.from);
        bounds.push_back(s.to + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<PlayOrder::LabelShift> shifts;
    for (int64_t b : bounds) {
        int64_t least = INT64_MAX;
        for (const Span& s : spans)
            if (s.from <= b && b <= s.to) least = std::min(least, s.by);
        if (least == INT64_MAX || (!shifts.empty() && shifts.back().by == least) || (shifts.empty() && least == 0))
            continue;
        shifts.push_back({b, least});
    }
    return shifts;
}

}  // namespace

std::shared_ptr<const PlayOrder> PlayOrderBuilder::Finish(FrameSource& source) const {
    if (!OutOfStep()) return nullptr;
    struct Item {
        int64_t time;
        uint32_t entry;
    };
    const uint32_t total = source.GetEntryCount(PS_CHANNEL_ALL);
    std::vector<Item> items;
    items.reserve(total);
    std::vector<int64_t> times[MAX_CHANNELS];
    std::vector<bool> unstamped[MAX_CHANNELS];
    int64_t latest = INVALID_TIME;
    for (uint32_t i = 0; i < total; ++i) {
        FrameEntry e;
        if (source.ReadEntry(PS_CHANNEL_ALL, i, e) != 0 || e.channel >= MAX_CHANNELS) return nullptr;
        const uint16_t c = e.channel;
        std::vector<int64_t>& channel = times[c];
        if (channel.size() > PlayOrder::kIndexMask) return nullptr;
        int64_t t = e.time;
        // A damaged date plays where the file holds it.
        unstamped[c].push_back(t == INVALID_TIME);
        if (t == INVALID_TIME) t = !channel.empty() ? channel.back() : latest != INVALID_TIME ? latest : 0;
        latest = latest == INVALID_TIME ? t : std::max(latest, t);
        items.push_back({INVALID_TIME, uint32_t(c) << PlayOrder::kIndexBits | uint32_t(channel.size())});
        channel.push_back(t);
    }
    // The order must name every entry the reader hands out by channel, and no other.
    std::vector<std::pair<uint32_t, int64_t>> moved;
    std::vector<PlayOrder::Shift> shifts;
    // Each stretch of a camera between its clock's set backs: its play times and its shift.
    struct Span {
        int64_t from, to, by;
    };
    std::vector<Span> spans;
    int64_t base = INT64_MAX;
    for (uint16_t c = 0; c < MAX_CHANNELS; ++c) {
        std::vector<int64_t>& channel = times[c];
        if (channel.size() != source.GetEntryCount(c)) return nullptr;
        const std::vector<int64_t> stamped(channel);
        const std::vector<std::pair<size_t, int64_t>> moves = PlayTimes(channel, IN_STEP_MS);
        // The entries whose date is damaged (beyond every date about it) play at the time
        // they are placed by. A camera's clock set back keeps its times (the stretch after it
        // is only placed later), and so do times a frame or two off and B pictures stamped
        // when shown, across a motion gap too (between the dates about them).
        const size_t n = channel.size();
        for (size_t k = 0; k < moves.size(); ++k) {
            const size_t last = k + 1 < moves.size() ? moves[k + 1].first - 1 : n - 1;
            if (n > 0) spans.push_back({channel[moves[k].first], channel[last], moves[k].second});
            if (moves[k].second != 0)
                shifts.push_back({uint32_t(c) << PlayOrder::kIndexBits | uint32_t(moves[k].first), moves[k].second});
        }
        int64_t by = 0;
        for (size_t j = 0, k = 0; j < n; ++j) {
            if (k < moves.size() && moves[k].first == j) by = moves[k++].second;
            const int64_t t = channel[j] - by;
            if (unstamped[c][j] || std::llabs(t - stamped[j]) <= IN_STEP_MS) continue;
            int64_t low = INT64_MAX, high = INT64_MIN;
            for (size_t i = j > PLAY_TIME_REACH ? j - PLAY_TIME_REACH : 0; i < std::min(n, j + PLAY_TIME_REACH + 1); ++i) {
                if (i == j) continue;
                low = std::min(low, stamped[i]);
                high = std::max(high, stamped[i]);
            }
            if (low != INT64_MAX && stamped[j] >= low - IN_STEP_MS && stamped[j] <= high + IN_STEP_MS) continue;
            moved.emplace_back(uint32_t(c) << PlayOrder::kIndexBits | uint32_t(j), t);
            base = std::min(base, t);
        }
    }
    std::vector<PlayOrder::Moved> kept;
    kept.reserve(moved.size());
    for (const auto& m : moved)
        // A recording that plays longer than the times kept can tell keeps that entry's own.
        if (uint64_t(m.second - base) <= UINT32_MAX) kept.push_back({m.first, uint32_t(m.second - base)});
    std::sort(kept.begin(), kept.end());
    std::sort(shifts.begin(), shifts.end());
    for (Item& item : items) item.time = times[item.entry >> PlayOrder::kIndexBits][item.entry & PlayOrder::kIndexMask];
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time < b.time; });
    std::vector<uint32_t> entries;
    entries.reserve(items.size());
    for (const Item& item : items) entries.push_back(item.entry);
    return std::make_shared<const PlayOrder>(std::move(entries), kept.empty() ? 0 : base, std::move(kept),
                                             std::move(shifts), shifts.empty() ? std::vector<PlayOrder::LabelShift>()
                                                                               : LabelShifts(spans));
}

int64_t PlayOrder::Stamp(uint16_t channel, uint32_t index, int64_t stamped) const {
    if (m_moved.empty()) return stamped;
    const Moved key{uint32_t(channel) << kIndexBits | index, 0};
    const auto at = std::lower_bound(m_moved.begin(), m_moved.end(), key);
    return at != m_moved.end() && at->entry == key.entry ? m_base + int64_t(at->time) : stamped;
}

int64_t PlayOrder::PlayTime(uint16_t channel, uint32_t index, int64_t stamped) const {
    const int64_t t = Stamp(channel, index, stamped);
    if (m_shifts.empty() || t == INVALID_TIME) return t;
    const Shift key{uint32_t(channel) << kIndexBits | index, 0};
    // The last shift at or before the entry, when it is its camera's.
    const auto after = std::upper_bound(m_shifts.begin(), m_shifts.end(), key);
    if (after == m_shifts.begin() || ((after - 1)->entry >> kIndexBits) != channel) return t;
    return t + (after - 1)->by;
}

int64_t PlayOrder::LabelTime(int64_t playTime) const {
    const auto after = std::upper_bound(m_labelShifts.begin(), m_labelShifts.end(), playTime,
                                        [](int64_t t, const LabelShift& s) { return t < s.from; });
    return after == m_labelShifts.begin() ? playTime : playTime - (after - 1)->by;
}

int64_t PlayOrderBuilder::FirstTime(uint16_t channel) const {
    if (channel >= MAX_CHANNELS || m_first[channel].empty()) return INVALID_TIME;
    std::vector<int64_t> times(m_first[channel]);
    PlayTimes(times, IN_STEP_MS);
    return times[0];
}

void PlannedFrameSource::SetOrder(std::shared_ptr<const PlayOrder> order) {
    m_order = std::move(order);
    m_cursor = Cursor();
    if (m_order && m_order->Size() > 0) m_cursor.counters[m_order->Channel(0)] = 1;
}

bool PlannedFrameSource::ReadEntryInSet(uint32_t position, const uint16_t* set, int count, FrameEntry& entry) {
    if (!m_order) return m_inner.ReadEntryInSet(position, set, count, entry);
    const PlayOrder& order = *m_order;
    if (order.Size() == 0 || count < 0 || count >= MAX_CHANNELS) return false;
    bool inSet[MAX_CHANNELS] = {};
    for (int i = 0; i < count; ++i)
        if (set[i] < MAX_CHANNELS) inSet[set[i]] = true;
    // The same walk as the reader's through its file order: neighbouring positions cost a step.
    Cursor m = m_cursor;
    uint64_t rank = 0;
    for (int c = 0; c < MAX_CHANNELS; ++c)
        if (inSet[c]) rank += m.counters[c];
    const uint64_t target = uint64_t(position) + 1;
    while (rank != target || !inSet[order.Channel(m.at)]) {
        if (rank < target) {
            if (m.at + 1 >= order.Size()) return false;
            const uint16_t c = order.Channel(++m.at);
            ++m.counters[c];
            if (inSet[c]) ++rank;
        } else {
            if (m.at == 0) return false;
            const uint16_t c = order.Channel(m.at--);
            --m.counters[c];
            if (inSet[c]) --rank;
        }
    }
    m_cursor = m;
    const uint16_t channel = order.Channel(m.at);
    const uint32_t index = order.Index(m.at);
    if (m_inner.ReadEntry(channel, index, entry) != 0) return false;
    entry.channel = channel;
    entry.index = index;
    Place(channel, index, entry);
    return true;
}
