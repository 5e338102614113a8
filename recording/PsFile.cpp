#include "recording/PsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace {

constexpr size_t kChannelTableBytes = PS_MAX_CHANNELS * PSI_CHANNEL_RECORD_SIZE;
// Index entries compared with the packets they point at when a recording opens.
constexpr uint32_t kIndexSamples = 16;
// Type, id and information length, then the four bytes of the video or audio form.
constexpr size_t kMinEntryStride = 8;

bool IsChannelStreamId(uint8_t id) { return (id & 0xF0) == 0xE0 || (id & 0xF0) == 0xC0; }

// Reads exactly n bytes at pos; -3 for an unusable position, -4 for a short read or error
// (errno 0 for the end of the file, else the system's reason).
int PreadAll(int fd, int64_t pos, uint8_t* buf, size_t n) {
    if (pos < 0) return PS_ERR_SEEK;
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, buf + done, n - done, off_t(pos + int64_t(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = 0;
            return PS_ERR_READ;
        }
        done += size_t(r);
    }
    return PS_OK;
}

// Creation time of the file for time form 1: birth time where the file system keeps one,
// else the modification time.
int64_t FileCreationTime(int fd) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_BTIME) return int64_t(sx.stx_btime.tv_sec);
        return int64_t(sx.stx_mtime.tv_sec);
    }
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_mtime) : 0;
}

void SpanTimeToTm(uint16_t date, uint32_t ms, std::tm* tm) {
    PsFrameInfo f;
    UnpackPsDateTime(&f, date, ms);
    *tm = std::tm{};
    tm->tm_sec = int(f.second);
    tm->tm_min = int(f.minute);
    tm->tm_hour = int(f.hour);
    tm->tm_mday = f.day;
    tm->tm_mon = int(f.month) - 1;
    tm->tm_year = int(f.year) - 1900;
    tm->tm_wday = -1;
    tm->tm_yday = -1;
    tm->tm_isdst = 0;
}

}  // namespace

void UnpackPsDateTime(PsFrameInfo* info, uint16_t packedDate, uint32_t ms) {
    if (ms >= 2 * PS_MS_PER_DAY) {
        // A writer that keeps the first packet's date lets an index's millisecond run on for
        // days: each whole day carries into the calendar date.
        std::tm t{};
        t.tm_year = PsDateYear(packedDate) - 1900;
        t.tm_mon = PsDateMonth(packedDate) - 1;
        t.tm_mday = PsDateDay(packedDate) + int(ms / PS_MS_PER_DAY);
        t.tm_hour = 12;
        const time_t seconds = timegm(&t);
        if (gmtime_r(&seconds, &t)) {
            packedDate = PsPackDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
            ms %= PS_MS_PER_DAY;
        }
    }
    if (ms >= PS_MS_PER_DAY) {
        ms -= PS_MS_PER_DAY;
        packedDate = uint16_t(packedDate + 1);
    }
    info->year = uint16_t(PsDateYear(packedDate));
    info->month = uint16_t(PsDateMonth(packedDate));
    info->day = uint16_t(PsDateDay(packedDate));
    info->hour = ms / 3600000u % 24;
    info->minute = ms / 60000u % 60;
    info->second = ms / 1000u % 60;
    info->millisecond = ms % 1000u;
    info->msOfDay = ms;
    info->packedDate = packedDate;
}

void PsEntryToFrameInfo(PsFrameInfo* info, const PsIndexEntry* e) {
    info->channel = e->channel;
    info->frameType = e->frameFlags & 3;
    info->size = uint32_t(e->length32) * 32u;
    info->framesSinceKey = e->framesSinceKey;
    UnpackPsDateTime(info, e->packedDate, e->msOfDay);
    info->typeBits = (e->typeByte >> 4) & 3;
    info->input = e->typeByte & 0x0F;
    info->eventFlags = e->frameFlags & PS_EVENT_MASK;
}

// ---------------------------------------------------------------------------------------------

PsFile::PsFile() { Reset(); }

PsFile::~PsFile() { Close(); }

void PsFile::Reset() {
    m_index = nullptr;
    m_ps = -1;
    m_dataStart = 0;
    m_psOffset = 0;
    m_indexOffset = 0;
    m_indexLimit = -1;
    m_indexBlock.clear();
    m_indexBlockStart = -1;
    m_indexFileSize = -1;
    m_indexFileTime = 0;
    m_indexChanged = false;
    m_psFileSize = -1;
    m_psFileTime = 0;
    m_lastReadError = 0;
    m_scanReadError = 0;
    m_writing = false;
    m_header = PsIndexHeader();
    for (auto& r : m_channels) r = PsChannelRecord();
    for (auto& c : m_cursors) c = Cursor();
    std::memset(m_framesSinceKey, 0, sizeof m_framesSinceKey);
    std::memset(m_packHeader, 0, sizeof m_packHeader);
    std::memset(m_map, 0, sizeof m_map);
    m_mapBytes = 0;
    m_lastWrittenLength = -1;
    std::memset(m_streamIds, 0, sizeof m_streamIds);
    m_spans.Reset();
    HmacSha256Begin(&m_hmac);
    m_writeError = 0;
    m_psEnd = 0;
    m_merged = MergedCursor();
    m_fileList.clear();
    m_fileList.shrink_to_fit();
    for (auto& l : m_channelLists) {
        l.clear();
        l.shrink_to_fit();
    }
    m_rebuiltSpans.Reset();
}

int PsFile::Close() {
    int rc = 0;
    if (m_writing) {
        rc = FinishWriting();
    } else {
        if (m_index) std::fclose(m_index);
        if (m_ps >= 0) ::close(m_ps);
    }
    Reset();
    return rc;
}

int PsFile::OpenStandalone(const std::string& path) { return Open(path, 0, 0); }

