#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "RecordingBuilder.h"
#include "platform/ExecutableImage.h"
#include "recording/BundleWriter.h"
#include "support/TestSupport.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// A sparse file of the given size whose first and last bytes carry a marker.
void MakeSparse(const std::string& path, uint64_t size, uint8_t marker) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), off_t(size)), 0);
    if (size) {
        std::fputc(marker, f);
        fseeko(f, off_t(size - 1), SEEK_SET);
        std::fputc(marker + 1, f);
    }
    std::fclose(f);
}

std::FILE* In(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

BundleInputState StateOf(const std::string& path) {
    std::FILE* f = In(path);
    BundleInputState state;
    EXPECT_TRUE(f && BundleInputState::Of(f, &state)) << path;
    if (f) std::fclose(f);
    return state;
}

uint8_t ByteAt(std::FILE* f, uint64_t at) {
    fseeko(f, off_t(at), SEEK_SET);
    return uint8_t(std::fgetc(f));
}

}  // namespace

TEST(BundleWriter, OffsetsOfTheLargeExample) {
    TempDir dir;
    MakeSparse(dir.file("exe"), 3000000, 0x10);
    MakeSparse(dir.file("psi"), 106816, 0x20);
    MakeSparse(dir.file("xml"), 1248, 0x30);
    MakeSparse(dir.file("ps"), 81826746, 0x40);
    BundleWriter w(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), In(dir.file("xml")));
    ASSERT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), 0);
    EXPECT_EQ(w.CloseAll(), 0);
    const AppendedDataHeader& h = w.Header();
    EXPECT_EQ(h.psiOffset, 3000024u);
    EXPECT_EQ(h.psiSize, 106816u);
    EXPECT_EQ(h.xmlOffset, 3106840u);
    EXPECT_EQ(h.xmlSize, 1248u);
    EXPECT_EQ(h.psOffset, 3108088u);
    EXPECT_EQ(h.psSize, 81826746u);

    std::FILE* out = In(dir.file("out"));
    ASSERT_NE(out, nullptr);
    uint8_t raw[24];
    fseeko(out, 3000000, SEEK_SET);
    ASSERT_EQ(std::fread(raw, 1, 24, out), 24u);
    AppendedDataHeader stored = AppendedDataHeader::Decode(raw);
    EXPECT_EQ(stored.psOffset, 3108088u);
    EXPECT_EQ(stored.xmlOffset, 3106840u);
    EXPECT_EQ(ByteAt(out, 0), 0x10);
    EXPECT_EQ(ByteAt(out, 2999999), 0x11);
    EXPECT_EQ(ByteAt(out, 3000024), 0x20);
    EXPECT_EQ(ByteAt(out, 3106840 - 1), 0x21);
    EXPECT_EQ(ByteAt(out, 3106840), 0x30);
    EXPECT_EQ(ByteAt(out, 3108088), 0x40);
    fseeko(out, 0, SEEK_END);
    EXPECT_EQ(ftello(out), off_t(3108088 + 81826746));
    std::fclose(out);
}

TEST(BundleWriter, WithoutXmlThePsFollowsThePsi) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file("exe"), std::vector<uint8_t>(5000, 1)));
    ASSERT_TRUE(WriteFileBytes(dir.file("psi"), std::vector<uint8_t>(100, 2)));
    ASSERT_TRUE(WriteFileBytes(dir.file("ps"), std::vector<uint8_t>(9000, 3)));
    BundleWriter w(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    ASSERT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), 0);
    EXPECT_EQ(w.CloseAll(), 0);
    auto out = ReadFileBytes(dir.file("out"));
    ASSERT_EQ(out.size(), 5000u + 24 + 100 + 9000);
    AppendedDataHeader h = AppendedDataHeader::Decode(out.data() + 5000);
    EXPECT_EQ(h.xmlOffset, 0u);
    EXPECT_EQ(h.xmlSize, 0u);
    EXPECT_EQ(h.psiOffset, 5024u);
    EXPECT_EQ(h.psOffset, h.psiOffset + h.psiSize);
    EXPECT_EQ(out[h.psOffset], 3);
    EXPECT_EQ(out[h.psiOffset], 2);
}

