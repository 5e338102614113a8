#pragma once
// PsFile: the reader (and writer) of a recording: a PS file and its PSI index.
//
// Result codes of every operation: 0 success; -1 invalid argument or data; -2 the PS file cannot
// be opened or created; -3 a seek failed; -4 a read came short; -5 a write came short.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "recording/HmacSha256.h"
#include "recording/PsFormat.h"

enum PsResult : int {
    PS_OK = 0,
    PS_ERR_INVALID = -1,
    PS_ERR_OPEN = -2,
    PS_ERR_SEEK = -3,
    PS_ERR_READ = -4,
    PS_ERR_WRITE = -5,
};

// One packet: zero it, set channel and index (and buffer/size to read the packet).
struct PsFrameInfo {
    uint16_t channel = 0;            // in/out: 0-31 or PS_CHANNEL_ALL
    uint16_t frameType = 0;          // out: PsFrameType
    uint32_t size = 0;               // in: buffer capacity; out: packet length (less pad when read)
    uint16_t framesSinceKey = 0;     // out
    uint16_t year = 0;               // out, e.g. 2013
    uint16_t month = 0;              // out, 1-12
    uint16_t day = 0;                // out, 1-31
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t millisecond = 0;
    uint32_t msOfDay = 0;
    uint32_t index = 0;              // in/out: per-channel, file-order or set position
    uint8_t* buffer = nullptr;       // in: where to read the packet; optional
    uint8_t input = 0;               // out: camera input
    uint8_t eventFlags = 0;          // out: frame flags & 0xE0
    uint16_t presentationOffset = 0; // in (writer): ms added to the PTS
    uint8_t* sideData = nullptr;     // in: where to decode side data; optional
    uint32_t sideDataSize = 0;       // in: capacity; out: bytes decoded
    const uint8_t* payload = nullptr;// in (writer)
    uint32_t payloadSize = 0;        // in (writer)
    uint8_t typeBits = 0;            // out
    uint16_t packedDate = 0;         // out
};

// File description from the stream map (and input of the writer).
struct PsFileInfo {
    uint8_t typeBitsSource = 0;
    uint8_t keyFrameRef = 0;
    uint8_t watermarkFlags = 0;
    uint8_t watermarkValue = 0;
    uint8_t watermarkKey[16] = {};
    const char* title = nullptr;     // 32 chars inside the reader's map, maybe unterminated
    uint8_t hmacKeyLength = 0;
};

// One channel's description from the stream map (and input of the writer).
struct PsChannelInfo {
    uint8_t streamType = 0;
    uint8_t streamId = 0;
    uint8_t width16 = 0;             // width / 16 (video)
    uint8_t height16 = 0;            // height / 16 (video)
    uint8_t input = 0;
    uint8_t eventFlags = 0;
    uint8_t watermarkFlags = 0;
    uint8_t watermarkValue = 0;
    uint8_t watermarkKey[16] = {};
    const char* name = nullptr;      // 32 chars inside the reader's map, maybe unterminated
    uint8_t typeBits = 0;
    uint8_t audioFlag = 0;
    uint16_t audioBufferSize = 0;
    uint16_t sampleRate = 0;
};

struct PsEventSpanInfo {
    uint8_t channel = 0;
    uint8_t eventFlags = 0;
    std::tm start = {};              // tm_mon 0-11, tm_year since 1900, tm_wday/tm_yday -1
    std::tm end = {};
};

// Fills channel, frame type, size (length x 32), frames since key, date and time, type bits,
// input and event flags from an index entry.
void PsEntryToFrameInfo(PsFrameInfo* info, const PsIndexEntry* entry);
// Date and time fields from a packed date and millisecond of day (86,400,000 or more: next day).
void UnpackPsDateTime(PsFrameInfo* info, uint16_t packedDate, uint32_t msOfDay);

class PsFile {
public:
    PsFile();
    ~PsFile();
    PsFile(const PsFile&) = delete;
    PsFile& operator=(const PsFile&) = delete;

    // Opens a recording. With indexOffset 0 the index is path + "i"; otherwise it lies inside
    // the same file at indexOffset (a self-contained executable). indexSize, when not -1, bounds
    // every index read to [indexOffset, indexOffset + indexSize).
    int Open(const std::string& path, int64_t psOffset, int64_t indexOffset, int64_t indexSize = -1);
    int OpenStandalone(const std::string& path);
    // Closes (finishing the files when writing). Returns the first write or seek failure of
    // finishing, else 0.
    int Close();

    bool IsOpen() const { return m_ps >= 0; }
    bool IsIndexed() const { return m_index != nullptr; }
    // The index file changed since it was opened (cut short or written over): it no longer
    // describes the PS it was checked against, and every index read fails from then on.
    bool IndexChanged() const { return m_indexChanged; }
    // The PS file changed since it was opened (cut short, grown or written over): what a read
    // that fails says of it. Packets still read as before; each is checked to be one of its
    // channel.
    bool PsChanged() const;
    // The system's reason behind the last read of a packet or of the index that failed (EIO,
    // ...), also of one that failed Open; 0 when it found the end of the file, or no read failed.
    int LastReadError() const { return m_lastReadError; }
    // The system refused a read while the PS was scanned for its packets (opened without a
    // usable index): its reason. The packets after that place are not listed.
    int ScanReadError() const { return m_scanReadError; }
    bool IsWriting() const { return m_writing; }
    int64_t GetDataStart() const { return m_dataStart; }

