#pragma once
// The program's command line: a recording to play, or one of the batch runs (combine a
// recording with the player into an executable, extract it again).
#include <vector>

#include <wx/string.h>

class wxCmdLineParser;

struct CommandLineOptions {
    bool combine = false;
    bool extract = false;
    wxString inputPath;
    wxString outputPath = "cliporaOut.ps";
    wxString psFileParameter;  // the recording to play; empty when none
};

// Adds the switches, options and the optional parameter (after the toolkit's standard ones).
void DescribeCommandLine(wxCmdLineParser& parser);

// Takes the parsed values into options and checks the combinations; a refused combination is
// reported through the error log and gives false.
bool ReadParsedCommandLine(const wxCmdLineParser& parser, CommandLineOptions& options);

// The program's arguments as the toolkit takes them: every byte kept (FileNameFromBytes), where
// the toolkit's own conversion drops an argument that is not text of the locale. Must outlive
// the toolkit's use of them.
class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv);
    int& Count() { return m_count; }
    wxChar** Values() { return m_pointers.data(); }

private:
    int m_count;
    std::vector<std::wstring> m_values;
    std::vector<wxChar*> m_pointers;
};
