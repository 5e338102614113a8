/*
 * Builds the warning shown when the sound library cannot start, choosing one of three texts from
 * the messages the sound system printed. A message naming a missing library wins. Failing that, an
 * ALSA settings file named as unreadable gives a text naming the file and, where a message carries
 * a position, its line and problem. Otherwise the library's own error is shown with every message
 * joined after it. Each name and reason passes through IsolatedInMessage before it is placed in
 * the translated text.
 */
#include "playback/SoundUnavailable.h"

#include <wx/intl.h>

#include <cstdlib>
#include <regex>

#include "platform/DynamicLibrary.h"
#include "playback/BidiText.h"

wxString SoundUnavailableText(const wxString& libraryError, const std::vector<std::string>& systemMessages) {
    // ALSA names a settings file it cannot read ("/home/u/.asoundrc may be old or corrupted: ...")
    // and, before that, where in it the reading stopped ("_toplevel_:4:0:Unexpected char").
    static const std::regex unreadable("^(.+) may be old or corrupted");
    // Group 1 is the number after the first colon (the line), the column is skipped, and group 2
    // is the rest; regex_match needs the whole message to fit this shape.
    static const std::regex position("^[^:]*:([0-9]+):[0-9]+:(.+)$");
    // The sound library itself, or one it needs, is not on this machine.
    for (const std::string& message : systemMessages) {
        // A pass of its own before the others: a missing library outranks a settings file named in
        // any message, whatever order the messages came in.
        const std::string missing = platform::MissingLibraryIn(message);
        if (!missing.empty())
            return wxString::Format(_("Sound is unavailable: the library %s is missing. Recordings play without sound."),
                                    IsolatedInMessage(wxString::FromUTF8(missing)));
    }
    std::string file, problem;
    for (const std::string& message : systemMessages) {
        std::smatch m;
        // Only the first match of each kind is kept, so a later message cannot replace a file or
        // line already found; both are looked for in one pass because they can come in either
        // order.
        if (file.empty() && std::regex_search(message, m, unreadable)) file = m[1];
        if (problem.empty() && std::regex_match(message, m, position))
            problem = wxString::Format(_("line %d: %s"), std::atoi(m[1].str().c_str()),
                                       wxString::FromUTF8(m[2].str())).utf8_string();
    }
    // Without a line and problem from the messages, the library's own error stands in as the
    // reason.
    if (!file.empty())
        return wxString::Format(_("Sound is unavailable: the sound settings in %s cannot be read (%s). "
                                  "Recordings play without sound until that file is corrected or removed."),
                                IsolatedInMessage(wxString::FromUTF8(file)),
                                IsolatedInMessage(problem.empty() ? libraryError : wxString::FromUTF8(problem)));
    // The fallback joins everything in order, e.g. "Unanticipated host error; first message;
    // second message".
    wxString why = libraryError;
    for (const std::string& message : systemMessages) why += "; " + wxString::FromUTF8(message);
    return wxString::Format(_("Sound is unavailable: the sound system could not start (%s). "
                              "Recordings play without sound."),
                            IsolatedInMessage(why));
}
