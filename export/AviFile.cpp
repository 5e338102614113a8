#include "export/AviFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "recording/PsFormat.h"

namespace {

constexpr uint32_t kDefaultAudioRate = 8000;
constexpr uint32_t kVideoQuality = 7500;

void PutLe16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    PutLe16(b, uint16_t(v));
    PutLe16(b, uint16_t(v >> 16));
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// pread or pwrite until all n bytes are through.
template <typename Io, typename Byte>
bool Fully(Io io, int fd, Byte* p, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t done = io(fd, p, n, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
        offset += done;
    }
    return true;
}
bool ReadFully(int fd, uint8_t* p, size_t n, off_t offset) { return Fully(pread, fd, p, n, offset); }
bool WriteFully(int fd, const uint8_t* p, size_t n, off_t offset) { return Fully(pwrite, fd, p, n, offset); }

// Offset of the stream header whose type is `type`: only a type right behind a "strh" chunk
// header counts, so a stream name or format that happens to hold the letters is never taken.
long FindStreamHeader(const std::vector<uint8_t>& list, uint32_t type) {
    const uint32_t strh = MakeFourCC('s', 't', 'r', 'h');
    long found = -1;
    for (size_t o = 8; o + 4 < list.size(); ++o) {
        if (GetLe32(&list[o]) == type && GetLe32(&list[o - 8]) == strh) found = long(o);
    }
    return found;
}

}  // namespace

uint32_t AviAudioScale(uint32_t videoFrames, uint32_t videoRate, uint32_t audioRate,
                       uint32_t audioChunks) {
    if (videoRate == 0 || audioChunks == 0) return 0;
    double seconds = double(videoFrames) / double(videoRate);
    double scale = std::ceil(seconds * double(audioRate) / double(audioChunks));
    if (!(scale >= 1.0) || scale > 4294967295.0) return 0;
    return uint32_t(scale);
}

bool AviAudioFollowsVideo(int64_t videoMs, int64_t audioMs) {
    if (videoMs <= 0 || audioMs <= 0) return true;
    // The stretch mends a rounded frame rate or dropped frames, neither of which moves recorded
    // times; spans of one take differ only where the streams start and stop a moment apart or
    // frames fall away at either end. Beyond that, the camera saw less (or more) than the
    // microphone heard and stretching would change the sound's speed and pitch.
    const int64_t tolerance = 1000 + std::max(videoMs, audioMs) / 50;
    return std::abs(videoMs - audioMs) <= tolerance;
}

HRESULT FixAviAudioScale(const std::string& path, uint32_t videoFrames, uint32_t audioChunks,
                         uint64_t device, uint64_t inode) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return AVIERR_FILEOPEN;
    HRESULT result = AVIERR_OK;
    uint8_t head[20];
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return AVIERR_BADFORMAT;
    }
    if ((device || inode) && (uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode)) {
        close(fd);
        errno = ENOENT;
        return AVIERR_FILEOPEN;
    }
    if (!ReadFully(fd, head, sizeof head, 0)) {
        close(fd);
        return AVIERR_BADFORMAT;
    }
    uint32_t listSize = GetLe32(head + 16);
    if (GetLe32(head) != MakeFourCC('R', 'I', 'F', 'F') || GetLe32(head + 12) != MakeFourCC('L', 'I', 'S', 'T') ||
        uint64_t(listSize) + 20 > uint64_t(st.st_size)) {
        close(fd);
        return AVIERR_BADFORMAT;
    }
    std::vector<uint8_t> list;
    try {
        list.assign(listSize, 0);
    } catch (const std::bad_alloc&) {
        close(fd);
        return AVIERR_MEMORY;
    }
    if (!ReadFully(fd, list.data(), list.size(), 20)) {
        close(fd);
        return AVIERR_FILEWRITE;
    }
    long audio = FindStreamHeader(list, streamtypeAUDIO);
    long video = FindStreamHeader(list, streamtypeVIDEO);
    // dwScale and dwRate lie 20 and 24 bytes into the stream header.
    if (audio >= 0 && size_t(audio) + 28 <= list.size()) {
        uint32_t videoRate = 0;
        if (video >= 0 && size_t(video) + 28 <= list.size()) videoRate = GetLe32(&list[size_t(video) + 24]);
        uint32_t scale = AviAudioScale(videoFrames, videoRate, GetLe32(&list[size_t(audio) + 24]), audioChunks);
        // Without a video rate there is no duration to stretch to: the header stays as written.
        if (scale != 0) {
            uint8_t bytes[4] = {uint8_t(scale), uint8_t(scale >> 8), uint8_t(scale >> 16), uint8_t(scale >> 24)};
            if (!WriteFully(fd, bytes, 4, off_t(20 + audio + 20))) result = AVIERR_FILEWRITE;
        }
    }
    if (close(fd) != 0 && result == AVIERR_OK) result = AVIERR_FILEWRITE;
    return result;
}

AviFile::AviFile() { AVIFileInit(); }

AviFile::~AviFile() {
    Close();
    AVIFileExit();
}

