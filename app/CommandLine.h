#pragma once
// The program's command line: a recording to play, or one of the batch runs (combine a
// recording with the player into an executable, extract it again).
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
