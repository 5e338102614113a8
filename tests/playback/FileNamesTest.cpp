/*
 * Checks that file names go from raw bytes to wxString and back without losing a byte, and that
 * they match wxWidgets' own UTF-8 converter. It also checks the text used in messages and the
 * reasons given when a file cannot be opened or written. The round trip is tested on fixed cases
 * and then on a pseudo-random sweep. The open checks make a real file, an empty file, a folder and
 * a named pipe in a temporary directory. The write checks take errno from open and write calls
 * that really fail.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <wx/strconv.h>

#include "playback/FileNames.h"
#include "support/TestSupport.h"

namespace {

TEST(FileNames, EveryNameComesBackByteForByte) {
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* text;  // what the name reads as; null: not checked
    };
    // The expected texts show that a byte outside valid UTF-8 becomes a code point at 0x100000
    // plus the byte, so 0xE9 reads as U+1000E9. The escape case shows that valid UTF-8 for such a
    // code point is itself escaped byte by byte, which keeps decoding reversible.
    const Case cases[] = {
        {"ASCII", "rec.ps", L"rec.ps"},
        {"UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.ps", L"Caf\u00E9 \u20AC \U0001F600.ps"},
        {"Latin-1 byte", "r\xE9" "c.ps", L"r\U001000E9c.ps"},
        {"every high byte alone", "\x80\xBF\xC0\xC1\xF5\xFF", nullptr},
        {"overlong slash", "a\xC0\xAF" "b", L"a\U001000C0\U001000AFb"},
        {"surrogate", "\xED\xA0\x80", nullptr},
        {"past U+10FFFF", "\xF4\x90\x80\x80", nullptr},
        {"cut short at the end", "x\xE2\x82", nullptr},
        {"an escape's own code point", "\xF4\x80\x83\xA9", L"\U001000F4\U00100080\U00100083\U001000A9"},
        {"control characters", "a\x01\x1F\x7F", L"a\x01\x1F\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const wxString name = FileNameFromBytes(c.bytes);
        // A null text skips only the reading check; every case still gets the byte round trip.
        if (c.text) EXPECT_EQ(name, wxString(c.text));
        EXPECT_EQ(FileNameBytes(name), c.bytes);
    }

    // Random names: every byte string survives the way there and back.
    uint32_t x = 12345;
    for (int n = 0; n < 3000; ++n) {
        // Lengths run from 1 to 23 as n cycles through n % 23.
        std::string bytes(1 + n % 23, '\0');
        for (char& b : bytes) {
            x = x * 1103515245u + 12345u;
            // The high bits of a linear congruential step give bytes 1 to 255, never zero, since a
            // NUL cannot appear in a path.
            b = static_cast<char>((x >> 16) % 255 + 1);
        }
        // ASSERT stops at the first failure, and n is printed so that failing string can be
        // rebuilt.
        ASSERT_EQ(FileNameBytes(FileNameFromBytes(bytes)), bytes) << n;
    }
}

// Names the toolkit converts itself (its file dialog, its file functions) agree with ours.
TEST(FileNames, ToolkitFileNameConversionAgrees) {
    // MAP_INVALID_UTF8_TO_PUA maps bad bytes to private-use code points; ours must match it
    // exactly in both directions.
    wxMBConvUTF8 toolkit(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    for (const std::string bytes : {"r\xE9" "c.ps", "\xFF\xFE.avi", "Caf\xC3\xA9.mov"}) {
        const wxString theirs(bytes.c_str(), toolkit);
        EXPECT_EQ(FileNameFromBytes(bytes), theirs);
        EXPECT_EQ(std::string(theirs.mb_str(toolkit)), FileNameBytes(theirs));
    }
}

TEST(FileNames, MessagesShowNamesAndReasons) {
    // For display, each escaped byte becomes U+FFFD, while valid sequences such as C3 A9 show as
    // é.
    EXPECT_EQ(DisplayFileName(FileNameFromBytes("/x/r\xE9" "c \xC3\xA9.ps")), wxString(L"/x/r\uFFFDc \u00E9.ps"));
    EXPECT_EQ(DisplayFileNameBytes("\xFF"), wxString(L"\uFFFD"));

    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("text\xE9.ps"), {'h', 'i'}));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("empty.ps"), {}));
    ASSERT_EQ(mkdir(dir.file("dir.ps").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.ps").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.file("missing.ps"), "no such file"},
        {dir.file("missing/rec.ps"), "no such file"},
        {dir.file("dir.ps"), "a folder"},
        {dir.file("pipe.ps"), "a named pipe"},
        {"/dev/null", "not a regular file"},
        {dir.file("empty.ps"), "an empty file"},
        {dir.file("text\xE9.ps"), "readable"},
    };
    // The second argument is what comes back when nothing is wrong, as the last case shows. A
    // missing parent folder reads as "no such file" too.
    for (const auto& c : cases) EXPECT_EQ(FileOpenProblem(FileNameFromBytes(c.path), "readable"), c.reason) << c.path;
}

// Why a file could not be written, from the failures the system gives when one is made and
// written.
TEST(FileNames, WriteFailuresSayWhy) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("plain"), {'x'}));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.file("gone/out.avi"), "folder missing"},
        {dir.file("plain/out.avi"), "not a directory"},
        {dir.file("folder"), "a folder"},
        {"/dev/full", "no space left"},
    };
    for (const auto& c : cases) {
        // errno is cleared so an earlier case's value cannot carry over. When open succeeds, the
        // failure comes from write, as with /dev/full.
        errno = 0;
        const int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            EXPECT_LT(write(fd, "data", 4), 0) << c.path;
            close(fd);
        }
        const int error = errno;
        EXPECT_EQ(FileWriteProblem(error), c.reason) << c.path;
    }
}

}  // namespace
