/*
 * Checks that, after AddOverlayColourNames has run, the global wxWidgets colour database resolves
 * each of sixteen names to the exact RGB values listed below.
 */
#include <gtest/gtest.h>

#include <wx/colour.h>
#include <wx/gdicmn.h>

#include "app/CliporaPro.h"

namespace {

TEST(ColourNames, OverlayNamesReplaceTheToolkitColours) {
    // This must run before any lookup; without it, Find returns the toolkit's built-in values,
    // which differ for several of these names.
    AddOverlayColourNames();
    struct Row {
        const char* name;
        unsigned char r, g, b;
    };
    // The toolkit's own "DARK OLIVE GREEN", "FIREBRICK", "TURQUOISE", "GREY" and others differ.
    const Row rows[] = {
        {"WHITE", 255, 255, 255},  {"CYAN", 0, 255, 255},     {"VIOLET", 255, 0, 255},
        {"YELLOW", 255, 255, 0},   {"LIGHT GREY", 192, 192, 192}, {"RED", 255, 0, 0},
        {"LIME GREEN", 0, 255, 0}, {"BLUE", 0, 0, 255},       {"GREY", 128, 128, 128},
        {"TURQUOISE", 0, 128, 128}, {"PURPLE", 128, 0, 128}, {"DARK OLIVE GREEN", 128, 128, 0},
        {"BLACK", 0, 0, 0},        {"FIREBRICK", 128, 0, 0},  {"FOREST GREEN", 0, 128, 0},
        {"NAVY", 0, 0, 128},
    };
    for (const Row& row : rows) {
        wxColour c = wxTheColourDatabase->Find(row.name);
        // ASSERT ends the test at the first name the database lacks, since comparing an invalid
        // colour would add nothing.
        ASSERT_TRUE(c.IsOk()) << row.name;
        EXPECT_EQ(c, wxColour(row.r, row.g, row.b)) << row.name;
    }
}

}  // namespace
