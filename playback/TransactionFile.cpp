#include "playback/TransactionFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "playback/RecordingText.h"
#include "playback/XmlBounds.h"

namespace {

// The file is untrusted: a size well beyond any real transaction log is refused before the
// parser allocates for it.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

wxString AttributeText(const char* value) {
    return value ? DecodeRecordingBytes(value, std::strlen(value)) : wxString();
}

bool ReadPorts(TiXmlDocument& doc, std::vector<SerialPortEntry>* ports) {
    TiXmlElement* norv = doc.FirstChildElement("Norv");
    if (!norv) return false;
    for (TiXmlElement* posatm = norv->FirstChildElement("POSATM"); posatm;
         posatm = posatm->NextSiblingElement("POSATM")) {
        TiXmlElement* port = posatm->FirstChildElement("Port");
        if (!port) continue;
        SerialPortEntry entry;
        entry.name = AttributeText(port->Attribute("Name"));
        for (TiXmlElement* result = port->FirstChildElement("Result"); result;
             result = result->NextSiblingElement("Result")) {
            const int64_t start = ParseTransactionSeconds(result->Attribute("Start"));
            const int64_t end = ParseTransactionSeconds(result->Attribute("End"));
            wxString text;
            if (TiXmlElement* line = result->FirstChildElement("Line")) text = AttributeText(line->Attribute("Value"));
            entry.records.push_back(MakeSerialRecord(start * 1000, end * 1000, text));
        }
        if (!entry.name.empty()) ports->push_back(std::move(entry));
    }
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
    for (const wxString& line : SplitTransactionLines(text)) {
        widest = std::max(widest, line.length());
        ++count;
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

bool ReadTransactionXml(const char* data, size_t size, std::vector<SerialPortEntry>* ports) {
    ports->clear();
    if (!data || size > static_cast<size_t>(kMaxFileBytes)) return false;
    if (!XmlWithinParserBounds(data, data + size)) return false;
    // The parser stops at the first NUL, as it does reading a file.
    std::string text(data, strnlen(data, size));
    // Line ends are made line feeds first, as the parser's own file load does.
    std::string normalised;
    normalised.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normalised += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            normalised += text[i];
        }
    }
    // The parser steps over a UTF-8 sequence by its lead byte alone, past the end of the text
    // when the sequence is cut short; text that is not valid UTF-8 is parsed byte by byte and
    // its values decoded afterwards.
    static const char kBom[] = "\xEF\xBB\xBF";
    if (normalised.compare(0, 3, kBom) == 0) normalised.erase(0, 3);
    const TiXmlEncoding encoding =
        IsStrictUtf8(normalised.data(), normalised.size()) ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
    TiXmlDocument doc;
    doc.Parse(normalised.c_str(), nullptr, encoding);
    if (doc.Error()) return false;
    std::vector<SerialPortEntry> read;
    if (!ReadPorts(doc, &read)) return false;
    *ports = std::move(read);
    return true;
}

bool ReadTransactionFile(const wxString& path, std::vector<SerialPortEntry>* ports) {
    ports->clear();
    const wxCharBuffer name = path.fn_str();
    struct stat st = {};
    if (path.empty() || stat(name.data(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.data(), "rb"), &std::fclose);
    if (!file) return false;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    const size_t got = bytes.empty() ? 0 : std::fread(&bytes[0], 1, bytes.size(), file.get());
    bytes.resize(got);
    return ReadTransactionXml(bytes.data(), bytes.size(), ports);
}
