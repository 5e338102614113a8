/*
 * Wraps texts placed in translated messages in Unicode directional isolates, but only when the
 * loaded "clipora" message catalog's language is laid out right to left; otherwise each text comes
 * back unchanged.
 */
#include "playback/BidiText.h"

#include <wx/intl.h>

namespace {

const wchar_t kLeftToRightIsolate = 0x2066, kFirstStrongIsolate = 0x2068, kPopIsolate = 0x2069;

}  // namespace

bool MessagesReadRightToLeft() {
    const wxLocale* locale = wxGetLocale();
    // With no locale, or no "clipora" catalog loaded, messages stay untranslated, so they read
    // left to right.
    if (!locale || !locale->IsLoaded("clipora")) return false;
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(locale->GetLanguage());
    return info && info->LayoutDirection == wxLayout_RightToLeft;
}

wxString IsolatedInMessage(const wxString& text) {
    if (!MessagesReadRightToLeft()) return text;
    return wxString(kFirstStrongIsolate) + text + wxString(kPopIsolate);
}

wxString LeftToRightInMessage(const wxString& text) {
    if (!MessagesReadRightToLeft()) return text;
    return wxString(kLeftToRightIsolate) + text + wxString(kPopIsolate);
}