void PsFile::NoteIndexFile() {
    struct stat st {};
    if (!m_index || fstat(fileno(m_index), &st) != 0) return;
    m_indexFileSize = int64_t(st.st_size);
    m_indexFileTime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void PsFile::NotePsFile() {
    struct stat st {};
    if (m_ps < 0 || fstat(m_ps, &st) != 0) return;
    m_psFileSize = int64_t(st.st_size);
    m_psFileTime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool PsFile::PsChanged() const {
    struct stat st {};
    if (m_writing || m_psFileSize < 0 || fstat(m_ps, &st) != 0) return false;
    return int64_t(st.st_size) != m_psFileSize ||
           int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != m_psFileTime;
}

bool PsFile::IndexFileChanged() const {
    struct stat st {};
    if (m_writing || m_indexFileSize < 0 || fstat(fileno(m_index), &st) != 0) return false;
    return int64_t(st.st_size) != m_indexFileSize ||
           int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != m_indexFileTime;
}

int PsFile::ReadIndexBytes(int64_t pos, uint8_t* buf, size_t n) {
    if (!m_index) return PS_ERR_INVALID;
    if (m_indexChanged) return PS_ERR_READ;
    if (pos < 0) return PS_ERR_SEEK;
    // Inside a larger file the index must not run into the parts behind it.
    if (m_indexLimit >= 0 && pos + int64_t(n) > m_indexLimit) return PS_ERR_READ;
    if (m_writing || n > kIndexBlockSize) {
        if (fseeko(m_index, off_t(pos), SEEK_SET) != 0) return PS_ERR_SEEK;
        errno = 0;
        if (std::fread(buf, 1, n, m_index) != n) {
            m_lastReadError = std::ferror(m_index) ? errno : 0;
            return PS_ERR_READ;
        }
        return PS_OK;
    }
    // Entries are read one by one, a whole index at open and in order or in reverse while
    // playing: a seek and a read per 32 bytes cost more than the rest of the open together.
    // Reads are served from one aligned block of the file (the index does not change while it
    // is read).
    const int64_t blockEnd = m_indexBlockStart + int64_t(m_indexBlock.size());
    if (m_indexBlockStart < 0 || pos < m_indexBlockStart || pos + int64_t(n) > blockEnd) {
        // Bytes of an index changed since it was checked would be read as this recording's.
        if (IndexFileChanged()) {
            m_indexChanged = true;
            m_indexBlock.clear();
            m_indexBlockStart = -1;
            return PS_ERR_READ;
        }
        int64_t start = pos - pos % int64_t(kIndexBlockSize);
        if (pos + int64_t(n) > start + int64_t(kIndexBlockSize)) start = pos;
        m_indexBlock.resize(kIndexBlockSize);
        size_t got = 0;
        int error = 0;
        while (got < kIndexBlockSize) {
            ssize_t r = pread(fileno(m_index), m_indexBlock.data() + got, kIndexBlockSize - got, off_t(start + int64_t(got)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error = errno;
            if (r <= 0) break;
            got += size_t(r);
        }
        m_indexBlock.resize(got);
        m_indexBlockStart = start;
        if (pos + int64_t(n) > start + int64_t(got)) {
            m_lastReadError = error;
            return PS_ERR_READ;
        }
    }
    std::memcpy(buf, m_indexBlock.data() + (pos - m_indexBlockStart), n);
    return PS_OK;
}

int64_t PsFile::EntriesStart() const {
    return m_indexOffset + int64_t(m_header.headerSize) +
           int64_t(m_header.channelRecordCount) * m_header.channelRecordSize;
}

uint64_t PsFile::IndexEntryRoom(bool beforeSpans) const {
    // The given index size comes from the file too: the file's own end bounds it.
    int64_t end = m_indexLimit;
    struct stat st {};
    if (fstat(fileno(m_index), &st) == 0 && (end < 0 || st.st_size < end)) end = st.st_size;
    if (end < 0) return UINT32_MAX;
    int64_t room = end - EntriesStart();
    if (room <= 0) return 0;
    if (beforeSpans) room -= int64_t(m_header.spanCount) * PSI_SPAN_SIZE;
    return room > 0 ? uint64_t(room) / m_header.entrySize : 0;
}

void PsFile::BoundHeaderCount() {
    // A count the index bytes cannot hold would send every caller through reads that all fail.
    // The span records are not left out: an index cut short has lost them, not its entries.
    const uint64_t room = IndexEntryRoom(false);
    if (m_header.entryCount > room) m_header.entryCount = uint32_t(room);
}

void PsFile::RecountCutChannels() {
    // The index was cut short: the records of channels whose last entries were lost still count
    // them. Those channels are counted again from the entries there are, in one pass.
    bool cut[PS_MAX_CHANNELS] = {};
    bool any = false;
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        const PsChannelRecord& r = m_channels[c];
        cut[c] = r.entryCount != 0 && m_cursors[c].valid && r.lastIndex >= m_header.entryCount;
        any = any || cut[c];
    }
    if (!any) return;
    PsChannelRecord counted[PS_MAX_CHANNELS];
    PsIndexEntry last;
    for (uint32_t i = 0; i < m_header.entryCount; ++i) {
        PsIndexEntry e;
        if (ReadIndexEntry(i, &e) != PS_OK) break;
        if (!e.IsValid()) continue;
        PsChannelRecord& r = counted[e.channel];
        ++r.entryCount;
        r.lastIndex = i;
        r.lastDate = e.packedDate;
        r.lastMs = e.msOfDay;
        last = e;
    }
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        if (!cut[c] || counted[c].entryCount == 0) continue;
        PsChannelRecord& r = m_channels[c];
        r.entryCount = counted[c].entryCount;
        r.lastIndex = counted[c].lastIndex;
        r.lastDate = counted[c].lastDate;
        r.lastMs = counted[c].lastMs;
    }
    // The recording ends where its index now does.
    if (last.IsValid()) {
        m_header.lastDate = last.packedDate;
        m_header.lastMs = last.msOfDay;
    }
}

void PsFile::BoundChannelCounts() {
    RecountCutChannels();
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        PsChannelRecord& r = m_channels[c];
        if (r.entryCount == 0 || !m_cursors[c].valid) continue;
        // The channel's entries lie in file order from its first entry to its last.
        uint64_t bound = uint64_t(m_header.entryCount) - r.firstIndex;
        if (r.lastIndex >= r.firstIndex && r.lastIndex < m_header.entryCount) bound = r.lastIndex - r.firstIndex + 1;
        if (r.entryCount <= bound) continue;
        // The record is damaged: the count is what its chain really links.
        uint32_t n = 1;
        uint32_t position = r.firstIndex;
        PsIndexEntry e = m_cursors[c].entry;
        while (e.next >= 0 && uint32_t(e.next) > position && uint32_t(e.next) < m_header.entryCount) {
            position = uint32_t(e.next);
            if (ReadIndexEntry(position, &e) != PS_OK || !e.IsValid() || e.channel != c) break;
            ++n;
        }
        r.entryCount = n;
    }
}

int PsFile::ReadIndexEntry(uint32_t i, PsIndexEntry* entry) {
    int64_t pos = EntriesStart() + int64_t(i) * m_header.entrySize;
    uint8_t buf[PSI_ENTRY_SIZE];
    int rc = ReadIndexBytes(pos, buf, sizeof buf);
    if (rc) return rc;
    *entry = PsIndexEntry::Decode(buf);
    return PS_OK;
}

int PsFile::EntryAt(uint32_t position, PsIndexEntry* entry) {
    if (!m_index) {
        if (position >= m_fileList.size()) return PS_ERR_INVALID;
        *entry = m_fileList[position];
        return PS_OK;
    }
    if (position >= m_header.entryCount) return PS_ERR_INVALID;
    int rc = ReadIndexEntry(position, entry);
    if (rc) return rc;
    return entry->IsValid() ? PS_OK : PS_ERR_INVALID;
}

int PsFile::CountAndRebuild() {
    // Counts start afresh so that a table already holding counts is not added to twice.
    for (auto& r : m_channels) {
        uint8_t input = r.input, typeBits = r.typeBits;
        r = PsChannelRecord();
        r.input = input;
        r.typeBits = typeBits;
    }
    m_rebuiltSpans.Reset();
    // Span records trail the entries; when the header counts some, they are not entries.
    const uint64_t maxEntries = std::min<uint64_t>(IndexEntryRoom(m_header.spanCount > 0), 0x7FFFFFFFu);
    for (uint32_t i = 0; i < maxEntries; ++i) {
        PsIndexEntry e;
        if (ReadIndexEntry(i, &e) != PS_OK || !e.IsValid()) break;
        PsChannelRecord& r = m_channels[e.channel];
        uint8_t f = e.frameFlags & PS_EVENT_MASK;
        if (r.entryCount == 0) {
            r.firstIndex = i;
            r.firstDate = e.packedDate;
            r.firstMs = e.msOfDay;
            r.input = e.typeByte & 0x0F;
            r.typeBits = (e.typeByte >> 4) & 3;
            r.eventFlags = f;
        }
        r.entryCount++;
        r.lastIndex = i;
        r.lastDate = e.packedDate;
        r.lastMs = e.msOfDay;
        r.eventFlags |= f;
        m_header.entryCount = i + 1;
        if (i == 0) {
            m_header.firstDate = e.packedDate;
            m_header.firstMs = e.msOfDay;
        }
        m_header.lastDate = e.packedDate;
        m_header.lastMs = e.msOfDay;
        m_rebuiltSpans.Feed(e.channel, e.frameFlags, e.packedDate, e.msOfDay);
    }
    m_rebuiltSpans.CloseAll();
    return PS_OK;
}

int PsFile::InitCursors() {
    if (m_index) {
        for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
            const PsChannelRecord& r = m_channels[c];
            if (r.entryCount == 0) continue;
            // A damaged table must not point the cursor at another channel's entry.
            if (r.firstIndex >= m_header.entryCount) return PS_ERR_INVALID;
            PsIndexEntry e;
            int rc = ReadIndexEntry(r.firstIndex, &e);
            if (rc) return rc;
            if (!e.IsValid() || e.channel != c) return PS_ERR_INVALID;
            m_cursors[c].entry = e;
            m_cursors[c].index = 0;
            m_cursors[c].position = r.firstIndex;
            m_cursors[c].valid = true;
        }
    }
    m_merged = MergedCursor();
    uint32_t total = m_index ? m_header.entryCount : uint32_t(m_fileList.size());
    if (total > 0) {
        PsIndexEntry e;
        int rc = EntryAt(0, &e);
        if (rc) return rc;
        m_merged.channel = e.channel;
        m_merged.counters[e.channel] = 1;
        m_merged.entry = e;
    }
    return PS_OK;
}

