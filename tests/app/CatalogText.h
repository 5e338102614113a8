#pragma once
// The program's messages as its catalogs word them, read from their sources: what a test in a
// language expects to be shown or printed.
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestSupport.h"

// The text of msgid in the catalog of a language (its folder: "de", "pt_BR"); "" when none.
inline std::string CatalogText(const std::string& folder, const std::string& msgid) {
    const std::vector<uint8_t> bytes =
        testsupport::ReadFileBytes(std::string(CLIPORA_SOURCE_DIR) + "/resources/po/" + folder + ".po");
    const std::string po(bytes.begin(), bytes.end());
    const std::string key = "msgid \"" + msgid + "\"\nmsgstr \"";
    const size_t at = po.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return po.substr(start, po.find("\"\n", start) - start);
}

// text with its "%s" placeholders filled in order.
inline std::string FilledIn(std::string text, const std::vector<std::string>& values) {
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

// The UTF-8 text without the marks that keep names and numbers in their order when it reads
// right to left (the directional isolates U+2066 to U+2069).
inline std::string WithoutIsolates(std::string utf8) {
    for (const char* mark : {"\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"})
        for (size_t at = utf8.find(mark); at != std::string::npos; at = utf8.find(mark, at)) utf8.erase(at, 3);
    return utf8;
}
