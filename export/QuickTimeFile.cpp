/*
 * Writes a MOV file in two phases. The Init calls build the moov tree in memory with one track per
 * stream, and InitVideo puts an extended mdat header at the start of the file. Each sample write
 * then appends its bytes at the end of the file, records the sample's size and offset for its
 * stream, and patches the mdat size in place. Finish derives the durations, swaps each track's
 * placeholder sample tables for tables built from those records, and appends the moov after the
 * media data. The first failure's code and errno are kept, and Finish returns them.
 */
#include "export/QuickTimeFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "export/ByteOrder.h"

namespace {

constexpr uint8_t kStreamPcm = 144;
constexpr uint8_t kStreamAdpcm = 145;
constexpr uint8_t kStreamAac = 148;
// WriteSample treats DIVX video as a key frame only when flags equals this value exactly.
constexpr uint32_t kKeyFrameFlag = 0x10;
// An AAC-LC packet is one access unit, which always decodes to 1024 samples whatever buffer
// size the channel states.
constexpr double kAacFrameSamples = 1024;
// Position of the 64-bit size inside the header InitVideo writes at the start of the file: four
// bytes holding 1, then the four type bytes, then the size.
constexpr uint64_t kMediaDataSizeOffset = 8;

// Rounds up and clamps into uint32. For example, 0.2 becomes 1, zero and negative values become 0,
// and anything past 4294967295 saturates.
uint32_t CeilTo32(double v) { return v <= 0 ? 0 : uint32_t(std::min(std::ceil(v), 4294967295.0)); }

// Position of the next 00 00 01 at or after `from`, or `end`.
uint32_t FindStartCode3(const uint8_t* d, uint32_t from, uint32_t end) {
    // Fewer than three bytes from `from` cannot hold a code. Testing end < 3 first keeps end - 3
    // from wrapping around.
    if (end < 3 || from > end - 3) return end;
    // The scan looks for the 01 byte starting two bytes in, so p[-1] and p[-2] stay inside the
    // buffer. For example, 00 00 01 at offset 0 is found with p at 2 and reported as 0.
    const uint8_t* p = d + from + 2;
    const uint8_t* const stop = d + end;
    while (p < stop) {
        p = static_cast<const uint8_t*>(std::memchr(p, 1, size_t(stop - p)));
        if (!p) return end;
        if (p[-1] == 0 && p[-2] == 0) return uint32_t(p - 2 - d);
        p += 1;
    }
    return end;
}

// Calls fn(begin, end) for each NAL unit behind a start code in [from, end). A unit ends at
// the next start code; zero bytes at its end (the zero byte of a four-byte code, trailing
// zeros) belong to the byte stream, never to the unit, whose last byte is not zero.
template <class F>
void ForEachNal(const uint8_t* d, uint32_t from, uint32_t end, F fn) {
    // Example: in 00 00 00 01 67 ..., the three-byte code is found at 1, and the unit begins at 4
    // and runs up to the next code.
    uint32_t sc = FindStartCode3(d, from, end);
    while (sc < end) {
        const uint32_t begin = sc + 3;
        const uint32_t next = FindStartCode3(d, begin, end);
        uint32_t stop = next;
        while (stop > begin && d[stop - 1] == 0) --stop;
        if (stop > begin) fn(begin, stop);
        sc = next;
    }
}

// Walks the start codes up to the first slice (NAL types 5 or 1). Returns the start code's
// position, or `length` when there is none; *type receives the slice's type. Three-byte codes
// count too: encoders put them in front of SEI and slice units (a four-byte code is found at
// its second byte).
uint32_t FindFirstSlice(const uint8_t* d, uint32_t length, int* type) {
    for (uint32_t p = FindStartCode3(d, 0, length); p < length; p = FindStartCode3(d, p + 3, length)) {
        // A code in the last three bytes has no type byte after it, so the search ends there.
        if (p + 3 >= length) return length;
        // The NAL unit type is held in the low five bits of the byte after the start code.
        const int t = d[p + 3] & 0x1F;
        if (t == 5 || t == 1) {
            *type = t;
            return p;
        }
    }
    return length;
}

// One gathered write of all pieces, continued after partial writes.
template <class P>
bool WritePieces(int fd, const std::vector<P>& pieces) {
    // Empty pieces are left out. Each writev call gets at most IOV_MAX entries.
    std::vector<iovec> iov;
    for (const P& p : pieces)
        if (p.size > 0) iov.push_back({const_cast<uint8_t*>(p.data), p.size});
    size_t first = 0;
    while (first < iov.size()) {
        const int count = int(std::min<size_t>(iov.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, iov.data() + first, count);
        // An interrupted call is simply retried with the same entries.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full device.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        // Consumes the written bytes from the front: finished entries are skipped and a partly
        // written entry is trimmed. The next writev then resumes exactly where this one stopped.
        while (n > 0 && first < iov.size()) {
            const size_t step = std::min<size_t>(size_t(n), iov[first].iov_len);
            iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + step;
            iov[first].iov_len -= step;
            n -= ssize_t(step);
            if (iov[first].iov_len == 0) ++first;
        }
    }
    return true;
}

std::unique_ptr<QuickTimeContainer> Leaf(const char* type, std::unique_ptr<AtomBase> payload) {
    auto c = std::make_unique<QuickTimeContainer>(type);
    c->SetPayloadAtom(std::move(payload));
    return c;
}

std::unique_ptr<QuickTimeContainer> TextDescription(const quicktime::ITextOverlayInfo& style,
                                                    uint16_t height) {
    auto text = std::make_unique<SampleTableTextAtom>();
    // Widens 8-bit channels to the 16-bit range: 0 stays 0, 128 becomes 32896 and 255 becomes
    // 65535.
    auto scale = [](uint8_t c) { return uint16_t(uint32_t(c) * 65535u / 255u); };
    text->SetForeColor(scale(style.GetRed()), scale(style.GetGreen()), scale(style.GetBlue()));
    text->SetFontName(style.GetFontName());
    text->SetFontSize(style.GetFontSize());
    // The font's pixel height with its sign dropped, capped at the track height.
    const int64_t h = std::min<int64_t>(std::llabs(int64_t(style.GetFontHeight())), height);
    int position = style.GetPosition();
    // The left column (1, 4, 7) gives 0 and the right column (3, 6, 9) gives -1. The middle
    // column, and any position outside 1..9, keeps 1.
    int justification = 1;
    if (position == 1 || position == 4 || position == 7) justification = 0;
    if (position == 3 || position == 6 || position == 9) justification = -1;
    text->SetJustification(justification);
    const bool topRow = position >= 1 && position <= 3;
    // The top row starts the box at 0. Any other position starts it two font heights above the
    // track's bottom; for example, a height of 480 with a 20-pixel font gives 440.
    text->SetTextBox(topRow ? int16_t(0) : int16_t(int64_t(height) - 2 * h), 0, 0, 0);
    return Leaf(atomtype::kText, std::move(text));
}

}  // namespace

QuickTimeFile::QuickTimeFile() = default;

QuickTimeFile::~QuickTimeFile() { CloseFile(); }

void QuickTimeFile::CloseFile() {
    if (m_fd == -1) return;
    // A failing close can report an earlier write that never completed, so it is recorded as a
    // write error.
    if (::close(m_fd) != 0) Fail(QT_ERROR_WRITE);
    m_fd = -1;
}

int QuickTimeFile::Fail(int code) {
    // Called right after the failed call, whose errno says why.
    if (m_error == QT_OK) {
        m_error = code;
        m_errorNumber = errno ? errno : EIO;
    }
    // Returning the code lets a caller write return Fail(...) in a single step.
    return code;
}

int QuickTimeFile::Open(const std::string& path) {
    CloseFile();
    // Any previous descriptor is closed first, and an existing file is truncated. A failure
    // returns 1 and leaves m_error unset.
    m_fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    return m_fd == -1 ? 1 : 0;
}

QuickTimeContainer* QuickTimeFile::GetMovie() {
    // The first call stamps the creation time, converted by UnixToMacTime. The mvhd, and every
    // track's tkhd and mdhd, reuse this time.
    if (m_top.empty()) {
        m_creationTime = UnixToMacTime(int64_t(std::time(nullptr)));
        m_top.push_back(std::make_unique<QuickTimeContainer>(atomtype::kMoov));
    }
    QuickTimeContainer* moov = nullptr;
    for (const auto& c : m_top)
        if (c->GetType() == atomtype::kMoov) {
            moov = c.get();
            break;
        }
    // mvhd is created from the duration known at this moment. SetDurations rewrites that duration
    // at Finish.
    if (moov && !moov->FindChild(atomtype::kMvhd))
        moov->AddChild(Leaf(atomtype::kMvhd,
                            std::make_unique<MVDHAtom>(uint32_t(m_creationTime), m_movieTimeScale,
                                                       CeilTo32(m_duration * 1000), 1)));
    return moov;
}

namespace {
uint32_t NextTrackId(QuickTimeContainer* moov) {
    // Assumes GetMovie has already added mvhd. The stored counter is raised first, so each call
    // returns one more than the previous call.
    auto* mvhd = static_cast<MVDHAtom*>(moov->FindChild(atomtype::kMvhd)->GetPayloadAtom());
    mvhd->SetNextTrackId(mvhd->GetNextTrackId() + 1);
    return mvhd->GetNextTrackId();
}
}  // namespace

int QuickTimeFile::InitAudio(uint8_t audioType, uint16_t audioBufferSize, uint16_t sampleRate, double duration,
                             const quicktime::ITextOverlayInfo& style) {
    m_audioType = audioType;
    m_imaAdpcm = audioType == kStreamAdpcm;
    // AAC packets always count as 1024 samples. The other types use the buffer size the channel
    // states.
    m_audioSamplesPerPacket = audioType == kStreamAac ? kAacFrameSamples : audioBufferSize;
    // A zero sample rate falls back to 8000.
    m_audioSampleRate = sampleRate > 0 ? sampleRate : 8000;
    // The channel's own rate: a fixed 8000 would play 16 kHz sound at half speed.
    m_audioRate = m_audioSampleRate;
    m_duration = duration;
    QuickTimeContainer* moov = GetMovie();
    // InitAudio adds the sound track only and writes nothing to the file. The mdat header comes
    // from InitVideo.
    AddTrack(moov, NextTrackId(moov), TRACK_SOUND, 0, 0, style);
    m_hasSoundTrack = true;
    return 0;
}

int QuickTimeFile::InitVideo(uint32_t videoCode, uint16_t width, uint16_t height, double duration,
                             uint32_t frameCount, const quicktime::ITextOverlayInfo& style) {
    m_duration = duration;
    m_videoCode = videoCode;
    m_frameCount = frameCount;
    QuickTimeContainer* moov = GetMovie();
    AddTrack(moov, NextTrackId(moov), TRACK_VIDEO, width, height, style);
    // The text track shares the video's width and height and is added only when the style is
    // enabled.
    if (style.IsEnabled()) AddTrack(moov, NextTrackId(moov), TRACK_TEXT, width, height, style);
    // With no file open, only the tree is built; samples are then counted but never stored.
    if (m_fd == -1) return 0;
    uint8_t header[16];
    // A size field of 1 marks the 64-bit size at byte 8, which AppendToMediaData rewrites after
    // each sample. This offset is only right while the file position is still 0, so InitVideo must
    // follow Open before any sample is written.
    PutBe32(header, 1);
    header[4] = 'm';
    header[5] = 'd';
    header[6] = 'a';
    header[7] = 't';
    PutBe64(header + 8, m_mediaDataSize);
    return WriteBytes(m_fd, header, sizeof header) ? 0 : Fail(QT_ERROR_WRITE);
}

void QuickTimeFile::AddTrack(QuickTimeContainer* moov, uint32_t trackId, int kind, uint16_t width, uint16_t height,
                             const quicktime::ITextOverlayInfo& style) {
    if (!moov) return;
    const uint32_t created = uint32_t(m_creationTime);
    auto trak = std::make_unique<QuickTimeContainer>(atomtype::kTrak);
    trak->AddChild(Leaf(atomtype::kTkhd,
                        std::make_unique<TKHDAtom>(created, trackId, uint32_t(std::max(0.0, std::floor(1000 * m_duration))),
                                                   kind == TRACK_SOUND, width, height)));
    QuickTimeContainer* mdia = trak->AddChild(std::make_unique<QuickTimeContainer>(atomtype::kMdia));

    uint32_t timeScale;
    if (kind == TRACK_SOUND) {
        // IMA ADPCM uses its packed tick rate, and other sound uses its sample rate.
        timeScale = m_imaAdpcm ? ImaTimeScale() : m_audioSampleRate;
    } else {
        // The video time scale is frames per second, rounded, with a minimum of 1. For example,
        // 250 frames over 10 s gives 25, so each frame lasts the one tick stts gives it.
        double rate = m_duration > 0 ? std::round(m_frameCount / m_duration) : 0;
        timeScale = rate >= 1 ? uint32_t(std::min(rate, 4294967295.0)) : 1;
    }
    // A placeholder. SetDurations replaces it once the number of samples actually written is
    // known.
    const uint32_t duration = MediaDuration(kind);
    mdia->AddChild(Leaf(atomtype::kMdhd, std::make_unique<MDHDAtom>(created, timeScale, duration)));
    // BuildTables and SetDurations later tell the tracks apart by this handler subtype.
    const char* subtype = kind == TRACK_VIDEO ? "vide" : kind == TRACK_SOUND ? "soun" : "text";
    mdia->AddChild(Leaf(atomtype::kHdlr, std::make_unique<HDLRAtom>(subtype)));

    QuickTimeContainer* minf = mdia->AddChild(std::make_unique<QuickTimeContainer>(atomtype::kMinf));
    if (kind == TRACK_VIDEO) {
        minf->AddChild(Leaf(atomtype::kVmhd, std::make_unique<VMHDAtom>()));
    } else if (kind == TRACK_SOUND) {
        minf->AddChild(Leaf(atomtype::kSmhd, std::make_unique<SMHDAtom>()));
    } else {
        // The text track uses the generic media header, which holds a gmin atom and a text atom.
        QuickTimeContainer* gmhd = minf->AddChild(std::make_unique<QuickTimeContainer>(atomtype::kGmhd));
        gmhd->AddChild(Leaf(atomtype::kGmin, std::make_unique<GMINAtom>()));
        gmhd->AddChild(Leaf(atomtype::kText, std::make_unique<GenericMediaInfoTextAtom>()));
    }
    QuickTimeContainer* dinf = minf->AddChild(std::make_unique<QuickTimeContainer>(atomtype::kDinf));
    dinf->AddChild(Leaf(atomtype::kDref, std::make_unique<DREFAtom>()));

    QuickTimeContainer* stbl = minf->AddChild(std::make_unique<QuickTimeContainer>(atomtype::kStbl));
    QuickTimeContainer* stsd = stbl->AddChild(Leaf(atomtype::kStsd, std::make_unique<STSDAtom>()));
    if (kind == TRACK_VIDEO) {
        // MJPEG maps to jpeg and H.264 to avc1; every other video code is described as mp4v.
        const char* format = m_videoCode == VIDEO_CODE_MJPG   ? atomtype::kJpeg
                             : m_videoCode == VIDEO_CODE_H264 ? atomtype::kAvc1
                                                              : atomtype::kMp4v;
        QuickTimeContainer* desc =
            stsd->AddChild(Leaf(format, std::make_unique<ImageAtom>(m_videoCode, width, height)));
        // The avcC and esds atoms start out empty. SetAvcParameterSets and TakeMpeg4Configuration
        // fill them from key frames, and MJPEG gets no configuration atom.
        if (m_videoCode == VIDEO_CODE_H264)
            desc->AddChild(Leaf(atomtype::kAvcC, std::make_unique<AVCCAtom>()));
        else if (m_videoCode != VIDEO_CODE_MJPG)
            desc->AddChild(Leaf(atomtype::kEsds, std::make_unique<ESDSAtom>()));
    } else if (kind == TRACK_SOUND) {
        // An audio type other than these three leaves the sound description empty.
        if (m_imaAdpcm) {
            auto ima = std::make_unique<SoundADPCMAtom>();
            ima->SetSampleRate(uint16_t(m_audioRate));
            stsd->AddChild(Leaf(atomtype::kMs, std::move(ima)));
        } else if (m_audioType == kStreamPcm) {
            auto ulaw = std::make_unique<SoundULAWAtom>();
            ulaw->SetSampleRate(uint16_t(m_audioRate));
            stsd->AddChild(Leaf(atomtype::kUlaw, std::move(ulaw)));
        } else if (m_audioType == kStreamAac) {
            auto aac = std::make_unique<SoundAACAtom>();
            aac->SetSampleRate(m_audioSampleRate);
            QuickTimeContainer* desc = stsd->AddChild(Leaf(atomtype::kMp4a, std::move(aac)));
            desc->AddChild(Leaf(atomtype::kEsds, std::make_unique<AudioMp4aESDSAtom>(m_audioSampleRate)));
        }
    } else {
        stsd->AddChild(TextDescription(style, height));
    }
    // Placeholder tables, which BuildTables later replaces in place. MJPEG video gets no stss, and
    // without one a reader treats every frame as a sync sample.
    stbl->AddChild(Leaf(atomtype::kStts, std::make_unique<STTSAtom>()));
    if (kind == TRACK_VIDEO && m_videoCode != VIDEO_CODE_MJPG)
        stbl->AddChild(Leaf(atomtype::kStss, std::make_unique<STSSAtom>()));
    stbl->AddChild(Leaf(atomtype::kStsc, std::make_unique<STSCAtom>()));
    stbl->AddChild(Leaf(atomtype::kStsz, std::make_unique<STSZAtom>()));
    // Chunk offsets are 64-bit, so a sample stored past 4 GiB into the file can still be
    // addressed.
    stbl->AddChild(Leaf(atomtype::kCo64, std::make_unique<ChunkOffsetTableAtom>()));
    moov->AddChild(std::move(trak));
}

int QuickTimeFile::AppendToMediaData(const std::vector<Piece>& pieces, std::vector<SampleRecord>& records) {
    uint64_t total = 0;
    for (const Piece& p : pieces) total += p.size;
    // Each sample is appended at the end of the file as its own chunk, and this offset becomes
    // that chunk's entry in co64.
    const off_t offset = ::lseek(m_fd, 0, SEEK_END);
    if (offset < 0) return Fail(QT_ERROR_SEEK);
    const bool ok = WritePieces(m_fd, pieces);
    if (!ok) {
        // Drop the partial sample so the media data and the tables stay in step; when even
        // that fails the error below already marks the movie as damaged.
        const int error = errno;
        // Truncation may change errno, so the write's errno is saved and restored for Fail to
        // record.
        const int dropped = ::ftruncate(m_fd, offset);
        (void)dropped;
        errno = error;
        return Fail(QT_ERROR_WRITE);
    }
    // The record holds the combined size of all pieces, including any length prefixes written with
    // the sample.
    records.push_back({uint32_t(total), uint64_t(offset)});
    m_mediaDataSize += total;
    uint8_t size[8];
    PutBe64(size, m_mediaDataSize);
    // Keeps the header's size equal to the media data written so far, even if the moov is never
    // appended.
    if (::pwrite(m_fd, size, sizeof size, off_t(kMediaDataSizeOffset)) != ssize_t(sizeof size))
        return Fail(QT_ERROR_WRITE);
    return QT_OK;
}

void QuickTimeFile::TakeMpeg4Configuration(const uint8_t*& data, uint32_t& length) {
    uint32_t k = 0;
    // Looks for the first 00 00 01 B3 or 00 00 01 B6 start code. Any bytes before it are treated
    // as the stream's configuration headers.
    for (; k + 4 <= length; ++k)
        if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1 && (data[k + 3] == 0xB3 || data[k + 3] == 0xB6))
            break;
    // A key frame without a picture start code is stored whole, leaving the configuration be.
    if (k + 4 > length) return;
    QuickTimeContainer* moov = GetMovie();
    // The video description's own "esds": with AAC sound the sound track's comes first.
    QuickTimeContainer* mp4v = moov ? moov->FindDescendant(atomtype::kMp4v) : nullptr;
    QuickTimeContainer* esds = mp4v ? mp4v->FindChild(atomtype::kEsds) : nullptr;
    // When k is 0, no headers precede the picture, and the esds keeps its previous configuration.
    // Each later key frame that carries headers replaces it again.
    if (esds && k > 0) {
        auto atom = std::make_unique<ESDSAtom>();
        atom->SetConfiguration(data, k);
        esds->SetPayloadAtom(std::move(atom));
    }
    // Only the part from the start code onwards is stored. For example, 30 bytes of headers in a
    // 1000-byte frame leave a 970-byte sample.
    data += k;
    length -= k;
}

