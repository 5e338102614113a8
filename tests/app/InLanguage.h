#pragma once
// Window tests in the user's language: the program's catalogs set up under LANG as its start sets
// them up, and where the toolkit puts each character of a label as it draws it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include "app/CliporaPro.h"
#include "app/TempDirectory.h"
#include "support/TestSupport.h"

namespace inlanguage {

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

// GTK takes its default direction from the locale once, when it starts, and the program starts
// it in the C locale: left to right whatever the language, as here. What reads right to left
// does so because the program lays it out so, and a test sees it as the user does.
class DefaultDirection {
public:
    DefaultDirection() {
        m_set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "gtk_widget_set_default_direction"));
        if (m_set) m_set(kLtr);
    }
    bool Available() const { return m_set != nullptr; }

private:
    static constexpr int kLtr = 1;  // GtkTextDirection
    void (*m_set)(int) = nullptr;
};

class VerboseCapture : public wxLog {
public:
    std::string text;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
        text += msg.utf8_string() + "\n";
    }
};

// The program's catalogs set up as its start sets them up under LANG=lang (the verbose log of
// that kept), in a temporary folder of its own; all undone when the object goes.
class InLanguage {
public:
    // rightToLeft: the test counts on a language that reads right to left, the window laid out
    // so. With tempFolderGone the system's temporary folder is one that does not exist.
    InLanguage(const char* lang, bool rightToLeft, bool tempFolderGone = false)
        : m_tmpdir("TMPDIR", (m_tmp.path() + (tempFolderGone ? "/gone" : "")).c_str()), m_all("LC_ALL", nullptr),
          m_messages("LC_MESSAGES", nullptr), m_language("LANG", lang) {
        EXPECT_TRUE(m_direction.Available());
        auto* capture = new VerboseCapture;
        wxLog* previous = wxLog::SetActiveTarget(capture);
        bool wasVerbose = wxLog::GetVerbose();
        wxLog::SetVerbose(true);
        EXPECT_EQ(PrepareTempDirectoryAndLocale("/usr/bin/clipora", &tempDirectory, &m_locale), !tempFolderGone);
        wxLog::SetVerbose(wasVerbose);
        wxLog::SetActiveTarget(previous);
        log = capture->text;
        delete capture;
        if (rightToLeft) EXPECT_EQ(wxTheApp->GetLayoutDirection(), wxLayout_RightToLeft) << lang;
    }
    ~InLanguage() {
        m_locale.reset();
        if (!tempDirectory.empty()) EXPECT_TRUE(RemoveDirectoryTree(tempDirectory.utf8_string()));
    }
    bool Unpacked(const std::string& file) const {
        struct stat st;
        return stat((tempDirectory + "/locale/" + file).utf8_str(), &st) == 0;
    }

    wxString tempDirectory;
    std::string log;

private:
    testsupport::TempDir m_tmp;
    EnvOverride m_tmpdir, m_all, m_messages, m_language;
    DefaultDirection m_direction;
    std::unique_ptr<wxLocale> m_locale;
};

// A text as the toolkit draws it in a label on one line (a window wide enough for it: a label
// wraps at its width), and where it puts each of its characters. The label reads in the
// window's direction, or in the one given (a pane's, left to right).
class DrawnText {
public:
    explicit DrawnText(const wxString& text, wxLayoutDirection direction = wxLayout_Default)
        : m_window(new wxFrame(nullptr, wxID_ANY, "text")) {
        if (direction != wxLayout_Default) m_window->SetLayoutDirection(direction);
        m_window->SetClientSize(1200, 60);
        m_label = new wxStaticText(m_window, wxID_ANY, text);
        m_window->Show();
        wxYield();
    }
    ~DrawnText() {
        m_window->Destroy();
        wxYield();
    }

    // The middle of the cell of character index, in pixels from the label's left edge; it
    // turns round with the text's direction.
    double At(int index) const {
        using GetLayout = void* (*)(void*);
        struct PangoRect {
            int x, y, width, height;
        };
        using IndexToPos = void (*)(void*, int, PangoRect*);
        static auto getLayout = reinterpret_cast<GetLayout>(dlsym(RTLD_DEFAULT, "gtk_label_get_layout"));
        static auto indexToPos = reinterpret_cast<IndexToPos>(dlsym(RTLD_DEFAULT, "pango_layout_index_to_pos"));
        if (!getLayout || !indexToPos) return -1;
        const std::string bytes = m_label->GetLabel().Left(static_cast<size_t>(index)).utf8_string();
        PangoRect r{};
        indexToPos(getLayout(m_label->GetHandle()), static_cast<int>(bytes.size()), &r);
        return (r.x + r.width / 2.0) / 1024.0;  // PANGO_SCALE
    }

private:
    wxFrame* m_window;
    wxStaticText* m_label = nullptr;
};

}  // namespace inlanguage