TEST(BundleWriter, SizeBoundLeavesAnEmptyOutput) {
    TempDir dir;
    // 4,026,531,816 input bytes + 24 header bytes reach the bound exactly.
    MakeSparse(dir.file("exe"), 4026531816ull - 300, 1);
    MakeSparse(dir.file("psi"), 100, 2);
    MakeSparse(dir.file("ps"), 200, 3);
    BundleWriter w(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    EXPECT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), BUNDLE_TOO_LARGE);
    EXPECT_TRUE(ReadFileBytes(dir.file("out")).empty());
    w.CloseAll();
}

// Each part's failure has its own code; an input that cannot be read stops the copy at once.
TEST(BundleWriter, FailuresReportTheirPart) {
    TempDir dir;
    for (const char* name : {"exe", "psi", "xml", "ps"}) {
        ASSERT_TRUE(WriteFileBytes(dir.file(name), std::vector<uint8_t>(10000, 7)));
    }
    auto unreadable = [&](const char* name) {
        // Open for writing only: positioning works, reading fails.
        std::FILE* f = std::fopen(dir.file(name).c_str(), "r+b");
        std::FILE* w = fdopen(::open(dir.file(name).c_str(), O_WRONLY), "wb");
        std::fclose(f);
        return w;
    };
    struct { const char* bad; int expect; } cases[] = {
        {"exe", BUNDLE_EXECUTABLE_FAILED}, {"psi", BUNDLE_PSI_FAILED}, {"xml", BUNDLE_XML_FAILED},
        {"ps", BUNDLE_PS_FAILED}};
    for (auto c : cases) {
        auto open = [&](const char* name) { return std::string(name) == c.bad ? unreadable(name) : In(dir.file(name)); };
        BundleWriter w(open("exe"), open("ps"), open("psi"), open("xml"));
        EXPECT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), c.expect) << c.bad;
        w.CloseAll();
    }
    BundleWriter absent(In(dir.file("exe")), nullptr, In(dir.file("psi")), nullptr);
    EXPECT_EQ(absent.Write(std::fopen(dir.file("out").c_str(), "wb")), BUNDLE_PS_FAILED);
    absent.CloseAll();
    EXPECT_FALSE(BundleWriter::CopyStream(std::fopen("/dev/null", "wb"), nullptr));

    // Output that cannot take the bytes.
    BundleWriter full(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    EXPECT_EQ(full.Write(std::fopen("/dev/full", "wb")), BUNDLE_EXECUTABLE_FAILED);
    full.CloseAll();
}

// A stop check asked between pieces ends the copy in the part it is in, as a failure of it.
TEST(BundleWriter, StopCheckEndsTheCopy) {
    TempDir dir;
    for (const char* name : {"exe", "psi", "ps"}) {
        ASSERT_TRUE(WriteFileBytes(dir.file(name), std::vector<uint8_t>(100000, 7)));
    }
    // Pieces allowed before the stop: inside the executable, the PSI and the PS.
    struct { int pieces; int expect; } cases[] = {
        {3, BUNDLE_EXECUTABLE_FAILED}, {30, BUNDLE_PSI_FAILED}, {60, BUNDLE_PS_FAILED}, {1000, BUNDLE_OK}};
    static int s_left;
    for (auto c : cases) {
        s_left = c.pieces;
        BundleWriter w(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
        w.SetStopCheck([] { return --s_left < 0; });
        EXPECT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), c.expect) << c.pieces;
        w.CloseAll();
        if (c.expect != BUNDLE_OK) {
            EXPECT_LT(ReadFileBytes(dir.file("out")).size(), size_t(4096) * c.pieces + 25);
        }
    }
}