int QuickTimeFile::WriteSample(const uint8_t* data, uint32_t length, uint32_t flags, bool isAudio) {
    // Null data with a nonzero length is dropped without being counted. Null data with length 0
    // still produces an empty sample.
    if (!data && length > 0) return QT_OK;
    if (isAudio) {
        // Without a sound track the samples could only shorten every track to nothing.
        if (!m_hasSoundTrack || m_fd == -1) return QT_OK;
        return AppendToMediaData({{data, length}}, m_audioSamples);
    }
    // Counting starts at 1 and runs before the file check, so sync-sample numbers match positions
    // in the sample table.
    ++m_videoSampleCounter;
    if (m_videoCode == VIDEO_CODE_H264) return WriteH264Sample(data, length);
    if (m_videoCode == VIDEO_CODE_DIVX && flags == kKeyFrameFlag) {
        m_syncSamples.push_back(m_videoSampleCounter);
        TakeMpeg4Configuration(data, length);
    }
    if (m_fd == -1) return QT_OK;
    return AppendToMediaData({{data, length}}, m_videoSamples);
}

int QuickTimeFile::WriteH264Sample(const uint8_t* data, uint32_t length) {
    int type = 0;
    const uint32_t slice = FindFirstSlice(data, length, &type);
    // Only a type-5 (IDR) slice marks a sync sample and supplies the parameter sets.
    if (type == 5) {
        m_syncSamples.push_back(m_videoSampleCounter);
        SetAvcParameterSets(data, length);
    }
    if (m_fd == -1) return QT_OK;
    std::vector<Piece> pieces;
    std::vector<std::array<uint8_t, 4>> lengths;
    // With no slice found, the whole buffer, start codes included, is stored as one
    // length-prefixed unit.
    if (slice == length) {
        lengths.push_back({});
        PutBe32(lengths.back().data(), length);
        pieces.push_back({lengths.back().data(), 4});
        pieces.push_back({data, length});
        return AppendToMediaData(pieces, m_videoSamples);
    }
    // Every NAL unit from the first slice on gets its own length, so a picture of several
    // slices stays readable.
    std::vector<std::pair<uint32_t, uint32_t>> nals;
    // Units before the first slice are left out of the sample. SPS and PPS from an IDR frame reach
    // the file through avcC instead.
    ForEachNal(data, slice, length, [&](uint32_t begin, uint32_t end) { nals.push_back({begin, end}); });
    // The vector is sized in full before any pointers into it are taken, because growing it later
    // would move the buffers the pieces point to.
    lengths.resize(nals.size());
    for (size_t i = 0; i < nals.size(); ++i) {
        // Example: a unit that starts at 13 and stops before 40 gets the prefix 00 00 00 1B, which
        // is 27.
        PutBe32(lengths[i].data(), nals[i].second - nals[i].first);
        pieces.push_back({lengths[i].data(), 4});
        pieces.push_back({data + nals[i].first, nals[i].second - nals[i].first});
    }
    return AppendToMediaData(pieces, m_videoSamples);
}

