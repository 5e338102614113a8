/*
 * A wxLog target that makes itself the active target and turns on verbose logging for its
 * lifetime. It stores the UTF-8 text of each record in lines, then puts back the previous target
 * and verbosity when destroyed, so it belongs on the stack around the code being tested.
 */
#pragma once
// Collects the verbose log lines of the code under test.
#include <string>
#include <vector>

#include <wx/log.h>

class LogCapture : public wxLog {
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)), m_wasVerbose(wxLog::GetVerbose())
    {
        wxLog::SetVerbose(true);
    }
    ~LogCapture() override
    {
        wxLog::SetVerbose(m_wasVerbose);
        wxLog::SetActiveTarget(m_previous);
    }
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;

protected:
    // The level and record info are ignored, so messages of every level end up in lines.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        lines.push_back(message.utf8_string());
    }

private:
    wxLog* m_previous;
    bool m_wasVerbose;
};
