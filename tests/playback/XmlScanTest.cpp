// Cutting an xml text down to the elements a reader looks at: the parser's tree of what is
// left must hold those elements exactly as the tree of the whole text does, and the cut must
// refuse what the parser refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml.h>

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

}  // namespace