int PsFile::OpenIndex(const std::string& path, int64_t indexOffset, int64_t indexSize) {
    NoteIndexFile();
    m_indexOffset = indexOffset;
    m_indexLimit = indexSize >= 0 ? indexOffset + indexSize : -1;
    uint8_t buf[PSI_HEADER_SIZE];
    int rc = ReadIndexBytes(indexOffset, buf, sizeof buf);
    if (rc) return rc;
    m_header = PsIndexHeader::Decode(buf);
    if (!m_header.IsValid()) return PS_ERR_INVALID;
    uint8_t table[kChannelTableBytes];
    size_t tableBytes = size_t(m_header.channelRecordCount) * PSI_CHANNEL_RECORD_SIZE;
    rc = ReadIndexBytes(indexOffset + PSI_HEADER_SIZE, table, tableBytes);
    if (rc) return rc;
    for (uint32_t c = 0; c < m_header.channelRecordCount; ++c) {
        m_channels[c] = PsChannelRecord::Decode(table + c * PSI_CHANNEL_RECORD_SIZE);
    }
    if (m_header.entryCount == 0) {
        CountAndRebuild();
        std::printf("psfile: %s found %lu entries\n", path.c_str(), (unsigned long)m_header.entryCount);
        std::fflush(stdout);
    }
    BoundHeaderCount();
    rc = InitCursors();
    if (rc) return rc;
    BoundChannelCounts();
    return PS_OK;
}

int PsFile::Open(const std::string& path, int64_t psOffset, int64_t indexOffset, int64_t indexSize) {
    Close();
    std::string indexPath = indexOffset != 0 ? path : path + "i";

    m_ps = platform::OpenRegularFile(path);
    if (m_ps < 0) {
        Reset();
        return PS_ERR_OPEN;
    }
    m_psOffset = psOffset;

    auto fail = [this](int rc) {
        // What refused the read that failed the open outlives the close (errno 0: a file cut short).
        const int error = rc == PS_ERR_READ ? errno : 0;
        Close();
        m_lastReadError = error;
        return rc;
    };

    m_index = platform::OpenRegularFileStream(indexPath);
    // An index that cannot be read as one (a damaged header or channel table, or one cut short
    // of its entries) leaves the recording as without one: the packets are still all there.
    bool indexUnusable = m_index && OpenIndex(path, indexOffset, indexSize) != PS_OK;
    if (indexUnusable) DropIndex();

    int rc = PreadAll(m_ps, psOffset, m_packHeader, PS_PACK_HEADER_SIZE);
    if (rc) return fail(rc);
    if (m_packHeader[3] == 0xBA) {
        int64_t pos = psOffset + int64_t(PS_PACK_HEADER_SIZE);
        rc = PreadAll(m_ps, pos, m_map, 6);
        if (rc) return fail(rc);
        size_t length = GetBE16(m_map + 4);
        // Keep what fits the map buffer; the rest must still be there, and the data start
        // stays behind the whole map.
        size_t kept = length < PS_MAP_LENGTH ? length : PS_MAP_LENGTH;
        rc = PreadAll(m_ps, pos + 6, m_map + 6, kept);
        if (rc) return fail(rc);
        if (length > kept) {
            uint8_t last;
            rc = PreadAll(m_ps, pos + 6 + int64_t(length) - 1, &last, 1);
            if (rc) return fail(rc);
        }
        m_mapBytes = 6 + kept;
        m_dataStart = pos + 6 + int64_t(length);
    } else {
        m_dataStart = psOffset;
    }

    if (m_index && EntriesAreConsistent() && IndexMatchesPs()) {
        NotePsFile();
        return PS_OK;
    }
    if (m_index || indexUnusable) {
        // An index written for another recording, or damaged, hands out packets that are not
        // the ones it names, or none.
        std::printf("psfile: %s index does not match\n", path.c_str());
        std::fflush(stdout);
        if (m_index) DropIndex();
    } else {
        std::printf("psfile: %s no index file\n", path.c_str());
        std::fflush(stdout);
    }
    ScanPs(path);
    rc = InitCursors();
    if (rc) return fail(rc);
    NotePsFile();
    return PS_OK;
}

