#include "app/CliporaPro.h"

#include <fcntl.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/cmdline.h>
#include <wx/colour.h>
#include <wx/filename.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/evtloop.h>
#include <wx/generic/logg.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/mstream.h>
#include <wx/translation.h>

#include "app/BatchInterrupt.h"
#include "app/CommandLine.h"
#include "app/LocaleArchive.h"
#include "app/MainFrame.h"
#include "app/TempDirectory.h"
#include "app/VersionInfo.h"
#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "playback/PortAudioApi.h"
#include "playback/TimeText.h"
#include "renderer/D3DRenderer.h"
#include "renderer/LensLibrary.h"

namespace {

struct NamedColour {
    const char* name;
    unsigned char red, green, blue;
};

// The overlay colours of the view settings are stored by these names.
const NamedColour kColourNames[] = {
    {"WHITE", 255, 255, 255},  {"CYAN", 0, 255, 255},     {"VIOLET", 255, 0, 255},
    {"YELLOW", 255, 255, 0},   {"LIGHT GREY", 192, 192, 192}, {"RED", 255, 0, 0},
    {"LIME GREEN", 0, 255, 0}, {"BLUE", 0, 0, 255},       {"GREY", 128, 128, 128},
    {"TURQUOISE", 0, 128, 128}, {"PURPLE", 128, 0, 128}, {"DARK OLIVE GREEN", 128, 128, 0},
    {"BLACK", 0, 0, 0},        {"FIREBRICK", 128, 0, 0},  {"FOREST GREEN", 0, 128, 0},
    {"NAVY", 0, 0, 128},
};

// Batch runs have no window to show messages in: they go to standard error.
class StderrLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Message || (level <= wxLOG_Info && GetVerbose()))
            std::fprintf(stderr, "clipora: %s\n", static_cast<const char*>(msg.utf8_str()));
    }
};

class BatchApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};

// Whether argv could ask for a batch run or for help; the real parser decides afterwards.
bool MayBeBatchRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--combine" || arg == "--extract" || arg == "--help") return true;
        if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' &&
            arg.find_first_of("ceh?", 1) != std::string::npos && arg[1] != 'i' && arg[1] != 'o')
            return true;
    }
    return false;
}

// Signals arrive through GLib's main loop, which is the toolkit's: the toolkit's own signal
// handlers only run once something else wakes an idle loop, so a player left paused never
// heard its SIGTERM. The handler only notes the signal and wakes the loop through a pipe.
const int kCloseSignals[3] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t g_signalled = 0;
int g_wakePipe[2] = {-1, -1};
guint g_wakeSource = 0;
int g_endDeferrals = 0;

void NoteSignal(int) {
    const int saved = errno;
    g_signalled = 1;
    const char byte = 1;
    if (g_wakePipe[1] >= 0) (void)!write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

// Counts the modal dialogs on screen, native message boxes included: those run a loop of their
// own that the toolkit's active loop does not show.
class ModalDialogCount : public wxModalDialogHook {
public:
    int open = 0;

protected:
    int Enter(wxDialog*) override {
        ++open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { --open; }
};
ModalDialogCount* g_modalDialogs = nullptr;

// Whether the signal came through a loop nested in the main one: a modal dialog, the log's
// message box, a progress dialog's yield. Closing the windows then cannot end the program
// (the nested loop goes on) and destroys the main window under the dialog, which touches it
// again when it returns.
bool InsideNestedLoop() {
    if (g_modalDialogs && g_modalDialogs->open > 0) return true;
    wxEventLoopBase* main = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
    return !main || wxEventLoopBase::GetActive() != main || main->IsYielding();
}

// The toolkit's log, except that once a signal came nobody is left to answer a message box:
// what is still to show goes to stderr.
class SignalAwareLogGui : public wxLogGui {
public:
    void Flush() override {
        if (!g_signalled) {
            wxLogGui::Flush();
            return;
        }
        for (const wxString& message : m_aMessages)
            std::fprintf(stderr, "clipora: %s\n", static_cast<const char*>(message.utf8_str()));
        Clear();
    }
};

gboolean CloseOnSignal(gint fd, GIOCondition, gpointer) {
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    if (!g_signalled) return G_SOURCE_CONTINUE;
    // Save As stops by itself and wakes the loop again when done, unless a message box holds
    // it up: then only ending at once keeps the signal from being lost.
    const bool boxOpen = g_modalDialogs && g_modalDialogs->open > 0;
    if (g_endDeferrals > 0 && !boxOpen) return G_SOURCE_CONTINUE;
    if (InsideNestedLoop()) {
        if (CliporaPro* app = GetCliporaApp()) app->EndAtOnce();
    }
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (top) top->Close(true);
    else if (wxTheApp) wxTheApp->ExitMainLoop();
    // The closed window is deleted at idle time, and a player nobody touches has no other
    // event coming to start idle processing.
    wxWakeUpIdle();
    return G_SOURCE_CONTINUE;
}

void WatchCloseSignals() {
    if (g_wakeSource) return;
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wakeSource = g_unix_fd_add(g_wakePipe[0], G_IO_IN, &CloseOnSignal, nullptr);
    struct sigaction action = {};
    action.sa_handler = &NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kCloseSignals) sigaction(signal, &action, nullptr);
    if (!g_modalDialogs) {
        g_modalDialogs = new ModalDialogCount;
        g_modalDialogs->Register();
    }
}

void StopWatchingCloseSignals() {
    if (!g_wakeSource) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kCloseSignals) sigaction(signal, &action, nullptr);
    g_source_remove(g_wakeSource);
    g_wakeSource = 0;
    for (int& fd : g_wakePipe) {
        close(fd);
        fd = -1;
    }
    delete g_modalDialogs;
    g_modalDialogs = nullptr;
}

