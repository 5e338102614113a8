#include "playback/XmlFileText.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include <wx/intl.h>

#include "playback/RecordingText.h"
#include "platform/RegularFile.h"

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr uint32_t kReplacement = 0xFFFD;

enum class Units { kBytes, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

bool StartsWith(const std::string& text, size_t at, const char* s, size_t n) {
    return text.size() >= at + n && std::memcmp(text.data() + at, s, n) == 0;
}

// What a document may start with: '<' or a blank.
bool Opens(char c) { return c == '<' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text's code units, and how many bytes of byte-order mark come first. UTF-32's marks are
// tried first: FF FE 00 00 also begins with UTF-16's little-endian one.
Units UnitsOf(const std::string& t, size_t* mark) {
    *mark = 0;
    if (StartsWith(t, 0, "\xFF\xFE\0\0", 4)) return *mark = 4, Units::kUtf32Le;
    if (StartsWith(t, 0, "\0\0\xFE\xFF", 4)) return *mark = 4, Units::kUtf32Be;
    if (StartsWith(t, 0, "\xFF\xFE", 2)) return *mark = 2, Units::kUtf16Le;
    if (StartsWith(t, 0, "\xFE\xFF", 2)) return *mark = 2, Units::kUtf16Be;
    // Without a mark, the first character's other bytes are NUL, which no 8-bit text has there.
    if (t.size() >= 4 && Opens(t[0]) && StartsWith(t, 1, "\0\0\0", 3)) return Units::kUtf32Le;
    if (t.size() >= 4 && StartsWith(t, 0, "\0\0\0", 3) && Opens(t[3])) return Units::kUtf32Be;
    if (t.size() >= 2 && Opens(t[0]) && t[1] == '\0') return Units::kUtf16Le;
    if (t.size() >= 2 && t[0] == '\0' && Opens(t[1])) return Units::kUtf16Be;
    return Units::kBytes;
}

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 or UTF-32 from byte `from` on as UTF-8, up to the first NUL character (where the parser
// stops) or the last whole code unit.
std::string WideToUtf8(const std::string& t, size_t from, Units units) {
    const bool wide32 = units == Units::kUtf32Le || units == Units::kUtf32Be;
    const bool little = units == Units::kUtf16Le || units == Units::kUtf32Le;
    const size_t size = wide32 ? 4 : 2;
    auto unit = [&](size_t at) {
        uint32_t u = 0;
        for (size_t k = 0; k < size; ++k) {
            const uint32_t byte = static_cast<unsigned char>(t[at + (little ? size - 1 - k : k)]);
            u = u << 8 | byte;
        }
        return u;
    };
    std::string out;
    out.reserve((t.size() - from) / size * 3 / 2 + 4);
    for (size_t at = from; at + size <= t.size(); at += size) {
        uint32_t c = unit(at);
        if (c == 0) break;
        if (!wide32 && c >= 0xD800 && c < 0xDC00 && at + 2 * size <= t.size()) {
            const uint32_t low = unit(at + size);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += size;
            }
        }
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = kReplacement;
        AppendUtf8(c, &out);
    }
    return out;
}

size_t Find(const std::string& t, size_t from, const char* s) {
    return from > t.size() ? std::string::npos : t.find(s, from);
}

// Past a quoted value that starts at `at`; npos when it is not closed.
size_t PastQuoted(const std::string& t, size_t at) {
    const size_t close = t.find(t[at], at + 1);
    return close == std::string::npos ? close : close + 1;
}

// Past the ']' that ends an internal subset whose first byte is at `at`. Quoted values,
// comments and processing instructions may hold a ']' of their own.
size_t PastSubset(const std::string& t, size_t at) {
    while (at < t.size()) {
        if (StartsWith(t, at, "<!--", 4)) {
            at = Find(t, at + 4, "-->");
            if (at == std::string::npos) return at;
            at += 3;
        } else if (StartsWith(t, at, "<?", 2)) {
            at = Find(t, at + 2, "?>");
            if (at == std::string::npos) return at;
            at += 2;
        } else if (t[at] == '"' || t[at] == '\'') {
            at = PastQuoted(t, at);
            if (at == std::string::npos) return at;
        } else if (t[at] == ']') {
            return at + 1;
        } else {
            ++at;
        }
    }
    return std::string::npos;
}

// Past the '>' of a document type declaration whose keyword ends at `at`.
size_t PastDoctype(const std::string& t, size_t at) {
    while (at < t.size()) {
        if (t[at] == '"' || t[at] == '\'') {
            at = PastQuoted(t, at);
        } else if (t[at] == '[') {
            at = PastSubset(t, at + 1);
        } else if (t[at] == '>') {
            return at + 1;
        } else {
            ++at;
        }
        if (at == std::string::npos) return at;
    }
    return std::string::npos;
}

// Past the blanks at `at`.
size_t PastBlanks(const std::string& t, size_t at) {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\r' || t[at] == '\n')) ++at;
    return at;
}

// Past a name at `at`: up to a blank or a character that ends one.
size_t PastName(std::string_view t, size_t at) {
    while (at < t.size() && !std::strchr(" \t\r\n;%&<>\"'[]", t[at])) ++at;
    return at;
}

// What a document type's entities may cost. A file past any bound is not read: one that declares
// more entities than any real file does, nests values deeper, grows the text beyond what a file
// may hold, or takes more steps to replace its references than its size warrants, whatever they
// produce (values that multiply each other into gigabytes, or into nothing, would otherwise keep
// the window blank for minutes). A reference costs kReferenceSteps, and every byte a value brings
// one step.
constexpr size_t kMaxEntities = 10000;
constexpr int kMaxEntityDepth = 16;
constexpr size_t kMaxExpandedBytes = 64u * 1024 * 1024;
constexpr uint64_t kReferenceSteps = 16;
constexpr uint64_t kBaseExpansionSteps = 4u * 1024 * 1024;
constexpr uint64_t kExpansionStepsPerByte = 4;

// The general entities with a literal value an internal subset declares, by name; the first
// declaration of a name is the one that counts.
class Entities {
public:
    void Declare(std::string_view name, std::string_view value) {
        if (m_byName.count(name)) return;
        m_entities.push_back({std::string(name), std::string(value)});
        // A deque keeps its elements in place, so the key may view the stored name.
        m_byName.emplace(m_entities.back().name, &m_entities.back().value);
    }
    const std::string* Find(std::string_view name) const {
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }
    bool Empty() const { return m_entities.empty(); }

private:
    struct Entity {
        std::string name;
        std::string value;
    };
    std::deque<Entity> m_entities;
    std::unordered_map<std::string_view, const std::string*> m_byName;
};

// Reads the declarations of the internal subset from `at` to `end` into *entities. Parameter
// entities and entities of outside files are passed over. kTooManyEntities when the subset holds
// more declarations than kMaxEntities.
XmlFileProblem SubsetEntities(const std::string& t, size_t at, size_t end, Entities* entities) {
    size_t declarations = 0;
    while (at < end) {
        if (StartsWith(t, at, "<!--", 4)) {
            at = Find(t, at + 4, "-->");
            if (at == std::string::npos) break;
            at += 3;
        } else if (StartsWith(t, at, "<?", 2)) {
            at = Find(t, at + 2, "?>");
            if (at == std::string::npos) break;
            at += 2;
        } else if (StartsWith(t, at, "<!ENTITY", 8)) {
            if (++declarations > kMaxEntities) return XmlFileProblem::kTooManyEntities;
            size_t p = PastBlanks(t, at + 8);
            const bool parameter = p < end && t[p] == '%';
            if (parameter) p = PastBlanks(t, p + 1);
            const size_t name = p;
            p = PastName(t, p);
            const std::string_view named(t.data() + name, p - name);
            p = PastBlanks(t, p);
            static const char* const kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
            const bool predefined =
                std::any_of(std::begin(kPredefined), std::end(kPredefined), [&](const char* n) { return named == n; });
            if (!parameter && !predefined && !named.empty() && p < end && (t[p] == '"' || t[p] == '\'')) {
                const size_t close = t.find(t[p], p + 1);
                if (close == std::string::npos || close >= end) break;
                entities->Declare(named, std::string_view(t.data() + p + 1, close - p - 1));
                p = close + 1;
            }
            while (p < end && t[p] != '>') p = t[p] == '"' || t[p] == '\'' ? PastQuoted(t, p) : p + 1;
            if (p == std::string::npos) break;
            at = p + 1;
        } else if (t[at] == '"' || t[at] == '\'') {
            at = PastQuoted(t, at);
            if (at == std::string::npos) break;
        } else {
            ++at;
        }
    }
    return XmlFileProblem::kNone;
}

// Replacing the references of a document: its entities, the steps it may take and those taken.
struct Expansion {
    const Entities& entities;
    uint64_t budget;
    uint64_t steps = 0;
};

// Appends s to out with every reference to a declared entity replaced by its value, the
// references in that in turn. In an attribute's value, quotes and '<' that a value brings are
// written as references, so the value stays the attribute's. False when the steps run out or
// the text grows beyond the bound.
bool AppendExpanded(Expansion& x, std::string_view s, bool attribute, int depth, std::string* out) {
    auto append = [&](size_t at, size_t n) {
        if (!attribute || depth == 0) {
            out->append(s, at, n);
            return;
        }
        for (size_t k = at; k < at + n; ++k) {
            const char c = s[k];
            if (c == '"') *out += "&quot;";
            else if (c == '\'') *out += "&apos;";
            else if (c == '<') *out += "&lt;";
            else *out += c;
        }
    };
    size_t at = 0;
    while (at < s.size()) {
        // Only within s: a search on to the next '&' of the whole text, for every piece of it,
        // would cost the rest of the text each time.
        const void* found = std::memchr(s.data() + at, '&', s.size() - at);
        if (!found) break;
        const size_t amp = static_cast<size_t>(static_cast<const char*>(found) - s.data());
        append(at, amp - at);
        const size_t end = PastName(s, amp + 1);
        const std::string* value = end < s.size() && s[end] == ';' && depth < kMaxEntityDepth
                                       ? x.entities.Find(s.substr(amp + 1, end - amp - 1))
                                       : nullptr;
        if (!value) {
            // A character reference, one of the five the parser knows, or one to nothing declared
            // (or too deep: a value that refers to itself) is left to the parser.
            *out += '&';
            at = amp + 1;
            continue;
        }
        x.steps += kReferenceSteps + value->size();
        if (x.steps > x.budget || !AppendExpanded(x, *value, attribute, depth + 1, out) ||
            out->size() > kMaxExpandedBytes)
            return false;
        at = end + 1;
    }
    if (at < s.size()) append(at, s.size() - at);
    return out->size() <= kMaxExpandedBytes;
}

// Past the markup at `at` up to and with `close`; the text's end when it is not closed.
size_t PastMarkup(const std::string& t, size_t at, const char* close) {
    const size_t end = t.find(close, at);
    return end == std::string::npos ? t.size() : end + std::strlen(close);
}

// The document from `at` on with the references to the declared entities in its text and
// attribute values replaced (comments, CDATA sections, processing instructions and the names
// in tags stay as they are). False when that takes too many steps or grows the text too far.
bool ExpandEntities(Expansion& x, std::string* text, size_t at) {
    const std::string& t = *text;
    std::string out(t, 0, at);
    const auto piece = [&t](size_t from, size_t to) { return std::string_view(t.data() + from, to - from); };
    while (at < t.size()) {
        if (t[at] != '<') {
            const size_t next = std::min(t.find('<', at), t.size());
            if (!AppendExpanded(x, piece(at, next), false, 0, &out)) return false;
            at = next;
            continue;
        }
        size_t end;
        if (StartsWith(t, at, "<!--", 4)) {
            end = PastMarkup(t, at + 4, "-->");
        } else if (StartsWith(t, at, "<![CDATA[", 9)) {
            end = PastMarkup(t, at + 9, "]]>");
        } else if (StartsWith(t, at, "<?", 2)) {
            end = PastMarkup(t, at + 2, "?>");
        } else if (StartsWith(t, at, "<!", 2)) {
            end = PastMarkup(t, at + 2, ">");
        } else {
            // A tag: its attributes' values are text.
            out += '<';
            for (++at; at < t.size() && t[at] != '>' && t[at] != '<';) {
                if (t[at] != '"' && t[at] != '\'') {
                    out += t[at++];
                    continue;
                }
                const size_t close = std::min(t.find(t[at], at + 1), t.size());
                out += t[at];
                if (!AppendExpanded(x, piece(at + 1, close), true, 0, &out)) return false;
                if (close < t.size()) out += t[close];
                at = close + 1;
            }
            continue;
        }
        out.append(t, at, end - at);
        at = end;
    }
    text->swap(out);
    return true;
}

// Blanks the document type declaration of the prolog (declaration, comments, processing
// instructions and blanks before the root), keeping its line breaks, and puts the values of the
// general entities its internal subset declares where the document refers to them. One that is
// not closed is left to the parser to refuse. kTooManyEntities or kEntitiesTooLarge when the
// entities are past their bounds; *steps: the steps their references took.
XmlFileProblem ReadDoctype(std::string* text, uint64_t* steps) {
    std::string& t = *text;
    size_t at = StartsWith(t, 0, kUtf8Mark, 3) ? 3 : 0;
    for (;;) {
        at = PastBlanks(t, at);
        if (StartsWith(t, at, "<!--", 4)) {
            at = Find(t, at + 4, "-->");
            if (at == std::string::npos) return XmlFileProblem::kNone;
            at += 3;
        } else if (StartsWith(t, at, "<?", 2)) {
            at = Find(t, at + 2, ">");
            if (at == std::string::npos) return XmlFileProblem::kNone;
            at += 1;
        } else if (StartsWith(t, at, "<!DOCTYPE", 9)) {
            const size_t end = PastDoctype(t, at + 9);
            if (end == std::string::npos) return XmlFileProblem::kNone;
            size_t subset = at + 9;
            while (subset < end && t[subset] != '[')
                subset = t[subset] == '"' || t[subset] == '\'' ? PastQuoted(t, subset) : subset + 1;
            Entities entities;
            if (subset < end) {
                const XmlFileProblem problem = SubsetEntities(t, subset + 1, end, &entities);
                if (problem != XmlFileProblem::kNone) return problem;
            }
            for (; at < end; ++at)
                if (t[at] != '\n' && t[at] != '\r') t[at] = ' ';
            if (entities.Empty()) return XmlFileProblem::kNone;
            Expansion x{entities, XmlEntityStepBudget(t.size())};
            const bool expanded = ExpandEntities(x, text, end);
            *steps = x.steps;
            return expanded ? XmlFileProblem::kNone : XmlFileProblem::kEntitiesTooLarge;
        } else {
            return XmlFileProblem::kNone;
        }
    }
}

// The encoding a leading declaration names; empty when there is none.
std::string DeclaredEncoding(const std::string& t) {
    size_t at = 0;
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\r' || t[at] == '\n')) ++at;
    if (!StartsWith(t, at, "<?xml", 5)) return std::string();
    const size_t end = t.find('>', at);
    size_t name = t.find("encoding", at);
    if (end == std::string::npos || name == std::string::npos || name > end) return std::string();
    name += 8;
    while (name < end && (t[name] == ' ' || t[name] == '\t' || t[name] == '\r' || t[name] == '\n')) ++name;
    if (name >= end || t[name] != '=') return std::string();
    ++name;
    while (name < end && (t[name] == ' ' || t[name] == '\t' || t[name] == '\r' || t[name] == '\n')) ++name;
    if (name >= end || (t[name] != '"' && t[name] != '\'')) return std::string();
    const size_t close = t.find(t[name], name + 1);
    if (close == std::string::npos || close > end || close - name > 64) return std::string();
    return t.substr(name + 1, close - name - 1);
}

// Encodings whose texts are read as they always were: byte by byte, each value UTF-8 or else
// CP1252 (which Windows tools also write under the names of Latin-1 and ASCII), and the Unicode
// forms, which a text that is not UTF-8 only names wrongly.
bool ReadAsWritten(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"",           "utf-8",      "utf8",   "utf-16",   "utf-16le", "utf-16be",
                                         "utf-32",     "utf-32le",   "utf-32be", "ucs-2",  "unicode",  "us-ascii",
                                         "ascii",      "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1",
                                         "l1",         "windows-1252", "cp1252"};
    for (const char* known : kNames)
        if (name == known) return true;
    return false;
}

// The text converted from the code page its declaration names (windows-1251, Shift_JIS, ...) to
// UTF-8, a byte sequence the code page lacks becoming U+FFFD. False, the text unchanged, when
// the name is unknown or the declaration does not come through the conversion as it was
// (a name that does not fit the bytes).
bool ConvertFromCodePage(const std::string& encoding, std::string* text) {
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) return false;
    std::string out;
    out.reserve(text->size() + text->size() / 2);
    char buffer[16384];
    char* in = text->data();
    size_t inLeft = text->size();
    bool failed = false;
    while (inLeft > 0 && !failed) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            AppendUtf8(kReplacement, &out);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (errno != E2BIG) {
            failed = true;
        }
    }
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    if (!failed && iconv(cd, nullptr, nullptr, &o, &oLeft) != static_cast<size_t>(-1))
        out.append(buffer, static_cast<size_t>(o - buffer));
    iconv_close(cd);
    out.resize(strnlen(out.data(), out.size()));
    if (failed || DeclaredEncoding(out) != encoding || !IsStrictUtf8(out.data(), out.size())) return false;
    *text = std::move(out);
    return true;
}

}  // namespace

