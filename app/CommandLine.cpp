/*
 * Declares the program's switches on a toolkit command-line parser and turns the parsed result
 * into CommandLineOptions, refusing contradictory batch requests. DescribeCommandLine must run
 * before parsing and ReadParsedCommandLine after it. ProgramArguments keeps each argument as a
 * wide string, plus a null-terminated pointer array for the toolkit's entry point.
 */
#include "app/CommandLine.h"

#include <wx/cmdline.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "playback/FileNames.h"

void DescribeCommandLine(wxCmdLineParser& parser) {
    parser.AddSwitch("c", "combine", _("Combine PS Files and Clipora into an executable"));
    parser.AddSwitch("e", "extract", _("Extract the PS Files from this executable"));
    parser.AddOption("i", "input",
                     _("The name of the PS file, the PSI file will be found automatically"));
    parser.AddOption("o", "output", _("The name of the output file"));
    parser.AddParam(_("PS file to play"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool ReadParsedCommandLine(const wxCmdLineParser& parser, CommandLineOptions& options) {
    options.combine = parser.Found("c");
    options.extract = parser.Found("e");
    wxString value;
    if (parser.Found("i", &value)) options.inputPath = value;
    if (parser.Found("o", &value)) options.outputPath = value;

    // The checks run before the positional parameter is read, so a refused combination leaves
    // psFileParameter untouched. outputPath starts as "cliporaOut.ps", so extract fails on its
    // output check only when -o names an empty path.
    if (options.combine && options.extract) {
        wxLogError(_("Cannot combine and extract in the same run"));
        return false;
    }
    if (options.combine && (options.inputPath.empty() || options.outputPath.empty())) {
        wxLogError(_("Combining a video with the player requires an input and output filename."));
        return false;
    }
    if (options.extract && options.outputPath.empty()) {
        wxLogError(_("Extracting a video from the player requires at least an output filename."));
        return false;
    }
    if (parser.GetParamCount() > 0) options.psFileParameter = parser.GetParam(0);
    return true;
}

ProgramArguments::ProgramArguments(int argc, char** argv) : m_count(argc) {
    for (int i = 0; i < argc; ++i) m_values.push_back(FileNameFromBytes(argv[i]).ToStdWstring());
    // Pointers are taken only after every string is stored: a push_back into m_values could
    // reallocate and move a short string's characters, leaving pointers taken earlier dangling.
    for (std::wstring& value : m_values) m_pointers.push_back(value.data());
    // A trailing null entry, as argv has after its last argument.
    m_pointers.push_back(nullptr);
}
