#include "app/AppendedData.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ExecutableImage.h"
#include "support/TestSupport.h"

namespace {

AppendedDataHeader Header(uint32_t psiOffset, uint32_t psiSize, uint32_t psOffset, uint32_t psSize,
                          uint32_t xmlOffset, uint32_t xmlSize) {
    AppendedDataHeader h;
    h.psiOffset = psiOffset;
    h.psiSize = psiSize;
    h.psOffset = psOffset;
    h.psSize = psSize;
    h.xmlOffset = xmlOffset;
    h.xmlSize = xmlSize;
    return h;
}

TEST(AppendedData, HeaderMustDescribeTheFileExactly) {
    // Player image ends at 1000: header 1000..1024, PSI 1024..1124, xml 1124..1174, PS to 2174.
    const uint64_t end = 1000, size = 2174;
    struct Case {
        AppendedDataHeader header;
        uint64_t fileSize;
        bool accepted;
    };
    const Case cases[] = {
        {Header(1024, 100, 1174, 1000, 1124, 50), size, true},
        {Header(1024, 100, 1124, 1050, 0, 0), size, true},        // without xml
        {Header(1025, 100, 1175, 999, 1125, 50), size, false},    // PSI not behind the header
        {Header(1024, 100, 1174, 999, 1124, 50), size, false},    // PS ends before the file
        {Header(1024, 100, 1174, 1000, 1124, 50), size + 1, false},
        {Header(1024, 100, 1180, 994, 1124, 50), size, false},    // gap before the PS
        {Header(1024, 100, 1124, 1050, 0, 50), size, false},      // xml size without offset
        {Header(1024, 100, 1124, 1050, 1124, 0), size, false},    // xml offset without size
        {Header(1024, 0, 1024, 1150, 0, 0), size, false},         // empty PSI
        {Header(1024, 1150, 2174, 0, 0, 0), size, false},         // empty PS
        // Sizes that only add up when the sum wraps around in 32 bits.
        {Header(1024, 0xFFFFFFFFu, 1023, 1151, 0, 0), size, false},
        {Header(1024, 100, 1124, 0xFFFFFFFFu, 0, 0), 1124 + uint64_t{0xFFFFFFFFu}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConsistentAppendedHeader(c.header, end, c.fileSize), c.accepted)
            << c.header.psiOffset << " " << c.header.psOffset << " " << c.header.psSize << " " << c.fileSize;
    EXPECT_FALSE(IsConsistentAppendedHeader(Header(24, 100, 124, 1, 0, 0), 0, 125));
}

TEST(AppendedData, PlainPlayerWithTrailingBytesIsNotABundle) {
    testsupport::TempDir tmp;
    std::string player = testsupport::BuiltTool("app/clipora");
    auto image = testsupport::ReadFileBytes(player);
    ASSERT_FALSE(image.empty());
    uint64_t end = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(player, &end));
    image.resize(end);
    AppendedDataHeader h;

    std::string path = tmp.file("player");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, image));
    EXPECT_FALSE(AppendedDataExists(path, &h));

    auto shortTail = image;
    shortTail.resize(shortTail.size() + 23, 0x11);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, shortTail));
    EXPECT_FALSE(AppendedDataExists(path, &h));

    // 24 arbitrary bytes (or a signature block) behind the image are not a header.
    auto junk = image;
    for (int i = 0; i < 64; ++i) junk.push_back(static_cast<uint8_t>(i * 37 + 5));
    ASSERT_TRUE(testsupport::WriteFileBytes(path, junk));
    EXPECT_FALSE(AppendedDataExists(path, &h));

    // A real layout is found, with its parts where the header says.
    auto bundle = image;
    std::vector<uint8_t> psi(100, 0xA1), ps(300, 0xB2);
    AppendedDataHeader real = Header(static_cast<uint32_t>(end + 24), 100, static_cast<uint32_t>(end + 124), 300, 0, 0);
    uint8_t bytes[24];
    real.Encode(bytes);
    bundle.insert(bundle.end(), bytes, bytes + 24);
    bundle.insert(bundle.end(), psi.begin(), psi.end());
    bundle.insert(bundle.end(), ps.begin(), ps.end());
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bundle));
    ASSERT_TRUE(AppendedDataExists(path, &h));
    EXPECT_EQ(h.psOffset, end + 124);
    EXPECT_EQ(h.psSize, 300u);

    EXPECT_FALSE(AppendedDataExists(tmp.file("missing"), &h));
}

bool SameHeader(const AppendedDataHeader& a, const AppendedDataHeader& b) {
    return a.psiOffset == b.psiOffset && a.psiSize == b.psiSize && a.psOffset == b.psOffset && a.psSize == b.psSize &&
           a.xmlOffset == b.xmlOffset && a.xmlSize == b.xmlSize;
}

