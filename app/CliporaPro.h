#pragma once
// The application object: prepares the process (handlers, colour names, private temporary
// directory, catalogs), reads the command line and opens the main window on the recording to
// play: the one named on the command line or the one appended to the executable itself.
#include <memory>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/string.h>

class MainFrame;
class wxCmdLineParser;
enum class AppendedDataState;

class CliporaPro : public wxApp {
public:
    CliporaPro();
    ~CliporaPro() override;

    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    // The batch runs. They report failures through the error log and return false; the output
    // is written only when everything succeeded. Combine takes the player from the running
    // executable unless playerPath is given.
    static bool Combine(const wxString& output, const wxString& input,
                        const wxString& playerPath = wxString());
    static bool Extract(const wxString& executable, const wxString& output);
    // Why a player that was read carries no recording to play, translated: cut short, its
    // recording's header damaged, or none in it.
    static wxString NoRecordingReason(AppendedDataState state);

    // Called by main() before the GUI toolkit starts, so combine and extract need no display.
    // Returns the process exit status of a batch run (also of a refused command line), or -1
    // when the program should start its window.
    static int RunBatchIfRequested(int argc, char** argv);

    // The running executable's absolute path.
    static wxString GetExecutablePath();

    // Version texts of the running executable (fallback texts when it carries none).
    static wxString GetVersionInfoString(const wxString& name);
    static wxString GetCompanyName();
    static wxString GetProductName();
    static wxString GetProductVersion();

    const wxString& GetInputPath() const { return m_inputPath; }
    void SetInputPath(const wxString& path) { m_inputPath = path; }
    bool Uses12HourClock() const { return m_twelveHourClock; }
    const wxString& GetTempDirectory() const { return m_tempDirectory; }
    MainFrame* GetMainFrame() const { return m_mainFrame; }

    // Ends the process at once after removing the private temporary directory: for a signal
    // that comes while a dialog runs a loop of its own, where closing the windows cannot.
    [[noreturn]] void EndAtOnce();

    // Whether SIGTERM, SIGINT or SIGHUP came: long work before the window's loop runs stops
    // early on it, as the signal is only acted on in the loop.
    static bool SignalReceived();

    // Held while Save As writes its files. A close signal that comes meanwhile does not end the
    // program from inside the progress dialog's loop, which would leave half-written files: the
    // writing sees SignalReceived, stops and removes them, and the program closes as usual once
    // the last holder is gone.
    class SignalEndDeferred {
    public:
        SignalEndDeferred();
        ~SignalEndDeferred();
        SignalEndDeferred(const SignalEndDeferred&) = delete;
        SignalEndDeferred& operator=(const SignalEndDeferred&) = delete;
    };

private:

    wxString m_psFileParameter;
    MainFrame* m_mainFrame = nullptr;
    std::unique_ptr<wxLocale> m_locale;
    wxString m_tempDirectory;
    wxString m_inputPath;
    bool m_combine = false;
    bool m_extract = false;
    wxString m_outputPath = "cliporaOut.ps";
    bool m_twelveHourClock = false;
};

// Registers the 16 overlay colour names (the view settings store colours by these names),
// replacing the toolkit's own entries of the same names.
void AddOverlayColourNames();

// The application object, or null while another application class runs (tests).
CliporaPro* GetCliporaApp();

wxDECLARE_APP(CliporaPro);

// Steps shared by the window start-up and the batch runs: the private temporary directory and
// the catalogs unpacked into it. Returns false when the directory cannot be made (errno says
// why); the catalogs are then read from the program itself.
bool PrepareTempDirectoryAndLocale(const wxString& programPath, wxString* tempDirectory,
                                   std::unique_ptr<wxLocale>* locale);
