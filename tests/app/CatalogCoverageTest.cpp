// Every catalog the program carries translates every message of the template the build
// extracts from the sources, so a text added to the code ships in every language or not at all.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

// One entry of a PO file; strings are kept as written (escapes included), which is all that
// matching and emptiness need.
struct Entry {
    std::string msgid;
    bool plural = false;
    std::vector<std::string> msgstr;  // one per form
    bool fuzzy = false;
};

// The live entries of a PO text, header included (msgid ""); obsolete "#~" entries are skipped.
std::vector<Entry> ParseCatalog(const std::string& text) {
    std::vector<Entry> entries;
    std::istringstream lines(text);
    std::string line;
    std::string* field = nullptr;
    bool fuzzy = false;
    auto quoted = [](const std::string& s) {
        size_t a = s.find('"'), b = s.rfind('"');
        return a == std::string::npos || b <= a ? std::string() : s.substr(a + 1, b - a - 1);
    };
    while (std::getline(lines, line)) {
        if (line.rfind("#,", 0) == 0) {
            if (line.find("fuzzy") != std::string::npos) fuzzy = true;
        } else if (line.rfind("msgid_plural", 0) == 0) {
            entries.back().plural = true;
            field = nullptr;
        } else if (line.rfind("msgid", 0) == 0) {
            entries.push_back(Entry{});
            entries.back().fuzzy = fuzzy;
            fuzzy = false;
            entries.back().msgid = quoted(line);
            field = &entries.back().msgid;
        } else if (line.rfind("msgstr", 0) == 0 && !entries.empty()) {
            entries.back().msgstr.push_back(quoted(line));
            field = &entries.back().msgstr.back();
        } else if (line.rfind("\"", 0) == 0 && field) {
            *field += quoted(line);
        } else {
            field = nullptr;
        }
    }
    return entries;
}

// What keeps the merged catalog from covering the template: messages missing, fuzzy or
// untranslated, plural messages without a text for each of the language's forms.
std::vector<std::string> Problems(const std::string& merged, const std::vector<Entry>& templ) {
    std::vector<std::string> problems;
    std::map<std::string, Entry> byId;
    for (const Entry& e : ParseCatalog(merged)) byId[e.msgid] = e;
    std::smatch m;
    const std::string header = byId.count("") && !byId[""].msgstr.empty() ? byId[""].msgstr[0] : "";
    if (!std::regex_search(header, m, std::regex("nplurals=([0-9]+);"))) return {"no Plural-Forms header"};
    const size_t forms = std::stoul(m[1]);
    for (const Entry& t : templ) {
        if (t.msgid.empty()) continue;
        auto found = byId.find(t.msgid);
        if (found == byId.end()) {
            problems.push_back("missing: " + t.msgid);
            continue;
        }
        const Entry& e = found->second;
        if (e.fuzzy) problems.push_back("fuzzy: " + t.msgid);
        if (t.plural && e.msgstr.size() != forms) problems.push_back("plural forms: " + t.msgid);
        for (const std::string& s : e.msgstr)
            if (s.empty()) problems.push_back("untranslated: " + t.msgid);
    }
    return problems;
}

const char* const kLanguages[] = {"ar", "cs", "da", "de", "el", "es", "fi", "fr", "he", "hu", "it", "ja",
                                  "ko", "nb", "nl", "pl", "pt", "pt_BR", "ru", "sv", "tr", "zh_CN", "zh_TW"};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CatalogCoverage, FindsWhatACatalogLacks) {
    const std::string templ =
        "msgid \"\"\nmsgstr \"\"\n\n"
        "msgid \"File\"\nmsgstr \"\"\n\n"
        "msgid \"%d second\"\nmsgid_plural \"%d seconds\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n";
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    const std::string file = "msgid \"File\"\nmsgstr \"Datei\"\n\n";
    const std::string seconds =
        "msgid \"%d second\"\nmsgid_plural \"%d seconds\"\nmsgstr[0] \"%d Sekunde\"\nmsgstr[1] \"%d Sekunden\"\n";
    const std::vector<Entry> t = ParseCatalog(templ);
    EXPECT_TRUE(Problems(header + file + seconds, t).empty());

    const struct {
        const char* what;
        std::string catalog;
    } bad[] = {
        {"no header", file + seconds},
        {"message missing", header + seconds},
        {"obsolete only", header + "#~ msgid \"File\"\n#~ msgstr \"Datei\"\n\n" + seconds},
        {"empty", header + "msgid \"File\"\nmsgstr \"\"\n\n" + seconds},
        {"fuzzy", header + "#, fuzzy\n" + file + seconds},
        {"a form short", header + file + "msgid \"%d second\"\nmsgid_plural \"%d seconds\"\nmsgstr[0] \"%d Sekunde\"\n"},
        {"a form empty",
         header + file + "msgid \"%d second\"\nmsgid_plural \"%d seconds\"\nmsgstr[0] \"%d Sekunde\"\nmsgstr[1] \"\"\n"},
    };
    for (const auto& b : bad) EXPECT_FALSE(Problems(b.catalog, t).empty()) << b.what;
}

TEST(CatalogCoverage, EveryLanguageCoversTheTemplate) {
    const std::string pot = std::string(CLIPORA_BINARY_DIR) + "/app/locale-build/clipora.pot";
    const std::vector<Entry> templ = ParseCatalog(ReadText(pot));
    ASSERT_GT(templ.size(), 100u) << pot;
    testsupport::TempDir tmp;
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        const std::string po = std::string(CLIPORA_SOURCE_DIR) + "/resources/po/" + lang + ".po";
        const std::string merged = tmp.file(std::string(lang) + ".po");
        // The build's own step: the catalog brought up to the template, as it is compiled.
        ASSERT_EQ(RunCommand("msgmerge --quiet --no-fuzzy-matching --no-wrap --output-file=" + ShellQuote(merged) +
                             " " + ShellQuote(po) + " " + ShellQuote(pot)),
                  0);
        for (const std::string& p : Problems(ReadText(merged), templ)) ADD_FAILURE() << p;
        EXPECT_EQ(RunCommand("msgfmt --check --output-file=/dev/null " + ShellQuote(merged) + " 2>&1"), 0);
    }
}

// The toolkit's catalog packed for each language (Debian's, filled in by ours) translates every
// text of the toolkit's that the program shows.
TEST(CatalogCoverage, ToolkitCatalogsCoverWhatTheProgramShows) {
    const std::string pot = std::string(CLIPORA_SOURCE_DIR) + "/resources/po/wxstd/toolkit-texts.pot";
    const std::vector<Entry> templ = ParseCatalog(ReadText(pot));
    ASSERT_GT(templ.size(), 20u) << pot;
    testsupport::TempDir tmp;
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        const std::string mo = std::string(CLIPORA_BINARY_DIR) + "/app/locale-build/stage/" + lang + "/wxstd-3.2.mo";
        const std::string po = tmp.file(std::string(lang) + ".po");
        ASSERT_EQ(RunCommand("msgunfmt --no-wrap --output-file=" + ShellQuote(po) + " " + ShellQuote(mo)), 0) << mo;
        for (const std::string& p : Problems(ReadText(po), templ)) ADD_FAILURE() << p;
    }
}

}  // namespace
