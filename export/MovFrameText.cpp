/*
 * Builds the text a movie export shows on a frame, returned as UTF-8. The camera name comes first
 * when the style shows names, then the frame's time, joined by a space. The time is in GMT when
 * that flag is set, otherwise made of the local time, offset and date parts the flags ask for.
 */
#include "export/MovFrameText.h"

#include <ctime>

#include "playback/RecordingText.h"
#include "playback/IndexTime.h"
#include "playback/PlaybackTypes.h"
#include "playback/OverlayStyle.h"
#include "playback/TimeText.h"
#include "recording/PsFile.h"

namespace quicktime {

namespace {

// The GMT text of an instant: the clock, " GMT " and the locale's date.
wxString GmtText(int64_t t, bool twelveHour) {
    // Integer division truncates toward zero, so a negative remainder is moved into the seconds.
    // For example, t = -1 gives second -1 and 999 ms.
    int64_t seconds = t / 1000, ms = t % 1000;
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    const time_t when = time_t(seconds);
    struct tm g = {};
    // When the instant cannot be converted, the time part is empty and only the name goes out.
    if (!gmtime_r(&when, &g)) return wxString();
    char date[80] = {};
    std::strftime(date, sizeof date, "%x", &g);
    return FormatTmTimeText(g, 4, true, int(ms), twelveHour) + " GMT " + wxString(date, wxConvLibc);
}

wxString LocalText(int64_t t, int32_t flags, bool twelveHour) {
    const wxDateTime when{wxLongLong(t)};
    wxString text;
    if (flags & OVERLAY_LOCAL_TIME) text = FormatTimeText(when, 4, true, twelveHour);
    // Parts follow in the order time, offset, date, with a single space between them and none in
    // front.
    if (flags & OVERLAY_TIMEZONE) text = text.empty() ? FormatGmtOffset(when) : text + " " + FormatGmtOffset(when);
    if (flags & OVERLAY_DATE) {
        const wxString date = wxString::Format("%02d/%02d/%04d", int(when.GetMonth()) + 1, int(when.GetDay()),
                                               int(when.GetYear()));
        text = text.empty() ? date : text + " " + date;
    }
    return text;
}

}  // namespace

std::string BuildFrameText(const OverlayStyle& style, const PsFrameInfo& frame, const char* channelName) {
    wxString time;
    const int64_t t = IndexEntryTime(frame.year, frame.month, frame.day, frame.hour, frame.minute, frame.second,
                                     frame.millisecond);
    // A damaged date has no instant to show; the name still goes out.
    if (t != INVALID_TIME && (style.flags & (OVERLAY_GMT_TIME | OVERLAY_LOCAL_TIME | OVERLAY_TIMEZONE | OVERLAY_DATE))) {
        const bool twelve = LocaleUses12HourClock();
        time = (style.flags & OVERLAY_GMT_TIME) ? GmtText(t, twelve) : LocalText(t, style.flags, twelve);
    }
    // The name is read as at most 32 bytes, as it may lack a terminator.
    wxString text = style.showName && channelName ? RecordingText(channelName, 32) : wxString();
    if (!time.empty()) text = text.empty() ? time : text + " " + time;
    return text.utf8_string();
}

}  // namespace quicktime
