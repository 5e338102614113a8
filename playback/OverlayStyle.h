#pragma once
// Text settings of one channel's overlay: used by the panes and by the movie export's text track.
#include <cstdint>

#include <wx/colour.h>
#include <wx/font.h>

enum OverlayFlags : int32_t {
    OVERLAY_LOCAL_TIME = 0x01,
    OVERLAY_GMT_TIME = 0x10,
    OVERLAY_DATE = 0x100,
    OVERLAY_TIMEZONE = 0x200,
};

class OverlayStyle {
public:
    OverlayStyle() { SetDefaults(); }
    OverlayStyle(const OverlayStyle&) = default;
    OverlayStyle& operator=(const OverlayStyle&) = default;

    void SetDefaults();

    wxFont GetFont() const { return font; }
    void SetFont(const wxFont& f) { font = f; }
    wxColour GetColour() const { return colour; }
    void SetColour(const wxColour& c) { colour = c; }

    // Local and GMT time exclude each other: showing one hides the other.
    void SetShowLocalTime(bool on);
    bool ShowsLocalTime() const { return (flags & OVERLAY_LOCAL_TIME) != 0; }
    void SetShowGmtTime(bool on);
    bool ShowsGmtTime() const { return (flags & OVERLAY_GMT_TIME) != 0; }
    void SetShowDate(bool on);
    void SetShowTimezone(bool on);

    wxFont font;
    wxColour colour;
    bool showName = false;
    int32_t flags = OVERLAY_LOCAL_TIME;
    int32_t position = 1;  // 1..9, row by row from top-left
};

OverlayStyle GetDefaultOverlayStyle();
