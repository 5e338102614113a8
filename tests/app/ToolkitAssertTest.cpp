/*
 * Checks that LogToolkitAssertions installs LogToolkitAssertion as the wxWidgets assert handler.
 * With that handler, a failed wxFAIL_MSG or wxCHECK_MSG is logged at info level with its message
 * and function name, and the program goes on. Such records appear only while verbose logging is
 * on. ProgramAssertHandler swaps in the program's handler and a capturing log target for one test,
 * then restores both afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/debug.h>
#include <wx/log.h>

#include "app/ToolkitAssert.h"

namespace {

class CaptureLog : public wxLog {
public:
    std::vector<std::pair<wxLogLevel, wxString>> records;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        records.emplace_back(level, msg);
    }
};

// The program's handler installed for one test; the test's own handler (which fails the test)
// comes back afterwards.
class ProgramAssertHandler {
public:
    // wxSetAssertHandler returns the handler it replaces, so the test's own handler is saved
    // before the program's is installed; the destructor undoes the steps in reverse order.
    ProgramAssertHandler() : m_testHandler(wxSetAssertHandler(nullptr)) {
        LogToolkitAssertions();
        m_previousLog = wxLog::SetActiveTarget(&m_log);
        m_verbose = wxLog::GetVerbose();
    }
    ~ProgramAssertHandler() {
        wxLog::SetVerbose(m_verbose);
        wxLog::SetActiveTarget(m_previousLog);
        wxSetAssertHandler(m_testHandler);
    }
    CaptureLog& Log() { return m_log; }
    // The current handler can only be read by replacing it, so it is swapped out for null and put
    // straight back.
    wxAssertHandler_t Installed() {
        wxAssertHandler_t installed = wxSetAssertHandler(nullptr);
        wxSetAssertHandler(installed);
        return installed;
    }

private:
    wxAssertHandler_t m_testHandler;
    CaptureLog m_log;
    wxLog* m_previousLog = nullptr;
    bool m_verbose = false;
};

bool FailingCheck(int value) {
    wxCHECK_MSG(value > 0, false, "value must be positive");
    return true;
}

TEST(ToolkitAssert, FailedAssertionsGoToTheVerboseLogAndTheProgramGoesOn) {
    ProgramAssertHandler program;
    // Compares against the handler's address, so a wrapper that only logs the same text would fail
    // this check.
    EXPECT_EQ(program.Installed(), &LogToolkitAssertion);

    wxLog::SetVerbose(true);
    wxFAIL_MSG("trying to encode undefined Unicode character");
    EXPECT_FALSE(FailingCheck(-1));  // the check's own way out is still taken
    ASSERT_EQ(program.Log().records.size(), 2u);
    // The failure arrives as an info-level record, not an error, so it reaches the user only as
    // verbose output.
    EXPECT_EQ(program.Log().records[0].first, wxLOG_Info);
    EXPECT_NE(program.Log().records[0].second.find("trying to encode undefined Unicode character"),
              wxString::npos);
    EXPECT_NE(program.Log().records[1].second.find("value must be positive"), wxString::npos);
    EXPECT_NE(program.Log().records[1].second.find("FailingCheck"), wxString::npos);

    // Without --verbose nothing reaches the user.
    wxLog::SetVerbose(false);
    wxFAIL_MSG("quiet");
    // The count stays at 2: with verbose logging off, the failure leaves no record.
    EXPECT_EQ(program.Log().records.size(), 2u);
}

}  // namespace
