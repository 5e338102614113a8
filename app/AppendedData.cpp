#include "app/AppendedData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ExecutableImage.h"
#include "platform/RegularFile.h"
#include "recording/PsFormat.h"

namespace {

// pread until all is through; false at the end of the file (errno 0) or on a read the system
// refused (errno says why).
bool ReadFully(int fd, uint8_t* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool IsConsistentAppendedHeader(const AppendedDataHeader& h, uint64_t imageEnd, uint64_t fileSize) {
    if (imageEnd == 0 || fileSize <= imageEnd) return false;
    if (h.psiOffset != imageEnd + AppendedDataHeader::kSize || h.psiSize == 0 || h.psSize == 0)
        return false;
    uint64_t next = uint64_t{h.psiOffset} + h.psiSize;
    if (h.xmlOffset != 0 || h.xmlSize != 0) {
        if (h.xmlOffset != next || h.xmlSize == 0) return false;
        next += h.xmlSize;
    }
    return h.psOffset == next && uint64_t{h.psOffset} + h.psSize == fileSize;
}

namespace {

// The header behind the image, the image's end and the file's size; false when there is none,
// with *readError the error of a read the system refused (0 when none was).
bool ReadAppendedHeader(const std::string& path, AppendedDataHeader* header, uint64_t* imageEnd, uint64_t* fileSize,
                        int* readError) {
    *readError = 0;
    if (!platform::GetExecutableImageEnd(path, imageEnd)) {
        *readError = errno;
        return false;
    }
    if (*imageEnd == 0) return false;
    int fd = platform::OpenRegularFile(path);
    if (fd < 0) {
        *readError = errno;
        return false;
    }
    struct stat st;
    uint8_t bytes[AppendedDataHeader::kSize];
    bool ok = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > *imageEnd;
    if (ok && !ReadFully(fd, bytes, sizeof bytes, *imageEnd)) {
        *readError = errno;
        ok = false;
    }
    close(fd);
    if (!ok) return false;
    *header = AppendedDataHeader::Decode(bytes);
    *fileSize = static_cast<uint64_t>(st.st_size);
    return true;
}

// The recording's parts read from the file itself, for a header that does not describe it.
class PartReader {
public:
    PartReader(int fd, uint64_t imageEnd, uint64_t fileSize) : m_fd(fd), m_imageEnd(imageEnd), m_fileSize(fileSize) {}

    // Whether an index begins where the header puts the PSI: a bundle's, whatever its header says.
    bool HasIndex() {
        uint8_t bytes[PSI_HEADER_SIZE];
        if (!Read(PsiOffset(), bytes, sizeof bytes)) return false;
        m_index = PsIndexHeader::Decode(bytes);
        return m_index.IsValid();
    }
    uint64_t PsiOffset() const { return m_imageEnd + AppendedDataHeader::kSize; }
    // The system's error of a read it refused (0 while none was): what was not found may be there.
    int ReadError() const { return m_readError; }

    // Whether a program stream starts at `at`: its pack header, or a channel's packet.
    bool StartsPs(uint64_t at) {
        uint8_t b[4];
        return Read(at, b, sizeof b) && b[0] == 0 && b[1] == 0 && b[2] == 1 &&
               (b[3] == 0xBA || (b[3] >= 0xC0 && b[3] <= 0xEF));
    }

    // Whether the header names a recording whose parts lie where a bundle puts them, with an
    // index and a program stream at their places.
    bool Describes(const AppendedDataHeader& h) {
        return IsConsistentAppendedHeader(h, m_imageEnd, m_fileSize) && StartsPs(h.psOffset);
    }

    // Whether the PS at psOffset holds the whole recording its index lists: the last packet
    // ends within the file. Unknown (an index that counts its entries when opened) is false.
    bool HoldsLastPacket(uint64_t psOffset) {
        if (m_index.entryCount == 0) return false;
        const uint64_t last = EntriesOffset() + uint64_t{m_index.entryCount - 1} * m_index.entrySize;
        uint8_t entry[PSI_ENTRY_SIZE];
        uint8_t head[PS_PACK_HEADER_SIZE + 6];
        if (!Read(last, entry, sizeof entry) || !Read(psOffset, head, sizeof head)) return false;
        const uint64_t dataStart = head[3] == 0xBA ? psOffset + sizeof head + GetBE16(head + PS_PACK_HEADER_SIZE + 4) : psOffset;
        return dataStart + uint64_t{GetLE32(entry + 12)} * 32 + uint64_t{GetLE16(entry + 4)} * 32 <= m_fileSize;
    }

    // The parts found by their contents: the PSI as long as its own header says, the PS the
    // first program stream with its map after it, an xml between them.
    bool Search(AppendedDataHeader* found) {
        if (m_index.entryCount == 0) return false;
        const uint64_t psiEnd = EntriesOffset() + uint64_t{m_index.entryCount} * m_index.entrySize +
                                uint64_t{m_index.spanCount} * m_index.spanRecordSize;
        // No further than the largest xml the player reads.
        const uint64_t searchEnd = std::min(m_fileSize, psiEnd + kMaxXmlSearch);
        std::vector<uint8_t> block(kBlock + kOverlap);
        for (uint64_t at = psiEnd; at + kOverlap < searchEnd; at += kBlock) {
            const size_t n = size_t(std::min<uint64_t>(block.size(), searchEnd - at));
            if (!Read(at, block.data(), n)) return false;
            for (size_t k = 0; k + kOverlap <= n && k < kBlock; ++k) {
                const uint8_t* b = block.data() + k;
                if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA) continue;
                const size_t map = 14 + (b[13] & 7);
                if (b[map] != 0 || b[map + 1] != 0 || b[map + 2] != 1 || b[map + 3] != 0xBC) continue;
                AppendedDataHeader h;
                h.psiOffset = uint32_t(PsiOffset());
                h.psiSize = uint32_t(psiEnd - PsiOffset());
                if (at + k > psiEnd) {
                    h.xmlOffset = uint32_t(psiEnd);
                    h.xmlSize = uint32_t(at + k - psiEnd);
                }
                h.psOffset = uint32_t(at + k);
                h.psSize = uint32_t(m_fileSize - (at + k));
                if (!IsConsistentAppendedHeader(h, m_imageEnd, m_fileSize)) return false;
                *found = h;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr uint64_t kMaxXmlSearch = 64u << 20;
    static constexpr size_t kBlock = 1 << 20;
    static constexpr size_t kOverlap = 32;  // a pack header with its stuffing and the map's start code

    uint64_t EntriesOffset() const {
        return PsiOffset() + m_index.headerSize + uint64_t{m_index.channelRecordCount} * m_index.channelRecordSize;
    }
    bool Read(uint64_t at, uint8_t* buffer, size_t size) {
        if (at + size > m_fileSize) return false;
        if (ReadFully(m_fd, buffer, size, at)) return true;
        if (m_readError == 0) m_readError = errno;
        return false;
    }

    int m_fd;
    uint64_t m_imageEnd, m_fileSize;
    PsIndexHeader m_index;
    int m_readError = 0;
};

// The header with one field made to agree with the others again: a changed byte damages one.
std::vector<AppendedDataHeader> RepairedHeaders(const AppendedDataHeader& h, uint64_t imageEnd, uint64_t fileSize) {
    std::vector<AppendedDataHeader> repaired;
    const auto add = [&](AppendedDataHeader r, int64_t value, uint32_t AppendedDataHeader::*field) {
        if (value < 0 || value > int64_t{UINT32_MAX}) return;
        r.*field = uint32_t(value);
        repaired.push_back(r);
    };
    const bool xml = h.xmlSize != 0 && h.xmlOffset != 0;
    add(h, int64_t(imageEnd + AppendedDataHeader::kSize), &AppendedDataHeader::psiOffset);
    add(h, int64_t{xml ? h.xmlOffset : h.psOffset} - int64_t{h.psiOffset}, &AppendedDataHeader::psiSize);
    add(h, int64_t(fileSize) - int64_t{h.psSize}, &AppendedDataHeader::psOffset);
    add(h, int64_t(fileSize) - int64_t{h.psOffset}, &AppendedDataHeader::psSize);
    add(h, h.xmlSize != 0 ? int64_t{h.psiOffset} + h.psiSize : 0, &AppendedDataHeader::xmlOffset);
    add(h, h.xmlOffset != 0 ? int64_t{h.psOffset} - int64_t{h.xmlOffset} : 0, &AppendedDataHeader::xmlSize);
    return repaired;
}

}  // namespace

AppendedDataLookup LookUpAppendedData(const std::string& path) {
    AppendedDataLookup found;
    AppendedDataHeader h;
    uint64_t imageEnd = 0, fileSize = 0;
    if (!ReadAppendedHeader(path, &h, &imageEnd, &fileSize, &found.readError)) return found;
    if (IsConsistentAppendedHeader(h, imageEnd, fileSize)) {
        found.state = AppendedDataState::kFound;
        found.header = h;
        return found;
    }
    // The header as written, its parts ending past the end of the file: a player cut short (a
    // copy or a download that stopped early), unless its recording is all there.
    const uint64_t end = uint64_t{h.psOffset} + h.psSize;
    const bool cutShape = end > fileSize && IsConsistentAppendedHeader(h, imageEnd, end);
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0) {
        found.readError = errno;
        return found;
    }
    PartReader parts(fd, imageEnd, fileSize);
    if (!parts.HasIndex()) {
        // Bytes behind a plain player (a signature, say) are no recording.
        if (cutShape) found.state = AppendedDataState::kCutShort;
    } else if (cutShape && !parts.HoldsLastPacket(h.psOffset)) {
        found.state = AppendedDataState::kCutShort;
    } else {
        // A bundle whose header was damaged: the parts are where a bundle puts them.
        found.state = AppendedDataState::kHeaderDamaged;
        for (const AppendedDataHeader& r : RepairedHeaders(h, imageEnd, fileSize)) {
            if (parts.Describes(r)) {
                found.state = AppendedDataState::kFound;
                found.header = r;
                break;
            }
        }
        if (found.state != AppendedDataState::kFound && parts.Search(&found.header))
            found.state = AppendedDataState::kFound;
    }
    close(fd);
    if (found.state != AppendedDataState::kFound) found.readError = parts.ReadError();
    return found;
}

bool AppendedDataExists(const std::string& path, AppendedDataHeader* header, int* readError) {
    const AppendedDataLookup found = LookUpAppendedData(path);
    if (readError) *readError = found.readError;
    if (found.state != AppendedDataState::kFound) return false;
    *header = found.header;
    return true;
}

bool AppendedDataCutShort(const std::string& path) {
    return LookUpAppendedData(path).state == AppendedDataState::kCutShort;
}

EmbeddedXmlResult CopyEmbeddedXml(const std::string& executable, const AppendedDataHeader& header,
                                  const std::string& directory, std::string* xmlPath) {
    xmlPath->clear();
    int in = platform::OpenRegularFile(executable);
    if (in < 0 || lseek(in, static_cast<off_t>(header.xmlOffset), SEEK_SET) < 0) {
        if (in >= 0) close(in);
        return EmbeddedXmlResult::kSeekFailed;
    }
    constexpr size_t kPiece = 0x100000;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!buffer) {
        close(in);
        return EmbeddedXmlResult::kNoBuffer;
    }
    std::string name = directory + "/posxml-XXXXXX.xml";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    int out = mkstemps(pattern.data(), 4);
    if (out < 0) {
        close(in);
        return EmbeddedXmlResult::kCreateFailed;
    }
    std::string path(pattern.data());
    uint64_t remaining = header.xmlSize;
    uint64_t offset = header.xmlOffset;
    bool ok = true;
    while (ok && remaining > 0) {
        size_t piece = remaining < kPiece ? static_cast<size_t>(remaining) : kPiece;
        if (!ReadFully(in, buffer.get(), piece, offset)) {
            ok = false;
            break;
        }
        for (size_t done = 0; ok && done < piece;) {
            ssize_t n = write(out, buffer.get() + done, piece - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
        remaining -= piece;
        offset += piece;
    }
    if (close(out) != 0) ok = false;
    close(in);
    if (!ok) {
        unlink(path.c_str());
        return EmbeddedXmlResult::kShortCopy;
    }
    *xmlPath = path;
    return EmbeddedXmlResult::kOk;
}
