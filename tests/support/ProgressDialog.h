#pragma once
// The export's progress dialog as a user meets it: the one on screen, and its Cancel button
// pressed as a click presses it.
#include <wx/progdlg.h>
#include <wx/toplevel.h>

namespace testsupport {

inline wxProgressDialog* ShownProgressDialog() {
    wxProgressDialog* dialog = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<wxProgressDialog*>(w)) dialog = d;
    }
    return dialog;
}

// false when there is no dialog or no Cancel button.
inline bool PressCancel(wxProgressDialog* dialog) {
    wxWindow* cancel = dialog ? dialog->FindWindow(wxID_CANCEL) : nullptr;
    if (!cancel) return false;
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(cancel);
    cancel->ProcessWindowEvent(click);
    return true;
}

}  // namespace testsupport
