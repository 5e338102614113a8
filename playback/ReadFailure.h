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

// A reason in words, translated, with the reader's result after it: "damaged data (error -1)".
wxString ReasonWithCode(const wxString& why, long result);

// What is said of a packet that could not be read: its channel and its number in the channel
// (both counted from 0, as the index counts them), then why and the reader's result.
wxString PacketReadFailureText(unsigned channel, unsigned entry, const wxString& why, long result);

// What is said of an index that could not be read on: its file name, then why and the result.
wxString IndexReadFailureText(const wxString& indexName, const wxString& why, long result);

// Whether a failed read found damaged data: the files are as they were when opened and every
// byte asked for was read, but they are not the packet the index names. Such a packet can be
// passed over; the next may well read.
bool PacketIsDamaged(const PsFile& reader, int result);

// "damaged data", translated.
wxString DamagedDataText();