void QuickTimeFile::SetAvcParameterSets(const uint8_t* data, uint32_t length) {
    QuickTimeContainer* moov = GetMovie();
    QuickTimeContainer* avcC = moov ? moov->FindDescendant(atomtype::kAvcC) : nullptr;
    if (!avcC || !data) return;
    auto* atom = static_cast<AVCCAtom*>(avcC->GetPayloadAtom());
    int type = 0;
    const uint32_t regionEnd = FindFirstSlice(data, length, &type);
    ForEachNal(data, 0, regionEnd, [&](uint32_t begin, uint32_t end) {
        const int t = data[begin] & 0x1F;
        // Only the first SPS and the first PPS found are kept; later key frames leave them
        // unchanged.
        if (t == 7 && !atom->HasSps()) atom->SetSps(data + begin, end - begin);
        if (t == 8 && !atom->HasPps()) atom->SetPps(data + begin, end - begin);
    });
}

int QuickTimeFile::WriteTextSample(const char* text, uint16_t length) {
    if (m_fd == -1 || (!text && length > 0)) return QT_OK;
    uint8_t prefix[2];
    PutBe16(prefix, length);
    // The 16-bit big-endian length prefix means even an empty text makes a 2-byte sample.
    return AppendToMediaData({{prefix, 2}, {reinterpret_cast<const uint8_t*>(text), length}}, m_textSamples);
}

