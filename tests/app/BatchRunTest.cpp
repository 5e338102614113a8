// Combine and extract run as a user runs them: the built player from a shell, without a
// display, checked with outside tools (readelf, cmp) and by the bytes left on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CatalogText.h"
#include "platform/ExecutableImage.h"
#include "recording/AppendedDataHeader.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFileBytes;

std::string Player() { return testsupport::BuiltTool("app/clipora"); }

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(Player().c_str(), X_OK), 0) << Player();
        tmp = std::make_unique<testsupport::TempDir>();
        ASSERT_EQ(mkdir(Dir("tmp").c_str(), 0700), 0);
    }
    std::string Dir(const std::string& name) const { return tmp->file(name); }

    // Runs a command without a display, with its own temporary folder; stderr into *err.
    int Run(const std::string& command, std::string* err = nullptr) {
        std::string full = "cd " + ShellQuote(tmp->path()) + " && unset DISPLAY WAYLAND_DISPLAY && TMPDIR=" +
                           ShellQuote(Dir("tmp")) + " && export TMPDIR && (" + command + ") 2>" +
                           ShellQuote(Dir("stderr.txt"));
        int rc = RunCommand(full);
        auto e = ReadFileBytes(Dir("stderr.txt"));
        if (err) err->assign(e.begin(), e.end());
        return rc;
    }
    // Writes base.ps, base.psi and (optionally) base.xml of a recording of distinct contents;
    // the xml is copied as bytes, so any will do.
    void MakeRecording(const std::string& base, bool xml, uint8_t seed = 1) {
        ASSERT_EQ(RunCommand(ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) + " --quiet --out " +
                             ShellQuote(Dir(base + ".ps")) + " --video 0:mjpeg:704x480 --duration 4 --name 0:Camera" +
                             std::to_string(seed)),
                  0);
        if (xml) ASSERT_TRUE(WriteFileBytes(Dir(base + ".xml"), Bytes(700, seed + 2)));
    }
    size_t Size(const std::string& name) { return ReadFileBytes(Dir(name)).size(); }
    // The start of a command whose program finds the reads of one file failing, through the
    // preloaded fixture: the file's name follows, then CLIPORA_READ_FAULT_FROM=byte if not 0.
    static std::string ReadFaults() {
        return "LD_PRELOAD=" + ShellQuote(testsupport::BuiltTool("tests/libclipora_readfault.so")) +
               " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" CLIPORA_READ_FAULT_FILE=";
    }
    // Shell text: the command run in the background, held still by the fixture at its read of
    // `file` that reaches `byte`; once held (seen=yes, else it ended first: seen=no) the change is
    // made and the command let go. Its status is left in rc; the folder "hold" is the caller's to
    // remove.
    static std::string HeldAt(const std::string& command, const std::string& file, uint64_t byte,
                              const std::string& change) {
        return "mkdir hold; " + ReadFaults() + "/" + file + " CLIPORA_READ_FAULT_FROM=" + std::to_string(byte) +
               " CLIPORA_READ_FAULT_HOLD=$PWD/hold " + command + " & pid=$!; seen=no; "
               "for i in $(seq 6000); do if [ -e hold/held ]; then seen=yes; break; fi; "
               "kill -0 $pid 2>/dev/null || break; sleep 0.01; done; " + change + "; touch hold/release; wait $pid; rc=$?; ";
    }
    // A player carrying a PS of psSize bytes that take no disk space (a hole), behind 1000 bytes
    // of PSI: large enough that a copy of it still runs while the test acts.
    void MakeSparseBundle(const std::string& name, uint64_t psSize, AppendedDataHeader* header) {
        uint64_t imageEnd = 0;
        ASSERT_TRUE(platform::GetExecutableImageEnd(Player(), &imageEnd));
        std::vector<uint8_t> bundle = ReadFileBytes(Player());
        ASSERT_GE(bundle.size(), imageEnd);
        bundle.resize(imageEnd + AppendedDataHeader::kSize + 1000);
        header->psiOffset = static_cast<uint32_t>(imageEnd + AppendedDataHeader::kSize);
        header->psiSize = 1000;
        header->psOffset = header->psiOffset + header->psiSize;
        header->psSize = static_cast<uint32_t>(psSize);
        header->Encode(&bundle[imageEnd]);
        ASSERT_TRUE(WriteFileBytes(Dir(name), bundle));
        ASSERT_EQ(truncate(Dir(name).c_str(), static_cast<off_t>(header->psOffset + psSize)), 0);
        ASSERT_EQ(chmod(Dir(name).c_str(), 0755), 0);
    }
    bool Same(const std::string& a, const std::string& b) {
        return RunCommand("cmp -s " + ShellQuote(Dir(a)) + " " + ShellQuote(Dir(b))) == 0;
    }
    bool Exists(const std::string& name) {
        struct stat st;
        return lstat(Dir(name).c_str(), &st) == 0;
    }
    // Nothing but what the test made itself is left in the folder, and no private temporary
    // directory outlives the run.
    std::vector<std::string> Listing() {
        std::string out;
        RunCommand("ls -A " + ShellQuote(tmp->path()) + " " + ShellQuote(Dir("tmp")), &out);
        std::vector<std::string> names;
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            if (end > start) names.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }

    std::unique_ptr<testsupport::TempDir> tmp;
};

