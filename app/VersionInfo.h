#pragma once
// Version texts of the program. Linux executables have no version resource, so the build puts
// NUL-separated "Key=Value" strings into the ELF section VERSION_SECTION_NAME, and these
// functions read them back from an executable file. The application object's getters forward
// here with the running program's path.
#include <wx/string.h>

constexpr const char* VERSION_SECTION_NAME = ".clipora_version";

// One value of the executable's version strings, trailing white space removed; empty when
// there is none. Prints one diagnostic line to standard output when the strings are missing
// ("Could not findany version info"), cannot be read ("Failed to get the version information
// from the file") or are malformed ("Failed to read translation information from the version
// buffer").
wxString ReadVersionInfoString(const wxString& executablePath, const wxString& name);

// The value, or the fixed fallback text when it is empty.
wxString ReadCompanyName(const wxString& executablePath);
wxString ReadProductName(const wxString& executablePath);
wxString ReadProductVersion(const wxString& executablePath);

// The file of the running program (not argv[0], which may be a bare name found on PATH).
wxString RunningExecutablePath();