bool PsFile::EntriesAreConsistent() {
    // One pass over the entries, as the reader will follow them: entries that go back in the
    // file, overlap, or whose links skip or leave their channel mean an index damaged or pieced
    // together, whose packets would be read out of order or not at all. The channel table and
    // the header must say what the entries say: the counts and times shown come from them.
    const uint32_t count = m_header.entryCount;
    PsChannelRecord counted[PS_MAX_CHANNELS];
    int32_t lastNext[PS_MAX_CHANNELS] = {};
    PsIndexEntry e;
    uint64_t end32 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (ReadIndexEntry(i, &e) != PS_OK || !e.IsValid() || e.length32 == 0) return false;
        if (e.offset32 < end32) return false;
        end32 = uint64_t(e.offset32) + e.length32;
        PsChannelRecord& r = counted[e.channel];
        if (e.prev != (r.entryCount ? int32_t(r.lastIndex) : -1)) return false;
        if (r.entryCount && lastNext[e.channel] != int32_t(i)) return false;
        if (!r.entryCount) {
            r.firstIndex = i;
            r.firstDate = e.packedDate;
            r.firstMs = e.msOfDay;
        }
        ++r.entryCount;
        r.lastIndex = i;
        r.lastDate = e.packedDate;
        r.lastMs = e.msOfDay;
        lastNext[e.channel] = e.next;
        if (i == 0 && (m_header.firstDate != e.packedDate || m_header.firstMs != e.msOfDay)) return false;
    }
    if (count && (m_header.lastDate != e.packedDate || m_header.lastMs != e.msOfDay)) return false;
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        const PsChannelRecord &r = counted[c], &t = m_channels[c];
        if (r.entryCount != t.entryCount) return false;
        if (!r.entryCount) continue;
        // A last entry may still link past an index cut short.
        if (lastNext[c] != -1 && (lastNext[c] < 0 || uint32_t(lastNext[c]) < count)) return false;
        if (r.firstIndex != t.firstIndex || r.lastIndex != t.lastIndex || r.firstDate != t.firstDate ||
            r.firstMs != t.firstMs || r.lastDate != t.lastDate || r.lastMs != t.lastMs)
            return false;
    }
    return true;
}

bool PsFile::IndexMatchesPs() {
    const uint32_t count = m_header.entryCount;
    uint8_t h[PS_PACKET_HEADER_SIZE];
    if (count == 0) {
        // An index of nothing beside packets.
        return PreadAll(m_ps, m_dataStart, h, sizeof h) != PS_OK || h[0] != 0 || h[1] != 0 || h[2] != 1;
    }
    const uint32_t samples = std::min(count, kIndexSamples);
    uint32_t checked = 0, disagreeing = 0;
    bool lastAgrees = true;
    for (uint32_t k = 0; k < samples; ++k) {
        const uint32_t i = samples == 1 ? 0 : uint32_t(uint64_t(count - 1) * k / (samples - 1));
        PsIndexEntry e;
        if (EntryAt(i, &e) != PS_OK) continue;
        // Packets past the end of a cut recording tell nothing about whose index this is.
        if (PreadAll(m_ps, m_dataStart + int64_t(e.offset32) * 32, h, sizeof h) != PS_OK) continue;
        ++checked;
        const bool agrees = h[0] == 0 && h[1] == 0 && h[2] == 1 && PsChannelFromStreamId(h[3]) == e.channel &&
                            PsDecodeLength22(h + 24) == uint32_t(e.length32) * 32;
        if (!agrees) ++disagreeing;
        lastAgrees = agrees;
    }
    // A damaged packet or entry here and there still leaves most of an index usable. One that
    // misses the last packet there is does not describe the end of the file: bytes inserted
    // into the recording move every packet after them.
    if (disagreeing * 2 > checked || !lastAgrees) return false;
    // Nor does an index cut short (or counting fewer entries than it holds), after whose last
    // packet the PS goes on: the packets after it would be lost. (The index of a PS cut short is
    // still used; the reads past the cut fail.)
    PsIndexEntry last;
    if (EntryAt(count - 1, &last) != PS_OK) return true;
    const int64_t end = m_dataStart + int64_t(last.offset32) * 32 + last.offsetRest + int64_t(last.length32) * 32;
    return !PacketStartsAt(end);
}

bool PsFile::PacketStartsAt(int64_t pos) {
    uint8_t h[4];
    return PreadAll(m_ps, pos, h, 4) == PS_OK && h[0] == 0 && h[1] == 0 && h[2] == 1 && IsChannelStreamId(h[3]);
}

void PsFile::DropIndex() {
    std::fclose(m_index);
    m_index = nullptr;
    m_indexBlock.clear();
    m_indexBlockStart = -1;
    m_indexFileSize = -1;
    m_indexChanged = false;
    m_indexOffset = 0;
    m_indexLimit = -1;
    m_header = PsIndexHeader();
    for (auto& r : m_channels) r = PsChannelRecord();
    for (auto& c : m_cursors) c = Cursor();
    m_merged = MergedCursor();
    m_rebuiltSpans.Reset();
}

namespace {

// The packets of a PS being scanned. Following packets from one to the next reads their headers
// alone; bytes that are no packets are searched in large blocks, each candidate start code
// checked in memory (its packet and the header after it lie in the block), so what those bytes
// hold, however many start codes, costs no more reads.
class PacketScanner {
public:
    PacketScanner(int fd, int64_t dataStart) : m_fd(fd), m_dataStart(dataStart) {
        struct stat st {};
        m_end = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    }

