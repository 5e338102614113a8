/*
 * Sets the default overlay style and switches its flag bits on and off. Date and timezone bits are
 * independent, while the setters keep the local and GMT time bits from both being set.
 */
#include "playback/OverlayStyle.h"

#include <wx/gdicmn.h>
#include <wx/settings.h>

void OverlayStyle::SetDefaults() {
    font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // The default GUI font in bold; a font that is not valid is left as it is.
    if (font.IsOk()) font.SetWeight(wxFONTWEIGHT_BOLD);
    colour = wxTheColourDatabase ? wxTheColourDatabase->Find("YELLOW") : wxColour();
    // With no colour database, or no entry by that name, the colour is RGB 255, 255, 0.
    if (!colour.IsOk()) colour = wxColour(255, 255, 0);
    showName = false;
    flags = OVERLAY_LOCAL_TIME;
    position = 1;
}

void OverlayStyle::SetShowLocalTime(bool on) {
    if (on)
        flags = (flags | OVERLAY_LOCAL_TIME) & ~OVERLAY_GMT_TIME;
    else
        flags &= ~OVERLAY_LOCAL_TIME;
}

void OverlayStyle::SetShowGmtTime(bool on) {
    if (on)
        flags = (flags | OVERLAY_GMT_TIME) & ~OVERLAY_LOCAL_TIME;
    else
        flags &= ~OVERLAY_GMT_TIME;
}

void OverlayStyle::SetShowDate(bool on) {
    if (on)
        flags |= OVERLAY_DATE;
    else
        flags &= ~OVERLAY_DATE;
}

void OverlayStyle::SetShowTimezone(bool on) {
    if (on)
        flags |= OVERLAY_TIMEZONE;
    else
        flags &= ~OVERLAY_TIMEZONE;
}

// A freshly constructed style, so it carries whatever SetDefaults sets.
OverlayStyle GetDefaultOverlayStyle() { return OverlayStyle(); }
