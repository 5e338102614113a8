#include "playback/ReadFailure.h"

#include <wx/intl.h>

#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "recording/PsFile.h"

wxString PacketReadProblem(const PsFile& reader, int result) {
    if (reader.IndexChanged()) return _("the index was changed or cut short while the recording was open");
    if (reader.PsChanged()) return _("the recording was changed or cut short while it was open");
    if (result != PS_ERR_READ && result != PS_ERR_SEEK) return DamagedDataText();
    return reader.LastReadError() != 0 ? _("read error") : _("cut short");
}

wxString ReasonWithCode(const wxString& why, long result) {
    // The reason is translated, in the message's own direction: set apart, it would turn the
    // code after it round where the message reads right to left (as the toolkit lays it out).
    // TRANSLATORS: why something failed, in words, then the reader's error number (such as -1).
    return wxString::Format(_("%s (error %s)"), why, LeftToRightInMessage(wxString::Format("%li", result)));
}

wxString PacketReadFailureText(unsigned channel, unsigned entry, const wxString& why, long result) {
    // TRANSLATORS: a packet of the recording could not be read: its channel and its number in the
    // channel, then why with the reader's error number.
    return wxString::Format(_("Read channel[%u] num[%u]: %s"), channel, entry, ReasonWithCode(why, result));
}

wxString IndexReadFailureText(const wxString& indexName, const wxString& why, long result) {
    // TRANSLATORS: the recording's index file could not be read on: its name, then why with the
    // reader's error number.
    return wxString::Format(_("Read index %s: %s"), IsolatedInMessage(DisplayFileName(indexName)),
                            ReasonWithCode(why, result));
}

bool PacketIsDamaged(const PsFile& reader, int result) {
    return result != PS_OK && result != PS_ERR_READ && result != PS_ERR_SEEK && !reader.IndexChanged() &&
           !reader.PsChanged();
}

wxString DamagedDataText() { return _("damaged data"); }
