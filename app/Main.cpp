// Entry of the player. Combine and extract run before the GUI toolkit starts, so they work
// without a display; everything else is the application object's.
#include <cstdlib>

#include <wx/app.h>

#include "app/CliporaPro.h"
#include "app/CommandLine.h"
#include "app/ToolkitAssert.h"

wxIMPLEMENT_APP_NO_MAIN(CliporaPro);

int main(int argc, char** argv) {
    LogToolkitAssertions();
    int status = CliporaPro::RunBatchIfRequested(argc, argv);
    if (status >= 0) return status;
    // GTK probes GLX when it opens the display, for GL contexts of its own that the player never
    // asks for (the OpenGL renderer goes to GLX itself): on a machine without a graphics card that
    // loads Mesa's software driver and costs a fifth of the time to the first picture. A user's
    // own setting stays.
    setenv("GDK_GL", "disable", 0);
    static ProgramArguments arguments(argc, argv);
    return wxEntry(arguments.Count(), arguments.Values());
}
