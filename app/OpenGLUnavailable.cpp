/*
 * Turns the loader's failure text for the OpenGL library into a message for the user. It logs that
 * message as a warning once for each distinct error that the platform layer reports.
 */
#include "app/OpenGLUnavailable.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "platform/DynamicLibrary.h"
#include "platform/OpenGLLibrary.h"
#include "playback/BidiText.h"

wxString OpenGLLibraryUnavailableText(const std::string& loaderError) {
    const std::string missing = platform::MissingLibraryIn(loaderError);
    // When no missing library name can be taken from the text, the whole loader error goes into
    // the message.
    if (!missing.empty())
        return wxString::Format(_("OpenGL is unavailable: the library %s is missing. Video is shown without it."),
                                IsolatedInMessage(wxString::FromUTF8(missing)));
    return wxString::Format(_("OpenGL is unavailable: its library cannot be loaded (%s). Video is shown without it."),
                            IsolatedInMessage(wxString::FromUTF8(loaderError)));
}

void SayWhyOpenGLIsUnavailable() {
    // The library is tried once per run, so this is one warning.
    static std::string said;
    const std::string error = platform::OpenGLLibraryError();
    // An empty error means the library loaded; the same error as last time is not logged again.
    if (error.empty() || error == said) return;
    said = error;
    wxLogWarning("%s", OpenGLLibraryUnavailableText(error));
}