    int64_t End() const { return m_end; }
    // The system's reason for a read it refused, which made End() the place of that read; 0
    // while none was.
    int ReadError() const { return m_readError; }

    // Whether a whole packet starts at pos (its header copied to header); *chains says whether
    // it is followed by another, or by the end of the file (also one cut short inside the next
    // packet), or by bytes that are no packet.
    bool PacketAt(int64_t pos, uint8_t* header, uint32_t* length, bool* chains) {
        size_t have = 0;
        const uint8_t* h = Header(pos, &have);
        if (!h || !WholePacket(h, have, pos, length)) return false;
        std::memcpy(header, h, PS_PACKET_HEADER_SIZE);
        const int64_t next = pos + int64_t(*length);
        const uint8_t* n = Header(next, &have);
        *chains = have < 4 ? next + int64_t(have) == m_end : StartsPacket(n);
        return true;
    }

    // The next position after pos where a packet of a channel starts that is followed by another
    // or by the end of the file; -1 when there is none. Start codes inside damaged bytes or
    // payloads rarely carry a channel's stream id, a length and a packet behind them.
    int64_t Resync(int64_t pos) {
        for (int64_t at = pos; at + 4 <= m_end;) {
            size_t have = 0;
            const uint8_t* w = Bytes(at, &have);
            if (!w || have < 4) return -1;
            // Candidates whose packet and the header after it are in memory: all of them where
            // the bytes reach the end of the file.
            const size_t last = at + int64_t(have) == m_end ? have - 4 : have - kReach;
            for (size_t k = 0; k <= last;) {
                // A start code's third byte is 1: near ones are looked at in turn, memchr finds
                // those further on fast in any bytes.
                const size_t near = std::min(last, k + 16);
                while (k <= near && w[k + 2] != 1) ++k;
                if (k > near) {
                    const void* one = std::memchr(w + k + 2, 1, last - k + 1);
                    if (!one) break;
                    k = size_t(static_cast<const uint8_t*>(one) - w) - 2;
                }
                uint32_t length;
                if (w[k] == 0 && w[k + 1] == 0 && IsChannelStreamId(w[k + 3]) &&
                    WholePacket(w + k, have - k, at + int64_t(k), &length) && Chains(w + k, have - k, length))
                    return at + int64_t(k);
                ++k;
            }
            at += int64_t(last) + 1;
        }
        return -1;
    }

    // The marker bits of the standard's packet header and our fields: a packet worth keeping
    // when what follows it is damaged.
    static bool IsWellFormed(const uint8_t* h) {
        return IsChannelStreamId(h[3]) && (h[6] & 0xC0) == 0x80 && (h[7] & 0xC0) == 0xC0 && (h[9] & h[11] & h[13] & 1) &&
               (h[14] & h[16] & h[18] & 1) && (h[20] & 0x80) && (h[24] & 0x80) && (h[25] & 0x08);
    }

private:
    // A packet, the longest there is, and the start code of the one after it.
    static constexpr size_t kReach = PS_MAX_PACKET_SIZE + PS_PACKET_HEADER_SIZE;
    static constexpr size_t kBlock = 4 * size_t(PS_MAX_PACKET_SIZE);

    // The start code and a length the index can hold, of a packet that ends within the file
    // (one that runs past the end is the piece of one); h holds the have bytes from pos.
    bool WholePacket(const uint8_t* h, size_t have, int64_t pos, uint32_t* length) const {
        if (pos < m_dataStart || (pos - m_dataStart) / 32 > int64_t(UINT32_MAX)) return false;
        if (have < PS_PACKET_HEADER_SIZE || h[0] != 0 || h[1] != 0 || h[2] != 1) return false;
        *length = PsDecodeLength22(h + 24);
        if (*length < PS_PACKET_HEADER_SIZE || *length >= PS_MAX_PACKET_SIZE || *length % 32 != 0) return false;
        return pos + int64_t(*length) <= m_end;
    }

    static bool StartsPacket(const uint8_t* n) { return n[0] == 0 && n[1] == 0 && n[2] == 1 && IsChannelStreamId(n[3]); }

    // Whether a whole packet of that length at h (in the block, with the have bytes from it) is
    // followed by a channel's start code or by the end of the file.
    static bool Chains(const uint8_t* h, size_t have, uint32_t length) {
        return have - length < 4 || StartsPacket(h + length);
    }

    // A packet header's bytes at pos (fewer at the end of the file): from the block when it holds
    // them, else read on their own.
    const uint8_t* Header(int64_t pos, size_t* have) {
        *have = 0;
        if (pos < 0 || pos >= m_end) return nullptr;
        const size_t n = size_t(std::min<int64_t>(PS_PACKET_HEADER_SIZE, m_end - pos));
        if (pos >= m_start && pos + int64_t(n) <= m_start + int64_t(m_held)) {
            *have = n;
            return m_buffer.data() + (pos - m_start);
        }
        if (pos != m_headerAt) {
            m_headerAt = -1;
            if (PreadAll(m_fd, pos, m_header, n) != PS_OK) {
                if (errno != 0 && m_readError == 0) m_readError = errno;
                return nullptr;
            }
            m_headerAt = pos;
        }
        *have = n;
        return m_header;
    }

    // The bytes from pos up to a packet's reach past it, or to the end of the file when that is
    // nearer; *have says how many. A read that fails or comes short ends the file there.
    const uint8_t* Bytes(int64_t pos, size_t* have) {
        *have = 0;
        if (pos < 0 || pos >= m_end) return nullptr;
        const int64_t held = m_start + int64_t(m_held);
        if (pos < m_start || (pos + int64_t(kReach) > held && held < m_end)) Fill(pos);
        if (pos >= m_start + int64_t(m_held)) return nullptr;
        *have = size_t(m_start + int64_t(m_held) - pos);
        return m_buffer.data() + (pos - m_start);
    }

    // Moves the block to start at pos, keeping what it holds from there on.
    void Fill(int64_t pos) {
        size_t kept = 0;
        if (pos >= m_start && pos < m_start + int64_t(m_held)) {
            kept = size_t(m_start + int64_t(m_held) - pos);
            std::memmove(m_buffer.data(), m_buffer.data() + (pos - m_start), kept);
        }
        const size_t want = size_t(std::min<int64_t>(int64_t(kBlock), m_end - pos));
        if (m_buffer.size() < want) m_buffer.resize(want);
        m_start = pos;
        m_held = kept;
        while (m_held < want) {
            const ssize_t r = pread(m_fd, m_buffer.data() + m_held, want - m_held, off_t(pos + int64_t(m_held)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r < 0 && m_readError == 0) m_readError = errno;
                m_end = pos + int64_t(m_held);
                break;
            }
            m_held += size_t(r);
        }
    }