// An input changed before its copy ends, or after it but before the run does, fails its part:
// the bundle would carry a PS that no longer agrees with its index (half as long, or with bytes
// of two versions).
TEST(BundleWriter, InputThatChangesBeforeTheRunEndsFailsItsPart) {
    TempDir dir;
    static std::string s_path;
    static int s_calls, s_at;
    static void (*s_change)(const std::string&);
    const auto grow = [](const std::string& p) {
        std::FILE* f = std::fopen(p.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputc('x', f);
        std::fclose(f);
    };
    const auto rewrite = [](const std::string& p) {
        const int fd = open(p.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, "new", 3, 100), 3);
        const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        ASSERT_EQ(futimens(fd, later), 0);
        close(fd);
    };
    struct Case {
        const char* what;
        const char* file;
        int at;  // the change comes at this stop check: 1-3 copy the executable, 4-6 the PSI, 7-8 the
                 // xml, 9-33 the PS
        void (*change)(const std::string&);
        int expect;
    };
    const Case cases[] = {
        {"PS cut to half", "ps", 12, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 50000), 0); }, BUNDLE_PS_FAILED},
        {"PS emptied", "ps", 32, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }, BUNDLE_PS_FAILED},
        {"PS grows", "ps", 12, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 200000), 0); }, BUNDLE_PS_FAILED},
        {"PS rewritten in place", "ps", 32, rewrite, BUNDLE_PS_FAILED},
        {"PSI cut", "psi", 5, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 10), 0); }, BUNDLE_PSI_FAILED},
        // Once their own copies are done.
        {"PSI rewritten while the PS is copied", "psi", 20, rewrite, BUNDLE_PSI_FAILED},
        {"PSI grows with the PS's last piece", "psi", 33, grow, BUNDLE_PSI_FAILED},
        {"xml grows while the PS is copied", "xml", 20, grow, BUNDLE_XML_FAILED},
        {"executable cut while the PSI is copied", "exe", 5, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 9999), 0); },
         BUNDLE_EXECUTABLE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(dir.file("exe"), std::vector<uint8_t>(10000, 1)));
        ASSERT_TRUE(WriteFileBytes(dir.file("psi"), std::vector<uint8_t>(10000, 2)));
        ASSERT_TRUE(WriteFileBytes(dir.file("xml"), std::vector<uint8_t>(5000, 4)));
        ASSERT_TRUE(WriteFileBytes(dir.file("ps"), std::vector<uint8_t>(100000, 3)));
        s_path = dir.file(c.file);
        s_calls = 0;
        s_at = c.at;
        s_change = c.change;
        BundleWriter w(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), In(dir.file("xml")));
        w.SetStopCheck([] {
            if (++s_calls == s_at) s_change(s_path);
            return false;
        });
        EXPECT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), c.expect);
        EXPECT_EQ(w.Failure().kind, BundleFailure::CHANGED);
        EXPECT_EQ(w.Failure().part, c.expect);
        w.CloseAll();
    }
    // Changed between the caller's check and the start of the copy: the states the caller
    // measured are the ones to copy.
    const std::pair<const char*, int> checked[] = {{"ps", BUNDLE_PS_FAILED}, {"psi", BUNDLE_PSI_FAILED}, {"xml", BUNDLE_XML_FAILED}};
    for (const auto& [file, expect] : checked) {
        SCOPED_TRACE(std::string("changed after the check: ") + file);
        ASSERT_TRUE(WriteFileBytes(dir.file("psi"), std::vector<uint8_t>(10000, 2)));
        ASSERT_TRUE(WriteFileBytes(dir.file("xml"), std::vector<uint8_t>(5000, 4)));
        ASSERT_TRUE(WriteFileBytes(dir.file("ps"), std::vector<uint8_t>(100000, 3)));
        BundleWriter w(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), In(dir.file("xml")));
        w.SetCheckedStates(StateOf(dir.file("ps")), StateOf(dir.file("psi")), StateOf(dir.file("xml")));
        ASSERT_EQ(truncate(dir.file(file).c_str(), 1000), 0);
        EXPECT_EQ(w.Write(std::fopen(dir.file("out").c_str(), "wb")), expect);
        EXPECT_EQ(w.Failure().kind, BundleFailure::CHANGED);
        w.CloseAll();
    }
    // Unchanged inputs copy as before, also against the states of a check, and a failure of
    // the output is a write failure, with the system's reason.
    ASSERT_TRUE(WriteFileBytes(dir.file("ps"), std::vector<uint8_t>(100000, 3)));
    BundleWriter same(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    same.SetCheckedStates(StateOf(dir.file("ps")), StateOf(dir.file("psi")), BundleInputState{});
    EXPECT_EQ(same.Write(std::fopen(dir.file("out").c_str(), "wb")), BUNDLE_OK);
    EXPECT_EQ(same.Failure().kind, BundleFailure::NONE);
    same.CloseAll();
    BundleWriter full(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    EXPECT_EQ(full.Write(std::fopen("/dev/full", "wb")), BUNDLE_EXECUTABLE_FAILED);
    EXPECT_EQ(full.Failure().kind, BundleFailure::WRITE);
    EXPECT_EQ(full.Failure().error, ENOSPC);
    full.CloseAll();
}

// The header goes back into place last: an output that cannot seek back is a failure.
TEST(BundleWriter, HeaderThatCannotBeWrittenIsAnError) {
    TempDir dir;
    for (const char* name : {"exe", "psi", "ps"}) {
        ASSERT_TRUE(WriteFileBytes(dir.file(name), std::vector<uint8_t>(3000, 9)));
    }
    BundleWriter pipe(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    EXPECT_EQ(pipe.Write(popen(("cat > " + dir.file("piped")).c_str(), "w")), BUNDLE_HEADER_FAILED);
    pipe.CloseAll();
    // Everything buffered until the seek back, which then cannot flush to a full device.
    std::FILE* dev = std::fopen("/dev/full", "wb");
    ASSERT_NE(dev, nullptr);
    std::vector<char> buffer(1 << 20);
    setvbuf(dev, buffer.data(), _IOFBF, buffer.size());
    BundleWriter full(In(dir.file("exe")), In(dir.file("ps")), In(dir.file("psi")), nullptr);
    EXPECT_EQ(full.Write(dev), BUNDLE_HEADER_FAILED);
    full.CloseAll();
}

TEST(BundleWriter, CloseAllReportsTheXmlClose) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file("x"), {1}));
    BundleWriter none(In(dir.file("x")), In(dir.file("x")), In(dir.file("x")), nullptr);
    EXPECT_EQ(none.CloseAll(), 0);
    EXPECT_EQ(none.CloseAll(), 0);  // nothing left open
    // A pending write that cannot reach the device makes the close fail.
    std::FILE* xml = std::fopen("/dev/full", "wb");
    std::fputc('x', xml);
    BundleWriter w(In(dir.file("x")), In(dir.file("x")), In(dir.file("x")), xml);
    EXPECT_NE(w.CloseAll(), 0);
}