namespace {

void ReplacePayload(QuickTimeContainer* stbl, const char* type, std::unique_ptr<AtomBase> atom) {
    // If the table or the atom is missing, nothing changes.
    if (QuickTimeContainer* c = stbl ? stbl->FindChild(type) : nullptr) c->SetPayloadAtom(std::move(atom));
}

}  // namespace

void QuickTimeFile::BuildTables(QuickTimeContainer* mdia) {
    QuickTimeContainer* hdlr = mdia->FindChild(atomtype::kHdlr);
    QuickTimeContainer* minf = mdia->FindChild(atomtype::kMinf);
    QuickTimeContainer* stbl = minf ? minf->FindChild(atomtype::kStbl) : nullptr;
    if (!hdlr || !stbl) return;
    const std::string subtype = static_cast<HDLRAtom*>(hdlr->GetPayloadAtom())->GetSubtype();
    // Any subtype other than sound or video is read as the text track.
    const std::vector<SampleRecord>& records = subtype == "soun"   ? m_audioSamples
                                               : subtype == "vide" ? m_videoSamples
                                                                   : m_textSamples;
    const uint32_t n = uint32_t(records.size());
    auto offsets = std::make_unique<ChunkOffsetTableAtom>(n);
    for (uint32_t i = 0; i < n; ++i) offsets->SetOffset(i, records[i].offset);
    ReplacePayload(stbl, atomtype::kCo64, std::move(offsets));

    auto sizes = [&] {
        auto atom = std::make_unique<STSZAtom>(n);
        for (uint32_t i = 0; i < n; ++i) atom->SetSize(i, records[i].size);
        return atom;
    };
    if (subtype == "soun" && m_audioType == kStreamAac) {
        // For AAC, stts gives every packet the same tick count, and each chunk holds one sample.
        ReplacePayload(stbl, atomtype::kStts,
                       std::make_unique<STTSaacAudioAtom>(n, uint32_t(m_audioSamplesPerPacket)));
        ReplacePayload(stbl, atomtype::kStsz, sizes());
        auto stsc = std::make_unique<STSCAudioAtom>(1);
        stsc->SetSamplesPerChunk(0, 1);
        ReplacePayload(stbl, atomtype::kStsc, std::move(stsc));
    } else if (subtype == "soun") {
        // Stored samples per second, halved for IMA ADPCM. For example, 2.5 s at 8000 Hz gives
        // 20000 for PCM and 10000 for IMA ADPCM.
        const double q = m_imaAdpcm ? m_audioRate / 2 : m_audioRate;
        ReplacePayload(stbl, atomtype::kStts, std::make_unique<STTSAudioAtom>(SoundMediaDuration(), 1));
        // The sound's own length: readers stop at this count, and the sound outlasts the video
        // when the camera recorded less than the whole recording.
        ReplacePayload(stbl, atomtype::kStsz, std::make_unique<STSZAudioAtom>(CeilTo32(q * AudioDuration())));
        auto stsc = std::make_unique<STSCAudioAtom>(n);
        // Each chunk's sample count equals its record's byte size.
        for (uint32_t i = 0; i < n; ++i) stsc->SetSamplesPerChunk(i, records[i].size);
        ReplacePayload(stbl, atomtype::kStsc, std::move(stsc));
    } else {
        auto stts = std::make_unique<STTSAtom>(1);
        stts->SetEntry(0, n, 1);
        ReplacePayload(stbl, atomtype::kStts, std::move(stts));
        ReplacePayload(stbl, atomtype::kStsz, sizes());
        if (subtype == "vide" && stbl->FindChild(atomtype::kStss)) {
            // If no key frames were recorded, for example DIVX video with no flagged frames,
            // STSSMJPEGAtom is built from the frame count instead.
            if (m_syncSamples.empty()) {
                ReplacePayload(stbl, atomtype::kStss, std::make_unique<STSSMJPEGAtom>(m_frameCount));
            } else {
                auto stss = std::make_unique<STSSAtom>();
                for (uint32_t s : m_syncSamples) stss->Append(s);
                ReplacePayload(stbl, atomtype::kStss, std::move(stss));
            }
        }
    }
    // A track without samples has no chunks: a chunk map naming chunk 1 makes readers reject
    // the whole movie (a text track whose frames all had empty text, an export cancelled
    // before its first frame), and it has no sync samples to name either.
    if (n == 0) {
        ReplacePayload(stbl, atomtype::kStsc, std::make_unique<STSCAudioAtom>(0));
        if (stbl->FindChild(atomtype::kStss)) ReplacePayload(stbl, atomtype::kStss, std::make_unique<STSSAtom>());
    }
}