    int m_fd;
    int64_t m_dataStart;
    int64_t m_end = 0;
    int m_readError = 0;            // of a read the system refused, which ended the scan there
    std::vector<uint8_t> m_buffer;  // the block
    int64_t m_start = 0;            // file position of m_buffer[0]
    size_t m_held = 0;              // bytes of m_buffer read there
    uint8_t m_header[PS_PACKET_HEADER_SIZE] = {};
    int64_t m_headerAt = -1;  // file position of m_header
};

}  // namespace

void PsFile::ScanPs(const std::string&) {
    int64_t fileTime = FileCreationTime(m_ps);
    m_fileList.reserve(65536);
    for (auto& l : m_channelLists) l.reserve(4096);
    std::memset(m_framesSinceKey, 0, sizeof m_framesSinceKey);
    PacketScanner scan(m_ps, m_dataStart);
    PsDtsCarry carry;
    int64_t pos = m_dataStart;
    while (pos < scan.End()) {
        uint32_t length = 0;
        bool chains = false;
        uint8_t h[PS_PACKET_HEADER_SIZE];
        bool at = scan.PacketAt(pos, h, &length, &chains);
        int64_t next = pos + int64_t(length);
        // Where the recording goes on when no packet is taken here; -2 until searched for.
        int64_t resync = -2;
        if (at && !chains) {
            // Damaged bytes follow, or a start code in damaged bytes came with a length: a packet
            // formed as one is kept when no packet starts inside it, and the recording goes on at
            // the next packet after it.
            if (PacketScanner::IsWellFormed(h)) resync = scan.Resync(pos + 1);
            if (resync == -1 || resync >= next)
                next = resync < 0 ? scan.End() : resync;
            else
                at = false;
        }
        if (!at) {
            // Bytes that are no packet: the recording goes on at the next packet after them.
            pos = resync != -2 ? resync : scan.Resync(pos + 1);
            if (pos < 0) break;
            continue;
        }
        const int64_t relative = pos - m_dataStart;
        PsIndexEntry e;
        e.channel = uint8_t(PsChannelFromStreamId(h[3]));
        e.frameFlags = h[27];
        e.typeByte = h[28];
        e.length32 = uint16_t(length / 32);
        e.offset32 = uint32_t(relative / 32);
        e.offsetRest = uint8_t(relative % 32);
        uint16_t& fsk = m_framesSinceKey[e.channel];
        fsk = PsIsKeyFrame(h[27]) ? 0 : uint16_t(fsk + 1);
        e.framesSinceKey = fsk;
        PsPacketTime(h, fileTime, &e.packedDate, &e.msOfDay, &carry);
        e.prev = 0;
        e.next = 0;
        m_fileList.push_back(e);
        m_channelLists[e.channel].push_back(e);
        pos = next;
    }
    m_scanReadError = scan.ReadError();
    if (m_scanReadError != 0) DropUnreadableLastPackets();
}

void PsFile::DropUnreadableLastPackets() {
    // The scan found the packets by their headers alone: the last one before the place the
    // system refused to read may reach into it, and would fail again when played.
    std::vector<uint8_t> packet;
    while (!m_fileList.empty()) {
        const PsIndexEntry& e = m_fileList.back();
        packet.resize(size_t(e.length32) * 32u);
        if (PreadAll(m_ps, m_dataStart + int64_t(e.offset32) * 32 + e.offsetRest, packet.data(), packet.size()) == PS_OK)
            return;
        m_channelLists[e.channel].pop_back();
        m_fileList.pop_back();
    }
}

int PsFile::FindChannelEntry(uint32_t c, uint32_t index, PsIndexEntry* entry, Cursor* out) {
    Cursor cur = m_cursors[c];
    if (!cur.valid) return PS_ERR_INVALID;
    while (cur.index != index) {
        const bool forward = cur.index < index;
        int32_t link = forward ? cur.entry.next : cur.entry.prev;
        // Only links that stay in the index, on this channel and in file order are followed.
        if (link < 0 || uint32_t(link) >= m_header.entryCount) return PS_ERR_INVALID;
        if (forward ? uint32_t(link) <= cur.position : uint32_t(link) >= cur.position) return PS_ERR_INVALID;
        PsIndexEntry e;
        int rc = ReadIndexEntry(uint32_t(link), &e);
        if (rc) return rc;
        if (!e.IsValid() || e.channel != c) return PS_ERR_INVALID;
        cur.entry = e;
        cur.position = uint32_t(link);
        cur.index = forward ? cur.index + 1 : cur.index - 1;
    }
    *entry = cur.entry;
    *out = cur;
    return PS_OK;
}

int PsFile::ReadPacket(PsFrameInfo* info) { return ReadPacketChecked(info, nullptr); }

