/*
 * Tests GetExecutableImageEnd, which finds where an executable's image ends inside a file, so that
 * bytes appended behind it lie past that end, and optionally reports whether the file is ELF or
 * PE. The Put helper writes integers at fixed offsets, and Elf64 and Pe use it to build minimal
 * images in memory whose ends can be worked out by hand. The tests check the running test binary
 * against readelf, check hand-built ELF and PE layouts, and check truncated, out-of-range and
 * foreign inputs, which must all be refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ExecutableImage.h"

using platform::ExecutableFormat;
using platform::GetExecutableImageEnd;

namespace {

// An unopenable path gives an empty vector, because both iterators then compare equal at once.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes the low `bytes` bytes of v at `at` and grows the buffer as needed, least significant byte
// first unless `little` is false; for example, Put(b, 0, 0x1234, 2, false) stores 12 34.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes, bool little = true) {
    if (b.size() < at + size_t(bytes)) b.resize(at + size_t(bytes));
    for (int i = 0; i < bytes; ++i) b[at + size_t(little ? i : bytes - 1 - i)] = uint8_t(v >> (8 * i));
}

// A 64-bit little-endian ELF: header, one segment, sections (one NOBITS far out).
std::vector<uint8_t> Elf64(uint64_t segEnd, uint64_t shoff, int sections) {
    std::vector<uint8_t> b(64, 0);
    // Identification bytes: 64-bit class, little-endian data, current version.
    b[0] = 0x7F; b[1] = 'E'; b[2] = 'L'; b[3] = 'F'; b[4] = 2; b[5] = 1; b[6] = 1;
    Put(b, 32, 64, 8);        // phoff
    Put(b, 40, shoff, 8);     // shoff
    Put(b, 52, 64, 2);        // ehsize
    Put(b, 54, 56, 2);        // phentsize
    Put(b, 56, 1, 2);         // phnum
    Put(b, 58, 64, 2);        // shentsize
    Put(b, 60, uint64_t(sections), 2);
    Put(b, 64 + 4, 0, 4);
    Put(b, 64 + 8, 0, 8);     // p_offset
    // The segment starts at offset 0, so it reaches exactly segEnd.
    Put(b, 64 + 32, segEnd, 8);  // p_filesz
    for (int i = 0; i < sections; ++i) {
        size_t s = size_t(shoff) + size_t(i) * 64;
        // Fields sh_type, sh_offset and sh_size at 4, 24 and 32; type 8 is NOBITS, which occupies
        // no file bytes.
        Put(b, s + 4, i == 2 ? 8 : 1, 4);                 // section 2 is NOBITS
        Put(b, s + 24, i == 2 ? 1u << 30 : 100 + i, 8);   // offset
        // Section i other than 0 ends at 150 + i, so four sections end by 153.
        Put(b, s + 32, i == 0 ? 0 : 50, 8);               // size
    }
    // Pads the buffer to cover the header, the one 56-byte program header (ending at 120) and the
    // section table.
    b.resize(std::max<size_t>({b.size(), 64 + 56, size_t(shoff) + size_t(sections) * 64}));
    return b;
}

// Each pair is (PointerToRawData, SizeOfRawData); e_lfanew points to 0x80, and the section table
// follows the 24 bytes of signature and file header plus the 0xE0-byte optional header.
std::vector<uint8_t> Pe(std::vector<std::pair<uint32_t, uint32_t>> sections) {
    std::vector<uint8_t> b(0x40, 0);
    b[0] = 'M'; b[1] = 'Z';
    Put(b, 0x3C, 0x80, 4);
    Put(b, 0x80, 0x00004550, 4);  // "PE\0\0"
    Put(b, 0x80 + 6, sections.size(), 2);
    Put(b, 0x80 + 20, 0xE0, 2);   // optional header size
    size_t table = 0x80 + 24 + 0xE0;
    for (size_t i = 0; i < sections.size(); ++i) {
        Put(b, table + i * 40 + 16, sections[i].second, 4);  // SizeOfRawData
        Put(b, table + i * 40 + 20, sections[i].first, 4);   // PointerToRawData
    }
    b.resize(std::max(b.size(), table + sections.size() * 40));
    return b;
}

}  // namespace

// Our own executable ends where readelf says its section header table ends (the file's end),
// and bytes appended behind it do not move the end.
TEST(ExecutableImage, OwnElfImageEndsAtTheSectionTable) {
    std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    auto bytes = FileBytes(self);
    uint64_t end = 0;
    ExecutableFormat format;
    ASSERT_TRUE(GetExecutableImageEnd(self, &end, &format));
    EXPECT_EQ(format, ExecutableFormat::Elf);
    EXPECT_EQ(end, bytes.size());

    std::string out;
    // readelf -h prints these values in decimal after the colon, hence base 10.
    FILE* p = popen(("readelf -h " + self).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    uint64_t shoff = 0, shnum = 0, shsize = 0;
    while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        auto value = [&](const char* key, uint64_t* v) {
            if (l.find(key) != std::string::npos) *v = std::strtoull(l.substr(l.find(':') + 1).c_str(), nullptr, 10);
        };
        value("Start of section headers", &shoff);
        value("Number of section headers", &shnum);
        value("Size of section headers", &shsize);
    }
    pclose(p);
    ASSERT_GT(shnum, 0u);
    // The table's end is its start plus count times entry size.
    EXPECT_EQ(end, shoff + shnum * shsize);

    // Trailing bytes must not move the end computed from the headers.
    bytes.insert(bytes.end(), 1000, 0xAB);
    uint64_t end2 = 0;
    ASSERT_TRUE(GetExecutableImageEnd(bytes.data(), bytes.size(), &end2));
    EXPECT_EQ(end2, end);
}

TEST(ExecutableImage, ElfLargestEndOfHeaderTablesSegmentsAndSections) {
    uint64_t end = 0;
    // Section table at 400 with 4 sections: ends at 656; sections end by 153; segment by 300.
    auto b = Elf64(300, 400, 4);
    ASSERT_TRUE(GetExecutableImageEnd(b.data(), b.size(), &end));
    // 400 + 4 × 64 = 656, beyond section 3's end of 153 and the segment's end of 300.
    EXPECT_EQ(end, 656u);  // the NOBITS section 2 at 1 GiB does not count
    // A segment reaching further decides.
    b = Elf64(5000, 400, 4);
    b.resize(5000);
    ASSERT_TRUE(GetExecutableImageEnd(b.data(), b.size(), &end));
    EXPECT_EQ(end, 5000u);
    // No section table: header, program headers and segment.
    b = Elf64(90, 0, 0);
    ASSERT_TRUE(GetExecutableImageEnd(b.data(), b.size(), &end));
    EXPECT_EQ(end, 120u);  // 64 + 56: the program header table ends last
    // 32-bit big-endian ELF with only its header.
    std::vector<uint8_t> e32(52, 0);
    e32[0] = 0x7F; e32[1] = 'E'; e32[2] = 'L'; e32[3] = 'F'; e32[4] = 1; e32[5] = 2;
    // In ELF32, e_ehsize sits at offset 40, written here most significant byte first.
    Put(e32, 40, 52, 2, false);
    ASSERT_TRUE(GetExecutableImageEnd(e32.data(), e32.size(), &end));
    EXPECT_EQ(end, 52u);
}

TEST(ExecutableImage, PeFirstRawOffsetPlusAllRawSizes) {
    uint64_t end = 0;
    ExecutableFormat format;
    auto b = Pe({{0x400, 0x1000}, {0x1400, 0x200}, {0x1600, 0}});
    ASSERT_TRUE(GetExecutableImageEnd(b.data(), b.size(), &end, &format));
    EXPECT_EQ(format, ExecutableFormat::Pe);
    // 0x400 + 0x1000 + 0x200 + 0 = 0x1600.
    EXPECT_EQ(end, 0x400u + 0x1200u);
    // Sections with no raw data give no image end.
    b = Pe({{0, 0}, {0, 0}});
    EXPECT_FALSE(GetExecutableImageEnd(b.data(), b.size(), &end));
}

TEST(ExecutableImage, DamagedOrForeignFilesHaveNoImageEnd) {
    uint64_t end = 0;
    struct { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"empty", {}},
        {"not an executable", {0, 0, 1, 0xBA, 0x44, 0, 4, 0}},
        {"cut ELF header", Elf64(300, 400, 4)},
        {"section table outside", Elf64(300, 400, 4)},
        {"PE signature outside", Pe({{0x400, 0x100}})},
        {"PE without sections", Pe({})},
    };
    // Patched after construction: a 40-byte cut of the header, a 500-byte file whose table needs
    // up to 656, and an e_lfanew far beyond the 0x1B8-byte PE.
    cases[2].bytes.resize(40);
    cases[3].bytes.resize(500);                 // table announced at 400..656
    Put(cases[4].bytes, 0x3C, 0x10000000, 4);   // e_lfanew far outside
    for (auto& c : cases) {
        EXPECT_FALSE(GetExecutableImageEnd(c.bytes.data(), c.bytes.size(), &end)) << c.what;
    }
    // The path overload fails when the file cannot be opened.
    EXPECT_FALSE(GetExecutableImageEnd("/no/such/file", &end));
}