uint64_t XmlEntityStepBudget(size_t textSize) {
    return kBaseExpansionSteps + kExpansionStepsPerByte * uint64_t{textSize};
}

XmlFileProblem DecodeXmlFileBytes(std::string* text, uint64_t* entitySteps) {
    uint64_t ignored = 0;
    if (!entitySteps) entitySteps = &ignored;
    *entitySteps = 0;
    size_t mark = 0;
    const Units units = UnitsOf(*text, &mark);
    if (units != Units::kBytes) {
        *text = kUtf8Mark + WideToUtf8(*text, mark, units);
    } else {
        text->resize(strnlen(text->data(), text->size()));
        const bool marked = StartsWith(*text, 0, kUtf8Mark, 3);
        if (!marked && IsStrictUtf8(text->data(), text->size())) {
            text->insert(0, kUtf8Mark);
        } else if (!marked) {
            const std::string encoding = DeclaredEncoding(*text);
            if (!ReadAsWritten(encoding) && ConvertFromCodePage(encoding, text)) text->insert(0, kUtf8Mark);
        }
    }
    return ReadDoctype(text, entitySteps);
}

bool IsBlankXmlText(const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (StartsWith(text, at, kUtf8Mark, 3)) {
            at += 2;
        } else if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n') {
            return false;
        }
    }
    return true;
}

