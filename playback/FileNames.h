#pragma once
// File names are bytes, and a name given on the command line or typed elsewhere need not be
// UTF-8. Inside a wxString each byte that is not part of strict UTF-8 stands as U+100000 plus
// the byte (the toolkit's own file-name conversion does the same), so the name reaches the
// system again exactly as it came.
#include <string>

#include <wx/string.h>

wxString FileNameFromBytes(const std::string& bytes);
std::string FileNameBytes(const wxString& name);

// The name for a message: each byte that is not UTF-8 shown as U+FFFD.
wxString DisplayFileName(const wxString& name);
wxString DisplayFileNameBytes(const std::string& bytes);

// Why a file was refused, for a message: no such file, a folder, a named pipe, an empty file,
// no permission..., or when none of these holds, whyReadable. Translated.
wxString FileOpenProblem(const wxString& name, const wxString& whyReadable);
// Why a file could not be written, from the system's error number: no permission, a folder,
// folder missing, not a directory (a part of the path is a file), no space left, or the
// system's own text. Translated.
wxString FileWriteProblem(int error);
// "not a recording", translated.
wxString NotARecording();
// "the recording in this player is cut short", translated.
wxString RecordingCutShort();
// "the header of the recording in this player is damaged", translated.
wxString RecordingHeaderDamaged();
