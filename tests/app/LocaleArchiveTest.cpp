/*
 * Builds small zip archives in memory and unpacks them with UnzipToDirectory into temporary
 * folders. The cases check that nested entries land with their exact contents. They also check
 * that entries which climb out with "..", pass through a symbolic link or carry an absolute name
 * leave nothing outside the target, and that a corrupted archive reports failure. The last case
 * unpacks the embedded "locale" resource found by LoadRcDataResource.
 */
#include "app/LocaleArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include "support/TestSupport.h"

namespace {

struct Entry {
    std::string name;
    std::string data;
};

// The inner scope destroys the zip stream after Close, which writes the central directory, before
// the memory's size is read, so the copied bytes are a complete archive; PutNextEntry takes
// ownership of each new wxZipEntry.
std::vector<char> MakeZip(const std::vector<Entry>& entries) {
    wxMemoryOutputStream memory;
    {
        wxZipOutputStream zip(memory);
        for (const Entry& e : entries) {
            auto* entry = new wxZipEntry(wxString::FromUTF8(e.name));
            zip.PutNextEntry(entry);
            zip.Write(e.data.data(), e.data.size());
        }
        zip.Close();
    }
    std::vector<char> bytes(memory.GetSize());
    memory.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

bool Unzip(const std::vector<char>& zip, const std::string& dir) {
    // wxLogNull keeps refused or damaged entries from producing log output during the run.
    wxLogNull quiet;
    wxMemoryInputStream in(zip.data(), zip.size());
    return UnzipToDirectory(in, dir);
}

// lstat rather than stat, so a dangling symbolic link left in place still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(LocaleArchive, UnpacksNestedEntries) {
    testsupport::TempDir tmp;
    // The 100000-byte entry is checked by size only, next to two small entries in nested folders.
    std::vector<char> zip = MakeZip({{"de/clipora.mo", "catalog"},
                                     {"pt_BR/LC_MESSAGES/clipora.mo", "other"},
                                     {"dewarp.so", std::string(100000, 'x')}});
    ASSERT_TRUE(Unzip(zip, tmp.path()));
    auto bytes = testsupport::ReadFileBytes(tmp.file("de/clipora.mo"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "catalog");
    EXPECT_EQ(testsupport::ReadFileBytes(tmp.file("pt_BR/LC_MESSAGES/clipora.mo")).size(), 5u);
    EXPECT_EQ(testsupport::ReadFileBytes(tmp.file("dewarp.so")).size(), 100000u);
}

TEST(LocaleArchive, RefusesEntriesThatLeaveTheDirectory) {
    // Each element is one archive of a single entry; both names climb above the target, one
    // directly and one after first entering a subfolder.
    const std::vector<Entry> bad[] = {
        {{"../escaped", "x"}},
        {{"de/../../escaped", "x"}},
    };
    for (const auto& entries : bad) {
        testsupport::TempDir tmp;
        std::string inside = tmp.file("inside");
        // The target is a subfolder of tmp, so an entry that climbed one level out would land in
        // tmp itself, where Exists looks.
        ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
        EXPECT_FALSE(Unzip(MakeZip(entries), inside)) << entries[0].name;
        EXPECT_FALSE(Exists(tmp.file("escaped"))) << entries[0].name;
    }
}

TEST(LocaleArchive, NeverWritesThroughLinks) {
    testsupport::TempDir tmp;
    std::string outside = tmp.file("outside");
    std::string inside = tmp.file("inside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
    // Two links inside the target: "de" points at a folder outside, "dewarp.so" at a file outside
    // that does not exist yet; unpacking must fail rather than follow either.
    ASSERT_EQ(symlink(outside.c_str(), (inside + "/de").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (inside + "/dewarp.so").c_str()), 0);
    EXPECT_FALSE(Unzip(MakeZip({{"de/clipora.mo", "x"}}), inside));
    EXPECT_FALSE(Unzip(MakeZip({{"dewarp.so", "x"}}), inside));
    EXPECT_FALSE(Exists(outside + "/clipora.mo"));
    EXPECT_FALSE(Exists(outside + "/victim"));
}

TEST(LocaleArchive, AbsoluteNamesStayInside) {
    testsupport::TempDir tmp;
    // An absolute path beside the target folder; Unzip's result is ignored, since refusing and
    // unpacking under inside both pass.
    std::string name = tmp.file("escaped-absolute");
    // The archive reader strips the leading slash; whatever it does, nothing lands outside.
    std::string inside = tmp.file("inside");
    ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
    Unzip(MakeZip({{name, "x"}}), inside);
    EXPECT_FALSE(Exists(name));
}

TEST(LocaleArchive, DamagedArchiveFails) {
    testsupport::TempDir tmp;
    std::vector<char> zip = MakeZip({{"de/clipora.mo", std::string(5000, 'a')}});
    // Corrupt the stored data so the CRC no longer matches.
    for (size_t i = 40; i < 200 && i < zip.size(); ++i) zip[i] ^= 0x55;
    EXPECT_FALSE(Unzip(zip, tmp.path()));
}

TEST(LocaleArchive, EmbeddedArchiveCarriesTheGermanCatalog) {
    const void* data = nullptr;
    size_t size = 0;
    // Found again after the miss on "other", so a failed lookup does not stop a later one.
    ASSERT_TRUE(LoadRcDataResource("locale", &data, &size));
    EXPECT_FALSE(LoadRcDataResource("other", &data, &size));
    ASSERT_TRUE(LoadRcDataResource("locale", &data, &size));
    testsupport::TempDir tmp;
    wxMemoryInputStream in(data, size);
    ASSERT_TRUE(UnzipToDirectory(in, tmp.path()));
    auto mo = testsupport::ReadFileBytes(tmp.file("de/clipora.mo"));
    ASSERT_GE(mo.size(), 4u);
    // GNU message catalog magic, little-endian.
    EXPECT_EQ(mo[0], 0xde);
    EXPECT_EQ(mo[1], 0x12);
    EXPECT_EQ(mo[2], 0x04);
    EXPECT_EQ(mo[3], 0x95);
}

}  // namespace
