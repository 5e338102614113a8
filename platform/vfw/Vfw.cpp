/*
 * Writes an OpenDML AVI file through a small set of Video for Windows calls. A file is opened for
 * create and write, streams are added with their formats before the first sample, chunks are
 * appended in order, and the headers are written at offset 0 once the last reference is dropped.
 * The header space is reserved at the first write from the stream count, the format sizes and the
 * names, so streams and formats are fixed from then on. When a RIFF would pass the size limit, its
 * per-stream chunk indexes are appended, the first RIFF also gets an idx1, and an AVIX RIFF
 * begins. The first error sticks to the file and is returned when the file is completed.
 */
#include "platform/vfw/Vfw.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Below 1 GiB with room to spare, as older readers expect of the first RIFF.
constexpr uint64_t kDefaultRiffLimit = 0x3F000000;
// Each super index entry points at one RIFF's chunk index: 256 RIFFs of ~1 GiB per stream.
constexpr uint32_t kSuperIndexEntries = 256;
constexpr uint32_t kMaxStreams = 100;  // two decimal digits in the chunk ids
constexpr int32_t kMaxFormatSize = 65536;

// These are the byte sizes of the fixed avih, strh and dmlh bodies and of an indx header before
// its entries. ComputeHeaderSize and BuildHeader must agree on them, or Finish rejects the header.
constexpr uint32_t kAvihSize = 56;
constexpr uint32_t kStrhSize = 56;
constexpr uint32_t kDmlhSize = 248;
constexpr uint32_t kIndxHeadSize = 24;
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
// In a chunk index entry, this high bit of the size field marks a chunk that is not a key frame.
constexpr uint32_t kNotKeyFrameBit = 0x80000000u;

// Copied into each file when it is opened, so a new limit applies only to files opened afterwards.
std::atomic<uint64_t> g_riffLimit{kDefaultRiffLimit};
// Raised by AVIFileInit and lowered by AVIFileExit, never below zero.
std::atomic<int> g_initCount{0};
// Per thread, so each thread reads the reason behind its own last failed call.
thread_local int g_lastErrorNumber = 0;

// Notes the system's reason behind a failed file call for GetLastErrorNumber.
HRESULT Noted(HRESULT result, int errorNumber) {
    // Only open and write failures record a number; other results leave the previous one in place.
    if (result == AVIERR_FILEOPEN || result == AVIERR_FILEWRITE) g_lastErrorNumber = errorNumber;
    return result;
}

uint32_t Fcc(const char* s) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

// Little-endian byte block under construction.
class Bytes {
public:
    void U8(uint8_t v) { m_b.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    // The low half goes first: 0x11223344 becomes the bytes 44 33 22 11.
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_b.insert(m_b.end(), b, b + n);
    }
    void Zeros(size_t n) { m_b.insert(m_b.end(), n, 0); }
    size_t size() const { return m_b.size(); }
    const uint8_t* data() const { return m_b.data(); }

private:
    std::vector<uint8_t> m_b;
};

struct ChunkEntry {
    uint64_t offset;  // of the chunk header
    uint32_t size;    // data bytes
    uint32_t flags;
    uint32_t stream;
};

struct SuperEntry {
    uint64_t offset;  // of the chunk index
    uint32_t size;    // the chunk index with its header
    uint32_t duration;
};

// RIFF chunks are padded to an even size: 5 becomes 6, and 6 stays 6.
uint32_t PaddedSize(size_t n) { return uint32_t(n + (n & 1)); }

}  // namespace

// Holds one stream's state, owned by its file's streams vector. released marks the caller's handle
// as given up, while the object itself lives on until the file is freed.
struct AviStreamObject {
    AviFileObject* file = nullptr;
    uint32_t number = 0;
    AVISTREAMINFOA info;
    std::vector<uint8_t> format;
    uint32_t chunkId = 0;
    uint32_t indexId = 0;
    int64_t length = 0;           // samples
    // The largest chunk's data size, written as the stream's suggested buffer size.
    uint32_t maxChunk = 0;
    // This stream's chunk count in the first RIFF; for the video stream it becomes the avih frame
    // count.
    uint32_t firstRiffChunks = 0;
    int64_t riffStartLength = 0;  // length when the current RIFF began
    // One entry for each RIFF in which this stream has chunks, at most kSuperIndexEntries.
    std::vector<SuperEntry> super;
    bool released = false;

