/*
 * Tests ReadVersionInfoString and the ReadProductName, ReadCompanyName and ReadProductVersion
 * wrappers on ELF files whose .clipora_version section holds NUL-terminated NAME=value entries.
 * The files are made with objcopy: copies of this test program with that section removed or
 * replaced, small objects in each ELF class and byte order, and copies with single bytes damaged.
 * ReadWithOutput captures standard output around one read, so each case checks both the value
 * returned and which of three diagnostic lines, if any, was printed.
 */
#include "app/VersionInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

// A literal with its embedded NULs (but not the terminating one).
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  // N - 1 drops only the literal's terminating NUL and keeps embedded ones: Bytes("A\0") gives the
  // two bytes 'A' and NUL.
  return std::string(s, N - 1);
}

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

bool Shell(const std::string& command) { return testsupport::RunCommand(command) == 0; }

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the default end-of-stream iterator, so the whole file is read, NUL bytes
  // included.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Value and the standard-output lines of one read.
struct Read {
  std::string value;
  std::string out;
};

Read ReadWithOutput(const std::string& path, const char* name) {
  // The read sits between CaptureStdout and GetCapturedStdout, so only the lines printed by this
  // one call are returned.
  testing::internal::CaptureStdout();
  const wxString v = ReadVersionInfoString(path, name);
  return {Utf8(v), testing::internal::GetCapturedStdout()};
}

// These three are the only diagnostics the tests accept: no strings found, a file that cannot be
// read, and a malformed entry.
const char kMissing[] = "Could not findany version info\n";
const char kUnreadable[] = "Failed to get the version information from the file\n";
const char kMalformed[] = "Failed to read translation information from the version buffer\n";

// A copy of this test program with its version section replaced by `content` (none when
// content is empty).
std::string ProgramWithSection(const TempDir& dir, const std::string& name,
                               const std::string& content) {
  const std::string out = dir.path() + "/" + name;
  std::string cmd = "objcopy --remove-section .clipora_version '" +
                    Utf8(RunningExecutablePath()) + "' '" + out + "'";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(Shell(cmd));
  if (!content.empty()) {
    const std::string file = dir.path() + "/" + name + ".section";
    WriteBytes(file, content);
    const std::string tmp = out + ".tmp";
    // objcopy writes to a separate file, which then replaces the copy without the section.
    EXPECT_TRUE(Shell("objcopy --add-section .clipora_version='" + file + "' '" + out + "' '" + tmp +
                    "' && mv '" + tmp + "' '" + out + "'"));
  }
  return out;
}

}  // namespace

TEST(VersionInfo, TheBuiltProgramCarriesItsStrings) {
  // objcopy is the independent reader of what the build put into the section.
  TempDir dir;
  const std::string self = Utf8(RunningExecutablePath());
  const std::string dump = dir.path() + "/section.bin";
  // Dumps the section's raw bytes, so the expected values come from the file itself and not from
  // the reader under test.
  ASSERT_TRUE(Shell("objcopy -O binary --only-section=.clipora_version '" + self + "' '" + dump + "'"));
  const std::string raw = ReadBytes(dump);
  ASSERT_FALSE(raw.empty());
  for (const char* key : {"CompanyName", "ProductName", "ProductVersion"}) {
    const std::string prefix = std::string(key) + "=";
    const size_t at = raw.find(prefix);
    ASSERT_NE(at, std::string::npos) << key;
    // The value runs from after '=' to the next NUL: with the prefix at 10, "ProductName=" 12
    // bytes long and the NUL at 30, this is substr(22, 8).
    const std::string expected = raw.substr(at + prefix.size(),
                                            raw.find('\0', at) - at - prefix.size());
    const Read r = ReadWithOutput(self, key);
    EXPECT_EQ(r.value, expected) << key;
    EXPECT_FALSE(r.value.empty());
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Utf8(ReadProductName(self)), ReadWithOutput(self, "ProductName").value);
  // A name that is not there is empty, without a diagnostic.
  EXPECT_EQ(ReadWithOutput(self, "FileDescription").value, "");
  EXPECT_EQ(ReadWithOutput(self, "FileDescription").out, "");
}

