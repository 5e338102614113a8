/*
 * Routes the toolkit's failed assertions to the verbose log instead of its default handler, with a
 * per-thread guard against recursion.
 */
#include "app/ToolkitAssert.h"

#include <wx/debug.h>
#include <wx/log.h>

void LogToolkitAssertion(const wxString& file, int line, const wxString& function,
                         const wxString& condition, const wxString& message) {
    // Logging may itself assert; that one is dropped rather than recursing.
    static thread_local bool inside = false;
    if (inside) return;
    inside = true;
    wxLogVerbose("Toolkit assertion \"%s\" failed in %s() at %s(%d): %s", condition, function, file, line,
                 message);
    inside = false;
}

// Replaces the toolkit's process-wide assertion handler; calling it again installs the same one.
void LogToolkitAssertions() { wxSetAssertHandler(&LogToolkitAssertion); }
