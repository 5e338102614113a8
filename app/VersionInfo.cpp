/*
 * Reads version strings that the build stored in an ELF section of an executable file. FindSection
 * reads the file through FileReader with positioned reads. It walks the ELF header and section
 * header table, finds the wanted section by its name in the section-name string table, and copies
 * that section's bytes. ParseEntries splits those bytes into key/value pairs.
 * ReadVersionInfoString picks one key and prints one diagnostic line for each kind of failure. The
 * Read getters substitute fixed text when the result is empty.
 */
#include "app/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "playback/FileNames.h"
#include "playback/RecordingText.h"

// Written by the build; referencing it here makes static linking keep its section.
extern "C" const char CliporaVersionSection[];
// The used attribute stops the compiler from dropping this otherwise unreferenced pointer, so the
// reference to the section symbol survives.
[[maybe_unused]] __attribute__((used)) static const char* const kKeepVersionSection =
    CliporaVersionSection;

namespace {

// Missing covers a file that does not exist, is not ELF, or lacks the section; Unreadable covers
// failed reads and inconsistent header tables. Each produces a different printed line.
enum class SectionResult { Found, Missing, Unreadable };

// Upper bound on the version section read into memory; a larger section counts as Unreadable.
constexpr size_t kMaxSectionBytes = 64 * 1024;

// Owns a read-only descriptor and closes it on destruction; copying is deleted so only one object
// ever closes it. A failed open leaves fd_ at -1, which IsOpen reports.
class FileReader {
 public:
  explicit FileReader(const wxString& path) : fd_(::open(FileNameBytes(path).c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Tells a regular file too short to hold size bytes apart from a directory or an I/O error.
  bool IsShortRegularFile(off_t size) const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < size;
  }
  // Reads exactly n bytes at offset; false on any shortfall.
  bool ReadAt(uint64_t offset, size_t n, std::vector<uint8_t>& out) const {
    out.resize(n);
    size_t done = 0;
    while (done < n) {
      // Each read carries its own offset, so no shared file position or seek order is involved. A
      // return of 0 (end of file) or -1 ends with false instead of looping forever.
      const ssize_t got = ::pread(fd_, out.data() + done, n - done, offset + done);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Field readers in the file's byte order.
struct Fields {
  bool bigEndian = false;
  // Assembles an unsigned field of the given byte count starting at at. For example, bytes 0x34
  // 0x12 give 0x1234 little-endian and 0x3412 big-endian. Every call here reads inside a buffer
  // sized to the header or entry it comes from.
  uint64_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      v |= static_cast<uint64_t>(b[at + i]) << shift;
    }
    return v;
  }
};

// Leaves the section's bytes in data only on Found. ident[4] is the ELF class (1 for 32-bit, 2 for
// 64-bit) and ident[5] is the data encoding (2 for big-endian).
SectionResult FindSection(const wxString& path, const char* wanted, std::vector<uint8_t>& data) {
  FileReader file(path);
  // Like a file without a version resource, a file that does not exist has no strings.
  if (!file.IsOpen()) return SectionResult::Missing;
  std::vector<uint8_t> ident;
  if (!file.ReadAt(0, 16, ident)) {
    // A short regular file is simply not an executable; a directory or a failing read is not
    // something we could read at all.
    return file.IsShortRegularFile(16) ? SectionResult::Missing : SectionResult::Unreadable;
  }
  if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
    return SectionResult::Missing;
  // is64 is taken before the class is checked, but the check on the next line returns before is64
  // is used.
  const bool is64 = ident[4] == 2;
  if (ident[4] != 1 && ident[4] != 2) return SectionResult::Missing;
  Fields f;
  f.bigEndian = ident[5] == 2;

  std::vector<uint8_t> header;
  if (!file.ReadAt(0, is64 ? 64 : 52, header)) return SectionResult::Unreadable;
  // e_shoff, e_shentsize, e_shnum and e_shstrndx are read at their standard ELF offsets for each
  // class.
  const uint64_t shoff = is64 ? f.Get(header, 0x28, 8) : f.Get(header, 0x20, 4);
  const uint64_t shentsize = f.Get(header, is64 ? 0x3A : 0x2E, 2);
  uint64_t shnum = f.Get(header, is64 ? 0x3C : 0x30, 2);
  uint64_t shstrndx = f.Get(header, is64 ? 0x3E : 0x32, 2);
  // Without a section header table there are no sections to search.
  if (shoff == 0) return SectionResult::Missing;
  const size_t minEntry = is64 ? 64 : 40;
  // Each entry is read as minEntry bytes, the size of the standard section header. A smaller entry
  // size could not hold the fields read; a larger one is stepped over through shentsize.
  if (shentsize < minEntry) return SectionResult::Unreadable;

  auto readEntry = [&](uint64_t index, std::vector<uint8_t>& entry) {
    return file.ReadAt(shoff + index * shentsize, minEntry, entry);
  };
  std::vector<uint8_t> entry;
  // Large section counts and string-table indices live in entry 0.
  if (shnum == 0 || shstrndx == 0xFFFF) {
    if (!readEntry(0, entry)) return SectionResult::Unreadable;
    if (shnum == 0) shnum = is64 ? f.Get(entry, 0x20, 8) : f.Get(entry, 0x14, 4);
    if (shstrndx == 0xFFFF) shstrndx = f.Get(entry, is64 ? 0x28 : 0x18, 4);
  }
  // Caps the scan at 65536 entries and requires the name table to be a real entry; for example,
  // shnum 3 with shstrndx 3 is rejected.
  if (shnum > 65536 || shstrndx >= shnum) return SectionResult::Unreadable;

  // sh_name is an offset into the section-name table; the others are the section's type and its
  // file extent.
  struct Section {
    uint32_t name, type;
    uint64_t offset, size;
  };
  auto section = [&](uint64_t index, Section& s) {
    if (!readEntry(index, entry)) return false;
    s.name = static_cast<uint32_t>(f.Get(entry, 0, 4));
    s.type = static_cast<uint32_t>(f.Get(entry, 4, 4));
    s.offset = is64 ? f.Get(entry, 0x18, 8) : f.Get(entry, 0x10, 4);
    s.size = is64 ? f.Get(entry, 0x20, 8) : f.Get(entry, 0x14, 4);
    return true;
  };
  Section strtab{};
  // The name table is read whole, so its size is capped at 16 MiB first.
  if (!section(shstrndx, strtab) || strtab.size > 16 * 1024 * 1024) return SectionResult::Unreadable;
  std::vector<uint8_t> names;
  if (!file.ReadAt(strtab.offset, static_cast<size_t>(strtab.size), names))
    return SectionResult::Unreadable;

  const std::string target(wanted);
  // Starts at 1 because entry 0 is the reserved null section. The first section with a matching
  // name decides the result.
  for (uint64_t i = 1; i < shnum; ++i) {
    Section s{};
    if (!section(i, s)) return SectionResult::Unreadable;
    if (s.name >= names.size()) continue;
    const char* n = reinterpret_cast<const char*>(names.data()) + s.name;
    // Bounding strnlen by the remaining table bytes makes a name with no terminating NUL stop at
    // the table's end.
    const size_t maxLen = names.size() - s.name;
    if (std::string(n, strnlen(n, maxLen)) != target) continue;
    constexpr uint32_t kNoBits = 8;
    // Type 8 is SHT_NOBITS, which occupies no file bytes; like an empty section, it has no strings
    // to read.
    if (s.type == kNoBits || s.size == 0) return SectionResult::Missing;
    if (s.size > kMaxSectionBytes) return SectionResult::Unreadable;
    if (!file.ReadAt(s.offset, static_cast<size_t>(s.size), data)) return SectionResult::Unreadable;
    return SectionResult::Found;
  }
  return SectionResult::Missing;
}

// Splits NUL-terminated "Key=Value" entries; false when the buffer is not made of them.
bool ParseEntries(const std::vector<uint8_t>& data,
                  std::vector<std::pair<std::string, std::string>>& entries) {
  // A trailing NUL guarantees that the inner scan stops inside the buffer without a bounds check.
  // For example, "A=1\0\0B=2\0" gives two entries, and the empty run between the NULs is skipped.
  if (data.empty() || data.back() != 0) return false;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = start;
    while (data[end] != 0) ++end;
    if (end > start) {
      const std::string entry(reinterpret_cast<const char*>(data.data()) + start, end - start);
      const size_t eq = entry.find('=');
      // An entry without '=' or with an empty key rejects the whole buffer. Only the first '='
      // splits, so "K=a=b" gives key K and value "a=b".
      if (eq == std::string::npos || eq == 0) return false;
      entries.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    start = end + 1;
  }
  // A buffer made only of NULs yields no entries and also counts as malformed.
  return !entries.empty();
}

void PrintLine(const char* text) {
  std::printf("%s\n", text);
  // Flushing makes the line appear at once, even when standard output is a pipe and fully
  // buffered.
  std::fflush(stdout);
}

wxString OrFallback(const wxString& value, const wxString& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

wxString ReadVersionInfoString(const wxString& executablePath, const wxString& name) {
  std::vector<uint8_t> data;
  switch (FindSection(executablePath, VERSION_SECTION_NAME, data)) {
    case SectionResult::Missing:
      PrintLine("Could not findany version info");
      return wxString();
    case SectionResult::Unreadable:
      PrintLine("Failed to get the version information from the file");
      return wxString();
    case SectionResult::Found:
      break;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  if (!ParseEntries(data, entries)) {
    PrintLine("Failed to read translation information from the version buffer");
    return wxString();
  }
  // Keys are compared as the UTF-8 bytes of at most the first 200 characters of name; on duplicate
  // keys, the first one wins.
  const std::string key(name.Left(200).utf8_str());
  for (const auto& [k, v] : entries) {
    if (k != key) continue;
    // Decoded with the routine used for recording texts. The trim removes trailing white space
    // only, so a value of only spaces becomes empty.
    wxString value = DecodeRecordingBytes(v.data(), v.size());
    value.Trim(true);
    return value;
  }
  return wxString();
}

// A read failure and an absent key both yield empty, so either case, like a value of only spaces,
// returns the fallback.
wxString ReadCompanyName(const wxString& executablePath) {
  return OrFallback(ReadVersionInfoString(executablePath, "CompanyName"),
                    "Quenz Technologies, Inc.        ");
}

wxString ReadProductName(const wxString& executablePath) {
  return OrFallback(ReadVersionInfoString(executablePath, "ProductName"),
                    "quenzStudio Media Player        ");
}

wxString ReadProductVersion(const wxString& executablePath) {
  return OrFallback(ReadVersionInfoString(executablePath, "ProductVersion"),
                    wxString::Format("%d.%d.%d.%d", 5, 6, 4, 43609));
}

wxString RunningExecutablePath() {
  char buffer[4096];
  // /proc/self/exe is Linux's link to the running program's file. readlink does not NUL-terminate,
  // so the length n is passed on, and a failure (-1) gives an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return wxString();
  // wxConvFile converts the link's bytes with the file-name encoding.
  return wxString(buffer, wxConvFile, static_cast<size_t>(n));
}
