#include "playback/XmlBounds.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxXmlNesting = 256;
// Name comparisons, each costing one per 8 bytes of the name begun.
constexpr int64_t kMaxXmlAttributeWork = 16 * 1000 * 1000;

}  // namespace

// Comments, CDATA, declarations and quoted attribute values are skipped the way the parser
// does.
bool XmlWithinParserBounds(const char* p, const char* end) {
    auto startsWith = [&](const char* at, const char* s) {
        const size_t n = std::strlen(s);
        return static_cast<size_t>(end - at) >= n && std::memcmp(at, s, n) == 0;
    };
    auto skipPast = [&](const char* at, const char* s) {
        const size_t n = std::strlen(s);
        for (; static_cast<size_t>(end - at) >= n; ++at)
            if (std::memcmp(at, s, n) == 0) return at + n;
        return end;
    };
    int depth = 0;
    int64_t work = 0;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (startsWith(p, "<!") || startsWith(p, "<?")) {
            p = skipPast(p + 2, ">");
        } else if (startsWith(p, "</")) {
            if (depth > 0) --depth;
            p = skipPast(p + 2, ">");
        } else {
            const char* q = p + 1;
            char quote = 0;
            int64_t attributes = 0;  // every attribute has its '='
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote) quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '=') {
                    // Comparing the name with an earlier one reads at most its length: long names
                    // sharing their beginning cost that much every time.
                    const char* n = q;
                    while (n > p && (n[-1] == ' ' || n[-1] == '\t' || n[-1] == '\r' || n[-1] == '\n')) --n;
                    const char* name = n;
                    while (name > p + 1 && !std::strchr(" \t\r\n\"'=<", name[-1])) --name;
                    work += attributes++ * (1 + (n - name) / 8);
                    if (work > kMaxXmlAttributeWork) return false;
                } else if (*q == '>') {
                    break;
                }
            }
            const bool selfClosing = q < end && q[-1] == '/';
            if (!selfClosing && ++depth > kMaxXmlNesting) return false;
            p = q < end ? q + 1 : end;
        }
    }
    return true;
}