TEST(VersionInfo, MissingStringsFallBack) {
  TempDir dir;
  // Empty content leaves the copy with no version section at all.
  const std::string bare = ProgramWithSection(dir, "bare", "");
  const Read r = ReadWithOutput(bare, "ProductName");
  EXPECT_EQ(r.value, "");
  EXPECT_EQ(r.out, kMissing);

  testing::internal::CaptureStdout();
  // The wrappers return their fallback values unchanged, including trailing blanks; trimming
  // applies only to values read from the section.
  EXPECT_EQ(Utf8(ReadProductName(bare)), "quenzStudio Media Player        ");
  EXPECT_EQ(Utf8(ReadCompanyName(bare)), "Quenz Technologies, Inc.        ");
  EXPECT_EQ(Utf8(ReadProductVersion(bare)), "5.6.4.43609");
  // Each wrapper prints the missing line once before it falls back.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(kMissing) + kMissing + kMissing);

  // Files that are not executables at all have no strings either.
  const std::string text = dir.path() + "/notes.txt";
  WriteBytes(text, "just text, long enough to hold an ELF header and more");
  const std::string tiny = dir.path() + "/tiny";
  // The literal is split because 'E' is a hex digit: "\x7fEL" would continue the escape. The file
  // is three bytes, shorter than any ELF header.
  WriteBytes(tiny, "\x7f" "EL");
  // A non-ELF file, a file too short for an ELF header and a missing path all give the missing
  // line, not the unreadable one.
  for (const std::string& path : {text, tiny, dir.path() + "/does-not-exist"}) {
    const Read m = ReadWithOutput(path, "ProductName");
    EXPECT_EQ(m.value, "") << path;
    EXPECT_EQ(m.out, kMissing) << path;
  }
}