    // Size of the strl list after its 8-byte header: 'strl', strh, strf with the padded format,
    // and indx with all its super entries reserved. For example, a 40-byte format with no name
    // gives 4 + 8 + 56 + 8 + 40 + 8 + 24 + 4096 = 4244.
    uint32_t StrlSize() const {
        uint32_t size = 4 + 8 + kStrhSize + 8 + PaddedSize(format.size()) + 8 + kIndxHeadSize +
                        16 * kSuperIndexEntries;
        // The name is counted with its terminator, then padded: "ab" adds 8 + 4.
        if (info.szName[0]) size += 8 + PaddedSize(strnlen(info.szName, sizeof info.szName) + 1);
        return size;
    }
};

struct AviFileObject {
    int fd = -1;
    // This count holds the caller's file handle, and each stream created adds one.
    int refs = 1;
    std::vector<std::unique_ptr<AviStreamObject>> streams;
    bool started = false;
    // Once set, the error is kept, and WriteAt writes nothing more.
    HRESULT error = AVIERR_OK;
    int errorNumber = 0;  // the system's reason behind the first failed write
    uint64_t riffLimit = kDefaultRiffLimit;
    uint64_t headerSize = 0;
    uint64_t pos = 0;
    // The first RIFF starts at 0, and its size is written with the header at the end.
    uint64_t riffStart = 0;
    uint64_t moviStart = 0;  // the movi LIST header
    uint32_t riffCount = 0;
    uint32_t firstRiffSize = 0;
    std::vector<ChunkEntry> entries;  // of the current RIFF

