#include "playback/ReadFailure.h"

#include <wx/intl.h>

#include "recording/PsFile.h"

wxString PacketReadProblem(const PsFile& reader, int result) {
    if (reader.IndexChanged()) return _("the index was changed or cut short while the recording was open");
    if (reader.PsChanged()) return _("the recording was changed or cut short while it was open");
    if (result != PS_ERR_READ && result != PS_ERR_SEEK) return DamagedDataText();
    return reader.LastReadError() != 0 ? _("read error") : _("cut short");
}

bool PacketIsDamaged(const PsFile& reader, int result) {
    return result != PS_OK && result != PS_ERR_READ && result != PS_ERR_SEEK && !reader.IndexChanged() &&
           !reader.PsChanged();
}

wxString DamagedDataText() { return _("damaged data"); }
