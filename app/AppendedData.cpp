#include "app/AppendedData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ExecutableImage.h"
#include "platform/RegularFile.h"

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

}  // namespace

bool AppendedDataExists(const std::string& path, AppendedDataHeader* header, int* readError) {
    AppendedDataHeader h;
    uint64_t imageEnd = 0, fileSize = 0;
    int error = 0;
    const bool found =
        ReadAppendedHeader(path, &h, &imageEnd, &fileSize, &error) && IsConsistentAppendedHeader(h, imageEnd, fileSize);
    if (readError) *readError = error;
    if (!found) return false;
    *header = h;
    return true;
}

bool AppendedDataCutShort(const std::string& path) {
    AppendedDataHeader h;
    uint64_t imageEnd = 0, fileSize = 0;
    int error = 0;
    if (!ReadAppendedHeader(path, &h, &imageEnd, &fileSize, &error)) return false;
    // The header as written, its parts ending past the end of the file.
    const uint64_t end = uint64_t{h.psOffset} + h.psSize;
    return end > fileSize && IsConsistentAppendedHeader(h, imageEnd, end);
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