// The X server going away (the session ends, a remote display drops) ends the program inside
// Xlib, which calls the toolkit's handler and then exits without the application's exit step.
XIOErrorHandler g_toolkitDisplayLost = nullptr;

int OnDisplayLost(Display* display) {
    if (CliporaPro* app = GetCliporaApp()) {
        const wxString& folder = app->GetTempDirectory();
        if (!folder.empty()) RemoveDirectoryTree(FileNameBytes(folder));
    }
    return g_toolkitDisplayLost ? g_toolkitDisplayLost(display) : 0;
}

// The user's language with the catalogs the loader finds (the toolkit's default loader, over
// the lookup folders, when loader is null).
void SetUpLocale(std::unique_ptr<wxLocale>* locale, wxTranslationsLoader* loader) {
    *locale = std::make_unique<wxLocale>();
    {
        // A language the C library has no locale for still gets its catalogs; only the
        // toolkit's complaint about setlocale is kept out of the user's way.
        wxLogNull quiet;
        (*locale)->Init(wxLANGUAGE_DEFAULT, wxLOCALE_DONT_LOAD_DEFAULT);
    }
    wxTranslations* translations = wxTranslations::Get();
    if (translations && loader) translations->SetLoader(loader);
    else delete loader;
    // The toolkit's words only beside the program's own: a language the program does not carry
    // stays English throughout, though the system may have the toolkit's catalog for it (its
    // "File" would be translated in an English menu). Added first, so the program's own
    // translation of a text both have wins.
    if (translations && !translations->GetBestTranslation("clipora").empty()) translations->AddStdCatalog();
    (*locale)->AddCatalog("oem");
    if (!(*locale)->AddCatalog("clipora") && wxLocale::GetSystemLanguage() != wxLANGUAGE_ENGLISH_US)
        wxLogVerbose("Unsupported locale - using English");
}

}  // namespace

bool PrepareTempDirectoryAndLocale(const wxString& programPath, wxString* tempDirectory,
                                   std::unique_ptr<wxLocale>* locale) {
    std::string temp = MakePrivateTempDirectory(FileNameBytes(programPath));
    if (temp.empty()) {
        // Nowhere to unpack the catalogs into, yet the message that says so is the user's to
        // read: the catalogs are read where they lie in the program.
        const int error = errno;
        SetUpLocale(locale, NewArchiveTranslationsLoader());
        errno = error;
        return false;
    }
    *tempDirectory = FileNameFromBytes(temp);

    wxFileName exe(programPath);
    exe.MakeAbsolute();
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(exe.GetPath(wxPATH_GET_SEPARATOR) + "locale");

    const void* data = nullptr;
    size_t size = 0;
    if (LoadRcDataResource("locale", &data, &size)) {
        wxString folder = *tempDirectory + wxFileName::GetPathSeparator() + "locale";
        if (wxFileName::Mkdir(folder, 0700)) {
            wxMemoryInputStream stream(data, size);
            const std::string bytes = FileNameBytes(folder);
            if (UnzipToDirectory(stream, bytes)) {
                wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder);
                // Used only when no lens library sits beside the program.
                LoadDewarpLibrary(bytes.c_str());
                // Likewise D3DX, loaded when Direct3D is first asked for.
                SetD3DXDirectory(bytes.c_str());
            }
        }
    }

    SetUpLocale(locale, nullptr);
    return true;
}

