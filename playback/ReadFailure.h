#pragma once
// Why a packet of an open recording could not be read, for the messages that name the failed
// read (the pane panel's, the export's summary): the reader's own results say only that a read
// failed.
#include <wx/string.h>

class PsFile;

// In words, translated: the index or the PS changed while the recording was open, the system
// refused the read, the file ends before the packet, or damaged data (the bytes were there but
// are not the packet the index names). result is what the reader returned.
wxString PacketReadProblem(const PsFile& reader, int result);

// Whether a failed read found damaged data: the files are as they were when opened and every
// byte asked for was read, but they are not the packet the index names. Such a packet can be
// passed over; the next may well read.
bool PacketIsDamaged(const PsFile& reader, int result);

// "damaged data", translated.
wxString DamagedDataText();