int PsFile::ReadPacketChecked(PsFrameInfo* info, const PsIndexEntry* expected) {
    if (!info || m_writing || m_ps < 0) return PS_ERR_INVALID;
    PsIndexEntry e;
    Cursor cursor;
    int cursorChannel = -1;
    uint32_t c = info->channel;
    if (!m_index) {
        const std::vector<PsIndexEntry>* list = nullptr;
        if (c == PS_CHANNEL_ALL) list = &m_fileList;
        else if (c < PS_MAX_CHANNELS) list = &m_channelLists[c];
        else return PS_ERR_INVALID;
        if (info->index >= list->size()) return PS_ERR_INVALID;
        e = (*list)[info->index];
    } else if (c == PS_CHANNEL_ALL) {
        int rc = EntryAt(info->index, &e);
        if (rc) return rc;
    } else if (c < PS_MAX_CHANNELS) {
        if (info->index >= m_channels[c].entryCount) return PS_ERR_INVALID;
        int rc = FindChannelEntry(c, info->index, &e, &cursor);
        if (rc) return rc;
        cursorChannel = int(c);
    } else {
        return PS_ERR_INVALID;
    }
    if (e.length32 == 0) return PS_ERR_INVALID;
    // A channel list that skips or repeats entries would hand out another packet than the one
    // at the set position.
    if (expected && (e.offset32 != expected->offset32 || e.offsetRest != expected->offsetRest ||
                     e.length32 != expected->length32)) {
        return PS_ERR_INVALID;
    }

    uint32_t capacity = info->size;
    PsEntryToFrameInfo(info, &e);
    // The cursor moves only when the whole read succeeds, so a failed call can be repeated.
    auto done = [&]() {
        if (cursorChannel >= 0) m_cursors[cursorChannel] = cursor;
        return PS_OK;
    };
    if (!info->buffer) return done();
    uint32_t length = uint32_t(e.length32) * 32u;
    if (capacity < length) return PS_ERR_INVALID;

    uint8_t* p = info->buffer;
    const int64_t pos = m_dataStart + int64_t(e.offset32) * 32 + e.offsetRest;
    int rc = PreadAll(m_ps, pos, p, length);
    if (rc) {
        m_lastReadError = errno;
        return rc;
    }
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || PsChannelFromStreamId(p[3]) != e.channel) {
        return PS_ERR_INVALID;
    }
    // An entry whose length is off (a damaged index) would cut the packet short or run into the
    // next: the packet's own length holds where the next packet starts right after it.
    const uint32_t own = PsDecodeLength22(p + 24);
    struct stat st {};
    if (own != length && own >= PS_PACKET_HEADER_SIZE && own % 32 == 0 && own <= capacity &&
        ((fstat(m_ps, &st) == 0 && pos + own == st.st_size) || PacketStartsAt(pos + own))) {
        // A shorter packet is already in the buffer whole.
        if (own > length && (rc = PreadAll(m_ps, pos, p, own)) != 0) {
            m_lastReadError = errno;
            return rc;
        }
        length = own;
    }
    uint32_t pad = PsPacketPadCount(p);
    if (pad > length - PS_PACKET_HEADER_SIZE) return PS_ERR_INVALID;
    info->size = length - pad;
    if (info->sideData) {
        uint32_t groups = PsSideDataGroups(p);
        uint32_t fitBuffer = info->sideDataSize / 3;
        uint32_t fitPacket = (info->size - PS_PACKET_HEADER_SIZE) / 4;
        if (groups > fitBuffer) groups = fitBuffer;
        if (groups > fitPacket) groups = fitPacket;
        for (uint32_t g = 0; g < groups; ++g) {
            PsDecodeSideDataGroup(p + PS_PACKET_HEADER_SIZE + 4 * g, info->sideData + 3 * g);
        }
        info->sideDataSize = 3 * groups;
    }
    return done();
}

int PsFile::ReadPacketInSet(PsFrameInfo* info, uint32_t count, const uint16_t* channels) {
    if (!info || m_writing || m_ps < 0) return PS_ERR_INVALID;
    if (count >= PS_MAX_CHANNELS || (count > 0 && !channels)) return PS_ERR_INVALID;
    bool inSet[PS_MAX_CHANNELS] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (channels[i] < PS_MAX_CHANNELS) inSet[channels[i]] = true;
    }
    uint64_t total = 0;
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        if (inSet[c]) total += GetEntryCount(c);
    }
    if (info->index >= total) return PS_ERR_INVALID;
    uint32_t fileCount = GetEntryCount(PS_CHANNEL_ALL);
    if (fileCount == 0 || m_merged.channel >= PS_MAX_CHANNELS) return PS_ERR_INVALID;

    MergedCursor m = m_merged;
    uint64_t target = uint64_t(info->index) + 1;
    uint64_t rank = 0;
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        if (inSet[c]) rank += m.counters[c];
    }
    while (rank != target || !inSet[m.channel]) {
        PsIndexEntry e;
        if (rank < target) {
            if (m.position + 1 >= fileCount) return PS_ERR_INVALID;
            int rc = EntryAt(m.position + 1, &e);
            if (rc) return rc;
            m.position++;
            m.channel = e.channel;
            m.entry = e;
            m.counters[e.channel]++;
            if (inSet[e.channel]) rank++;
        } else {
            if (m.position == 0) return PS_ERR_INVALID;
            int rc = EntryAt(m.position - 1, &e);
            if (rc) return rc;
            m.counters[m.channel]--;
            if (inSet[m.channel]) rank--;
            m.position--;
            m.channel = e.channel;
            m.entry = e;
        }
    }

    uint16_t wantedChannel = info->channel;
    uint32_t wantedIndex = info->index;
    info->channel = m.channel;
    info->index = m.counters[m.channel] - 1;
    int rc = ReadPacketChecked(info, &m.entry);
    if (rc != PS_OK) {
        // The caller may repeat the call (e.g. with a larger buffer): keep its position.
        info->channel = wantedChannel;
        info->index = wantedIndex;
        return rc;
    }
    m_merged = m;
    return PS_OK;
}

uint32_t PsFile::GetEntryCount(uint32_t channel) const {
    if (!m_index) {
        if (channel == PS_CHANNEL_ALL) return uint32_t(m_fileList.size());
        return channel < PS_MAX_CHANNELS ? uint32_t(m_channelLists[channel].size()) : 0;
    }
    if (channel == PS_CHANNEL_ALL) return m_header.entryCount;
    return channel < PS_MAX_CHANNELS ? m_channels[channel].entryCount : 0;
}

uint32_t PsFile::GetEntryCountInSet(uint32_t count, const uint16_t* channels) const {
    if (count >= PS_MAX_CHANNELS || (count > 0 && !channels)) return 0;
    bool seen[PS_MAX_CHANNELS] = {};
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t c = channels[i];
        if (c >= PS_MAX_CHANNELS || seen[c]) continue;
        seen[c] = true;
        total += GetEntryCount(c);
    }
    // Channel records that disagree with the file cannot add up to more packets than it has.
    return uint32_t(std::min<uint64_t>(total, GetEntryCount(PS_CHANNEL_ALL)));
}

int PsFile::GetTimeSpan(uint32_t channel, PsFrameInfo* first, PsFrameInfo* last) const {
    if (!first || !last) return PS_ERR_INVALID;
    if (channel != PS_CHANNEL_ALL && channel >= PS_MAX_CHANNELS) return PS_ERR_INVALID;
    if (!m_index) {
        const auto& list = channel == PS_CHANNEL_ALL ? m_fileList : m_channelLists[channel];
        if (list.empty()) return PS_ERR_INVALID;
        PsEntryToFrameInfo(first, &list.front());
        PsEntryToFrameInfo(last, &list.back());
        return PS_OK;
    }
    if (GetEntryCount(channel) == 0) return PS_ERR_INVALID;
    first->channel = uint16_t(channel);
    last->channel = uint16_t(channel);
    if (channel == PS_CHANNEL_ALL) {
        UnpackPsDateTime(first, m_header.firstDate, m_header.firstMs);
        UnpackPsDateTime(last, m_header.lastDate, m_header.lastMs);
    } else {
        const PsChannelRecord& r = m_channels[channel];
        UnpackPsDateTime(first, r.firstDate, r.firstMs);
        UnpackPsDateTime(last, r.lastDate, r.lastMs);
    }
    return PS_OK;
}

