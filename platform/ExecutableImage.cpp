/*
 * Finds where an executable's image ends, in a file or in memory, so that data appended behind it
 * can be located. ImageEnd checks the first four bytes for the ELF or MZ magic and hands one
 * Source to ElfEnd or PeEnd. Those read header fields through it and fold every table and section
 * end into a maximum (ELF) or a sum (PE). Both sources refuse reads outside their bounds, so a
 * damaged offset makes the walk fail instead of reading past the data.
 */
#include "platform/ExecutableImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "platform/RegularFile.h"

namespace platform {

namespace {

// Bounded reads from a file or from memory; every field is assembled byte by byte.
class Source {
public:
    virtual ~Source() = default;
    virtual bool Read(uint64_t pos, uint8_t* buf, size_t n) const = 0;
};

class MemorySource : public Source {
public:
    MemorySource(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    bool Read(uint64_t pos, uint8_t* buf, size_t n) const override {
        // Excluding pos > m_size first lets the test use m_size - pos, so pos + n never wraps:
        // with size 100, pos 90 and n 20, 20 > 10 fails.
        if (pos > m_size || n > m_size - pos) return false;
        std::copy(m_data + pos, m_data + pos + n, buf);
        return true;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
};

class FileSource : public Source {
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    bool Read(uint64_t pos, uint8_t* buf, size_t n) const override {
        // Keeps pos + done inside off_t's positive range for pread.
        if (pos > uint64_t(INT64_MAX) - n) return false;
        size_t done = 0;
        while (done < n) {
            ssize_t r = pread(m_fd, buf + done, n - done, off_t(pos + done));
            // An interrupted read retries; a return of 0 means the file ended early, which fails
            // without setting m_error, so a cut-short file leaves Error at 0.
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) m_error = errno;
            if (r <= 0) return false;
            done += size_t(r);
        }
        return true;
    }
    // The error of a read the system refused; 0 while none was.
    int Error() const { return m_error; }

private:
    int m_fd;
    // Mutable because Read is const.
    mutable int m_error = 0;
};

struct Fields {
    bool little;
    uint64_t Get(const uint8_t* p, int bytes) const {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // Little-endian fields keep their most significant byte last, so the index runs
            // backwards: bytes 34 12 read little give 0x1234, read big give 0x3412.
            int k = little ? bytes - 1 - i : i;
            v = v << 8 | p[k];
        }
        return v;
    }
};

// a + b without wrapping (saturates, so a damaged table cannot fake a small end)
uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
// Saturates like Add; a zero b gives 0 without dividing.
uint64_t Mul(uint64_t a, uint64_t b) { return b && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Caps a section count taken from section 0, which can be 64 bits wide, so a damaged value cannot
// drive an endless walk.
constexpr uint64_t kMaxTableEntries = 1u << 20;

bool ElfEnd(const Source& src, uint64_t* end) {
    uint8_t id[16];
    if (!src.Read(0, id, sizeof id)) return false;
    // id[4] is the ELF class (1 for 32-bit, 2 for 64-bit) and id[5] the byte order (1 little, 2
    // big); anything else is refused.
    const bool is64 = id[4] == 2;
    if (id[4] != 1 && id[4] != 2) return false;
    if (id[5] != 1 && id[5] != 2) return false;
    Fields f{id[5] == 1};
    uint8_t h[64];
    const size_t hsize = is64 ? 64 : 52;
    if (!src.Read(0, h, hsize)) return false;
    uint64_t phoff, shoff;
    unsigned ehsize, phentsize, phnum, shentsize, shnum;
    if (is64) {
        phoff = f.Get(h + 32, 8);
        shoff = f.Get(h + 40, 8);
        ehsize = unsigned(f.Get(h + 52, 2));
        phentsize = unsigned(f.Get(h + 54, 2));
        phnum = unsigned(f.Get(h + 56, 2));
        shentsize = unsigned(f.Get(h + 58, 2));
        shnum = unsigned(f.Get(h + 60, 2));
    } else {
        phoff = f.Get(h + 28, 4);
        shoff = f.Get(h + 32, 4);
        ehsize = unsigned(f.Get(h + 40, 2));
        phentsize = unsigned(f.Get(h + 42, 2));
        phnum = unsigned(f.Get(h + 44, 2));
        shentsize = unsigned(f.Get(h + 46, 2));
        shnum = unsigned(f.Get(h + 48, 2));
    }
    const unsigned phMin = is64 ? 56 : 32, shMin = is64 ? 64 : 40;
    // Starts from the header itself, or its stated size when larger.
    uint64_t result = std::max<uint64_t>(ehsize, hsize);

    if (phnum) {
        // Entries shorter than the fields read are refused, so the fields never run into the next
        // entry.
        if (phentsize < phMin) return false;
        result = std::max(result, Add(phoff, Mul(phnum, phentsize)));
        for (unsigned i = 0; i < phnum; ++i) {
            uint8_t p[56];
            // Only phMin bytes are read per entry; the 56-byte buffer holds that for both classes.
            if (!src.Read(Add(phoff, Mul(i, phentsize)), p, phMin)) return false;
            uint64_t off = is64 ? f.Get(p + 8, 8) : f.Get(p + 4, 4);
            uint64_t filesz = is64 ? f.Get(p + 32, 8) : f.Get(p + 16, 4);
            if (filesz) result = std::max(result, Add(off, filesz));
        }
    }
    uint64_t sections = shnum;
    // A zero offset means there is no section table, whatever shnum says.
    if (shoff) {
        if (shentsize < shMin) return false;
        uint8_t s[64];
        if (!src.Read(shoff, s, shMin)) return false;
        // With 0xFFFF or more sections the count lives in section 0's size field.
        if (sections == 0) sections = is64 ? f.Get(s + 32, 8) : f.Get(s + 20, 4);
        if (sections > kMaxTableEntries) return false;
        result = std::max(result, Add(shoff, Mul(sections, shentsize)));
        for (uint64_t i = 0; i < sections; ++i) {
            if (!src.Read(Add(shoff, Mul(i, shentsize)), s, shMin)) return false;
            uint32_t type = uint32_t(f.Get(s + 4, 4));
            // NOBITS sections take no file space, so their offset and size would overstate the
            // end.
            if (type == 8 /* NOBITS */) continue;
            uint64_t off = is64 ? f.Get(s + 24, 8) : f.Get(s + 16, 4);
            uint64_t size = is64 ? f.Get(s + 32, 8) : f.Get(s + 20, 4);
            if (size) result = std::max(result, Add(off, size));
        }
    }
    // A saturated result stands for an overflowed end and is refused.
    if (result == UINT64_MAX) return false;
    *end = result;
    return true;
}

bool PeEnd(const Source& src, uint64_t* end) {
    uint8_t dos[64];
    if (!src.Read(0, dos, sizeof dos)) return false;
    Fields le{true};
    // The PE header's offset sits at 0x3C; its 24 bytes are the signature and the file header,
    // with the section count at 6 and the optional header's size at 20.
    uint64_t peAt = le.Get(dos + 0x3C, 4);
    uint8_t coff[24];
    if (!src.Read(peAt, coff, sizeof coff)) return false;
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return false;
    unsigned count = unsigned(le.Get(coff + 6, 2));
    unsigned optional = unsigned(le.Get(coff + 20, 2));
    if (count == 0) return false;
    uint64_t table = peAt + 24 + optional;
    uint64_t first = 0, sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t s[40];
        if (!src.Read(table + uint64_t(i) * 40, s, sizeof s)) return false;
        uint64_t rawSize = le.Get(s + 16, 4), rawAt = le.Get(s + 20, 4);
        if (i == 0) first = rawAt;
        sum += rawSize;
    }
    // Example: first raw data at 0x400 with sizes 0x200 and 0x600 gives 0xC00; gaps between
    // sections are not counted.
    uint64_t result = first + sum;
    if (result == 0) return false;
    *end = result;
    return true;
}

bool ImageEnd(const Source& src, uint64_t* end, ExecutableFormat* format) {
    uint8_t magic[4];
    if (format) *format = ExecutableFormat::Unknown;
    if (!src.Read(0, magic, sizeof magic)) return false;
    if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
        if (!ElfEnd(src, end)) return false;
        if (format) *format = ExecutableFormat::Elf;
        return true;
    }
    if (magic[0] == 'M' && magic[1] == 'Z') {
        if (!PeEnd(src, end)) return false;
        if (format) *format = ExecutableFormat::Pe;
        return true;
    }
    return false;
}

}  // namespace

bool GetExecutableImageEnd(const std::string& path, uint64_t* end, ExecutableFormat* format) {
    int fd = OpenRegularFile(path);
    if (fd < 0) {
        if (format) *format = ExecutableFormat::Unknown;
        return false;
    }
    FileSource src(fd);
    bool ok = ImageEnd(src, end, format);
    ::close(fd);
    // errno is set after close so that close cannot overwrite it.
    errno = ok ? 0 : src.Error();
    return ok;
}

// Unlike the file variant, this leaves errno untouched.
bool GetExecutableImageEnd(const uint8_t* data, uint64_t size, uint64_t* end, ExecutableFormat* format) {
    MemorySource src(data, size);
    return ImageEnd(src, end, format);
}

}  // namespace platform
