// main() for tests that use wxWidgets. GUI tests (label gui) start a real wxApp on the
// display, without running its main loop; unit tests start only the base library. Every wx
// assertion becomes a test failure instead of a dialog.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

#ifdef CLIPORA_TEST_GUI
class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
#endif
}  // namespace

#ifdef CLIPORA_TEST_GUI
wxIMPLEMENT_APP_NO_MAIN(TestApp);
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
#ifdef CLIPORA_TEST_GUI
    if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "wxWidgets failed to initialise (is DISPLAY set?)\n");
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
#else
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        fprintf(stderr, "wxWidgets base failed to initialise\n");
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    return RUN_ALL_TESTS();
#endif
}
