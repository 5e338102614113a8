// The real player whose File > Save As is answered from the command line, for tests that need a
// whole program busy saving (a signal during the export): the first argument is the path typed
// in the save dialog, the rest is the player's own command line. The Save As starts once the
// window is up with its recording open.
#include <cstdio>
#include <vector>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "app/CliporaPro.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/ToolkitAssert.h"

namespace {

wxString g_typedPath;

class SaveAsPlayer : public CliporaPro {
public:
    bool OnInit() override {
        if (!CliporaPro::OnInit()) return false;
        MainFrame* frame = GetMainFrame();
        frame->SetSaveDialogHook([](wxFileDialog&, wxString* path, int* filterIndex) {
            *path = g_typedPath;
            // The type chosen is the one the typed ending names, as a user picks it.
            const wxString ext = wxFileName(g_typedPath).GetExt().Lower();
            *filterIndex = ext == "mov" ? 1 : ext == "exe" || ext == "ps" ? 2 : 0;
            return int(wxID_OK);
        });
        frame->CallAfter([frame] {
            std::fprintf(stderr, "save as begins\n");
            wxCommandEvent event(wxEVT_MENU, ID_SAVE_AS);
            frame->GetEventHandler()->ProcessEvent(event);
            std::fprintf(stderr, "save as ended\n");
        });
        return true;
    }
};

}  // namespace

CliporaPro& wxGetApp() { return *static_cast<CliporaPro*>(wxApp::GetInstance()); }

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TYPED-PATH [player arguments]\n", argv[0]);
        return 2;
    }
    LogToolkitAssertions();
    g_typedPath = wxString::FromUTF8(argv[1]);
    std::vector<char*> args = {argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    int playerArgc = argc - 1;
    wxApp::SetInstance(new SaveAsPlayer);
    return wxEntry(playerArgc, args.data());
}
