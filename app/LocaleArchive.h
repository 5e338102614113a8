#pragma once
// The "locale" archive: a ZIP of message catalogs (<language>/clipora.mo) and lens libraries
// linked into the executable, unpacked into the private temporary directory at start-up.
#include <cstddef>
#include <string>

#include <wx/string.h>

class wxInputStream;
class wxTranslationsLoader;

// The program's words when it cannot write into the temporary folder (translated).
wxString CannotWriteTempText();

// Finds the embedded data of that name ("locale" is the only one); true when both the data
// pointer and the size are non-zero.
bool LoadRcDataResource(const std::string& name, const void** data, size_t* size);

// The catalogs of the "locale" archive read where it lies in the program (<language>/<domain>.mo),
// for when they cannot be unpacked: the message that says so is in the user's language too.
wxTranslationsLoader* NewArchiveTranslationsLoader();

// Unpacks a ZIP archive read from the stream below directory. An entry that would land outside
// it (a ".." component, a link already in the way) fails the whole unpacking; entries are
// always written as new regular files.
bool UnzipToDirectory(wxInputStream& input, const std::string& directory);
