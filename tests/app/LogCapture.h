#pragma once
// The toolkit's log messages of a stretch of a test, one a line, instead of the log's boxes.
#include <string>

#include <wx/log.h>

class LogCapture : public wxLog {
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }
    std::string text;
    int records = 0;
    wxLogLevel level = wxLOG_Max;  // of the last record

protected:
    void DoLogRecord(wxLogLevel recordLevel, const wxString& msg, const wxLogRecordInfo&) override {
        text += msg.utf8_string() + "\n";
        ++records;
        level = recordLevel;
    }

private:
    wxLog* m_previous;
};
