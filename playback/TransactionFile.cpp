#include "playback/TransactionFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "playback/FileNames.h"
#include "playback/RecordingText.h"
#include "playback/XmlBounds.h"
#include "playback/XmlFileText.h"
#include "playback/XmlScan.h"

namespace {

// The file is untrusted: a size well beyond any real transaction log is refused before the
// parser allocates for it.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

wxString AttributeText(const char* value) {
    return value ? DecodeRecordingBytes(value, std::strlen(value)) : wxString();
}

// Keeps what the records need of a text: at most as many lines as a record counts, each cut
// to a little more than a receipt line may keep (MakeSerialRecord makes the exact cut, in
// characters), at a UTF-8 sequence's start. A single line of 60 MB would otherwise be held,
// converted and laid out whole.
std::string BoundTransactionBytes(std::string text) {
    const size_t maxLineBytes = 4 * kMaxTransactionLineChars;
    size_t lines = 0;
    bool cut = false;
    std::string kept;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
        if (lines == static_cast<size_t>(INT16_MAX)) {
            cut = true;
            break;
        }
        size_t length = j - i;
        if (length > maxLineBytes) {
            length = maxLineBytes;
            while (length > 0 && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) --length;
            cut = true;
        }
        if (!kept.empty()) kept += '\n';
        kept.append(text, i, length);
        ++lines;
        i = j;
    }
    return cut ? kept : text;
}

// Reads the POS/ATM part while walking the text: only the records are kept, never the tree.
class PortReader : public XmlScanHandler {
public:
    explicit PortReader(std::vector<SerialPortEntry>* ports) : m_ports(ports) {}

    bool FoundNorv() const { return m_norv != kNotSeen; }
    bool FoundElement() const { return m_element; }

    bool StartElement(int depth, const XmlTag& tag) override {
        switch (depth) {
        case 0:
            m_element = true;
            if (m_norv == kNotSeen && tag.name == "Norv") m_norv = kInside;
            break;
        case 1:
            if (m_norv == kInside && tag.name == "POSATM") {
                m_inPosatm = true;
                m_portSeen = false;
                m_entry = SerialPortEntry();
            }
            break;
        case 2:
            if (m_inPosatm && !m_portSeen && tag.name == "Port") {
                m_portSeen = m_inPort = true;
                m_entry.name = AttributeText(Value(tag, "Name").c_str());
            }
            break;
        case 3:
            if (m_inPort && tag.name == "Result") {
                m_inResult = true;
                m_lineSeen = false;
                m_start = ParseTransactionSeconds(Value(tag, "Start").c_str());
                m_end = ParseTransactionSeconds(Value(tag, "End").c_str());
                m_text.clear();
            }
            break;
        case 4:
            if (m_inResult && !m_lineSeen && tag.name == "Line") {
                m_lineSeen = true;
                m_text = AttributeText(BoundTransactionBytes(Value(tag, "Value")).c_str());
            }
            break;
        default:
            break;
        }
        return true;
    }

    void EndElement(int depth, std::string_view) override {
        if (depth == 3 && m_inResult) {
            m_entry.records.push_back(MakeSerialRecord(m_start * 1000, m_end * 1000, m_text));
            m_inResult = false;
        } else if (depth == 2) {
            m_inPort = false;
        } else if (depth == 1 && m_inPosatm) {
            if (!m_entry.name.empty()) m_ports->push_back(std::move(m_entry));
            m_entry = SerialPortEntry();
            m_inPosatm = false;
        } else if (depth == 0 && m_norv == kInside) {
            m_norv = kDone;
        }
    }

private:
    static std::string Value(const XmlTag& tag, const char* name) {
        const XmlAttribute* attribute = tag.Find(name);
        return attribute ? attribute->value : std::string();
    }

    enum { kNotSeen, kInside, kDone } m_norv = kNotSeen;
    bool m_element = false;
    std::vector<SerialPortEntry>* m_ports;
    bool m_inPosatm = false, m_portSeen = false, m_inPort = false, m_inResult = false, m_lineSeen = false;
    SerialPortEntry m_entry;
    int64_t m_start = 0, m_end = 0;
    wxString m_text;
};

// The parser's view of the decoded text, made in place: line ends made line feeds (as its own
// file load does), a leading byte-order mark dropped.
void PrepareXmlText(std::string* text) {
    size_t out = 0;
    for (size_t i = 0; i < text->size(); ++i) {
        char c = (*text)[i];
        if (c == '\r') {
            c = '\n';
            if (i + 1 < text->size() && (*text)[i + 1] == '\n') ++i;
        }
        (*text)[out++] = c;
    }
    text->resize(out);
    static const char kBom[] = "\xEF\xBB\xBF";
    if (text->compare(0, 3, kBom) == 0) text->erase(0, 3);
}

