#include "playback/XmlScan.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include <tinyxml.h>

#include "playback/RecordingText.h"

namespace {

// The parser's classes, in the C locale: bytes from 127 up count as letters.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return static_cast<unsigned char>(c) >= 127 || IsAsciiLetter(c) || c == '_'; }
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

class Scanner {
public:
    Scanner(const std::string& text, bool utf8, XmlScanHandler& handler, const std::function<bool()>& stop)
        : m_p(text.c_str()),
          m_end(text.c_str() + text.size()),
          m_utf8(utf8),
          // The parser steps over a UTF-8 sequence by its lead byte: in text that is not UTF-8
          // after all, that can carry it over a quote or a '<', so it reads every value and
          // text itself.
          m_byLeadByte(utf8 && !IsStrictUtf8(text.data(), text.size())),
          m_encoding(utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY),
          m_handler(handler),
          m_stop(stop) {}

    bool Run() {
        bool anyNode = false;
        std::vector<std::string_view> open;  // names of the elements entered
        size_t sinceCheck = 0;
        for (;;) {
            if (++sinceCheck == 4096) {
                sinceCheck = 0;
                if (m_stop && m_stop()) return false;
            }
            if (open.empty()) {
                SkipSpace();
                // The document parse ends quietly at text outside every element.
                if (m_p == m_end || *m_p != '<') return anyNode;
            } else {
                // Text content is skipped; it ends at the next markup. A character reference
                // in it is read the parser's way, which may fail or reach past that markup.
                SkipSpace();
                const char* lt = static_cast<const char*>(std::memchr(m_p, '<', m_end - m_p));
                if (!lt) return false;  // an element left open
                if (lt != m_p && (m_byLeadByte || HasCharacterReference(m_p, lt))) {
                    TiXmlText text("");
                    m_p = text.Parse(m_p, nullptr, m_encoding);
                    if (!m_p) return false;
                    continue;
                }
                m_p = lt;
            }
            anyNode = true;
            if (StartsWith("</") && !open.empty()) {
                const char* start = m_p;
                if (!EndTag(open.back())) return false;
                open.pop_back();
                m_handler.EndElement(static_cast<int>(open.size()), std::string_view(start, m_p - start));
                continue;
            }
            if (StartsWithNoCase("<?xml")) {
                TiXmlDeclaration declaration;
                m_p = declaration.Parse(m_p, nullptr, m_declaresEncoding ? TIXML_ENCODING_UNKNOWN : m_encoding);
                m_declaresEncoding = false;
                if (!m_p) return open.empty();  // ends the document, or leaves an element open
                continue;
            }
            if (m_p + 1 < m_end && IsNameStart(m_p[1])) {
                XmlTag tag;
                const char* start = m_p;
                if (!StartTag(&tag)) return false;
                tag.text = std::string_view(start, m_p - start);
                if (!m_handler.StartElement(static_cast<int>(open.size()), tag)) return false;
                if (tag.empty)
                    m_handler.EndElement(static_cast<int>(open.size()), std::string_view());
                else
                    open.push_back(tag.name);
                continue;
            }
            // Comments, character data, declarations and anything else after '<' are stepped
            // over; cut short, they leave an element open (a failure) or end the document.
            const bool comment = StartsWith("<!--"), cdata = !comment && StartsWith("<![CDATA[");
            const char* close = comment ? "-->" : cdata ? "]]>" : ">";
            const char* found = Find(m_p + (comment ? 4 : cdata ? 9 : 1), close);
            if (!found) {
                if (!open.empty()) return false;
                return anyNode;
            }
            m_p = found + std::strlen(close);
        }
    }

private:
    bool StartsWith(const char* s) const {
        const size_t n = std::strlen(s);
        return static_cast<size_t>(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }
    bool StartsWithNoCase(const char* s) const {
        const size_t n = std::strlen(s);
        if (static_cast<size_t>(m_end - m_p) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(m_p[i])) != s[i]) return false;
        return true;
    }
    const char* Find(const char* from, const char* s) const {
        const size_t n = std::strlen(s);
        for (const char* q = from; static_cast<size_t>(m_end - q) >= n; ++q) {
            q = static_cast<const char*>(std::memchr(q, s[0], m_end - q));
            if (!q || static_cast<size_t>(m_end - q) < n) return nullptr;
            if (std::memcmp(q, s, n) == 0) return q;
        }
        return nullptr;
    }
    // In UTF-8 text the parser takes byte-order marks (and U+FFFE, U+FFFF) for blanks.
    static bool HasCharacterReference(const char* from, const char* to) {
        for (const char* q = from; q < to; ++q) {
            q = static_cast<const char*>(std::memchr(q, '&', to - q));
            if (!q) return false;
            if (q + 1 < to && q[1] == '#') return true;
        }
        return false;
    }

    void SkipSpace() {
        while (m_p < m_end) {
            if (m_utf8 && m_end - m_p >= 3 && static_cast<unsigned char>(m_p[0]) == 0xEF &&
                ((static_cast<unsigned char>(m_p[1]) == 0xBB && static_cast<unsigned char>(m_p[2]) == 0xBF) ||
                 (static_cast<unsigned char>(m_p[1]) == 0xBF && (static_cast<unsigned char>(m_p[2]) & 0xFE) == 0xBE))) {
                m_p += 3;
            } else if (IsSpace(*m_p)) {
                ++m_p;
            } else {
                break;
            }
        }
    }
    std::string_view Name() {
        const char* start = m_p;
        if (m_p < m_end && IsNameStart(*m_p))
            while (m_p < m_end && IsNameChar(*m_p)) ++m_p;
        return std::string_view(start, m_p - start);
    }

