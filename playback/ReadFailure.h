#pragma once
// Why a packet of an open recording could not be read, for the messages that name the failed
// read (the pane panel's, the export's summary): the reader's own results say only that a read
// failed.
#include <wx/string.h>

class PsFile;

// In words, translated: the index or the PS changed while the recording was open, the system
// refused the read, or the file ends before the packet; empty when the bytes were there but
// are not the packet the index names. result is what the reader returned.
wxString PacketReadProblem(const PsFile& reader, int result);
