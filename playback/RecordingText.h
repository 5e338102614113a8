#pragma once
// Text bytes of a recording and its xml file (camera names, title, attribute values) come in
// no declared encoding. The toolkit accepts byte sequences that are not UTF-8 (code points past
// U+10FFFF, surrogates, some overlong forms) and then fails on them later, when the text is
// drawn or converted, so every such text is checked here first.
#include <cstddef>

#include <wx/string.h>

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsStrictUtf8(const char* data, size_t size);

// UTF-8 when the bytes are strict UTF-8, else CP1252, whose five unassigned bytes stand for the
// control characters of the same number. Never empty for non-empty bytes.
wxString DecodeRecordingBytes(const char* data, size_t size);

// A NUL-padded text field of the recording (at most maxBytes, maybe unterminated), decoded as
// above.
wxString RecordingText(const char* field, size_t maxBytes = 32);

// The text as one line of at most maxCharacters for a label, its end replaced by an ellipsis
// when cut: the toolkit measures a label whole, which for a text of megabytes takes seconds.
// Line breaks and other control characters become spaces: a name of line breaks would make
// its tab as tall as the window.
wxString ShortenForDisplay(const wxString& text, size_t maxCharacters);
