#pragma once
// The tip window of the pane menu's "Channel Properties" and "Audio Properties": at most one is
// open at a time.
#include <wx/string.h>

class wxTipWindow;

// Closes the tip shown before; opens one with the text over the application's top window.
// False (and nothing shown) for an empty text.
bool ShowChannelPropertiesTip(const wxString& text);
// The open tip, or null.
wxTipWindow* GetChannelPropertiesTip();