XmlFileProblem ReadXmlFileBytes(const std::string& path, size_t maxBytes, std::string* bytes) {
    bytes->clear();
    if (path.empty()) return XmlFileProblem::kMissing;
    if (platform::ReadRegularFile(path, maxBytes, bytes)) return XmlFileProblem::kNone;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case EINVAL:  // not a regular file (a folder, a pipe): refused as if it were not there
        return XmlFileProblem::kMissing;
    case EFBIG:
        return XmlFileProblem::kTooLarge;
    default:
        return XmlFileProblem::kUnreadable;
    }
}

wxString XmlFileProblemMessage(XmlFileProblem problem) {
    switch (problem) {
    case XmlFileProblem::kUnreadable:
        return _("The recording's xml file could not be read; its transactions and view settings are not shown.");
    case XmlFileProblem::kTooLarge:
        return _("The recording's xml file is larger than 64 MB and was not read; its transactions and view "
                 "settings are not shown.");
    case XmlFileProblem::kNotWellFormed:
        return _("The recording's xml file is not well-formed xml and was not read; its transactions and view "
                 "settings are not shown.");
    case XmlFileProblem::kTooDeep:
        return _("The recording's xml file nests its elements too deeply or gives an element too many attributes, "
                 "and was not read; its transactions and view settings are not shown.");
    case XmlFileProblem::kTooManyEntities:
        return _("The recording's xml file declares too many entities and was not read; its transactions and view "
                 "settings are not shown.");
    case XmlFileProblem::kEntitiesTooLarge:
        return _("The recording's xml file has entities that expand too far and was not read; its transactions "
                 "and view settings are not shown.");
    case XmlFileProblem::kNone:
    case XmlFileProblem::kMissing:
        break;
    }
    return wxString();
}
