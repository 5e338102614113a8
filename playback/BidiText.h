#pragma once
// Texts put into a translated message (a file name, a reason that may be in English, a range of
// numbers) keep their own reading order and their place when the message reads right to left:
// each is set apart with Unicode's directional isolates. In a language read left to right the
// text comes back as it was, so logs and tests see no control characters.
#include <wx/string.h>

// Whether the program's messages are in a language read right to left (Arabic, Hebrew).
bool MessagesReadRightToLeft();

// A text whose direction is that of its own first letter: a file name, a reason.
wxString IsolatedInMessage(const wxString& text);

// A text that reads left to right whatever surrounds it: a range of numbers such as "1-39",
// whose hyphen a right-to-left sentence would otherwise turn round ("39-1").
wxString LeftToRightInMessage(const wxString& text);