    // "</name", blanks, ">"; the name must be the open element's, not merely begin with it.
    bool EndTag(std::string_view name) {
        m_p += 2;
        if (static_cast<size_t>(m_end - m_p) < name.size() || std::memcmp(m_p, name.data(), name.size()) != 0)
            return false;
        m_p += name.size();
        SkipSpace();
        if (m_p == m_end || *m_p != '>') return false;
        ++m_p;
        return true;
    }

    bool Attribute(XmlAttribute* attribute) {
        const char* start = m_p;
        attribute->name = std::string(Name());
        if (attribute->name.empty() || m_p == m_end) return false;
        SkipSpace();
        if (m_p == m_end || *m_p != '=') return false;
        ++m_p;
        SkipSpace();
        if (m_p == m_end) return false;
        if (*m_p == '"' || *m_p == '\'') {
            const char* close = static_cast<const char*>(std::memchr(m_p + 1, *m_p, m_end - m_p - 1));
            if (!close && !m_byLeadByte) return false;
            if (!m_byLeadByte && !std::memchr(m_p + 1, '&', close - m_p - 1)) {
                attribute->value.assign(m_p + 1, close);
                m_p = close + 1;
                return true;
            }
            // Entities: the parser's own attribute reading decides.
            TiXmlAttribute parsed;
            m_p = parsed.Parse(start, nullptr, m_encoding);
            if (!m_p) return false;
            attribute->name = parsed.Name();
            attribute->value = parsed.ValueStr();
            return true;
        }
        const char* valueStart = m_p;
        while (m_p < m_end && !IsSpace(*m_p) && *m_p != '/' && *m_p != '>') {
            if (*m_p == '"' || *m_p == '\'') return false;
            ++m_p;
        }
        attribute->value.assign(valueStart, m_p);
        return true;
    }

    bool StartTag(XmlTag* tag) {
        ++m_p;
        SkipSpace();  // a byte-order mark may stand between '<' and the name
        tag->name = Name();
        if (tag->name.empty()) return false;
        for (;;) {
            SkipSpace();
            if (m_p == m_end) return false;
            if (*m_p == '/') {
                if (m_p + 1 == m_end || m_p[1] != '>') return false;
                m_p += 2;
                tag->empty = true;
                return true;
            }
            if (*m_p == '>') {
                ++m_p;
                return true;
            }
            XmlAttribute attribute;
            if (!Attribute(&attribute)) return false;
            // The parser refuses a name given twice in one element.
            for (const XmlAttribute& earlier : tag->attributes)
                if (earlier.name == attribute.name) return false;
            tag->attributes.push_back(attribute);
        }
    }

    const char* m_p;
    const char* m_end;
    bool m_utf8;
    bool m_byLeadByte;
    TiXmlEncoding m_encoding;

public:
    // The parser learns the encoding from the first declaration, which it reads byte by byte.
    bool m_declaresEncoding = false;

private:
    XmlScanHandler& m_handler;
    const std::function<bool()>& m_stop;
};

}  // namespace

const XmlAttribute* XmlTag::Find(std::string_view attribute) const {
    for (const XmlAttribute& a : attributes)
        if (a.name == attribute) return &a;
    return nullptr;
}

bool ScanXml(const std::string& text, bool utf8, XmlScanHandler& handler, const std::function<bool()>& stop) {
    return Scanner(text, utf8, handler, stop).Run();
}

namespace {

class Reducer : public XmlScanHandler {
public:
    explicit Reducer(const std::function<bool(const std::vector<std::string_view>&)>& keep) : m_keep(keep) {}

    bool StartElement(int depth, const XmlTag& tag) override {
        m_path.resize(depth);
        m_path.push_back(tag.name);
        m_kept.resize(depth);
        // Only the first top-level element is the document's root.
        bool keep = depth == 0 ? !m_rootSeen : m_kept[depth - 1];
        if (depth == 0) m_rootSeen = true;
        keep = keep && m_keep(m_path);
        m_kept.push_back(keep);
        if (keep) out += tag.text;
        return true;
    }
    void EndElement(int depth, std::string_view text) override {
        if (m_kept[depth]) out += text;
    }

    std::string out;

private:
    const std::function<bool(const std::vector<std::string_view>&)>& m_keep;
    std::vector<std::string_view> m_path;
    std::vector<bool> m_kept;
    bool m_rootSeen = false;
};

}  // namespace

bool KeepXmlElements(const std::string& text, const std::function<bool(const std::vector<std::string_view>&)>& keep,
                     std::string* kept) {
    // The encoding the parser settles on by itself: UTF-8 after a byte-order mark or a leading
    // declaration that names UTF-8 or no encoding; byte by byte otherwise.
    const char* p = text.c_str();
    std::string prefix;
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (bom) {
        prefix = "\xEF\xBB\xBF";
        p += 3;
    }
    bool utf8 = !prefix.empty();
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (strncasecmp(p, "<?xml", 5) == 0) {
        TiXmlDeclaration declaration;
        const char* end = declaration.Parse(p, nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN);
        if (end) {
            const std::string encoding = declaration.Encoding();
            utf8 = utf8 || encoding.empty() || strcasecmp(encoding.c_str(), "UTF-8") == 0 ||
                   strcasecmp(encoding.c_str(), "UTF8") == 0;
            prefix.append(p, end);
        }
    }
    Reducer reducer(keep);
    const std::function<bool()> never;
    Scanner scanner(text, utf8, reducer, never);
    scanner.m_declaresEncoding = !bom;
    if (!scanner.Run()) return false;
    // A text without elements is no error to the parser: the cut one must not be either.
    *kept = prefix + (reducer.out.empty() ? "<!---->" : reducer.out);
    return true;
}