    int ReadPacket(PsFrameInfo* info);
    int ReadPacketInSet(PsFrameInfo* info, uint32_t count, const uint16_t* channels);
    uint32_t GetEntryCount(uint32_t channel) const;
    uint32_t GetEntryCountInSet(uint32_t count, const uint16_t* channels) const;
    int GetTimeSpan(uint32_t channel, PsFrameInfo* first, PsFrameInfo* last) const;
    int GetFileInfo(PsFileInfo* info) const;
    int GetChannelInfo(uint32_t channel, PsChannelInfo* info) const;
    int ReadEventSpan(uint32_t i, PsEventSpanInfo* info);

    // 0 authentic; 1 or -1 not authentic; -1 also when writing or the key length is above 64;
    // -3 seek to the data start failed (also when nothing is open); -4 read failure.
    int Authenticate();

    // Writer. channels points to 32 entries; channelCount must be 32.
    int Create(const std::string& path, const PsFileInfo* info, int channelCount,
               const PsChannelInfo* channels);
    int WriteFrame(PsFrameInfo* info);
    int WritePacket(const uint8_t* packet, uint32_t length);
    // Index side of appending a packet; may fill bytes 21-23 of `header` (previous length).
    int IndexPacket(uint8_t* header, uint32_t length);
    // Feeds the HMAC and writes; returns bytes written (or the write's error when none were).
    int64_t WriteData(const uint8_t* data, size_t length);
    int WriteIndexHeader();
    int64_t GetWrittenSize() const;

private:
    struct Cursor {
        PsIndexEntry entry;
        uint32_t index = 0;
        uint32_t position = 0;       // file-order position of entry (indexed mode)
        bool valid = false;
    };
    struct MergedCursor {
        uint16_t channel = PS_CHANNEL_ALL;
        uint32_t position = 0;
        uint32_t counters[PS_MAX_CHANNELS] = {};
        PsIndexEntry entry;          // the entry at position
    };

    void Reset();
    int ReadIndexBytes(int64_t pos, uint8_t* buf, size_t n);
    void NoteIndexFile();
    void NotePsFile();
    bool IndexFileChanged() const;
    int ReadIndexEntry(uint32_t i, PsIndexEntry* entry);
    int64_t EntriesStart() const;
    // Entries that fit between the entries' start and the index end (or the span records).
    uint64_t IndexEntryRoom(bool beforeSpans) const;
    void BoundHeaderCount();
    void RecountCutChannels();
    void BoundChannelCounts();            // needs the cursors on each channel's first entry
    int EntryAt(uint32_t position, PsIndexEntry* entry);  // file order, either mode
    int CountAndRebuild();
    int InitCursors();
    // Header, channel table and the cursors of an index file; non-zero when it is not usable.
    int OpenIndex(const std::string& path, int64_t indexOffset, int64_t indexSize);
    // Whether the entries lie in file order without overlapping, each channel's links chain
    // its entries in order, and the channel table starts each channel at its first entry.
    bool EntriesAreConsistent();
    // Whether most of a sample of index entries (first, last, evenly between), and the last
    // one that can be read, point at packet headers of their channel and length.
    bool IndexMatchesPs();
    bool PacketStartsAt(int64_t pos);  // a channel's start code is there
    void DropIndex();
    void ScanPs(const std::string& path);
    // After a scan that a refused read ended: leaves out the last packets that cannot be read.
    void DropUnreadableLastPackets();
    int FindChannelEntry(uint32_t channel, uint32_t index, PsIndexEntry* entry, Cursor* cursor);
    // ReadPacket; with `expected`, the entry found must describe the same packet.
    int ReadPacketChecked(PsFrameInfo* info, const PsIndexEntry* expected);
    int WriteIndexEntry(uint32_t i, const PsIndexEntry& entry);
    int WriteAll(int fd, int64_t pos, const uint8_t* data, size_t n);
    int FinishWriting();

    std::FILE* m_index = nullptr;
    int m_ps = -1;
    int64_t m_dataStart = 0;
    int64_t m_psOffset = 0;
    int64_t m_indexOffset = 0;
    int64_t m_indexLimit = -1;       // absolute end of the index bytes, -1 unknown
    static constexpr size_t kIndexBlockSize = 64 * 1024;
    std::vector<uint8_t> m_indexBlock;  // index bytes read ahead, from m_indexBlockStart
    int64_t m_indexBlockStart = -1;
    // The index file's size and modification time when it was opened.
    int64_t m_indexFileSize = -1;
    int64_t m_indexFileTime = 0;
    bool m_indexChanged = false;
    // The PS file's size and modification time once it was opened and checked.
    int64_t m_psFileSize = -1;
    int64_t m_psFileTime = 0;
    int m_lastReadError = 0;
    int m_scanReadError = 0;
    bool m_writing = false;
    PsIndexHeader m_header;
    PsChannelRecord m_channels[PS_MAX_CHANNELS];
    Cursor m_cursors[PS_MAX_CHANNELS];
    uint16_t m_framesSinceKey[PS_MAX_CHANNELS] = {};
    uint8_t m_packHeader[PS_PACK_HEADER_SIZE] = {};
    uint8_t m_map[PS_MAP_SIZE] = {};
    size_t m_mapBytes = 0;           // map bytes actually read (head included)
    // writer
    int64_t m_lastWrittenLength = -1;
    uint8_t m_streamIds[PS_MAX_CHANNELS] = {};
    PsEventSpanTracker m_spans;
    HmacSha256Context m_hmac;
    int m_writeError = 0;            // first write failure while writing
    int64_t m_psEnd = 0;             // PS end while writing
    // merged cursor and in-memory index
    MergedCursor m_merged;
    std::vector<PsIndexEntry> m_fileList;
    std::vector<PsIndexEntry> m_channelLists[PS_MAX_CHANNELS];
    PsEventSpanTracker m_rebuiltSpans;
};
