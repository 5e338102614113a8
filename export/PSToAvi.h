#pragma once
// The AVI export: one AVI file per video channel of the recording, holding the channel's
// packets unchanged and the chosen audio channel's audio. The files are complete when Run
// returns (at the latest once the job is destroyed).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "export/AviFile.h"
#include "export/ExportJob.h"

class PSToAvi : public ExportJob {
public:
    // A path without extension gets "avi".
    PSToAvi(wxWindow* parent, const wxString& path);
    ~PSToAvi();

    // 0 after a run (also after errors and cancel), -1 when the reader has no open recording.
    int Run(PsFile& reader);
    // The files Run would write (that may exist already), in channel order.
    std::vector<std::string> OutputPaths(PsFile& reader);


private:
    std::array<std::unique_ptr<AviFile>, 16> m_writers;
};