TEST_F(BatchRun, CombineThenExtractRoundTrips) {
    MakeRecording("rec", true);
    std::string err;
    ASSERT_EQ(Run("umask 022; " + ShellQuote(Player()) + " -c -i rec.ps -o bundle", &err), 0) << err;

    // A valid executable of mode 0755 less the umask.
    EXPECT_EQ(RunCommand("readelf -h " + ShellQuote(Dir("bundle")) + " >/dev/null 2>&1"), 0);
    struct stat st;
    ASSERT_EQ(stat(Dir("bundle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    size_t player = ReadFileBytes(Player()).size();
    EXPECT_EQ(static_cast<size_t>(st.st_size), player + 24 + Size("rec.ps") + Size("rec.psi") + 700);

    // The bundle extracts itself (no -i) and a player extracts a named bundle.
    ASSERT_EQ(Run("./bundle -e -o out.ps", &err), 0) << err;
    EXPECT_TRUE(Same("out.ps", "rec.ps"));
    EXPECT_TRUE(Same("out.psi", "rec.psi"));
    EXPECT_TRUE(Same("out.xml", "rec.xml"));
    ASSERT_EQ(Run(ShellQuote(Player()) + " --extract --input bundle --output again.ps", &err), 0) << err;
    EXPECT_TRUE(Same("again.ps", "rec.ps"));
    EXPECT_TRUE(Same("again.psi", "rec.psi"));

    // A byte of its header changed (the PSI's size, the PS's offset, the xml's size): the
    // recording is still found where the other fields put it, and extracted whole.
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(Player(), &imageEnd));
    for (uint64_t byte : {4, 11, 20}) {
        SCOPED_TRACE("header byte " + std::to_string(byte));
        std::vector<uint8_t> damaged = ReadFileBytes(Dir("bundle"));
        damaged[imageEnd + byte] ^= 0x40;
        ASSERT_TRUE(WriteFileBytes(Dir("damaged"), damaged));
        ASSERT_EQ(chmod(Dir("damaged").c_str(), 0755), 0);
        ASSERT_EQ(Run("./damaged -e -o fixed.ps", &err), 0) << err;
        EXPECT_TRUE(Same("fixed.ps", "rec.ps"));
        EXPECT_TRUE(Same("fixed.psi", "rec.psi"));
        EXPECT_TRUE(Same("fixed.xml", "rec.xml"));
    }

    // No private temporary directory or player copy outlives the runs.
    std::string left;
    RunCommand("ls -A " + ShellQuote(Dir("tmp")), &left);
    EXPECT_EQ(left, "");
}

TEST_F(BatchRun, BundleWithoutXmlLeavesAnExistingXmlAlone) {
    MakeRecording("rec", false);
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle"), 0);
    ASSERT_TRUE(WriteFileBytes(Dir("out.xml"), {'k', 'e', 'e', 'p'}));
    ASSERT_EQ(Run("./bundle -e -o out.ps"), 0);
    EXPECT_TRUE(Same("out.ps", "rec.ps"));
    EXPECT_TRUE(Same("out.psi", "rec.psi"));
    EXPECT_EQ(ReadFileBytes(Dir("out.xml")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// Every bundle that combine reports as made must be recognised as one again.
TEST_F(BatchRun, EmptyPartsNeverGiveAnUnrecognisedBundle) {
    MakeRecording("rec", true);
    ASSERT_TRUE(WriteFileBytes(Dir("rec.xml"), {}));
    std::string err;
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle", &err), 0) << err;
    ASSERT_EQ(Run("./bundle -e -o out.ps", &err), 0) << err;
    EXPECT_TRUE(Same("out.ps", "rec.ps"));
    EXPECT_TRUE(Same("out.psi", "rec.psi"));
    EXPECT_FALSE(Exists("out.xml"));

    ASSERT_TRUE(WriteFileBytes(Dir("rec.psi"), {}));
    auto before = Listing();
    EXPECT_NE(Run(ShellQuote(Player()) + " -c -i rec.ps -o empty", &err), 0);
    EXPECT_NE(err.find("is empty"), std::string::npos) << err;
    EXPECT_EQ(Listing(), before);
}

TEST_F(BatchRun, CombiningFromABundleCarriesOnlyTheNewRecording) {
    MakeRecording("first", true, 1);
    MakeRecording("second", false, 7);
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i first.ps -o one"), 0);
    std::string err;
    ASSERT_EQ(Run("./one -c -i second.ps -o two", &err), 0) << err;
    size_t player = ReadFileBytes(Player()).size();
    auto two = ReadFileBytes(Dir("two"));
    EXPECT_EQ(two.size(), player + 24 + Size("second.ps") + Size("second.psi"));
    ASSERT_EQ(Run("./two -e -o out.ps"), 0);
    EXPECT_TRUE(Same("out.ps", "second.ps"));
    EXPECT_TRUE(Same("out.psi", "second.psi"));
    EXPECT_FALSE(Exists("out.xml"));
}

TEST_F(BatchRun, RefusalsWriteNothing) {
    MakeRecording("rec", true);
    auto ps = ReadFileBytes(Dir("rec.ps"));
    auto psi = ReadFileBytes(Dir("rec.psi"));
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle"), 0);
    auto bundle = ReadFileBytes(Dir("bundle"));
    auto before = Listing();

    struct Case {
        std::string command;
        const char* message;
    };
    const std::string p = ShellQuote(Player());
    const Case cases[] = {
        {p + " -c -e -i rec.ps -o x", "Cannot combine and extract in the same run"},
        {p + " -c -o x", "requires an input and output filename"},
        {p + " -e -o ''", "requires at least an output filename"},
        {p + " -c -i rec.ps -o rec.ps", "one of the input files"},
        {p + " -c -i rec.ps -o ./rec.psi", "one of the input files"},
        {p + " -c -i rec.ps -o rec.xml", "one of the input files"},
        {"ln -s rec.ps alias.ps && " + p + " -c -i rec.ps -o alias.ps; rc=$?; rm alias.ps; exit $rc",
         "one of the input files"},
        {"./bundle -c -i rec.ps -o bundle", "one of the input files"},
        {"./bundle -e -o bundle", "one of the input files"},
        {"./bundle -e -o out.xml", "the name of the xml file"},
        {p + " -c -i missing.ps -o x", "Cannot open ps file!. Failing"},
        {p + " -e -i rec.ps -o x", "Cannot open exe file!. Failing"},
        {p + " -e -o x", "Cannot open exe file!. Failing"},  // a plain player carries nothing
        // A named pipe is refused at once instead of waiting for a writer.
        {"mkfifo pipe.ps && cp rec.psi pipe.psi && timeout 20 " + p +
             " -c -i pipe.ps -o x; rc=$?; rm pipe.ps pipe.psi; exit $rc",
         "Cannot open ps file!. Failing"},
        {"mkfifo pipe.psi && cp rec.ps pipe.ps && timeout 20 " + p +
             " -c -i pipe.ps -o x; rc=$?; rm pipe.ps pipe.psi; exit $rc",
         "Cannot open psi file!. Failing"},
        {"mkfifo pipe && timeout 20 " + p + " -e -i pipe -o x; rc=$?; rm pipe; exit $rc",
         "Cannot open exe file!. Failing"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_NE(Run(c.command, &err), 0) << c.command;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.command << ": " << err;
        EXPECT_EQ(Listing(), before) << c.command;
    }
    EXPECT_EQ(ReadFileBytes(Dir("rec.ps")), ps);
    EXPECT_EQ(ReadFileBytes(Dir("rec.psi")), psi);
    EXPECT_EQ(ReadFileBytes(Dir("bundle")), bundle);
}

// Combine makes players of recordings only; every refusal names the file and why.
TEST_F(BatchRun, RefusalsNameTheFileAndWhy) {
    MakeRecording("rec", true);
    const std::string text(5000, 't');
    ASSERT_TRUE(WriteFileBytes(Dir("text.ps"), std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_TRUE(WriteFileBytes(Dir("text.psi"), std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(tmp->path()) + " && cp text.ps other.ps && cp rec.psi other.psi && "
                         "cp rec.ps noindex.ps && cp rec.ps badindex.ps && cp text.psi badindex.psi && mkdir dir.ps && "
                         "cp rec.ps headless.ps && cp rec.psi headless.psi && : > empty.ps && "
                         "printf '\\000\\000\\000\\000' | dd of=headless.ps conv=notrunc status=none"),
              0);
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle"), 0);
    // A copy or a download that stopped early.
    ASSERT_EQ(Run("head -c -1000 bundle > cut && chmod +x cut"), 0);
    // Its header lost, and the start of its PS too: nothing says where its parts lie.
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(Player(), &imageEnd));
    std::vector<uint8_t> lost = ReadFileBytes(Dir("bundle"));
    const AppendedDataHeader header = AppendedDataHeader::Decode(&lost[imageEnd]);
    std::fill(lost.begin() + long(imageEnd), lost.begin() + long(imageEnd + AppendedDataHeader::kSize), 0);
    lost[header.psOffset + 3] = 0;
    ASSERT_TRUE(WriteFileBytes(Dir("lost"), lost));
    Run("true");  // its standard error file is part of the listing from here on
    const auto before = Listing();
    const std::string p = ShellQuote(Player());
    // Reads of the file named after it fail (the preloaded fixture).
    const std::string unreadable = ReadFaults();
    const struct {
        std::string command;
        std::string message;
    } cases[] = {
        {p + " -c -i text.ps -o out", "Cannot open ps file!. Failing (text.ps: not a recording)"},
        // The index of another recording: nothing of it lies in this file.
        {p + " -c -i other.ps -o out", "Cannot open ps file!. Failing (other.ps: not a recording)"},
        // Its start (pack header and stream map) lost: nothing tells what the packets hold.
        {p + " -c -i headless.ps -o out", "Cannot open ps file!. Failing (headless.ps: not a recording)"},
        {p + " -c -i missing.ps -o out", "Cannot open ps file!. Failing (missing.ps: no such file)"},
        // Named as the window names it, though it has no index beside it either.
        {p + " -c -i empty.ps -o out", "Cannot open ps file!. Failing (empty.ps: an empty file)"},
        // The index, the xml or a player given instead of the PS: no index of theirs to blame.
        {p + " -c -i rec.psi -o out", "Cannot open ps file!. Failing (rec.psi: not a recording)"},
        {p + " -c -i rec.xml -o out", "Cannot open ps file!. Failing (rec.xml: not a recording)"},
        {p + " -c -i bundle -o out", "Cannot open ps file!. Failing (bundle: not a recording)"},
        {p + " -c -i dir.ps -o out", "Cannot open ps file!. Failing (dir.ps: a folder)"},
        // A recording the disk cannot read is not called no recording.
        {unreadable + "/rec.ps CLIPORA_READ_FAULT_FROM=0 " + p + " -c -i rec.ps -o out",
         "Cannot open ps file!. Failing (rec.ps: read error)"},
        {p + " -c -i noindex.ps -o out", "Cannot open psi file!. Failing (noindex.psi: no such file)"},
        {p + " -e -i rec.ps -o out", "Cannot open exe file!. Failing (rec.ps: no recording in this player)"},
        {p + " -e -i missing -o out", "Cannot open exe file!. Failing (missing: no such file)"},
        {p + " -e -i dir.ps -o out", "Cannot open exe file!. Failing (dir.ps: a folder)"},
        {p + " -e -i cut -o out", "Cannot open exe file!. Failing (cut: the recording in this player is cut short)"},
        {p + " -e -i lost -o out",
         "Cannot open exe file!. Failing (lost: the header of the recording in this player is damaged)"},
        {p + " -e -o out", "Cannot open exe file!. Failing (" + Player() + ": no recording in this player)"},
        // Where the output cannot go.
        {p + " -c -i rec.ps -o nowhere/out", "Cannot open output file!. Failing (nowhere/out: folder missing)"},
        {p + " -c -i rec.ps -o dir.ps", "Cannot write the executable file. Failing (dir.ps: a folder)"},
        {"./bundle -e -o nowhere/out.ps",
         "Cannot create output PS or PSI file.  Could not open output file. (nowhere/out.ps: folder missing)"},
        {"./bundle -e -o dir.ps", "Cannot create output PS or PSI file.  Could not open output file. (dir.ps: a folder)"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(Run(c.command, &err), 1) << c.command;
        EXPECT_EQ(err, "clipora: " + c.message + "\n") << c.command;
        EXPECT_EQ(Listing(), before) << c.command;
    }
    // A recording beside a damaged index plays, its packets found by a scan: it makes a player.
    EXPECT_EQ(Run(p + " -c -i badindex.ps -o out"), 0);
}

// What combine and extract say is in the user's language throughout, the file and why put into
// the translated sentence (and kept in their own reading order where it reads right to left).
TEST_F(BatchRun, RefusalsAreSaidInTheLanguageOfTheEnvironment) {
    MakeRecording("rec", true);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(tmp->path()) + " && cp rec.ps noindex.ps && : > empty.ps"), 0);
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle"), 0);
    Run("true");  // its standard error file is part of the listing from here on
    const auto before = Listing();
    const std::string p = ShellQuote(Player());
    const struct {
        std::string command;
        const char* sentence;
        const char* name;
        const char* why;
    } cases[] = {
        {p + " -c -i missing.ps -o out", "Cannot open ps file!. Failing (%s: %s)", "missing.ps", "no such file"},
        {p + " -c -i empty.ps -o out", "Cannot open ps file!. Failing (%s: %s)", "empty.ps", "an empty file"},
        {p + " -c -i noindex.ps -o out", "Cannot open psi file!. Failing (%s: %s)", "noindex.psi", "no such file"},
        {p + " -c -i rec.ps -o nowhere/out", "Cannot open output file!. Failing (%s: %s)", "nowhere/out", "folder missing"},
        {p + " -e -i rec.ps -o out", "Cannot open exe file!. Failing (%s: %s)", "rec.ps", "no recording in this player"},
        {"./bundle -e -o nowhere/out.ps", "Cannot create output PS or PSI file.  Could not open output file. (%s: %s)",
         "nowhere/out.ps", "folder missing"},
    };
    const struct {
        const char* lang;
        const char* folder;
        bool rightToLeft;
    } languages[] = {{"de_DE.UTF-8", "de", false}, {"ja_JP.UTF-8", "ja", false}, {"ru_RU.UTF-8", "ru", false},
                     {"zh_CN.UTF-8", "zh_CN", false}, {"fr_FR.UTF-8", "fr", false}, {"ar_EG.UTF-8", "ar", true},
                     {"he_IL.UTF-8", "he", true}};
    for (const auto& l : languages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(l.lang) + ": " + c.command);
            const std::string sentence = CatalogText(l.folder, c.sentence), why = CatalogText(l.folder, c.why);
            ASSERT_NE(sentence, "");
            ASSERT_NE(why, "");
            std::string err;
            EXPECT_EQ(Run("env -u LC_ALL -u LC_MESSAGES LANG=" + std::string(l.lang) + " " + c.command, &err), 1);
            EXPECT_EQ(WithoutIsolates(err), "clipora: " + FilledIn(sentence, {c.name, why}) + "\n");
            if (l.rightToLeft) {
                EXPECT_NE(err.find("\u2068" + std::string(c.name) + "\u2069"), std::string::npos) << err;
            } else {
                EXPECT_EQ(WithoutIsolates(err), err);
            }
            EXPECT_EQ(Listing(), before);
        }
    }
}

// A file name is bytes: one that is not UTF-8 is read and written as given.
TEST_F(BatchRun, NamesThatAreNotUtf8AreUsedByteForByte) {
    MakeRecording("rec", true);
    const std::string latin = "r\xE9" "c";  // "rec" with e-acute in Latin-1
    ASSERT_EQ(RunCommand("cd " + ShellQuote(tmp->path()) + " && cp rec.ps " + ShellQuote(latin + ".ps") + " && cp rec.psi " +
                         ShellQuote(latin + ".psi") + " && cp rec.xml " + ShellQuote(latin + ".xml")),
              0);
    const std::string player = "pl\xFF" "yer", copy = "c\xF4\x90\x80\x80py";  // past U+10FFFF
    std::string err;
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i " + ShellQuote(latin + ".ps") + " -o " + ShellQuote(player), &err), 0)
        << err;
    ASSERT_TRUE(Exists(player));
    ASSERT_EQ(Run("./" + ShellQuote(player) + " -e -o " + ShellQuote(copy + ".ps"), &err), 0) << err;
    ASSERT_EQ(Run(ShellQuote(Player()) + " -e -i " + ShellQuote(player) + " -o " + ShellQuote(copy + "2.ps"), &err), 0)
        << err;
    for (const std::string& out : {copy, copy + "2"}) {
        EXPECT_TRUE(Same(out + ".ps", "rec.ps")) << out;
        EXPECT_TRUE(Same(out + ".psi", "rec.psi")) << out;
        EXPECT_TRUE(Same(out + ".xml", "rec.xml")) << out;
    }
    // Messages show such a name with a replacement character.
    EXPECT_EQ(Run(ShellQuote(Player()) + " -c -i " + ShellQuote("m\xE9.ps") + " -o x", &err), 1);
    EXPECT_EQ(err, "clipora: Cannot open ps file!. Failing (m\xEF\xBF\xBD.ps: no such file)\n");
}

TEST_F(BatchRun, FourGibibytesAreRefusedBeforeWriting) {
    // A recording padded out sparsely: the sizes count, not the blocks.
    MakeRecording("big", false);
    ASSERT_EQ(RunCommand("truncate -s 4G " + ShellQuote(Dir("big.ps"))), 0);
    std::string err;
    EXPECT_NE(Run(ShellQuote(Player()) + " -c -i big.ps -o big.exe", &err), 0);
    EXPECT_NE(err.find("too large to export"), std::string::npos) << err;
    EXPECT_FALSE(Exists("big.exe"));
    for (const std::string& name : Listing()) EXPECT_EQ(name.find(".big.exe"), std::string::npos);

    // Below 4 GiB but past what the 32-bit header fields can place: the writer refuses.
    ASSERT_EQ(RunCommand("truncate -s 4026531000 " + ShellQuote(Dir("big.ps"))), 0);
    EXPECT_NE(Run(ShellQuote(Player()) + " -c -i big.ps -o big.exe", &err), 0);
    EXPECT_NE(err.find("too large to export"), std::string::npos) << err;
    EXPECT_FALSE(Exists("big.exe"));
    for (const std::string& name : Listing()) EXPECT_EQ(name.find(".big.exe"), std::string::npos);
}

TEST_F(BatchRun, ShortWritesFailAndLeaveNoPartialOutput) {
    MakeRecording("rec", true);
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle"), 0);
    ASSERT_TRUE(WriteFileBytes(Dir("out.ps"), {'o', 'l', 'd'}));
    auto before = Listing();
    // A file size limit of 100 blocks cuts the PS of over 200 kB short; the signal is ignored
    // so the write itself fails.
    std::string err;
    EXPECT_NE(Run("sh -c \"trap '' XFSZ; ulimit -f 100; ./bundle -e -o out.ps\"", &err), 0);
    // A write that fails is said to be one, with its reason, not a read cut short.
    EXPECT_NE(err.find("clipora: Cannot write the output file. Failing (out.ps: File too large)\n"), std::string::npos)
        << err;
    EXPECT_EQ(ReadFileBytes(Dir("out.ps")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(Exists("out.psi"));
    EXPECT_EQ(Listing(), before);

    EXPECT_NE(Run("sh -c \"trap '' XFSZ; ulimit -f 100; ./bundle -c -i rec.ps -o other\"", &err), 0);
    // The limit already stops the player's copy in the temporary folder.
    EXPECT_NE(err.find("clipora: Cannot find or copy Clipora.exe! Failing (" + Dir("tmp") + ": File too large)\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(Exists("other"));
    EXPECT_EQ(Listing(), before);

    // A folder where the PSI would go: the PS already beside it is not replaced either.
    ASSERT_EQ(mkdir(Dir("out.psi").c_str(), 0700), 0);
    before = Listing();
    EXPECT_NE(Run("./bundle -e -o out.ps", &err), 0);
    EXPECT_NE(err.find("Could not open output file"), std::string::npos) << err;
    EXPECT_EQ(ReadFileBytes(Dir("out.ps")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(), before);
}

// Extract puts the PS, its index and its xml in place together: a rename refused half way (the
// fixture fails the second or the third) leaves every earlier file as it was and no new one
// beside them. A run that succeeds has each file's data reach the disk before its name, and the
// folder's entries after; so has combine.
TEST_F(BatchRun, ExtractIsAllOrNoneAndWhatItWritesReachesTheDisk) {
    MakeRecording("rec", true);
    ASSERT_EQ(Run(ShellQuote(Player()) + " -c -i rec.ps -o bundle"), 0);
    const std::string fixture = "LD_PRELOAD=" + ShellQuote(testsupport::BuiltTool("tests/libclipora_writefault.so")) +
                                " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
    Run("true");  // its standard error file is part of the listing from here on
    for (const bool earlier : {true, false}) {
        for (const int faultAt : {2, 3}) {
            const char* failing = faultAt == 2 ? "out.psi" : "out.xml";
            SCOPED_TRACE(std::string(earlier ? "earlier files, " : "no earlier files, ") + failing + " refused");
            if (earlier) {
                for (const char* name : {"out.ps", "out.psi", "out.xml"}) ASSERT_TRUE(WriteFileBytes(Dir(name), Bytes(50, 9)));
            }
            const auto before = Listing();
            std::string err;
            EXPECT_EQ(Run(fixture + "CLIPORA_RENAME_FAULT_AT=" + std::to_string(faultAt) + " ./bundle -e -o out.ps", &err), 1);
            EXPECT_EQ(err, std::string("clipora: Cannot create output PS or PSI file.  Could not open output file. (") +
                               failing + ": Input/output error)\n");
            EXPECT_EQ(Listing(), before);
            for (const char* name : {"out.ps", "out.psi", "out.xml"}) {
                EXPECT_TRUE(!earlier || ReadFileBytes(Dir(name)) == Bytes(50, 9)) << name;
                unlink(Dir(name).c_str());
            }
        }
    }

    const struct {
        const char* what;
        std::string command;
        std::vector<std::string> outputs;
    } runs[] = {
        {"extract", "./bundle -e -o out.ps", {"out.ps", "out.psi", "out.xml"}},
        {"combine", ShellQuote(Player()) + " -c -i rec.ps -o player", {"player"}},
    };
    // The fixture names a synced file by its path as the system resolves it.
    char* resolved = realpath(tmp->path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string folder = resolved;
    free(resolved);
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        const std::string log = Dir(std::string(r.what) + ".log");
        std::string err;
        ASSERT_EQ(Run(fixture + "CLIPORA_WRITE_LOG=" + ShellQuote(log) + " " + r.command, &err), 0) << err;
        std::vector<uint8_t> bytes = ReadFileBytes(log);
        const std::string text(bytes.begin(), bytes.end());
        size_t lastRename = 0;
        for (const std::string& output : r.outputs) {
            // "rename HIDDEN TARGET", the hidden name synced before it.
            const size_t rename = text.find(" " + output + "\n");
            ASSERT_NE(rename, std::string::npos) << text;
            const size_t lineStart = text.rfind('\n', rename) + 1;
            const std::string line = text.substr(lineStart, rename - lineStart);
            ASSERT_EQ(line.rfind("rename ", 0), 0u) << line;
            const std::string hidden = line.substr(7);
            const size_t synced = text.find("fsync " + folder + "/" + hidden.substr(hidden.rfind('/') + 1) + "\n");
            EXPECT_LT(synced, lineStart) << text;
            lastRename = std::max(lastRename, lineStart);
        }
        EXPECT_NE(text.find("fsync " + folder + "\n", lastRename), std::string::npos) << text;
    }
    EXPECT_TRUE(Same("out.ps", "rec.ps"));
    EXPECT_TRUE(Same("out.psi", "rec.psi"));
    EXPECT_TRUE(Same("out.xml", "rec.xml"));
}

// A recording that changes while it is copied into a player fails the run, naming the file, and
// leaves no player behind: its PS would be shorter than its index says, or its parts from two
// versions. That holds from the check that it is a recording to the end of the run: a part
// already copied is checked again at the end. The run is held still (by the read-fault fixture)
// at its read of the PS's sixteenth megabyte while a file changes; one changed between the check
// and the copy is changed by the read fixture as the player's own image is copied, which comes
// between them.
TEST_F(BatchRun, RecordingThatChangesDuringCombineFailsAndLeavesNothing) {
    MakeRecording("big", true);
    const uint64_t recorded = Size("big.ps");
    constexpr uint64_t kPsSize = 128u << 20;  // sparse: the copy takes a while, the disk nothing
    ASSERT_EQ(truncate(Dir("big.ps").c_str(), off_t(kPsSize)), 0);
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(Player(), &imageEnd));
    Run("true");  // its standard error file is part of the listing from here on
    const auto before = Listing();
    const std::string combine = ShellQuote(Player()) + " -c -i big.ps -o out";
    const auto heldMeanwhile = [&](const std::string& change) {
        return HeldAt(combine, "big.ps", 16u << 20, change) + "rm -rf hold; echo seen=$seen >&2; exit $rc";
    };
    const std::string changedBetween =
        "LD_PRELOAD=" + ShellQuote(testsupport::BuiltTool("tests/libclipora_readfault.so")) +
        " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" CLIPORA_READ_CHANGE_FILE=/app/clipora"
        " CLIPORA_READ_CHANGE_AT=" + std::to_string(imageEnd / 2) + " CLIPORA_READ_CHANGE_COMMAND=" +
        ShellQuote("truncate -s " + std::to_string(recorded / 2) + " big.ps") + " " + combine;
    const std::string changed = "clipora: Cannot copy the recording. Failing (";
    const struct {
        const char* what;
        std::string command;
        std::string said;
    } cases[] = {
        {"the PS cut while it is copied", heldMeanwhile("truncate -s " + std::to_string(kPsSize / 2) + " big.ps"),
         changed + "big.ps: changed while it was being copied)\nseen=yes\n"},
        {"the PSI written over after its copy",
         heldMeanwhile("printf x | dd of=big.psi bs=1 seek=100 conv=notrunc status=none"),
         changed + "big.psi: changed while it was being copied)\nseen=yes\n"},
        {"the xml grown after its copy", heldMeanwhile("printf x >> big.xml"),
         changed + "big.xml: changed while it was being copied)\nseen=yes\n"},
        {"the PS cut between the check and its copy", changedBetween,
         changed + "big.ps: changed while it was being copied)\n"},
    };
    const std::vector<uint8_t> psi = ReadFileBytes(Dir("big.psi")), xml = ReadFileBytes(Dir("big.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(truncate(Dir("big.ps").c_str(), off_t(recorded)), 0);
        ASSERT_EQ(truncate(Dir("big.ps").c_str(), off_t(kPsSize)), 0);
        ASSERT_TRUE(WriteFileBytes(Dir("big.psi"), psi));
        ASSERT_TRUE(WriteFileBytes(Dir("big.xml"), xml));
        std::string err;
        EXPECT_EQ(Run(c.command, &err), 1);
        EXPECT_EQ(err, c.said);
        EXPECT_EQ(Listing(), before);
    }
}

// A player that cannot be read is said to be unreadable, not one without a recording, and one
// written while its recording is extracted (cut, grown or written over in place) fails the run,
// naming it: the PS and the index taken out would come from two different files. Nothing is
// left behind. Reads fail through a preloaded fixture; a change is made while the run is held
// still, once its copy has begun.
TEST_F(BatchRun, ExtractFromAPlayerUnreadableOrChangedMeanwhileFailsAndLeavesNothing) {
    constexpr uint64_t kPsSize = 128u << 20;
    AppendedDataHeader header;
    MakeSparseBundle("original", kPsSize, &header);
    Run("true");  // its standard error file is part of the listing from here on
    const auto before = Listing();

    const std::string faults = ReadFaults() + "/bundle CLIPORA_READ_FAULT_FROM=";
    const std::string extract = ShellQuote(Player()) + " -e -i bundle -o out.ps";
    // Held still at its read of the PS's sixteenth megabyte, changed, then let go.
    const auto changedMeanwhile = [&](const std::string& change) {
        return HeldAt(extract, "bundle", header.psOffset + (16u << 20), change) +
               "rm -rf hold; [ $seen = yes ] || echo 'never held' >&2; exit $rc";
    };
    const std::string changedWords =
        "clipora: Cannot read the embedded recording. Failing (bundle: changed while it was being copied)\n";
    struct Case {
        const char* what;
        std::string command;
        std::string said;
    } cases[] = {
        {"unreadable from its start", faults + "0 " + extract,
         "clipora: Cannot open exe file!. Failing (bundle: read error)\n"},
        {"unreadable inside its recording", faults + std::to_string(header.psOffset + (1u << 20)) + " " + extract,
         "clipora: Cannot read the embedded recording. Failing (bundle: read error)\n"},
        {"cut meanwhile", changedMeanwhile("truncate -s " + std::to_string(header.psOffset + kPsSize / 2) + " bundle"),
         changedWords},
        {"grown meanwhile", changedMeanwhile("printf more >> bundle"), changedWords},
        {"written over meanwhile",
         changedMeanwhile("printf other | dd of=bundle bs=1 seek=" + std::to_string(header.psiOffset) +
                          " conv=notrunc status=none"),
         changedWords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Run("cp --sparse=always original bundle"), 0);
        std::string err;
        EXPECT_EQ(Run(c.command, &err), 1);
        EXPECT_EQ(err, c.said);
        ASSERT_EQ(Run("rm bundle"), 0);
        EXPECT_EQ(Listing(), before);
    }
}

// The folder made unchangeable (chattr +i) while a copy is written into it: the output cannot be
// renamed into place, nor its hidden partial file removed. The run fails saying why, then names
// the partial file it leaves, instead of leaving it without a word.
TEST_F(BatchRun, FolderMadeUnchangeableDuringACopyIsSaidWithThePartialFileLeft) {
    MakeRecording("big", false);
    ASSERT_EQ(truncate(Dir("big.ps").c_str(), off_t(128u << 20)), 0);  // sparse: the copy takes a while
    AppendedDataHeader header;
    MakeSparseBundle("bundle", 128u << 20, &header);
    struct Case {
        const char* what;
        std::string command;
        const char* input;    // held still at its read of the PS's sixteenth megabyte
        uint64_t held;
        const char* partial;  // the hidden output's name, up to its random ending
        std::string said;     // the run's first line
        int leftovers;
    } cases[] = {
        {"combine", ShellQuote(Player()) + " -c -i big.ps -o out", "big.ps", 16u << 20, ".out.",
         "clipora: Cannot write the executable file. Failing (out: no permission)\n", 1},
        // The PS is out; its index cannot be begun.
        {"extract", ShellQuote(Player()) + " -e -i bundle -o out.ps", "bundle", header.psOffset + (16u << 20),
         ".out.ps.", "clipora: Cannot create output PS or PSI file.  Could not open output file. (out.psi: no permission)\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held still, the folder made unchangeable, then let go.
        const std::string script =
            HeldAt(c.command, c.input, c.held, "locked=no; chattr +i . 2>/dev/null && locked=yes") +
            "[ $locked = yes ] && chattr -i .; rm -rf hold; [ $seen = yes ] || echo 'never held' >&2; "
            "[ $locked = yes ] && exit $rc; exit 99";
        std::string err;
        const int rc = Run(script, &err);
        if (rc == 99) GTEST_SKIP() << "this folder's file system cannot be made unchangeable (or this is not root)";
        EXPECT_EQ(rc, 1);
        std::vector<std::string> left;
        for (const std::string& name : Listing())
            if (name.rfind(".out.", 0) == 0) left.push_back(name);
        ASSERT_EQ(int(left.size()), c.leftovers);
        std::string said = c.said;
        for (const std::string& name : left)
            said += "clipora: Cannot remove the partial output. Remove it by hand (" + name + ": no permission)\n";
        EXPECT_EQ(err, said);
        for (const std::string& name : left) unlink(Dir(name).c_str());
    }
}

// A run ended by a signal while it copies removes its hidden partial output, its copy of the
// player and its private folder, and says so. The inputs are sparse: large enough that the
// copy still runs when the signal comes, without taking their size on disk.
TEST_F(BatchRun, SignalsDuringACopyLeaveNothingBehind) {
    constexpr uint64_t kPsSize = 3000000000u;
    // A recording whose PS is padded out: combine takes only recordings.
    MakeRecording("big", false);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(tmp->path()) + " && truncate -s " + std::to_string(kPsSize) + " big.ps"),
              0);
    // A bundle carrying that PS: the player's image, the header, the PSI, then the sparse PS.
    AppendedDataHeader header;
    MakeSparseBundle("bundle", kPsSize, &header);
    Run("true");  // its standard error file is part of the listing from here on
    const auto before = Listing();

    struct Case {
        const char* signal;
        int number;
        std::string command;
        const char* partial;  // name prefix of the hidden output beside the target
        const char* folder = nullptr;  // of the catalog of the language it runs in, if not English
    };
    const std::string p = ShellQuote(Player());
    std::vector<Case> cases;
    for (auto [name, number] : {std::pair<const char*, int>{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
        // A shell starts background jobs with SIGINT ignored, which the program respects.
        const std::string start = "env --default-signal=INT ";
        cases.push_back({name, number, start + p + " -c -i big.ps -o out", ".out."});
        cases.push_back({name, number, start + "./bundle -e -o out.ps", ".out.ps."});
    }
    // And in the user's language.
    cases.push_back({"TERM", SIGTERM, "env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 " + p + " -c -i big.ps -o out",
                     ".out.", "de"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + ": " + c.command);
        // The signal goes once the partial output exists, that is while the copy runs.
        const std::string script = c.command + " & pid=$!; seen=no; for i in $(seq 2000); do "
                                   "if ls -A | grep -q '^" + std::string(c.partial) + "'; then seen=yes; break; fi; "
                                   "sleep 0.005; done; kill -" + c.signal + " $pid; wait $pid; rc=$?; "
                                   "echo seen=$seen >&2; exit $rc";
        std::string err;
        EXPECT_EQ(Run(script, &err), 128 + c.number);
        EXPECT_NE(err.find("seen=yes"), std::string::npos) << err;
        const std::string said = "Interrupted by %s: partial and temporary files removed. Failing";
        const std::string words = c.folder ? CatalogText(c.folder, said) : said;
        ASSERT_NE(words, "");
        EXPECT_NE(err.find(FilledIn(words, {std::string("SIG") + c.signal})), std::string::npos) << err;
        EXPECT_EQ(Listing(), before);
    }
}

}  // namespace