bool ReadTransactionText(std::string text, std::vector<SerialPortEntry>* ports, const std::function<bool()>& stop,
                         XmlFileProblem* problem) {
    ports->clear();
    *problem = XmlFileProblem::kNone;
    if (text.size() > static_cast<size_t>(kMaxFileBytes)) {
        *problem = XmlFileProblem::kTooLarge;
        return false;
    }
    *problem = DecodeXmlFileBytes(&text);
    if (*problem != XmlFileProblem::kNone || IsBlankXmlText(text)) return false;
    if (!XmlWithinParserBounds(text.data(), text.data() + text.size())) {
        *problem = XmlFileProblem::kTooDeep;
        return false;
    }
    PrepareXmlText(&text);
    // The parser steps over a UTF-8 sequence by its lead byte alone, past the end of the text
    // when the sequence is cut short; text that is not valid UTF-8 is parsed byte by byte and
    // its values decoded afterwards.
    const bool utf8 = IsStrictUtf8(text.data(), text.size());
    std::vector<SerialPortEntry> read;
    PortReader reader(&read);
    if (!ScanXml(text, utf8, reader, stop)) {
        // A read stopped on request was not refused.
        if (!stop || !stop()) *problem = XmlFileProblem::kNotWellFormed;
        return false;
    }
    // The parser takes a text of comments and declarations alone for a document; it has no
    // element to read at all (a document type never closed, say), which is not xml.
    if (!reader.FoundElement()) *problem = XmlFileProblem::kNotWellFormed;
    if (!reader.FoundNorv()) return false;
    *ports = std::move(read);
    return true;
}

}  // namespace

std::vector<wxString> SplitTransactionLines(const wxString& text) {
    std::vector<wxString> lines;
    wxString piece;
    for (wxUniChar c : text) {
        if (c == '\r' || c == '\n') {
            if (!piece.empty()) lines.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) lines.push_back(piece);
    return lines;
}

SerialRecord MakeSerialRecord(int64_t start, int64_t end, const wxString& text) {
    SerialRecord record;
    record.m_start = start;
    record.m_end = end;
    record.m_text = text;
    size_t widest = 0;
    size_t count = 0;
    std::vector<wxString> lines = SplitTransactionLines(text);
    // Lines past what a record counts, and characters past a receipt line's bound, are dropped:
    // neither could be shown, and a text of millions of characters is slow to lay out.
    bool cut = lines.size() > static_cast<size_t>(INT16_MAX);
    if (cut) lines.resize(INT16_MAX);
    for (wxString& line : lines) {
        if (line.length() > kMaxTransactionLineChars) {
            line.Truncate(kMaxTransactionLineChars);
            cut = true;
        }
        widest = std::max(widest, line.length());
        ++count;
    }
    if (cut) {
        record.m_text.clear();
        for (const wxString& line : lines) {
            if (!record.m_text.empty()) record.m_text += '\n';
            record.m_text += line;
        }
    }
    // Both are 16-bit; a text past that range keeps the largest value rather than wrapping to a
    // negative row height or receipt width.
    record.m_widestLine = static_cast<int16_t>(std::min<size_t>(widest, INT16_MAX));
    record.m_lineCount = static_cast<int16_t>(std::min<size_t>(count, INT16_MAX));
    return record;
}

int32_t ParseTransactionSeconds(const char* value) {
    if (!value) return 0;
    const char* p = value;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t magnitude = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        if (magnitude <= static_cast<int64_t>(INT32_MAX) + 1) magnitude = magnitude * 10 + (*p - '0');
    }
    if (!digits) return 0;
    if (negative) return magnitude > static_cast<int64_t>(INT32_MAX) ? INT32_MIN : static_cast<int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

bool ReadTransactionXml(const char* data, size_t size, std::vector<SerialPortEntry>* ports, XmlFileProblem* problem) {
    ports->clear();
    XmlFileProblem ignored;
    if (!problem) problem = &ignored;
    *problem = XmlFileProblem::kNone;
    if (!data) return false;
    return ReadTransactionText(std::string(data, size), ports, {}, problem);
}

bool ReadTransactionFile(const wxString& path, std::vector<SerialPortEntry>* ports,
                         const std::function<bool()>& stop, XmlFileProblem* problem) {
    ports->clear();
    XmlFileProblem ignored;
    if (!problem) problem = &ignored;
    std::string bytes;
    *problem = ReadXmlFileBytes(FileNameBytes(path), kMaxFileBytes, &bytes);
    if (*problem != XmlFileProblem::kNone) return false;
    return ReadTransactionText(std::move(bytes), ports, stop, problem);
}