// A bundle of the built player and a recording of tools/mkrecording (with an xml when asked),
// laid out as combine lays it out; its header is returned.
AppendedDataHeader WriteBundle(const testsupport::TempDir& tmp, const std::string& path, bool withXml) {
    const std::string ps = tmp.file("rec.ps");
    EXPECT_EQ(testsupport::RunCommand(testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                      " --quiet --out " + testsupport::ShellQuote(ps) + " --video 0:mpeg4 --duration 1"),
              0);
    const std::string player = testsupport::BuiltTool("app/clipora");
    uint64_t end = 0;
    EXPECT_TRUE(platform::GetExecutableImageEnd(player, &end));
    std::vector<uint8_t> bundle = testsupport::ReadFileBytes(player);
    bundle.resize(end + AppendedDataHeader::kSize);
    const std::vector<uint8_t> psi = testsupport::ReadFileBytes(ps + "i"), recording = testsupport::ReadFileBytes(ps);
    // An xml that holds bytes of a program stream's start, as text may: they start no PS.
    const std::string xml = std::string("<Norv>\0\0\1\xBA ", 11) + std::string(5000, 'x') + "</Norv>";
    AppendedDataHeader h;
    h.psiOffset = uint32_t(bundle.size());
    h.psiSize = uint32_t(psi.size());
    bundle.insert(bundle.end(), psi.begin(), psi.end());
    if (withXml) {
        h.xmlOffset = uint32_t(bundle.size());
        h.xmlSize = uint32_t(xml.size());
        bundle.insert(bundle.end(), xml.begin(), xml.end());
    }
    h.psOffset = uint32_t(bundle.size());
    h.psSize = uint32_t(recording.size());
    bundle.insert(bundle.end(), recording.begin(), recording.end());
    h.Encode(&bundle[end]);
    EXPECT_TRUE(testsupport::WriteFileBytes(path, bundle));
    return h;
}

// Writes bytes over the file's at `at`.
void Patch(const std::string& path, uint64_t at, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
    close(fd);
}

// A bundle with a byte of its header changed is still found where the other fields, or its
// index and its program stream, put its parts; one whose parts cannot be found is said to have
// its header damaged, not to carry no recording. A bundle cut short stays one, and one whose
// changed byte made its PS reach past the file's end is not taken for one cut short.
TEST(AppendedData, DamagedHeaderStillFindsTheRecording) {
    testsupport::TempDir tmp;
    for (bool withXml : {false, true}) {
        SCOPED_TRACE(withXml ? "with xml" : "without xml");
        const std::string path = tmp.file("bundle");
        const AppendedDataHeader written = WriteBundle(tmp, path, withXml);
        const uint64_t at = written.psiOffset - AppendedDataHeader::kSize;
        uint8_t bytes[AppendedDataHeader::kSize];
        written.Encode(bytes);
        const std::vector<uint8_t> intact(bytes, bytes + sizeof bytes);
        for (size_t byte = 0; byte < sizeof bytes; ++byte) {
            for (uint8_t change : {0x01, 0x80, 0xFF}) {
                SCOPED_TRACE("byte " + std::to_string(byte) + " ^ " + std::to_string(change));
                std::vector<uint8_t> damaged = intact;
                damaged[byte] ^= change;
                Patch(path, at, damaged);
                const AppendedDataLookup found = LookUpAppendedData(path);
                ASSERT_EQ(int(found.state), int(AppendedDataState::kFound));
                EXPECT_TRUE(SameHeader(found.header, written));
            }
        }
        // All of it lost: the index says how long it is, the PS starts with its pack header.
        Patch(path, at, std::vector<uint8_t>(AppendedDataHeader::kSize, 0));
        AppendedDataLookup found = LookUpAppendedData(path);
        ASSERT_EQ(int(found.state), int(AppendedDataState::kFound));
        EXPECT_TRUE(SameHeader(found.header, written));
        // And the PS's start damaged too: nothing says where it is.
        Patch(path, written.psOffset, {0xFF});
        EXPECT_EQ(int(LookUpAppendedData(path).state), int(AppendedDataState::kHeaderDamaged));
        AppendedDataHeader h;
        EXPECT_FALSE(AppendedDataExists(path, &h));
        Patch(path, written.psOffset, {0x00});
        // Cut short, its header whole or with a byte of the PS's size changed.
        Patch(path, at, intact);
        ASSERT_EQ(truncate(path.c_str(), off_t(written.psOffset + written.psSize / 2)), 0);
        EXPECT_EQ(int(LookUpAppendedData(path).state), int(AppendedDataState::kCutShort));
        EXPECT_TRUE(AppendedDataCutShort(path));
        Patch(path, at + 12, {uint8_t(bytes[12] ^ 0x01)});
        EXPECT_EQ(int(LookUpAppendedData(path).state), int(AppendedDataState::kCutShort));
    }
}

TEST(AppendedData, EmbeddedXmlCopyStaysInsideAndIsCompleteOrAbsent) {
    testsupport::TempDir tmp;
    std::string exe = tmp.file("bundle");
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(testsupport::WriteFileBytes(exe, data));
    std::string dir = tmp.file("private");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);

    std::string path;
    EXPECT_EQ(CopyEmbeddedXml(exe, Header(0, 0, 0, 0, 1000, 2000), dir, &path), EmbeddedXmlResult::kOk);
    ASSERT_EQ(path.rfind(dir + "/posxml-", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".xml");
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<uint8_t>(data.begin() + 1000, data.begin() + 3000));

    // Reading past the end stops with a failure and leaves no half copy.
    std::string second;
    EXPECT_EQ(CopyEmbeddedXml(exe, Header(0, 0, 0, 0, 4000, 2000), dir, &second), EmbeddedXmlResult::kShortCopy);
    EXPECT_TRUE(second.empty());
    std::string listing;
    testsupport::RunCommand("ls " + testsupport::ShellQuote(dir), &listing);
    EXPECT_EQ(listing, path.substr(dir.size() + 1) + "\n");

    EXPECT_EQ(CopyEmbeddedXml(exe, Header(0, 0, 0, 0, 10, 10), tmp.file("no-such-dir"), &second),
              EmbeddedXmlResult::kCreateFailed);
    EXPECT_EQ(CopyEmbeddedXml(tmp.file("missing"), Header(0, 0, 0, 0, 10, 10), dir, &second),
              EmbeddedXmlResult::kSeekFailed);
}

}  // namespace