// A bundle built on a real executable: the image end finds the header, and the embedded
// recording opens, reads and authenticates through the offsets.
TEST(BundleWriter, EmbeddedRecordingOpensThroughTheImageEnd) {
    TempDir dir;
    std::string ps = dir.file("rec.ps");
    rectest::Write(ps, rectest::Sequence({0, 1, 0, 16, 0}));
    ASSERT_TRUE(WriteFileBytes(dir.file("rec.xml"), {'<', 'x', '/', '>'}));
    std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    BundleWriter w(In(self), In(ps), In(ps + "i"), In(dir.file("rec.xml")));
    std::string bundle = dir.file("bundle");
    ASSERT_EQ(w.Write(std::fopen(bundle.c_str(), "wb")), 0);
    w.CloseAll();

    uint64_t end = 0;
    platform::ExecutableFormat format;
    ASSERT_TRUE(platform::GetExecutableImageEnd(bundle, &end, &format));
    EXPECT_EQ(format, platform::ExecutableFormat::Elf);
    auto bytes = ReadFileBytes(bundle);
    ASSERT_GE(bytes.size(), end + 24);
    AppendedDataHeader h = AppendedDataHeader::Decode(bytes.data() + end);
    EXPECT_EQ(h.psiOffset, end + 24);
    EXPECT_EQ(h.xmlSize, 4u);
    EXPECT_EQ(uint64_t(h.psOffset) + h.psSize, bytes.size());

    PsFile r;
    ASSERT_EQ(r.Open(bundle, h.psOffset, h.psiOffset, h.psiSize), 0);
    EXPECT_EQ(r.GetEntryCount(0), 3u);
    EXPECT_EQ(r.Authenticate(), 0);
    PsFrameInfo first, last;
    ASSERT_EQ(r.GetTimeSpan(PS_CHANNEL_ALL, &first, &last), 0);
    EXPECT_EQ(last.msOfDay, 36000160u);
}
