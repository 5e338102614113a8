#pragma once
// How a pane's notice ("drag in a camera") is set in its pane: whole and readable. Shrinking a
// long translation onto one line made it unreadable in the small panes of the larger layouts,
// and its ends touched the pane's edges; it goes onto as many lines as keep it largest (breaking
// between words, or between the characters of Chinese and Japanese, which write no spaces),
// inside a margin, no larger than the panel's font.
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

struct NoticeLayout {
    int points = 0;               // the font size to draw at
    std::vector<wxString> lines;  // from the top
    int lineHeight = 0;           // at that size
};

// The margin left free on every side of the pane.
constexpr int kNoticeMargin = 4;

// The extent of a text at a font size.
using MeasureAtSize = std::function<wxSize(const wxString& text, int points)>;

// text laid out in a pane of width x height for a font of at most points.
NoticeLayout LayOutNotice(const wxString& text, int width, int height, int points, const MeasureAtSize& measure);

// The layouts already made, by text, pane size, font and size: a pane is painted again and again
// at one size, and each layout measures its pieces dozens of times.
class NoticeLayouts {
public:
    // fontKey names the font measure measures with (its description).
    const NoticeLayout& Get(const wxString& text, int width, int height, int points, const wxString& fontKey,
                            const MeasureAtSize& measure);

private:
    std::map<std::tuple<wxString, int, int, int, wxString>, NoticeLayout> m_made;
};
