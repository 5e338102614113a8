// The catalogs travel inside the program: with a German environment the main window's menus
// come out German, from the archive unpacked into the private temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <wx/intl.h>
#include <wx/menu.h>

#include "FakePlaybackView.h"
#include "app/CliporaPro.h"
#include "app/MainFrame.h"
#include "app/TempDirectory.h"
#include "support/TestSupport.h"

namespace {

class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvOverride() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

wxString MenuLabels(MainFrame* frame) {
    wxMenuBar* bar = frame->GetMenuBar();
    wxString all;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) all += bar->GetMenuLabelText(i) + "|";
    all += bar->FindItem(ID_OPEN)->GetItemLabel() + "|";
    all += bar->FindItem(ID_TIMELAPSE_FIRST + 1)->GetItemLabel() + "|";
    all += bar->FindItem(ID_TIMELAPSE_FIRST + 4)->GetItemLabel();
    return all;
}

MainFrame* MakeFrame() {
    return new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
        return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
    });
}

class VerboseCapture : public wxLog {
public:
    std::string text;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
        text += msg.utf8_string() + "\n";
    }
};

// Starts the catalogs as the program does under LANG=lang and returns the menu texts; the
// verbose log of the start goes to *log.
std::string MenusIn(const char* lang, bool* germanCatalogUnpacked, std::string* log) {
    testsupport::TempDir tmp;
    EnvOverride tmpdir("TMPDIR", tmp.path().c_str());
    EnvOverride all("LC_ALL", nullptr);
    EnvOverride messages("LC_MESSAGES", nullptr);
    EnvOverride language("LANG", lang);

    wxString tempDirectory;
    std::unique_ptr<wxLocale> locale;
    auto* capture = new VerboseCapture;
    wxLog* previous = wxLog::SetActiveTarget(capture);
    bool wasVerbose = wxLog::GetVerbose();
    wxLog::SetVerbose(true);
    EXPECT_TRUE(PrepareTempDirectoryAndLocale("/usr/bin/clipora", &tempDirectory, &locale));
    wxLog::SetVerbose(wasVerbose);
    wxLog::SetActiveTarget(previous);
    *log = capture->text;
    delete capture;
    struct stat st;
    *germanCatalogUnpacked = stat((tempDirectory + "/locale/de/clipora.mo").utf8_str(), &st) == 0;
    MainFrame* frame = MakeFrame();
    std::string labels = MenuLabels(frame).utf8_string();
    frame->Destroy();
    locale.reset();
    EXPECT_TRUE(RemoveDirectoryTree(tempDirectory.utf8_string()));
    return labels;
}

TEST(GermanMenus, FollowTheLanguageOfTheEnvironment) {
    bool unpacked = false;
    std::string log;
    EXPECT_EQ(MenusIn("de_DE.UTF-8", &unpacked, &log),
              "Datei|Optionen|Werkzeuge|Hilfe|Öffnen...\tCtrl+O|1 Sekunde|15 Sekunden");
    EXPECT_TRUE(unpacked);
    EXPECT_EQ(log.find("Unsupported locale"), std::string::npos) << log;

    // A language without a catalog stays English and says so in the verbose log; US English
    // needs no catalog and says nothing.
    EXPECT_EQ(MenusIn("is_IS.UTF-8", &unpacked, &log), "File|Options|Tools|Help|Open...\tCtrl+O|1 second|15 seconds");
    EXPECT_NE(log.find("Unsupported locale - using English"), std::string::npos) << log;
    EXPECT_EQ(MenusIn("en_US.UTF-8", &unpacked, &log), "File|Options|Tools|Help|Open...\tCtrl+O|1 second|15 seconds");
    EXPECT_EQ(log.find("Unsupported locale"), std::string::npos) << log;
}

}  // namespace