uint32_t QuickTimeFile::MediaDuration(int kind) const {
    // Video and text count one tick per frame, so their media duration is the frame count.
    if (kind != TRACK_SOUND) return m_frameCount;
    // Example: IMA ADPCM at 8000 Hz for 10 s gives 4000 × 10 = 40000.
    return CeilTo32((m_imaAdpcm ? m_audioRate / 2 : double(m_audioSampleRate)) * m_duration);
}

uint32_t QuickTimeFile::SoundMediaDuration() const {
    // For AAC, the duration is packets times samples per packet; for example, 50 packets give
    // 51200 ticks.
    if (m_audioType == kStreamAac) return CeilTo32(double(m_audioSamples.size()) * uint32_t(m_audioSamplesPerPacket));
    return CeilTo32((m_imaAdpcm ? ImaTimeScale() : m_audioRate) * AudioDuration());
}

void QuickTimeFile::SetDurations(QuickTimeContainer* moov) {
    const uint32_t written = uint32_t(m_videoSamples.size());
    // A recording cut short scales its duration by the share of frames written. For example, 150
    // of 300 planned frames over 20 s becomes 10 s and 150 frames.
    if (written < m_frameCount) {
        m_duration = m_frameCount > 0 ? m_duration * written / m_frameCount : 0;
        m_frameCount = written;
    }
    // Every track lasts as long as its own samples; the movie as long as the longest track.
    const uint32_t soundMs = CeilTo32(AudioDuration() * 1000);
    uint32_t movieMs = CeilTo32(m_duration * 1000);
    for (const auto& trak : moov->GetChildren()) {
        if (trak->GetType() != atomtype::kTrak) continue;
        QuickTimeContainer* tkhd = trak->FindChild(atomtype::kTkhd);
        QuickTimeContainer* mdia = trak->FindChild(atomtype::kMdia);
        QuickTimeContainer* mdhd = mdia ? mdia->FindChild(atomtype::kMdhd) : nullptr;
        QuickTimeContainer* hdlr = mdia ? mdia->FindChild(atomtype::kHdlr) : nullptr;
        if (!tkhd || !mdhd || !hdlr) continue;
        const bool sound = static_cast<HDLRAtom*>(hdlr->GetPayloadAtom())->GetSubtype() == "soun";
        static_cast<TKHDAtom*>(tkhd->GetPayloadAtom())
            ->SetDuration(sound ? soundMs : uint32_t(std::floor(1000 * m_duration)));
        static_cast<MDHDAtom*>(mdhd->GetPayloadAtom())
            ->SetDuration(sound ? SoundMediaDuration() : MediaDuration(TRACK_VIDEO));
        if (sound) movieMs = std::max(movieMs, soundMs);
    }
    // Assumes the mvhd created by GetMovie is still present.
    static_cast<MVDHAtom*>(moov->FindChild(atomtype::kMvhd)->GetPayloadAtom())->SetDuration(movieMs);
}