TEST(VersionInfo, ValuesAreTrimmedAndMalformedStringsReported) {
  TempDir dir;
  const std::string trimmed = ProgramWithSection(
      dir, "trimmed",
      Bytes("CompanyName=Acme \t\0ProductName=Viewer  \0ProductVersion=2.0\0"
            "Comments=  inner  blanks stay\0"));
  EXPECT_EQ(ReadWithOutput(trimmed, "ProductName").value, "Viewer");
  EXPECT_EQ(ReadWithOutput(trimmed, "CompanyName").value, "Acme");
  // Only trailing blanks and tabs are trimmed; leading and inner blanks stay.
  EXPECT_EQ(ReadWithOutput(trimmed, "Comments").value, "  inner  blanks stay");
  EXPECT_EQ(Utf8(ReadProductVersion(trimmed)), "2.0");
  // A value of blanks only is empty, so the fallback applies.
  const std::string blank = ProgramWithSection(dir, "blank", Bytes("ProductName=   \0"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Utf8(ReadProductName(blank)), "quenzStudio Media Player        ");
  // Unlike a missing section, a blank value falls back without printing anything.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // This literal has no embedded NUL, so its only entry is unterminated; the other two entries
  // lack an '=' or a name.
  for (const std::string& bad : {std::string("ProductName=Viewer"),  // not terminated
                                 Bytes("no equals sign here\0"),
                                 Bytes("=Viewer\0")}) {
    const std::string path = ProgramWithSection(dir, "bad", bad);
    const Read r = ReadWithOutput(path, "ProductName");
    EXPECT_EQ(r.value, "");
    EXPECT_EQ(r.out, kMalformed) << bad;
  }
}

TEST(VersionInfo, UnreadableFiles) {
  TempDir dir;
  // Section headers cut off the end of the file.
  const std::string self = Utf8(RunningExecutablePath());
  const std::string cut = dir.path() + "/cut";
  WriteBytes(cut, ReadBytes(self).substr(0, 4096));
  // The cut copy and a directory both fail after opening, so both give the unreadable line rather
  // than the missing one.
  for (const std::string& path : {cut, dir.path()}) {
    const Read r = ReadWithOutput(path, "ProductName");
    EXPECT_EQ(r.value, "") << path;
    EXPECT_EQ(r.out, kUnreadable) << path;
  }
}

TEST(VersionInfo, ReadsEveryElfClassAndByteOrder) {
  TempDir dir;
  const std::string content = Bytes("ProductName=Other Build \0ProductVersion=9.8\0");
  const std::string bin = dir.path() + "/strings.bin";
  WriteBytes(bin, content);
  for (const char* format : {"elf32-little", "elf32-big", "elf64-little", "elf64-big"}) {
    const std::string obj = dir.path() + "/" + format + ".o";
    // -I binary wraps the raw bytes in a .data section, which is renamed so the reader finds it in
    // objects of each class and byte order.
    ASSERT_TRUE(Shell(std::string("objcopy -I binary -O ") + format +
                    " --rename-section .data=.clipora_version '" + bin + "' '" + obj + "'"))
        << format;
    // The trailing blank of "Other Build " is trimmed in every format.
    EXPECT_EQ(ReadWithOutput(obj, "ProductName").value, "Other Build") << format;
    EXPECT_EQ(ReadWithOutput(obj, "ProductVersion").value, "9.8") << format;
  }
}

TEST(VersionInfo, DamagedHeadersNeverReadOutOfBounds) {
  // Every byte of a small object's headers set to 0x00 and to 0xFF in turn: the reader must
  // either find the strings or report one of its three lines, never crash or read wild.
  TempDir dir;
  const std::string bin = dir.path() + "/strings.bin";
  WriteBytes(bin, Bytes("ProductName=Viewer\0"));
  const std::string obj = dir.path() + "/strings.o";
  ASSERT_TRUE(Shell("objcopy -I binary -O elf64-little --rename-section .data=.clipora_version '" +
                    bin + "' '" + obj + "'"));
  const std::string original = ReadBytes(obj);
  ASSERT_GE(original.size(), 64u);
  // The section header table sits at the end of such an object.
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    // Builds an n-byte little-endian value from its last byte down to its first.
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(original[at + i]);
    return v;
  };
  // Offset 0x28 holds e_shoff in an ELF64 header: the file offset of the section header table.
  const size_t shoff = le(0x28, 8);
  ASSERT_LT(shoff, original.size());
  std::vector<size_t> offsets;
  // An ELF64 file header is 64 bytes long, so every header byte is damaged in turn.
  for (size_t i = 0; i < 64; ++i) offsets.push_back(i);
  for (size_t i = shoff; i < original.size(); ++i) offsets.push_back(i);
  const std::string damaged = dir.path() + "/damaged.o";
  int found = 0;
  for (size_t at : offsets) {
    // Each offset is tried twice, once with 0x00 and once with 0xFF, and each time on a fresh copy
    // of the original bytes.
    for (char value : {'\0', '\xff'}) {
      std::string bytes = original;
      bytes[at] = value;
      WriteBytes(damaged, bytes);
      const Read r = ReadWithOutput(damaged, "ProductName");
      if (r.value == "Viewer") {
        ++found;
        // A damaged byte the reader does not use must still give the value with no diagnostic.
        EXPECT_EQ(r.out, "") << at;
      } else {
        EXPECT_EQ(r.value, "") << at;
        EXPECT_TRUE(r.out == kMissing || r.out == kUnreadable || r.out == kMalformed)
            << "byte " << at << ": " << r.out;
      }
    }
  }
  // Shows the loop tried offsets that leave the strings readable, so the test does not pass only
  // by reporting errors everywhere.
  EXPECT_GT(found, 0);  // bytes the reader does not use leave the strings readable
}
