// A file written beside its target and put in place whole: its data and its new name reach the
// disk in that order, and a set of such files is put in place all together or not at all. The
// test program carries the write fixture (support/WriteFault.c), which notes syncs and renames
// in call order and fails the rename or refuses the links a case asks for.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PendingFile.h"
#include "support/TestSupport.h"

extern "C" int clipora_write_fault_loaded;
extern "C" void clipora_write_fault_reset(void);

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Sets the fixture's variables for the scope of one case.
class WriteFixture {
public:
    WriteFixture(const std::string& log, int renameFaultAt = 0, bool linksRefused = false) {
        EXPECT_EQ(clipora_write_fault_loaded, 1);
        clipora_write_fault_reset();
        setenv("CLIPORA_WRITE_LOG", log.c_str(), 1);
        if (renameFaultAt > 0) setenv("CLIPORA_RENAME_FAULT_AT", std::to_string(renameFaultAt).c_str(), 1);
        if (linksRefused) setenv("CLIPORA_LINK_REFUSED", "1", 1);
    }
    ~WriteFixture() {
        unsetenv("CLIPORA_WRITE_LOG");
        unsetenv("CLIPORA_RENAME_FAULT_AT");
        unsetenv("CLIPORA_LINK_REFUSED");
        clipora_write_fault_reset();
    }
};

std::vector<std::string> Lines(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(b);
        }
    }
    return lines;
}

// Every file in the folder, hidden ones too, with its contents.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    DIR* d = opendir(folder.c_str());
    if (!d) return files;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::vector<uint8_t> bytes = ReadFileBytes(folder + "/" + name);
        files[name] = std::string(bytes.begin(), bytes.end());
    }
    closedir(d);
    return files;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Finished data reaches the disk before the rename that names it, and the folder's new entry
// after it; also where a stream wrote the file and closed the descriptor itself.
TEST(PendingFile, DataThenNameReachTheDisk) {
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "written through a stream" : "written through its descriptor");
        TempDir dir, logs;
        const std::string target = dir.file("out.bin");
        const std::string log = logs.file("log");
        WriteFixture fixture(log);
        platform::PendingFile file(target);
        ASSERT_TRUE(file.Create());
        const std::string temp = file.TemporaryPath();
        if (stream) {
            std::FILE* f = fdopen(file.fd(), "wb");
            ASSERT_NE(f, nullptr);
            file.ForgetFd();
            ASSERT_GE(std::fputs("data", f), 0);
            ASSERT_EQ(std::fclose(f), 0);
        } else {
            ASSERT_TRUE(file.Write("data", 4));
        }
        ASSERT_TRUE(file.Finish(0644));
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(ReadFileBytes(target), Text("data"));
        const std::vector<std::string> expected = {"fsync " + temp, "rename " + temp + " " + target, "fsync " + dir.path()};
        EXPECT_EQ(Lines(log), expected);
    }
}

// A PS, its index and its xml go in place together. Whichever rename fails, every target is
// as it was (an earlier file back, a new one gone where none stood) once the unfinished files
// are discarded; where the file system has no second links, the earlier files are moved aside
// instead and come back the same way.
TEST(PendingFile, SetIsPutInPlaceAllOrNone) {
    const std::vector<std::string> names = {"out.ps", "out.psi", "out.xml"};
    struct Case {
        const char* what;
        std::vector<bool> earlier;  // per file: one stands at the target before
        bool linksRefused;
    };
    const Case cases[] = {
        {"all three replace earlier files", {true, true, true}, false},
        {"none stood before", {false, false, false}, false},
        {"only the index stood before", {false, true, false}, false},
        {"earlier files, no second links", {true, true, true}, true},
        {"some earlier files, no second links", {true, false, true}, true},
    };
    for (const Case& c : cases) {
        // Each case first without a fault, to count its renames, then failing each in turn.
        int renames = 0;
        for (int faultAt = 0; faultAt == 0 || faultAt <= renames; ++faultAt) {
            SCOPED_TRACE(std::string(c.what) + ", rename " + std::to_string(faultAt) + " fails");
            TempDir dir, logs;
            for (size_t i = 0; i < names.size(); ++i) {
                if (!c.earlier[i]) continue;
                ASSERT_TRUE(WriteFileBytes(dir.file(names[i]), Text("old " + names[i])));
            }
            const std::map<std::string, std::string> before = Contents(dir.path());
            std::vector<std::unique_ptr<platform::PendingFile>> files;
            std::vector<platform::PendingFile*> set;
            for (const std::string& name : names) {
                files.push_back(std::make_unique<platform::PendingFile>(dir.file(name)));
                ASSERT_TRUE(files.back()->Create());
                ASSERT_TRUE(files.back()->Write(("new " + name).data(), 4 + name.size()));
                ASSERT_TRUE(files.back()->Finish(0644));
                set.push_back(files.back().get());
            }
            platform::CommitFailure failure;
            bool committed = false;
            {
                WriteFixture fixture(logs.file("log"), faultAt, c.linksRefused);
                committed = platform::CommitTogether(set, &failure);
            }
            for (auto& file : files) EXPECT_TRUE(file->Discard());
            if (faultAt == 0) {
                ASSERT_TRUE(committed);
                std::map<std::string, std::string> expected;
                for (const std::string& name : names) expected[name] = "new " + name;
                EXPECT_EQ(Contents(dir.path()), expected);
                for (const std::string& line : Lines(logs.file("log"))) renames += line.rfind("rename ", 0) == 0;
                // Each file one rename, and one more for each earlier file moved aside.
                ASSERT_GE(renames, 3);
                // Every file synced before, the folder after the last rename.
                EXPECT_EQ(Lines(logs.file("log")).back(), "fsync " + dir.path());
            } else {
                EXPECT_FALSE(committed);
                EXPECT_TRUE(failure.notRestored.empty());
                EXPECT_EQ(failure.error, EIO);
                EXPECT_EQ(Contents(dir.path()), before);
            }
        }
    }
}

}  // namespace
