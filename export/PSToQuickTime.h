#pragma once
// The MOV export: one QuickTime movie per video channel of the recording, with the channel's
// camera name and time as a text track and the chosen audio channel's audio. The movies are
// complete when Run returns.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportJob.h"
#include "export/QuickTimeFile.h"
#include "playback/OverlayStyle.h"

class PSToQuickTime : public ExportJob {
public:
    // A path without extension gets "mov".
    PSToQuickTime(wxWindow* parent, const wxString& path);
    virtual ~PSToQuickTime();

    // styles: one per video channel; a channel without a style is not exported. 0 after a run
    // (also after errors and cancel), -1 when the reader has no open recording.
    int Run(PsFile& reader, const std::vector<OverlayStyle>& styles);
    // The files Run would write (that may exist already), in channel order.
    std::vector<std::string> OutputPaths(PsFile& reader, const std::vector<OverlayStyle>& styles);

private:
    std::array<std::unique_ptr<QuickTimeFile>, 16> m_writers;
};