int PsFile::GetFileInfo(PsFileInfo* info) const {
    if (!info) return PS_ERR_INVALID;
    if (m_mapBytes < PS_INFO_OFFSET || m_map[3] != 0xBC) return PS_ERR_INVALID;
    // The area's length comes from the file; fields past what was actually read are absent.
    size_t length = GetBE16(m_map + 8);
    size_t available = m_mapBytes - PS_INFO_OFFSET;
    if (length > available) length = available;
    if (length < 28) return PS_ERR_INVALID;
    const uint8_t* a = m_map + PS_INFO_OFFSET;
    *info = PsFileInfo();
    info->typeBitsSource = a[PS_INFO_TYPE_BITS_SOURCE];
    info->keyFrameRef = a[PS_INFO_KEY_FRAME_REF];
    info->watermarkFlags = a[PS_INFO_WM_FLAGS];
    info->watermarkValue = a[PS_INFO_WM_VALUE];
    std::memcpy(info->watermarkKey, a + PS_INFO_WM_KEY, 16);
    if (length >= 70) info->title = reinterpret_cast<const char*>(a + PS_INFO_TITLE);
    if (length >= 72) info->hmacKeyLength = a[PS_INFO_HMAC_KEY_LENGTH];
    return PS_OK;
}

int PsFile::GetChannelInfo(uint32_t channel, PsChannelInfo* info) const {
    if (!info || channel >= PS_MAX_CHANNELS) return PS_ERR_INVALID;
    if (m_mapBytes < 4 || m_map[3] != 0xBC) return PS_ERR_INVALID;
    *info = PsChannelInfo();
    const PsChannelRecord& r = m_channels[channel];
    info->input = r.input;
    info->eventFlags = r.eventFlags;
    info->typeBits = r.typeBits;
    if (m_mapBytes < 12) return PS_OK;
    size_t first = 12 + size_t(GetBE16(m_map + 8));
    if (first + 4 > m_mapBytes) return PS_OK;
    size_t stride = size_t(GetBE16(m_map + first + 2)) + 4;
    if (stride < kMinEntryStride) {
        // Writers that leave unused slots all zero put one in slot 0; its length tells nothing
        // about the others, which share the map's length between the 32 slots.
        stride = size_t(GetBE16(m_map + first - 2)) / PS_MAX_CHANNELS;
        if (stride < kMinEntryStride) return PS_ERR_INVALID;
    }
    size_t off = first + channel * stride;
    auto have = [&](size_t n) { return off + n <= m_mapBytes; };
    if (!have(2)) return PS_OK;
    const uint8_t* e = m_map + off;
    info->streamType = e[0];
    info->streamId = e[1];
    if (have(8)) {
        if (channel < PS_VIDEO_CHANNELS) {
            info->width16 = e[4];
            info->height16 = e[5];
        } else {
            info->audioBufferSize = GetBE16(e + 4);
            if ((e[6] == 0 && e[7] == 0) || (e[6] == 0xFF && e[7] == 0xFF)) {
                info->sampleRate = 8000;
                info->audioFlag = 0;
            } else {
                info->sampleRate = uint16_t(e[6] << 8 | (e[7] & ~0x08));
                info->audioFlag = (e[7] >> 3) & 1;
            }
        }
    }
    if (stride >= 26 && have(26)) {
        info->watermarkFlags = e[8];
        info->watermarkValue = e[9];
        std::memcpy(info->watermarkKey, e + 10, 16);
    }
    if (stride >= 58 && have(58)) info->name = reinterpret_cast<const char*>(e + 26);
    return PS_OK;
}

int PsFile::ReadEventSpan(uint32_t i, PsEventSpanInfo* info) {
    if (!info) return PS_ERR_INVALID;
    if (m_header.spanRecordSize != PSI_SPAN_SIZE) return PS_ERR_INVALID;
    PsEventSpan s;
    if (i < m_header.spanCount) {
        int64_t pos = EntriesStart() + int64_t(m_header.entryCount) * m_header.entrySize +
                      int64_t(i) * PSI_SPAN_SIZE;
        uint8_t buf[PSI_SPAN_SIZE];
        int rc = ReadIndexBytes(pos, buf, sizeof buf);
        if (rc) return rc;
        s = PsEventSpan::Decode(buf);
        if (s.channel >= PS_MAX_CHANNELS || s.reserved != 0) return PS_ERR_INVALID;
    } else {
        const auto& list = m_rebuiltSpans.Spans();
        if (i >= list.size()) return PS_ERR_INVALID;
        s = list[i];
    }
    *info = PsEventSpanInfo();
    info->channel = s.channel;
    info->eventFlags = s.eventFlags;
    SpanTimeToTm(s.firstDate, s.firstMs, &info->start);
    SpanTimeToTm(s.lastDate, s.lastMs, &info->end);
    return PS_OK;
}

// ---------------------------------------------------------------------------------------------
// Authentication

int PsFile::Authenticate() {
    if (m_writing) return PS_ERR_INVALID;
    if (m_ps < 0 || m_dataStart < 0) return PS_ERR_SEEK;
    PsFileInfo fi;
    size_t keyLength = GetFileInfo(&fi) == PS_OK ? fi.hmacKeyLength : 0;
    // The key block has 64 bytes; a longer claim is not a recording of ours.
    if (keyLength > PS_HMAC_KEY_SIZE) return PS_ERR_INVALID;
    if (lseek(m_ps, off_t(m_dataStart), SEEK_SET) < 0) return PS_ERR_SEEK;

    HmacSha256Context ctx;
    HmacSha256Begin(&ctx);
    HmacSha256Key(PsHmacKey, keyLength, &ctx);
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(m_ps, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return PS_ERR_READ;
        if (n == 0) break;
        HmacSha256Data(buf.data(), size_t(n), &ctx);
    }
    uint8_t computed[PS_HMAC_CODE_SIZE];
    HmacSha256End(computed, sizeof computed, &ctx);

    uint8_t stored[PS_HMAC_CODE_SIZE] = {};
    size_t codeAt = PS_INFO_OFFSET + PS_INFO_HMAC_CODE;
    if (m_map[3] == 0xBC && m_mapBytes >= codeAt + PS_HMAC_CODE_SIZE) {
        std::memcpy(stored, m_map + codeAt, PS_HMAC_CODE_SIZE);
    }
    for (size_t i = 0; i < PS_HMAC_CODE_SIZE; ++i) {
        if (stored[i] != computed[i]) return stored[i] < computed[i] ? -1 : 1;
    }
    return PS_OK;
}
