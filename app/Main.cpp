// Entry of the player. Combine and extract run before the GUI toolkit starts, so they work
// without a display; everything else is the application object's.
#include <wx/app.h>

#include "app/CliporaPro.h"
#include "app/ToolkitAssert.h"

wxIMPLEMENT_APP_NO_MAIN(CliporaPro);

int main(int argc, char** argv) {
    LogToolkitAssertions();
    int status = CliporaPro::RunBatchIfRequested(argc, argv);
    if (status >= 0) return status;
    return wxEntry(argc, argv);
}
