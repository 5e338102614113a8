#pragma once
// A window's theme font and colours, asked for once. Every paint's DC asks for them; left to
// the theme, each answer is looked up in GTK's style machinery again, a third of a millisecond
// a paint.
#include <wx/window.h>

class KeptThemeAttributes {
public:
    // ask: the window's own theme look-up, called the first time only.
    template <typename Ask>
    const wxVisualAttributes& Get(Ask ask) const
    {
        if (!m_kept) {
            m_attributes = ask();
            m_kept = true;
        }
        return m_attributes;
    }

private:
    mutable wxVisualAttributes m_attributes;
    mutable bool m_kept = false;
};
