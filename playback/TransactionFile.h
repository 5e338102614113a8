#pragma once
// The POS/ATM part of a recording's xml file: what point-of-sale terminals and cash machines
// sent over serial ports while the recording was made, one record list per named port.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "playback/XmlFileText.h"

// One transaction. Times are milliseconds since 1970-01-01 00:00:00 UTC.
struct SerialRecord {
    int64_t m_start = 0;
    int64_t m_end = 0;
    wxString m_text;          // as the file gives it, line breaks included
    int16_t m_widestLine = 0;  // characters of the longest line
    int16_t m_lineCount = 0;   // lines, empty ones not counted

    // The toolkit's string has no move: without one of its own a record list copies every text
    // each time it grows.
    SerialRecord() = default;
    SerialRecord(const SerialRecord&) = default;
    SerialRecord& operator=(const SerialRecord&) = default;
    SerialRecord(SerialRecord&& other) noexcept { *this = std::move(other); }
    SerialRecord& operator=(SerialRecord&& other) noexcept {
        m_start = other.m_start;
        m_end = other.m_end;
        m_text.swap(other.m_text);
        m_widestLine = other.m_widestLine;
        m_lineCount = other.m_lineCount;
        return *this;
    }
};

struct SerialPortEntry {
    SerialPortEntry() = default;
    SerialPortEntry(const SerialPortEntry&) = default;
    SerialPortEntry& operator=(const SerialPortEntry&) = default;
    SerialPortEntry(SerialPortEntry&& other) noexcept { *this = std::move(other); }
    SerialPortEntry& operator=(SerialPortEntry&& other) noexcept {
        name.swap(other.name);
        records.swap(other.records);
        return *this;
    }

    wxString name;
    std::vector<SerialRecord> records;  // file order; the file is trusted to list them by start
};

// The non-empty lines of a transaction text, cut at every carriage return and line feed.
std::vector<wxString> SplitTransactionLines(const wxString& text);

// The longest receipt line kept, in characters; a longer one is cut.
constexpr size_t kMaxTransactionLineChars = 1024;

// A record with its line count and widest line measured from text. Lines past the count's
// 16-bit range are dropped and lines longer than kMaxTransactionLineChars cut; the text then
// holds the kept lines, each ended by a line feed but the last.
SerialRecord MakeSerialRecord(int64_t start, int64_t end, const wxString& text);

// A Start or End attribute: base-10 like strtol on a 32-bit long (leading blanks and sign,
// digits up to the first other character, clamped to the 32-bit range; no digits reads 0).
int32_t ParseTransactionSeconds(const char* value);

// Reads the named ports of the file in document order (UTF-8, UTF-16 or UTF-32, or 8-bit text
// whose values are read as UTF-8 or CP1252; see XmlFileText.h). False, with no ports, when the
// file is missing, not a regular file, too large, not well-formed or has no Norv element, or
// when stop returns true during the read; *problem then tells what kept the file from being
// read (kNone for a file without Norv, which is no fault, and for a read that was stopped).
bool ReadTransactionFile(const wxString& path, std::vector<SerialPortEntry>* ports,
                         const std::function<bool()>& stop = {}, XmlFileProblem* problem = nullptr);
// The same from the file's bytes (the fuzzer's entry).
bool ReadTransactionXml(const char* data, size_t size, std::vector<SerialPortEntry>* ports,
                        XmlFileProblem* problem = nullptr);