    void WriteAt(uint64_t offset, const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        // Loops over partial writes. Because it stops once an error is set, every write after the
        // first failure does nothing.
        while (n > 0 && error == AVIERR_OK) {
            ssize_t done = pwrite(fd, p, n, off_t(offset));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                error = AVIERR_FILEWRITE;
                // A write that takes nothing without an error is a full device.
                errorNumber = done < 0 ? errno : ENOSPC;
                break;
            }
            p += done;
            n -= size_t(done);
            offset += uint64_t(done);
        }
    }
    void Append(const void* data, size_t n) {
        WriteAt(pos, data, n);
        // pos advances even when the write failed, so the recorded offsets stay consistent until
        // the error is reported.
        pos += n;
    }
    void Append(const Bytes& b) { Append(b.data(), b.size()); }
    void PatchU32(uint64_t offset, uint32_t v) {
        Bytes b;
        b.U32(v);
        WriteAt(offset, b.data(), b.size());
    }

    // Adds the RIFF header (12), the hdrl LIST header (8) and the hdrl body. For one stream whose
    // strl is 4244 bytes: 68 + 4252 + 268 = 4588, so the total is 4608, where the first movi list
    // begins.
    uint64_t ComputeHeaderSize() const {
        uint64_t hdrl = 4 + 8 + kAvihSize;
        for (const auto& s : streams) hdrl += 8 + s->StrlSize();
        hdrl += 8 + 4 + 8 + kDmlhSize;  // odml list
        return 12 + 8 + hdrl;
    }

    // Reserves the header (written at the end) and opens the first movi list.
    void StartData() {
        started = true;
        headerSize = ComputeHeaderSize();
        pos = headerSize;
        riffStart = 0;
        OpenMovi();
    }
    void OpenMovi() {
        moviStart = pos;
        Bytes b;
        b.U32(Fcc("LIST"));
        // A placeholder that CloseRiff patches with the list size, using moviStart.
        b.U32(0);
        b.U32(Fcc("movi"));
        Append(b);
    }

    // Bytes the current RIFF still needs for its indexes once it is closed.
    uint64_t IndexReserve() const {
        // Each entry costs 8 in its ix chunk and 16 in idx1, which is 24. One more entry is
        // counted for the chunk about to be written. Each stream adds a 32-byte ix header, and
        // idx1 adds an 8-byte header. For 10 entries and 2 streams: 11 × 24 + 64 + 8 = 336.
        return (entries.size() + 1) * 24 + 32 * uint64_t(streams.size()) + 8;
    }

    void CloseRiff() {
        for (auto& s : streams) {
            uint32_t n = 0;
            for (const auto& e : entries) n += e.stream == s->number;
            // A stream with no chunks in this RIFF gets neither a chunk index nor a super entry.
            if (n == 0) continue;
            if (s->super.size() >= kSuperIndexEntries) {
                // The stored error makes every later write a no-op and is returned by Finish.
                if (error == AVIERR_OK) error = AVIERR_UNSUPPORTED;
                return;
            }
            Bytes ix;
            ix.U32(s->indexId);
            // The ix size excludes its own 8-byte header: 24 plus 8 for each entry.
            ix.U32(kIndxHeadSize + 8 * n);
            ix.U16(2);
            ix.U8(0);
            ix.U8(kIndexOfChunks);
            ix.U32(n);
            ix.U32(s->chunkId);
            // Entry offsets are relative to this base and point at the data, 8 bytes past the
            // chunk header: a header at riffStart + 5000 gives 5008.
            ix.U64(riffStart);
            ix.U32(0);
            for (const auto& e : entries) {
                if (e.stream != s->number) continue;
                ix.U32(uint32_t(e.offset + 8 - riffStart));
                ix.U32(e.size | ((e.flags & AVIIF_KEYFRAME) ? 0 : kNotKeyFrameBit));
            }
            // The super entry records where this ix chunk starts and its size with header. Its
            // duration is the samples written since this RIFF began.
            s->super.push_back({pos, uint32_t(ix.size()), uint32_t(s->length - s->riffStartLength)});
            s->riffStartLength = s->length;
            Append(ix);
        }
        // The ix chunks were appended inside the movi list, so its size, less the 8-byte LIST
        // header, covers them.
        PatchU32(moviStart + 4, uint32_t(pos - moviStart - 8));
        if (riffCount == 0) {
            Bytes idx;
            idx.U32(Fcc("idx1"));
            idx.U32(uint32_t(16 * entries.size()));
            for (const auto& e : entries) {
                idx.U32(streams[e.stream]->chunkId);
                idx.U32(e.flags);
                // idx1 offsets count from the 'movi' fourcc, so the first chunk in the list gets
                // 4.
                idx.U32(uint32_t(e.offset - moviStart - 8));
                idx.U32(e.size);
            }
            Append(idx);
            for (auto& s : streams) {
                s->firstRiffChunks = 0;
                for (const auto& e : entries) s->firstRiffChunks += e.stream == s->number;
            }
            // The first RIFF starts at 0, so its size is pos less its 8-byte header; BuildHeader
            // writes it.
            firstRiffSize = uint32_t(pos - 8);
        } else {
            PatchU32(riffStart + 4, uint32_t(pos - riffStart - 8));
        }
        ++riffCount;
        entries.clear();
    }

    void OpenExtensionRiff() {
        riffStart = pos;
        Bytes b;
        b.U32(Fcc("RIFF"));
        b.U32(0);
        b.U32(Fcc("AVIX"));
        Append(b);
        OpenMovi();
    }

    HRESULT WriteChunk(AviStreamObject* s, const void* data, uint32_t bytes, uint32_t flags) {
        if (!started) StartData();
        uint64_t chunk = 8 + uint64_t(PaddedSize(bytes));
        // Only a RIFF that already holds a chunk is closed. A single chunk bigger than the limit
        // therefore still goes into the current RIFF.
        if (!entries.empty() && pos - riffStart + chunk + IndexReserve() > riffLimit) {
            CloseRiff();
            OpenExtensionRiff();
        }
        if (error != AVIERR_OK) return error;
        uint64_t offset = pos;
        Bytes head;
        head.U32(s->chunkId);
        head.U32(bytes);
        Append(head);
        if (bytes > 0) Append(data, bytes);
        // An odd-sized chunk gets one zero pad byte, the literal's terminator.
        if (bytes & 1) Append("", 1);
        if (error != AVIERR_OK) return error;
        // The entry is recorded only once the chunk is written, so a failed chunk never reaches an
        // index.
        entries.push_back({offset, bytes, flags, s->number});
        if (bytes > s->maxChunk) s->maxChunk = bytes;
        return AVIERR_OK;
    }

    Bytes BuildHeader() const {
        const AviStreamObject* video = nullptr;
        uint32_t maxChunk = 0;
        for (const auto& s : streams) {
            // The first video stream supplies the frame time, frame count and frame size.
            if (!video && s->info.fccType == streamtypeVIDEO) video = s.get();
            if (s->maxChunk > maxChunk) maxChunk = s->maxChunk;
        }
        Bytes h;
        h.U32(Fcc("RIFF"));
        h.U32(firstRiffSize);
        h.U32(Fcc("AVI "));
        h.U32(Fcc("LIST"));
        h.U32(uint32_t(headerSize - 20));
        h.U32(Fcc("hdrl"));
        h.U32(Fcc("avih"));
        h.U32(kAvihSize);
        uint32_t usPerFrame = 0;
        if (video && video->info.dwRate)
            usPerFrame = uint32_t(std::llround(1e6 * video->info.dwScale / video->info.dwRate));
        h.U32(usPerFrame);
        h.U32(0);
        h.U32(0);
        h.U32(kAvifHasIndex);
        // Counts only the first RIFF's video chunks; the total goes in dmlh below.
        h.U32(video ? video->firstRiffChunks : 0);
        h.U32(0);
        h.U32(uint32_t(streams.size()));
        h.U32(maxChunk + 8);
        h.U32(video ? uint32_t(video->info.rcFrame.right - video->info.rcFrame.left) : 0);
        h.U32(video ? uint32_t(video->info.rcFrame.bottom - video->info.rcFrame.top) : 0);
        h.Zeros(16);
        for (const auto& s : streams) {
            const AVISTREAMINFOA& i = s->info;
            h.U32(Fcc("LIST"));
            h.U32(s->StrlSize());
            h.U32(Fcc("strl"));
            h.U32(Fcc("strh"));
            h.U32(kStrhSize);
            h.U32(i.fccType);
            h.U32(i.fccHandler);
            h.U32(i.dwFlags);
            h.U16(i.wPriority);
            h.U16(i.wLanguage);
            h.U32(i.dwInitialFrames);
            h.U32(i.dwScale);
            h.U32(i.dwRate);
            h.U32(i.dwStart);
            // AVIStreamWrite keeps length within INT32_MAX, so this cast cannot lose bits.
            h.U32(uint32_t(s->length));
            h.U32(s->maxChunk);
            h.U32(i.dwQuality);
            h.U32(i.dwSampleSize);
            h.U16(uint16_t(i.rcFrame.left));
            h.U16(uint16_t(i.rcFrame.top));
            h.U16(uint16_t(i.rcFrame.right));
            h.U16(uint16_t(i.rcFrame.bottom));
            h.U32(Fcc("strf"));
            h.U32(uint32_t(s->format.size()));
            h.Raw(s->format.data(), s->format.size());
            h.Zeros(s->format.size() & 1);
            h.U32(Fcc("indx"));
            h.U32(kIndxHeadSize + 16 * kSuperIndexEntries);
            h.U16(4);
            h.U8(0);
            h.U8(kIndexOfIndexes);
            h.U32(uint32_t(s->super.size()));
            h.U32(s->chunkId);
            h.Zeros(12);
            for (const auto& e : s->super) {
                h.U64(e.offset);
                h.U32(e.size);
                h.U32(e.duration);
            }
            // Unused super entries are zero-filled so the indx fills exactly its reserved size.
            h.Zeros(16 * (kSuperIndexEntries - s->super.size()));
            if (i.szName[0]) {
                size_t n = strnlen(i.szName, sizeof i.szName);
                h.U32(Fcc("strn"));
                h.U32(uint32_t(n + 1));
                h.Raw(i.szName, n);
                // Zeros cover the terminator and any pad byte: a 2-letter name gets 2 zeros.
                h.Zeros(PaddedSize(n + 1) - n);
            }
        }
        h.U32(Fcc("LIST"));
        h.U32(4 + 8 + kDmlhSize);
        h.U32(Fcc("odml"));
        h.U32(Fcc("dmlh"));
        h.U32(kDmlhSize);
        h.U32(video ? uint32_t(video->length) : 0);
        h.Zeros(kDmlhSize - 4);
        return h;
    }

    HRESULT Finish() {
        if (!started) StartData();
        CloseRiff();
        Bytes header = BuildHeader();
        // The header is written only if it fills exactly the space reserved before the first movi
        // list.
        if (header.size() == headerSize) {
            WriteAt(0, header.data(), header.size());
        } else if (error == AVIERR_OK) {
            error = AVIERR_BADFORMAT;
        }
        // A failed close is reported only when nothing failed earlier.
        if (close(fd) != 0 && error == AVIERR_OK) {
            error = AVIERR_FILEWRITE;
            errorNumber = errno;
        }
        fd = -1;
        return Noted(error, errorNumber);
    }
};