CliporaPro::CliporaPro() = default;
CliporaPro::~CliporaPro() = default;

CliporaPro* GetCliporaApp() { return dynamic_cast<CliporaPro*>(wxApp::GetInstance()); }

wxString CliporaPro::GetExecutablePath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) return FileNameFromBytes(std::string(buffer, static_cast<size_t>(n)));
    wxAppConsole* app = wxAppConsole::GetInstance();
    wxFileName name(app ? app->argv[0] : wxString());
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG);
    return name.GetFullPath();
}

wxString CliporaPro::GetVersionInfoString(const wxString& name) {
    return ReadVersionInfoString(GetExecutablePath(), name);
}
wxString CliporaPro::GetCompanyName() { return ReadCompanyName(GetExecutablePath()); }
wxString CliporaPro::GetProductName() { return ReadProductName(GetExecutablePath()); }
wxString CliporaPro::GetProductVersion() { return ReadProductVersion(GetExecutablePath()); }

void AddOverlayColourNames() {
    for (const NamedColour& c : kColourNames)
        wxTheColourDatabase->AddColour(c.name, wxColour(c.red, c.green, c.blue));
}

bool CliporaPro::OnInit() {
    // A logout, a closed terminal or Ctrl+C ends the program through the normal close, so the
    // private temporary directory goes too. Set first: a signal during start-up is held until
    // the main loop runs instead of killing the program with its directory left behind.
    WatchCloseSignals();
    // The sound library's start overlaps unpacking the archive and building the window.
    StartSystemPortAudioEarly();
    delete wxLog::SetActiveTarget(new SignalAwareLogGui);
    // The log's boxes are titled "<name> Error"; the name would otherwise be the executable's
    // file name, which a self-contained player gets from whoever saved it.
    SetAppDisplayName(GetProductName());

    wxInitAllImageHandlers();
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    AddOverlayColourNames();

    if (!PrepareTempDirectoryAndLocale(argv[0], &m_tempDirectory, &m_locale)) {
        // Said, not silent: a player (a bundle its recipient opens) would otherwise end without
        // a word when its temporary folder is missing or cannot be written.
        const int error = errno;
        wxLogError("%s (%s: %s)", CannotWriteTempText(), IsolatedInMessage(DisplayFileNameBytes(TempFolder())),
                   IsolatedInMessage(FileWriteProblem(error)));
        wxLog::FlushActive();
        return false;
    }
    // Set once the toolkit's own handler is in place, which it calls after ours.
    if (!g_toolkitDisplayLost) g_toolkitDisplayLost = XSetIOErrorHandler(&OnDisplayLost);

    // The toolkit skips OnExit after a start-up that ends here, so the directory goes now.
    auto endStartUp = [this] {
        StopWatchingCloseSignals();
        RemoveDirectoryTree(FileNameBytes(m_tempDirectory));
        m_tempDirectory.clear();
        return false;
    };
    if (!wxApp::OnInit()) return endStartUp();  // parses the command line

    if (m_combine) {
        Combine(m_outputPath, m_inputPath);
        return endStartUp();
    }
    if (m_extract) {
        if (m_inputPath.empty()) m_inputPath = GetExecutablePath();
        Extract(m_inputPath, m_outputPath);
        return endStartUp();
    }

    m_twelveHourClock = LocaleUses12HourClock();

    m_mainFrame = new MainFrame(GetProductName());
    m_mainFrame->SetClientSize(720, 450);
    m_mainFrame->Show(true);
    SetTopWindow(m_mainFrame);
    SetExitOnFrameDelete(true);
    // The toolkit keeps the loop running while any other top-level window exists, hidden
    // dialogs included; the main window's end is the program's end.
    m_mainFrame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_mainFrame) {
            m_mainFrame = nullptr;
            ExitMainLoop();
        }
        event.Skip();
    });

    if (!m_psFileParameter.empty())
        m_mainFrame->OpenFile(m_psFileParameter);
    else
        m_mainFrame->OpenAppendedRecording(GetExecutablePath(), m_tempDirectory);
    return true;
}

