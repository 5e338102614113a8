#pragma once
// The AVIFile calls the AVI export makes, over our own RIFF AVI writer.
//
// Files are written for creation only: streams are created and given their format first, then
// samples are appended. The headers are written when the last reference to the file goes.
// Past the first RIFF (just under 1 GiB) the writer continues in "AVIX" extension RIFFs with
// per-RIFF chunk indexes and a super index per stream, so no size or offset wraps; the legacy
// "idx1" index covers the first RIFF only.
#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = int32_t(0x80044065u);
constexpr HRESULT AVIERR_BADFORMAT = int32_t(0x80044066u);
constexpr HRESULT AVIERR_MEMORY = int32_t(0x80044067u);
constexpr HRESULT AVIERR_BADPARAM = int32_t(0x8004406Au);
constexpr HRESULT AVIERR_BADHANDLE = int32_t(0x8004406Cu);
constexpr HRESULT AVIERR_FILEWRITE = int32_t(0x8004406Eu);
constexpr HRESULT AVIERR_FILEOPEN = int32_t(0x8004406Fu);

constexpr uint32_t OF_WRITE = 0x0001;
constexpr uint32_t OF_CREATE = 0x1000;

constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// A four-character code as it lies in the file (first character in the low byte).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');

struct AviRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Stream header as the caller describes it. The writer fills the stream's length and suggested
// buffer size itself; the rectangle is stored as 16-bit values.
struct AVISTREAMINFOA {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwCaps = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0;
    AviRect rcFrame;
    uint32_t dwEditCount = 0;
    uint32_t dwFormatChangeCount = 0;
    char szName[64] = {};
};

struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

// Reference-counted start and stop of the library (kept for callers that pair them).
void AVIFileInit();
void AVIFileExit();

// Creates or replaces the file; mode must include OF_WRITE and OF_CREATE.
HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, uint32_t mode, void* handler);
// Streams are numbered in creation order; they must all exist before the first sample.
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
// The format (BITMAPINFOHEADER, WAVEFORMATEX bytes) at position 0, before the first sample.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size);
// The position after the last written sample.
int32_t AVIStreamLength(PAVISTREAM stream);
// Appends one chunk holding `samples` samples at `start`, which must be the stream's end.
HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* data,
                       int32_t bytes, uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);

// Each stream and the file hold one reference to the file; when the last goes the file is
// completed on disk. Unlike the Windows call, completing can fail: the release that completes
// the file returns a negative AVIERR_ code when any write of the file failed (then the file on
// disk is not a valid AVI); otherwise the references left.
int32_t AVIStreamRelease(PAVISTREAM stream);
int32_t AVIFileRelease(PAVIFILE file);

namespace platform::vfw {

// The system's error number behind the last AVIERR_FILEOPEN or AVIERR_FILEWRITE that a call
// on this thread returned (as Windows keeps a thread's last error): ENOSPC for a full disk,
// ENOENT for a folder that is gone. 0 when no such failure came yet.
int GetLastErrorNumber();

// Size limit of each RIFF (default just under 1 GiB), so tests can reach the extension RIFFs
// with small files. Applies to files opened afterwards.
void SetRiffSizeLimit(uint64_t bytes);
uint64_t GetRiffSizeLimit();

}  // namespace platform::vfw