namespace {

// Drops one reference; the last one completes the file and frees it.
int32_t DropFileReference(AviFileObject* file) {
    // While references remain, this returns the count left. The last reference returns Finish's
    // result instead.
    if (--file->refs > 0) return file->refs;
    HRESULT result = file->Finish();
    delete file;
    return result;
}

}  // namespace

void AVIFileInit() { ++g_initCount; }

void AVIFileExit() {
    int count = g_initCount.load();
    // A failed exchange reloads count, so the loop retries until it lowers the value it saw or
    // finds zero.
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {
    }
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, uint32_t mode, void*) {
    if (!file) return AVIERR_BADPARAM;
    *file = nullptr;
    // Only create-for-write is supported, and an existing file is truncated.
    if (!path || (mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE)) return AVIERR_UNSUPPORTED;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Noted(AVIERR_FILEOPEN, errno);
    auto* object = new (std::nothrow) AviFileObject;
    if (!object) {
        close(fd);
        return AVIERR_MEMORY;
    }
    object->fd = fd;
    object->riffLimit = g_riffLimit.load();
    *file = object;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info) {
    if (!stream) return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || !info) return AVIERR_BADPARAM;
    // Streams cannot be added once data has begun, since the header space was already sized.
    if (file->started || file->streams.size() >= kMaxStreams) return AVIERR_UNSUPPORTED;
    auto s = std::make_unique<AviStreamObject>();
    s->file = file;
    s->number = uint32_t(file->streams.size());
    s->info = *info;
    // Stream 7, for example, gets chunk id "07dc" (or "07wb" for audio) and index id "ix07".
    const char d0 = char('0' + s->number / 10), d1 = char('0' + s->number % 10);
    const char* suffix = info->fccType == streamtypeAUDIO ? "wb" : "dc";
    s->chunkId = MakeFourCC(d0, d1, suffix[0], suffix[1]);
    s->indexId = MakeFourCC('i', 'x', d0, d1);
    *stream = s.get();
    file->streams.push_back(std::move(s));
    // Each stream holds a file reference, so the file completes only after every stream and the
    // file handle are released.
    ++file->refs;
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size) {
    if (!stream || stream->released) return AVIERR_BADHANDLE;
    if (position != 0 || size < 0 || size > kMaxFormatSize || (size > 0 && !format))
        return AVIERR_BADPARAM;
    // The format is fixed once data has begun, since the header space was sized with it.
    if (stream->file->started) return AVIERR_UNSUPPORTED;
    const auto* bytes = static_cast<const uint8_t*>(format);
    stream->format.assign(bytes, bytes + size);
    return AVIERR_OK;
}

