// The lens library travels in the program's "locale" archive: unpacked into a private folder
// it is loaded from there when none sits beside the program, as at start-up.
#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/mstream.h>

#include "app/LocaleArchive.h"
#include "renderer/LensLibrary.h"
#include "renderer/ViewTransform.h"
#include "support/TestSupport.h"

TEST(LensArchive, UnpackedLensLibraryGivesEveryLensKind) {
    UnloadDewarpLibrary();
    ASSERT_FALSE(TheDewarpLibrary().IsLoaded()) << "no lens library beside the test program";

    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(LoadRcDataResource("locale", &data, &size));
    testsupport::TempDir dir;
    {
        wxLogNull quiet;
        wxMemoryInputStream in(data, size);
        ASSERT_TRUE(UnzipToDirectory(in, dir.path()));
    }
    EXPECT_FALSE(testsupport::ReadFileBytes(dir.file("dewarp.so")).empty());

    ASSERT_TRUE(LoadDewarpLibrary(dir.path().c_str()));
    EXPECT_TRUE(ImmerVisionAvailable && Sentry360Available && VivotekAvailable);
    {
        TransformHolder holder;
        holder.UseSentry360(320, 240, 200);
        EXPECT_TRUE(holder.Get()->IsViewModeSupported(1));
    }
    UnloadDewarpLibrary();
    EXPECT_FALSE(TheDewarpLibrary().IsLoaded());
}