// 4015 ticks a second at 8000 Hz (two 4-bit codes a byte), in proportion at other rates.
uint32_t QuickTimeFile::ImaTimeScale() const { return uint32_t(std::lround(4015.0 * m_audioRate / 8000)); }

double QuickTimeFile::AudioDuration() const {
    // A zero rate yields a zero duration instead of dividing by zero.
    if (int64_t(m_audioRate) <= 0) return 0;
    // Example: 100 packets of 800 samples at 8000 Hz last 10 s.
    return double(m_audioSamples.size()) * m_audioSamplesPerPacket / m_audioRate;
}

int QuickTimeFile::Finish() {
    if (m_fd == -1) return m_error;
    // The moov must be appended after the last media byte.
    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        Fail(QT_ERROR_SEEK);
        CloseFile();
        return m_error;
    }
    // When nothing was initialised, GetMovie is skipped, because it would create a moov with an
    // mvhd that would then be written.
    QuickTimeContainer* moov = m_top.empty() ? nullptr : GetMovie();
    if (moov) {
        // Durations come first: SetDurations may lower m_frameCount, which the sync table and
        // MediaDuration then read.
        SetDurations(moov);
        std::vector<QuickTimeContainer*> media;
        moov->CollectAll(atomtype::kMdia, media);
        for (QuickTimeContainer* mdia : media) BuildTables(mdia);
        if (!moov->GetChildren().empty() && !moov->Write(m_fd)) Fail(QT_ERROR_WRITE);
    }
    // A close failure is recorded as well, and Finish returns whichever failure came first.
    CloseFile();
    return m_error;
}
