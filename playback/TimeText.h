#pragma once
// Clock texts for the time label, pane overlays, print header and the movie text track. The
// text is built piece by piece so callers choose how many pieces they want: parts 1 hours,
// 2 + minutes, 3 + seconds, 4 + milliseconds; " AM/PM" follows only when amPm and twelveHour
// are both set. Separators and AM/PM words come from the current C locale.
#include <cstdint>
#include <ctime>

#include <wx/datetime.h>
#include <wx/string.h>

// t in the local time zone.
wxString FormatTimeText(const wxDateTime& t, int parts, bool amPm, bool twelveHour);

// tm as given (used for times already converted to GMT); milliseconds print as ".%03d".
wxString FormatTmTimeText(const struct tm& tm, int parts, bool amPm, int milliseconds,
                          bool twelveHour);

// " (GMT+h:mm)" for the local zone's offset at t, daylight saving included.
wxString FormatGmtOffset(const wxDateTime& t);

// Whether the current locale's time format shows a 12-hour clock.
bool LocaleUses12HourClock();

// The clock text as a left-to-right island within line, the whole text it is shown in: where
// the line holds right-to-left text (a camera name, an AM/PM word) the clock's pieces would
// otherwise be shown in reverse order. Unchanged when the line has none.
wxString IsolateLeftToRight(const wxString& time, const wxString& line);

// The time and date a pane shows for t (milliseconds since 1970): its local time with the offset
// from GMT, or with gmt its GMT time, then the locale's date; empty for a GMT time before 1970 or
// past 2038. A date that holds right-to-left words (Arabic's) reads in its own order, day,
// month and year as its reader writes them, wherever the line around it runs.
wxString PaneTimeText(int64_t t, bool gmt, bool twelveHour);