int32_t AVIStreamLength(PAVISTREAM stream) {
    if (!stream || stream->released) return -1;
    return int32_t(stream->length);
}

HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* data,
                       int32_t bytes, uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten) {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    if (!stream || stream->released) return AVIERR_BADHANDLE;
    // Samples can only be appended: start must equal the stream's current length.
    if (start != stream->length || samples < 0 || bytes < 0 || (bytes > 0 && !data))
        return AVIERR_BADPARAM;
    // Keeps length within what AVIStreamLength and the strh length field can hold.
    if (stream->length + samples > INT32_MAX) return AVIERR_UNSUPPORTED;
    HRESULT result = stream->file->WriteChunk(stream, data, uint32_t(bytes), flags);
    // Records the failed write's system reason for this thread.
    if (result != AVIERR_OK) return Noted(result, stream->file->errorNumber);
    stream->length += samples;
    if (samplesWritten) *samplesWritten = samples;
    if (bytesWritten) *bytesWritten = bytes;
    return AVIERR_OK;
}

int32_t AVIStreamRelease(PAVISTREAM stream) {
    // A second release of the same stream does nothing; the object stays owned by its file.
    if (!stream || stream->released) return 0;
    stream->released = true;
    return DropFileReference(stream->file);
}

int32_t AVIFileRelease(PAVIFILE file) {
    if (!file) return 0;
    return DropFileReference(file);
}

namespace platform::vfw {

int GetLastErrorNumber() { return g_lastErrorNumber; }

// Zero restores the default. The limit applies only to files opened afterwards.
void SetRiffSizeLimit(uint64_t bytes) { g_riffLimit = bytes ? bytes : kDefaultRiffLimit; }
uint64_t GetRiffSizeLimit() { return g_riffLimit.load(); }

}  // namespace platform::vfw
