#pragma once
// The toolkit's failed assertions in the shipped program: by default they open a dialog that
// blocks the program, or stop it with a trap when no dialog can be shown. Damaged input must
// never do either, so they go to the verbose log and the program carries on.
#include <wx/string.h>

void LogToolkitAssertion(const wxString& file, int line, const wxString& function,
                         const wxString& condition, const wxString& message);

// Makes LogToolkitAssertion the toolkit's assertion handler.
void LogToolkitAssertions();