HRESULT AviFile::Open(const std::string& path) {
    m_path = path;
    HRESULT result = AVIFileOpenA(&m_file, path.c_str(), OF_WRITE | OF_CREATE, nullptr);
    if (result != AVIERR_OK) return Failed(result, platform::vfw::GetLastErrorNumber());
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        m_device = uint64_t(st.st_dev);
        m_inode = uint64_t(st.st_ino);
    }
    return result;
}

HRESULT AviFile::Failed(HRESULT result, int errorNumber) {
    if (result != AVIERR_OK && m_errorNumber == 0) m_errorNumber = errorNumber ? errorNumber : EIO;
    return result;
}

HRESULT AviFile::CreateAudioStream(bool imaAdpcm, uint16_t audioBufferSize, uint8_t audioType,
                                   uint16_t sampleRate) {
    const uint32_t n = audioBufferSize;
    // The recorder samples at the channel's rate, and playback plays it so; declared as 8000 Hz,
    // 16 kHz sound would play at half speed and pitch.
    const uint32_t rate = sampleRate ? sampleRate : kDefaultAudioRate;
    // N is counted in samples: an IMA block adds its 4-byte header to N 4-bit codes, and a
    // G.726 packet (4-bit codes, as declared below) holds N / 2 bytes. Declaring N bytes there
    // would make readers time each packet as two, halving the audio's span.
    uint32_t block = n;
    if (imaAdpcm) block = n * 4 / 8 + 4;
    else if (audioType == PS_STREAM_G726) block = std::max(n * 4 / 8, 1u);
    AVISTREAMINFOA info;
    info.fccType = streamtypeAUDIO;
    info.dwScale = n;
    info.dwRate = rate;
    info.dwSampleSize = block;
    HRESULT result = AVIFileCreateStreamA(m_file, &m_audio, &info);
    if (result != AVIERR_OK) return result;

    uint16_t tag = 0x07, bits = 8;
    if (imaAdpcm) {
        tag = 0x11;
        bits = 4;
    } else if (audioType == PS_STREAM_G726) {
        tag = 0x45;
        bits = 4;
    }
    std::vector<uint8_t> format;
    PutLe16(format, tag);
    PutLe16(format, 1);
    PutLe32(format, rate);
    PutLe32(format, rate * bits / 8);
    PutLe16(format, uint16_t(block));
    PutLe16(format, bits);
    PutLe16(format, imaAdpcm ? 2 : 0);
    if (imaAdpcm) PutLe16(format, uint16_t((block - 4) * 2 + 1));
    return AVIStreamSetFormat(m_audio, 0, format.data(), int32_t(format.size()));
}

HRESULT AviFile::CreateVideoStream(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t frameRate) {
    AVISTREAMINFOA info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = fourcc;
    info.dwScale = 1;
    info.dwRate = frameRate ? frameRate : 1;
    info.dwQuality = kVideoQuality;
    info.rcFrame.right = int32_t(width);
    info.rcFrame.bottom = int32_t(height);
    HRESULT result = AVIFileCreateStreamA(m_file, &m_video, &info);
    if (result != AVIERR_OK) return result;

    std::vector<uint8_t> format;
    PutLe32(format, 40);
    PutLe32(format, width);
    PutLe32(format, height);
    PutLe16(format, 1);
    PutLe16(format, 24);
    PutLe32(format, fourcc);
    PutLe32(format, width * height * 3);
    for (int i = 0; i < 4; ++i) PutLe32(format, 0);
    return AVIStreamSetFormat(m_video, 0, format.data(), int32_t(format.size()));
}

HRESULT AviFile::WriteSample(bool audio, const uint8_t* data, uint32_t length, uint32_t flags) {
    PAVISTREAM stream = audio ? m_audio : m_video;
    ++(audio ? m_audioChunks : m_videoFrames);
    if (!stream) return AVIERR_OK;
    HRESULT result = AVIStreamWrite(stream, AVIStreamLength(stream), 1, data, int32_t(length), flags, nullptr, nullptr);
    return Failed(result, platform::vfw::GetLastErrorNumber());
}

HRESULT AviFile::Close() {
    HRESULT result = AVIERR_OK;
    for (PAVISTREAM* stream : {&m_video, &m_audio}) {
        if (!*stream) continue;
        int32_t released = AVIStreamRelease(*stream);
        if (released < 0 && result == AVIERR_OK) result = released;
        *stream = nullptr;
    }
    if (!m_file) return Failed(result, platform::vfw::GetLastErrorNumber());
    int32_t released = AVIFileRelease(m_file);
    m_file = nullptr;
    if (released < 0 && result == AVIERR_OK) result = released;
    if (result != AVIERR_OK) return Failed(result, platform::vfw::GetLastErrorNumber());
    if (m_videoFrames == 0 || m_audioChunks == 0) return result;
    // The header as written keeps the sound at its own rate.
    if (!AviAudioFollowsVideo(m_videoRecordedMs, m_audioRecordedMs)) return result;
    errno = 0;
    result = FixAviAudioScale(m_path, m_videoFrames, m_audioChunks, m_device, m_inode);
    return Failed(result, errno);
}
