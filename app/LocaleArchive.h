#pragma once
// The "locale" archive: a ZIP of message catalogs (<language>/clipora.mo) and lens libraries
// linked into the executable, unpacked into the private temporary directory at start-up.
#include <cstddef>
#include <string>

#include <wx/string.h>

class wxInputStream;

// The program's words when it cannot write into the temporary folder (translated).
wxString CannotWriteTempText();

// Finds the embedded data of that name ("locale" is the only one); true when both the data
// pointer and the size are non-zero.
bool LoadRcDataResource(const std::string& name, const void** data, size_t* size);

// Unpacks a ZIP archive read from the stream below directory. An entry that would land outside
// it (a ".." component, a link already in the way) fails the whole unpacking; entries are
// always written as new regular files.
bool UnzipToDirectory(wxInputStream& input, const std::string& directory);