bool CliporaPro::SignalReceived() { return g_signalled != 0; }

CliporaPro::SignalEndDeferred::SignalEndDeferred() { ++g_endDeferrals; }

CliporaPro::SignalEndDeferred::~SignalEndDeferred() {
    // The signal that came meanwhile was put off: act on it now.
    if (--g_endDeferrals == 0 && g_signalled && g_wakePipe[1] >= 0) {
        const char byte = 1;
        (void)!write(g_wakePipe[1], &byte, 1);
    }
}

void CliporaPro::EndAtOnce() {
    // The windows stay as they are (the process's end takes them); the lens library stays
    // loaded, as a decoder may still be using it. What the exit step leaves on disk goes.
    if (!m_tempDirectory.empty() && !RemoveDirectoryTree(FileNameBytes(m_tempDirectory)))
        std::fprintf(stderr, "clipora: %s\n", static_cast<const char*>(_("Could not remove temporary directory").utf8_str()));
    std::fflush(nullptr);
    _exit(0);
}

int CliporaPro::OnExit() {
    StopWatchingCloseSignals();
    UnloadDewarpLibrary();
    if (!m_tempDirectory.empty() && !RemoveDirectoryTree(FileNameBytes(m_tempDirectory)))
        wxLogError(_("Could not remove temporary directory"));
    m_tempDirectory.clear();
    return wxApp::OnExit();
}

void CliporaPro::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    DescribeCommandLine(parser);
}

bool CliporaPro::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser)) return false;
    CommandLineOptions options;
    if (!ReadParsedCommandLine(parser, options)) return false;
    m_combine = options.combine;
    m_extract = options.extract;
    m_inputPath = options.inputPath;
    m_outputPath = options.outputPath;
    m_psFileParameter = options.psFileParameter;
    return true;
}

int CliporaPro::RunBatchIfRequested(int argc, char** argv) {
    if (!MayBeBatchRun(argc, argv)) return -1;
    CatchBatchInterrupts();

    wxApp::SetInstance(new BatchApp);
    ProgramArguments arguments(argc, argv);
    int wxArgc = argc;
    if (!wxEntryStart(wxArgc, arguments.Values())) {
        std::fprintf(stderr, "clipora: cannot initialise the toolkit\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new StderrLog);

    wxString tempDirectory;
    std::unique_ptr<wxLocale> locale;
    // Without its temporary folder the batch run still works, its catalogs read from the program.
    bool haveTemp = PrepareTempDirectoryAndLocale(arguments.Values()[0], &tempDirectory, &locale);

    int status = -1;
    wxCmdLineParser parser(argc, arguments.Values());
    wxAppConsole::GetInstance()->OnInitCmdLine(parser);
    DescribeCommandLine(parser);
    CommandLineOptions options;
    int parsed = parser.Parse(true);
    if (parsed == -1) {
        status = 0;  // help shown
    } else if (parsed != 0 || !ReadParsedCommandLine(parser, options)) {
        status = 1;
    } else if (options.combine) {
        status = Combine(options.outputPath, options.inputPath) ? 0 : 1;
    } else if (options.extract) {
        if (options.inputPath.empty()) options.inputPath = GetExecutablePath();
        status = Extract(options.inputPath, options.outputPath) ? 0 : 1;
    }

    if (haveTemp) RemoveDirectoryTree(FileNameBytes(tempDirectory));
    // A run that finished before the signal came keeps its result. Said while the catalogs,
    // read into memory, are still in use.
    if (status != 0 && BatchInterrupted()) {
        wxLogError(_("Interrupted by %s: partial and temporary files removed. Failing"),
                   BatchInterruptName(BatchInterruptSignal()));
        status = 128 + BatchInterruptSignal();
    }
    locale.reset();
    wxEntryCleanup();
    return status;
}
