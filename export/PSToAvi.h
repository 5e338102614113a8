#pragma once
// The AVI export: one AVI file per video channel of the recording, holding the channel's
// packets unchanged and the chosen audio channel's audio. The files are complete once the job
// is destroyed.
#include <array>
#include <memory>

#include "export/AviFile.h"
#include "export/ExportJob.h"

class PSToAvi : public ExportJob {
public:
    // A path without extension gets "avi".
    PSToAvi(wxWindow* parent, const wxString& path);
    ~PSToAvi();

    // 0 after a run (also after errors and cancel), -1 when the reader has no open recording.
    int Run(PsFile& reader);

    AviFile& GetWriter(unsigned channel) { return *m_writers[channel]; }

private:
    std::array<std::unique_ptr<AviFile>, 16> m_writers;
};
