#pragma once
// What the user is told when the sound library cannot start: that sound is unavailable, and why,
// from what the sound system itself said (PortAudioApi::InitializeMessages), or the library that
// is missing when the loader's words for it are among those messages.
#include <wx/string.h>

#include <string>
#include <vector>

// libraryError: the library's text for its result ("Unanticipated host error").
wxString SoundUnavailableText(const wxString& libraryError, const std::vector<std::string>& systemMessages);
