// Cutting an xml text down to the elements a reader looks at: the parser's tree of what is
// left must hold those elements exactly as the tree of the whole text does, and the cut must
// refuse what the parser refuses.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "playback/RecordingText.h"
#include "playback/XmlFileText.h"
#include "playback/XmlScan.h"
#include "tests/support/TestSupport.h"

namespace {

// Elements named k at any depth below a kept parent are kept, everything else is dropped.
bool KeepK(const std::vector<std::string_view>& path) { return path.size() == 1 || path.back()[0] == 'k'; }

// The kept elements of a tree, depth first: names and attributes as the parser gives them.
void Dump(const TiXmlElement* element, int depth, std::string* out) {
    for (; element; element = depth == 0 ? nullptr : element->NextSiblingElement()) {
        if (depth > 0 && element->Value()[0] != 'k') continue;
        *out += std::string(depth, ' ') + element->Value();
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            *out += std::string(" ") + a->Name() + "=[" + a->Value() + "]";
        *out += "\n";
        Dump(element->FirstChildElement(), depth + 1, out);
    }
}

::testing::AssertionResult CutAgreesWithTree(std::string xml) {
    xml = xml.c_str();  // the parser stops at a NUL
    xml.append(8, '\0');
    TiXmlDocument whole;
    whole.Parse(xml.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    std::string kept;
    const bool cut = KeepXmlElements(xml, KeepK, &kept);
    if (cut == whole.Error()) return ::testing::AssertionFailure() << "the parser " << (cut ? "refuses" : "accepts") << " it";
    if (!cut) return ::testing::AssertionSuccess();
    kept.append(8, '\0');
    TiXmlDocument part;
    part.Parse(kept.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (part.Error()) return ::testing::AssertionFailure() << "the cut text is refused: " << kept;
    std::string expected, got;
    Dump(whole.RootElement(), 0, &expected);
    Dump(part.RootElement(), 0, &got);
    if (expected != got) return ::testing::AssertionFailure() << "kept\n" << got << "instead of\n" << expected;
    return ::testing::AssertionSuccess();
}

TEST(XmlScanTest, CutTreeHoldsTheKeptElementsAsTheWholeTreeDoes) {
    const std::vector<std::string> documents = {
        "<?xml version=\"1.0\"?><r a=\"1\"><k1 x=\"&amp;&#65;\"><k2 y='2'/><d><k3/></d></k1>text<!-- <k4/> --></r>",
        "\xEF\xBB\xBF<r><k \xEF\xBB\xBF" "a=\"\xC3\xA9\"/></r><second/>",
        "\xEF\xBB\xBF<\xEF\xBB\xBFr><\xEF\xBB\xBFk/></r>",
        "\xEF\xBB\xBF<r><\xEF\xBB\xBF/></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><k a=\"&#233;\" b=\"\xE9\"/></r>",
        "<r><![CDATA[<k/>]]><k a=unquoted/><k b=\"x>y\"></k ></r>",
        "<r>a &#65; &#x42;<k/>&#x<x>x1;<k c=\"2\"/></r>",
        "<r><k a=\"&#x41\" b=\"x;\"/></r>",
        "<!DOCTYPE r><r><?pi?><k/></r> trailing",
        "<r><k/>",
        "<r><k a='1' a='2'/></r>",
        "<r><d><k/></e></r>",
        "junk<r/>",
        "",
        "<r/><bad",
    };
    for (const std::string& xml : documents) EXPECT_TRUE(CutAgreesWithTree(xml)) << xml;
    // Damaged copies: bytes replaced, dropped or doubled, markup characters put in.
    testsupport::XmlDamage damage(13);
    for (int i = 0; i < 20000; ++i) {
        const std::string xml = damage.Next(documents);
        ASSERT_TRUE(CutAgreesWithTree(xml)) << xml;
    }
}

// The text the parsers take from a file's bytes: wide forms become UTF-8 behind a mark, UTF-8
// gets one, other 8-bit text stays as it is; it ends at a NUL; a document type declaration in
// the prolog is blanked, its line breaks kept.
TEST(XmlScanTest, FileBytesDecodeToTheTextTheParsersRead) {
    const std::string mark = "\xEF\xBB\xBF";
    auto bytes = [](std::initializer_list<int> list) {
        std::string s;
        for (int b : list) s += static_cast<char>(b);
        return s;
    };
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ASCII", "<r/>", mark + "<r/>"},
        {"UTF-8", "<r a=\"\xC3\xA9\"/>", mark + "<r a=\"\xC3\xA9\"/>"},
        {"UTF-8 with its mark", mark + "<r/>", mark + "<r/>"},
        {"CP1252 stays as written", "<r a=\"caf\xE9\"/>", "<r a=\"caf\xE9\"/>"},
        {"cut at a NUL", std::string("<r/>\0<x", 7), mark + "<r/>"},
        {"UTF-16 LE", bytes({0xFF, 0xFE, '<', 0, 'r', 0, 0xE9, 0, '/', 0, '>', 0}), mark + "<r\xC3\xA9/>"},
        {"UTF-16 BE", bytes({0xFE, 0xFF, 0, '<', 0x20, 0xAC, 0, '>'}), mark + "<\xE2\x82\xAC>"},
        {"UTF-16 LE without a mark", bytes({'<', 0, 'r', 0}), mark + "<r"},
        {"UTF-16 BE without a mark, a blank first", bytes({0, '\n', 0, '<'}), mark + "\n<"},
        {"a surrogate pair", bytes({0xFF, 0xFE, 0x34, 0xD8, 0x1E, 0xDD}), mark + "\xF0\x9D\x84\x9E"},
        {"lone surrogates", bytes({0xFF, 0xFE, 0x1E, 0xDD, 0x34, 0xD8, 'a', 0}), mark + "\xEF\xBF\xBD\xEF\xBF\xBD" "a"},
        {"a surrogate cut off at the end", bytes({0xFF, 0xFE, 'a', 0, 0x34, 0xD8}), mark + "a\xEF\xBF\xBD"},
        {"an odd last byte", bytes({0xFF, 0xFE, 'a', 0, 'b'}), mark + "a"},
        {"a NUL character ends it", bytes({0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}), mark + "a"},
        {"UTF-32 LE", bytes({0xFF, 0xFE, 0, 0, '<', 0, 0, 0, 0x1E, 0xD1, 1, 0}), mark + "<\xF0\x9D\x84\x9E"},
        {"UTF-32 BE past U+10FFFF", bytes({0, 0, 0xFE, 0xFF, 0, 0x11, 0, 0, 0, 0, 0, '<'}), mark + "\xEF\xBF\xBD<"},
        {"UTF-32 LE without a mark", bytes({'<', 0, 0, 0, 'r', 0, 0, 0}), mark + "<r"},
        {"a code page the declaration names", "<?xml version='1.0' encoding='windows-1251'?><r a='\xCF\xF0\xE8'/>",
         mark + "<?xml version='1.0' encoding='windows-1251'?><r a='\xD0\x9F\xD1\x80\xD0\xB8'/>"},
        {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\x83\x4A\x83\x81\"/>",
         mark + "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\xE3\x82\xAB\xE3\x83\xA1\"/>"},
        {"bytes the code page lacks", "<?xml version='1.0' encoding='Shift_JIS'?><r a='\x83'/>",
         mark + "<?xml version='1.0' encoding='Shift_JIS'?><r a='\xEF\xBF\xBD'/>"},
        {"Latin-1 is read as CP1252, as it always was", "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\x80'/>",
         "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\x80'/>"},
        {"a code page the system does not know", "<?xml version='1.0' encoding='x-none'?><r a='\xE9'/>",
         "<?xml version='1.0' encoding='x-none'?><r a='\xE9'/>"},
        {"a code page that does not fit the bytes", "<?xml version='1.0' encoding='IBM037'?><r a='\xE9'/>",
         "<?xml version='1.0' encoding='IBM037'?><r a='\xE9'/>"},
        {"a document type with a subset",
         "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE r [\n<!ENTITY a \"]>\">\n<!-- ]> --><?p ]>?>\n]>\n<r/>",
         mark + "<?xml version=\"1.0\"?>\n<!-- c -->\n" + std::string(13, ' ') + "\n" + std::string(16, ' ') + "\n" +
             std::string(19, ' ') + "\n  \n<r/>"},
        {"a document type naming a file with a '>'", "<!DOCTYPE r SYSTEM 'a>b'><r/>",
         mark + std::string(25, ' ') + "<r/>"},
        {"a document type never closed is left to the parser", "<!DOCTYPE r [ <!ENTITY a 'x'> <r/>",
         mark + "<!DOCTYPE r [ <!ENTITY a 'x'> <r/>"},
        {"one after the root is not the prolog's", "<r/><!DOCTYPE r [ ]>", mark + "<r/><!DOCTYPE r [ ]>"},
        {"the entities a subset declares, where the text and attribute values refer to them",
         "<!DOCTYPE r [<!ENTITY n \"&m;&m;\"><!ENTITY m 'x\"y'>]><r a=\"&n;\" b='&m;&amp;'>&n; &#38; &o;<!--&m;--></r>",
         mark + std::string(52, ' ') + "<r a=\"x&quot;yx&quot;y\" b='x&quot;y&amp;'>x\"yx\"y &#38; &o;<!--&m;--></r>"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        DecodeXmlFileBytes(&text);
        EXPECT_EQ(text, c.out) << c.what;
    }
    // Damaged texts, wide, 8-bit or in a code page: the result is the 8-bit text as it was up to
    // its NUL, or UTF-8 behind a mark.
    testsupport::XmlDamage damage(29);
    const std::vector<std::string> documents = {
        testsupport::ToWide("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"b\">]><r a=\"\xC3\xA9\"/>",
                            testsupport::WideForm::kUtf16Le, true),
        testsupport::ToWide("<r>\xF0\x9D\x84\x9E</r>", testsupport::WideForm::kUtf16Be, false),
        testsupport::ToWide("<r/>", testsupport::WideForm::kUtf32Le, true),
        "<!DOCTYPE r [<!ENTITY a \"b\">]><r a=\"caf\xE9\"/>",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\x83\x4A\x83\x81\"/>",
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = damage.Next(documents);
        DecodeXmlFileBytes(&text);
        const bool marked = text.compare(0, 3, mark) == 0;
        ASSERT_TRUE(!marked || IsStrictUtf8(text.data(), text.size())) << i;
        ASSERT_EQ(text.find('\0'), std::string::npos) << i;
    }
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A document type of entities from first to last, entity k being `value(k)`, and a root that
// refers to `referred` in its text.
std::string Declaring(int first, int last, const std::function<std::string(int)>& value, const std::string& referred) {
    std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n";
    for (int k = first; k <= last; ++k) d += "<!ENTITY e" + std::to_string(k) + " \"" + value(k) + "\">\n";
    return d + "]>\n<r>&" + referred + ";</r>";
}

std::string Times(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// Entities cost work bounded by the file, not by what they would produce: past a cap on their
// number, or a budget of steps that every reference spends whatever it brings, the file is
// refused for its entities, at once. What real files do with entities stays read.
TEST(XmlScanTest, EntitiesPastTheirBoundsAreRefusedAtOnce) {
    // 100,000 declarations (2.5 MB of them).
    const std::string declarations = Declaring(0, 99999, [](int k) { return "v" + std::to_string(k); }, "e99999");
    // 1,000 declarations, the last seven of which multiply into 10^7 references to an empty one
    // (declared last, so that a search through the names would take long for each).
    const std::string intoNothing = Declaring(0, 999, [](int k) {
        if (k < 992) return std::string("filler");
        if (k == 992) return std::string();
        return Times("&e" + std::to_string(k - 1) + ";", 10);
    }, "e999");
    // The classic: 811 bytes that would make 3 GB of "lol".
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n <!ELEMENT lolz (#PCDATA)>\n";
    for (int k = 1; k <= 9; ++k) {
        const std::string before = k == 1 ? "lol" : "lol" + std::to_string(k - 1);
        laughs += " <!ENTITY lol" + std::to_string(k) + " \"" + Times("&" + before + ";", 10) + "\">\n";
    }
    laughs += "]>\n<lolz>&lol9;</lolz>\n";
    // Read as they always were: as many declarations as the cap allows, a million references
    // spending half the steps a file of their size may, and hundreds of thousands of
    // elements after a declared entity that none of them refers to.
    const std::string atTheCap = Declaring(1, 10000, [](int k) { return "v" + std::to_string(k); }, "e10000");
    const std::string manyReferences = "<!DOCTYPE r [<!ENTITY s \"Kasse 1\">]><r>" + Times("<l>&s;</l>", 1000000) + "</r>";
    const std::string manyElements = "<!DOCTYPE r [<!ENTITY s \"Kasse 1\">]><r a=\"&s;\">" + Times("<a b='c'>x</a>", 300000) + "</r>";
    const struct {
        const char* what;
        const std::string& xml;
        XmlFileProblem problem;
        size_t expandedSize;  // when read
    } cases[] = {
        {"100,000 declarations", declarations, XmlFileProblem::kTooManyEntities, 0},
        {"10^7 references to an empty entity", intoNothing, XmlFileProblem::kEntitiesTooLarge, 0},
        {"billion laughs", laughs, XmlFileProblem::kEntitiesTooLarge, 0},
        {"as many declarations as allowed", atTheCap, XmlFileProblem::kNone, atTheCap.size() + 3 - 8 + 6},
        {"a million references", manyReferences, XmlFileProblem::kNone, manyReferences.size() + 3 + 1000000 * 4},
        {"elements that refer to nothing", manyElements, XmlFileProblem::kNone, manyElements.size() + 3 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.xml;
        uint64_t steps = 0;
        const double before = ThreadCpuSeconds();
        const XmlFileProblem problem = DecodeXmlFileBytes(&text, &steps);
        const double spent = ThreadCpuSeconds() - before;
        EXPECT_EQ(problem, c.problem);
        // The steps never run past the budget by more than the reference that spent it.
        EXPECT_LE(steps, XmlEntityStepBudget(c.xml.size() + 3) + 16 + 64);
        // Only a guard: the bound is in the steps (the shapes took from seconds to hours).
        EXPECT_LT(spent, 10.0);
        if (c.problem == XmlFileProblem::kNone) {
            EXPECT_EQ(text.size(), c.expandedSize);
        } else {
            // In words, and not for the file's size.
            EXPECT_NE(XmlFileProblemMessage(problem), XmlFileProblemMessage(XmlFileProblem::kTooLarge));
            EXPECT_FALSE(XmlFileProblemMessage(problem).empty());
        }
    }
    std::string read = manyReferences;
    ASSERT_EQ(DecodeXmlFileBytes(&read), XmlFileProblem::kNone);
    EXPECT_NE(read.find("<l>Kasse 1</l><l>Kasse 1</l>"), std::string::npos);
}

}  // namespace
