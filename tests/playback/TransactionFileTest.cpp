#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "playback/RecordingText.h"
#include "playback/TransactionFile.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

bool ReadText(const std::string& xml, std::vector<SerialPortEntry>* ports) {
    TempDir dir;
    const std::string path = dir.file("rec.xml");
    EXPECT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end())));
    return ReadTransactionFile(wxString::FromUTF8(path), ports);
}

std::string Port(const std::string& name, const std::string& results) {
    return "<POSATM><Port Name=\"" + name + "\">" + results + "</Port></POSATM>";
}

std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// A Norv whose Port carries count distinct attributes besides its name, their names beginning
// with `shared`.
std::string ManyAttributes(int count, const std::string& shared = "a") {
    std::string attributes;
    for (int i = 0; i < count; ++i) attributes += " " + shared + std::to_string(i) + "=\"\"";
    return "<Norv><POSATM><Port Name=\"COM1\"" + attributes + "><Result Start=\"1\"/></Port></POSATM></Norv>";
}

std::string Norv(const std::string& body) { return "<?xml version=\"1.0\"?><Norv>" + body + "</Norv>"; }

// A transaction line that refers to entity `last`, each of the entities from 'b' to `last`
// referring ten times to the one before, and 'a' being `leaf`: a few hundred bytes that would
// expand to gigabytes, or take as long to expand into nothing.
std::string MultiplyingEntities(const std::string& leaf, char last) {
    std::string d = "<!DOCTYPE Norv [<!ENTITY a \"" + leaf + "\">";
    for (char c = 'b'; c <= last; ++c)
        d += std::string("<!ENTITY ") + c + " \"" + Repeat(std::string("&") + char(c - 1) + ";", 10) + "\">";
    const std::string line = std::string("<Result Start=\"1\"><Line Value=\"&") + last + ";\"/></Result>";
    // Past the XML declaration, which must come before the document type.
    return d + "]>" + Norv(Port("COM1", line)).substr(21);
}

TEST(TransactionFileTest, RecordFieldsFromResultAttributes) {
    struct Case {
        const char* what;
        std::string result;
        int64_t start, end;
        const char* text;
        int lines, widest;
    };
    const Case cases[] = {
        {"breaks in runs and at the ends count once or not at all",
         "<Result Start=\"10\" End=\"20\"><Line Value=\"TOTAL 12.50&#13;&#10;&#10;CASH&#10;\"/></Result>", 10000,
         20000, "TOTAL 12.50\r\n\nCASH\n", 2, 11},
        {"start past the 32-bit range is clamped, no End reads 0", "<Result Start=\"2147483648\"/>",
         2147483647000LL, 0, "", 0, 0},
        {"far below the range", "<Result Start=\"-99999999999\" End=\"1234567890\"/>", -2147483648000LL,
         1234567890000LL, "", 0, 0},
        {"blanks, sign, digits, then a letter", "<Result Start=\"  -5x\" End=\"+7\"/>", -5000, 7000, "", 0, 0},
        {"no digits reads 0", "<Result Start=\"abc\" End=\"-\"><Line Value=\"\"/></Result>", 0, 0, "", 0, 0},
        {"only the first Line; other children ignored",
         "<Result Start=\"1\" End=\"2\"><Other Value=\"x\"/><Line Value=\"AB\"/><Line Value=\"LONGER\"/></Result>",
         1000, 2000, "AB", 1, 2},
        {"entities decoded, multibyte text counts characters",
         "<Result><Line Value=\"&lt;caf\xc3\xa9&gt;&#10;\xe2\x82\xac 5\"/></Result>", 0, 0,
         "<caf\xc3\xa9>\n\xe2\x82\xac 5", 2, 6},
        {"bytes that are not UTF-8 read as CP1252", "<Result><Line Value=\"\x80 9\"/></Result>", 0, 0,
         "\xe2\x82\xac 9", 1, 3},
        {"a code point past U+10FFFF reads as CP1252", "<Result><Line Value=\"A\xF4\x90\x80\x80\"/></Result>", 0,
         0, "A\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC", 1, 5},
        {"so does one made by a character reference", "<Result><Line Value=\"A&#x110000;\"/></Result>", 0, 0,
         "A\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC", 1, 5},
        {"and a surrogate", "<Result><Line Value=\"&#xD800;\"/></Result>", 0, 0, "\xC3\xAD\xC2\xA0\xE2\x82\xAC",
         1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SerialPortEntry> ports;
        ASSERT_TRUE(ReadText(Norv(Port("COM1", c.result)), &ports));
        ASSERT_EQ(ports.size(), 1u);
        ASSERT_EQ(ports[0].records.size(), 1u);
        const SerialRecord& r = ports[0].records[0];
        EXPECT_EQ(r.m_start, c.start);
        EXPECT_EQ(r.m_end, c.end);
        EXPECT_EQ(r.m_text, wxString::FromUTF8(c.text));
        EXPECT_EQ(r.m_lineCount, c.lines);
        EXPECT_EQ(r.m_widestLine, c.widest);
    }
}

TEST(TransactionFileTest, PortsAndRecordsInDocumentOrder) {
    const std::string xml = Norv(
        // Unnamed and empty-named ports are dropped with their records; a POSATM without a
        // Port gives nothing; only the first Port of a POSATM is read.
        Port("", "<Result Start=\"1\"/>") + "<POSATM><Port><Result Start=\"2\"/></Port></POSATM>" +
        "<POSATM/>" +
        "<POSATM><Port Name=\"Lane 1\"><Result Start=\"30\" End=\"20\"/><Result Start=\"10\"/></Port>"
        "<Port Name=\"Second\"><Result Start=\"99\"/></Port></POSATM>" +
        "<Other><POSATM><Port Name=\"nested\"/></POSATM></Other>" + Port("ATM &amp; Co", "<Result Start=\"5\"/>"));
    std::vector<SerialPortEntry> ports;
    ASSERT_TRUE(ReadText(xml, &ports));
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "Lane 1");
    // Not sorted, an end before the start is kept.
    ASSERT_EQ(ports[0].records.size(), 2u);
    EXPECT_EQ(ports[0].records[0].m_start, 30000);
    EXPECT_EQ(ports[0].records[0].m_end, 20000);
    EXPECT_EQ(ports[0].records[1].m_start, 10000);
    EXPECT_EQ(ports[1].name, "ATM & Co");
    ASSERT_EQ(ports[1].records.size(), 1u);
}

TEST(TransactionFileTest, PortNamesThatAreNotUtf8ReadAsCp1252) {
    struct Case {
        const char* name;
        const wchar_t* expected;
    } cases[] = {
        {"COM\xF4\x90\x80\x80", L"COM\u00F4\u0090\u20AC\u20AC"},
        {"Lane&#xDFFF;", L"Lane\u00ED\u00BF\u00BF"},  // a surrogate made by a character reference
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SerialPortEntry> ports;
        ASSERT_TRUE(ReadText(Norv(Port(c.name, "")), &ports));
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].name, wxString(c.expected));
    }
}

TEST(TransactionFileTest, FailuresLeaveNoPorts) {
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"other top-level element", "<Root>" + Port("COM1", "<Result/>") + "</Root>"},
        {"not well-formed", "<Norv>" + Port("COM1", "<Result>") + "</Norv>"},
        {"empty file", ""},
        {"case matters", "<norv>" + Port("COM1", "") + "</norv>"},
        {"nesting deep enough to exhaust the parser",
         "<Norv>" + Repeat("<a>", 20000) + "</Norv>"},
        // Well-formed, but the parser would compare each attribute with all before it for hours.
        {"an element of tens of thousands of attributes", ManyAttributes(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SerialPortEntry> ports(1);
        EXPECT_FALSE(ReadText(c.xml, &ports));
        EXPECT_TRUE(ports.empty());
    }
    // A byte-order mark, and a UTF-8 sequence cut short inside a name, which the parser must not
    // step past the end of the text for.
    std::vector<SerialPortEntry> marked;
    ASSERT_TRUE(ReadText("\xEF\xBB\xBF" + Norv(Port("K\xC3\xA4sse", "")), &marked));
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].name, wxString::FromUTF8("K\xC3\xA4sse"));
    EXPECT_FALSE(ReadText("<?xml version=\"1.0\"?><Norv><POSATM><Port Name=\"x\"/><Res\xFF\xFF\xFF", &marked));

    // A document with Norv but no named port reads fine and brings nothing.
    std::vector<SerialPortEntry> ports;
    EXPECT_TRUE(ReadText(Norv(""), &ports));
    EXPECT_TRUE(ports.empty());

    TempDir dir;
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(dir.file("missing.xml")), &ports));
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(dir.path()), &ports));
}

// What Windows tools write: UTF-16 and UTF-32 with or without a byte-order mark, UTF-8 with one,
// declarations that name another encoding than the bytes have, and document type declarations
// with an internal subset. Each reads as the plain UTF-8 original does.
TEST(TransactionFileTest, XmlAsWindowsToolsWriteIt) {
    const std::string ports =
        "<POSATM><Port Name=\"Kasse 1 \xE2\x80\x93 Caf\xC3\xA9\">\r\n"
        "  <Result Start=\"1373536800\" End=\"1373536801\"><Line Value=\"Caf&#233; 3,50 \xE2\x82\xAC&#10;"
        "TOTAL 12.50 \xF0\x9D\x84\x9E\"/></Result>\r\n"
        "  <Result Start=\"1373536802\" End=\"1373536803\"><Line Value=\"&lt;void&gt;\"/></Result>\r\n"
        "</Port></POSATM>";
    const std::string norv = "<Norv>\r\n" + ports + "\r\n</Norv>\r\n";
    std::vector<SerialPortEntry> original;
    ASSERT_TRUE(ReadText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + norv, &original));
    ASSERT_EQ(original.size(), 1u);
    ASSERT_EQ(original[0].records.size(), 2u);
    ASSERT_EQ(original[0].name, wxString::FromUTF8("Kasse 1 \xE2\x80\x93 Caf\xC3\xA9"));
    ASSERT_EQ(original[0].records[0].m_text, wxString::FromUTF8("Caf\xC3\xA9 3,50 \xE2\x82\xAC\nTOTAL 12.50 \xF0\x9D\x84\x9E"));

    const std::string subset =
        "<!DOCTYPE Norv [\r\n  <!ELEMENT Norv (POSATM*)>\r\n  <!ATTLIST Port Name CDATA #REQUIRED>\r\n"
        "  <!ENTITY sep \"a > b ] c\">\r\n  <!-- a ] and a > in a comment -->\r\n  <?pi ]>?>\r\n]>\r\n";
    std::vector<testsupport::XmlForm> forms = testsupport::WindowsXmlForms(norv, subset);
    forms.push_back({"a document type naming a file with a '>'",
                     "<!-- before -->\r\n<!DOCTYPE Norv SYSTEM \"norv>1.dtd\">\r\n" + norv});
    // The same texts from general entities the subset declares (one in another's value, one
    // with quotes inside an attribute's), where parameter entities, entities of outside files
    // and a redeclared "lt" are passed over and CDATA and comments keep their references.
    const std::string entities =
        "<!DOCTYPE Norv [\r\n  <!ENTITY % shared \"Kasse\">\r\n  <!ENTITY till 'Kasse 1 \xE2\x80\x93 &cafe;'>\r\n"
        "  <!ENTITY cafe \"Caf\xC3\xA9\">\r\n  <!ENTITY till \"redeclared\">\r\n  <!ENTITY lt \"&#60;\">\r\n"
        "  <!ENTITY logo SYSTEM \"logo.gif\" NDATA gif>\r\n  <!ENTITY sum '12.50 \xF0\x9D\x84\x9E'>\r\n"
        "  <!ENTITY void \"&lt;void&gt;\">\r\n]>\r\n";
    std::string referring = norv;
    for (const auto& use : std::vector<std::pair<std::string, std::string>>{
             {"Kasse 1 \xE2\x80\x93 Caf\xC3\xA9", "&till;"}, {"Caf&#233; 3,50", "&cafe; 3,50"},
             {"12.50 \xF0\x9D\x84\x9E", "&sum;"}, {"&lt;void&gt;", "&void;"}}) {
        const size_t at = referring.find(use.first);
        ASSERT_NE(at, std::string::npos) << use.first;
        referring.replace(at, use.first.size(), use.second);
    }
    referring.insert(referring.find("</Port>"), "<!-- &till; --><![CDATA[&till;]]>");
    forms.push_back({"entities the subset declares", entities + referring});
    forms.push_back({"the same in UTF-16 LE", testsupport::ToWide(entities + referring, testsupport::WideForm::kUtf16Le, true)});
    for (const testsupport::XmlForm& form : forms) {
        SCOPED_TRACE(form.what);
        std::vector<SerialPortEntry> read;
        XmlFileProblem problem = XmlFileProblem::kTooDeep;
        ASSERT_TRUE(ReadTransactionXml(form.bytes.data(), form.bytes.size(), &read, &problem));
        EXPECT_EQ(problem, XmlFileProblem::kNone);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].name, original[0].name);
        ASSERT_EQ(read[0].records.size(), original[0].records.size());
        for (size_t i = 0; i < read[0].records.size(); ++i) {
            EXPECT_EQ(read[0].records[i].m_start, original[0].records[i].m_start);
            EXPECT_EQ(read[0].records[i].m_text, original[0].records[i].m_text);
            EXPECT_EQ(read[0].records[i].m_widestLine, original[0].records[i].m_widestLine);
        }
        // From a file as from memory.
        EXPECT_TRUE(ReadText(form.bytes, &read));
        EXPECT_EQ(read.size(), 1u);
    }
}

// A code page that the declaration names (as Windows tools write one) is read as that code page;
// Latin-1 and CP1252 texts read as they always did, their values UTF-8 or else CP1252.
TEST(TransactionFileTest, CodePagesTheDeclarationNames) {
    const struct {
        const char* encoding;
        std::string name;      // in that code page
        const char* expected;  // UTF-8
    } cases[] = {
        {"windows-1251", "\xCA\xE0\xF1\xF1\xE0 \xB9 1", "\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0 \xE2\x84\x96 1"},
        {"Shift_JIS", "\x83\x8C\x83\x57 1", "\xE3\x83\xAC\xE3\x82\xB8 1"},
        {"GB2312", "\xCA\xD5\xD2\xF8\xCC\xA8", "\xE6\x94\xB6\xE9\x93\xB6\xE5\x8F\xB0"},
        {"ISO-8859-2", "Kasa \xB3", "Kasa \xC5\x82"},
        {"ISO-8859-1", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"windows-1252", "Caf\xE9", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>\r\n<Norv>" +
                                Port(c.name, "<Result Start=\"1\"/>") + "</Norv>";
        std::vector<SerialPortEntry> ports;
        ASSERT_TRUE(ReadText(xml, &ports));
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].name, wxString::FromUTF8(c.expected));
    }
}

// A file that is there but not read says why; a file without transactions, an empty one or
// none at all is no fault.
TEST(TransactionFileTest, WhatKeepsAFileFromBeingReadIsTold) {
    using testsupport::ToWide;
    using testsupport::WideForm;
    const struct {
        const char* what;
        std::string xml;
        bool read;
        XmlFileProblem problem;
    } cases[] = {
        {"not well-formed", "<Norv>" + Port("COM1", "<Result>") + "</Norv>", false, XmlFileProblem::kNotWellFormed},
        {"not well-formed, in UTF-16", ToWide("<Norv><a></b></Norv>", WideForm::kUtf16Le, true), false,
         XmlFileProblem::kNotWellFormed},
        // The parser reads the declaration up to its first '>' and takes the rest for text: there
        // is no element at all.
        {"a document type never closed", "<!DOCTYPE Norv [ <!ENTITY a \"x\"> ", false, XmlFileProblem::kNotWellFormed},
        {"only a comment", "<!-- nothing -->", false, XmlFileProblem::kNotWellFormed},
        {"nested too deeply", "<Norv>" + Repeat("<a>", 20000) + "</Norv>", false, XmlFileProblem::kTooDeep},
        {"too many attributes", ManyAttributes(20000), false, XmlFileProblem::kTooDeep},
        // Fewer, but with names that take long to tell apart: each is compared with every one before.
        {"attributes with long names sharing their beginning", ManyAttributes(2000, std::string(8192, 'n')), false,
         XmlFileProblem::kTooDeep},
        {"other top-level element", "<Root>" + Port("COM1", "<Result/>") + "</Root>", false, XmlFileProblem::kNone},
        // Entities that multiply each other: a few hundred bytes that would make gigabytes.
        {"entities that multiply each other", MultiplyingEntities("laugh laugh laugh laugh laugh laugh laugh laugh", 'j'),
         false, XmlFileProblem::kEntitiesTooLarge},
        // The same into nothing: the text never grows, the work would not end.
        {"entities that multiply each other into nothing", MultiplyingEntities("", 'p'), false,
         XmlFileProblem::kEntitiesTooLarge},
        {"empty", "", false, XmlFileProblem::kNone},
        {"blank, in UTF-16", ToWide(" \r\n", WideForm::kUtf16Le, true), false, XmlFileProblem::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SerialPortEntry> ports;
        XmlFileProblem problem = XmlFileProblem::kNone;
        EXPECT_EQ(ReadTransactionXml(c.xml.data(), c.xml.size(), &ports, &problem), c.read);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(XmlFileProblemMessage(problem).empty(), c.problem == XmlFileProblem::kNone);
    }

    // A code unit that is no character stands as U+FFFD; the text is read.
    const std::string named = Norv(Port("A", ""));
    std::string lone = ToWide(named, WideForm::kUtf16Le, true);
    lone.replace(2 + 2 * named.find("\"A\"") + 2, 2, std::string("\x00\xD8", 2));
    std::vector<SerialPortEntry> ports;
    XmlFileProblem problem = XmlFileProblem::kTooDeep;
    ASSERT_TRUE(ReadTransactionXml(lone.data(), lone.size(), &ports, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kNone);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, wxString(L"\uFFFD"));

    TempDir dir;
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(dir.file("missing.xml")), &ports, {}, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kMissing);
    EXPECT_TRUE(XmlFileProblemMessage(problem).empty());
    // What is not a regular file is taken for none, as for every part of a recording.
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(dir.path()), &ports, {}, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kMissing);
    // A name that cannot be opened: a link to itself.
    const std::string loop = dir.file("loop.xml");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(loop), &ports, {}, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kUnreadable);
    EXPECT_FALSE(XmlFileProblemMessage(problem).empty());
    // Larger than the bound: refused by its size, before anything is read.
    const std::string large = dir.file("large.xml");
    ASSERT_TRUE(testsupport::WriteFileBytes(large, {}));
    ASSERT_EQ(truncate(large.c_str(), 65L << 20), 0);
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(large), &ports, {}, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kTooLarge);
    EXPECT_FALSE(XmlFileProblemMessage(problem).empty());
    // A read stopped on request is no fault of the file.
    const std::string xml = dir.file("rec.xml");
    const std::string text = Norv(Repeat(Port("A", "<Result/>"), 10000));
    ASSERT_TRUE(testsupport::WriteFileBytes(xml, std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_FALSE(ReadTransactionFile(wxString::FromUTF8(xml), &ports, [] { return true; }, &problem));
    EXPECT_EQ(problem, XmlFileProblem::kNone);
}

TEST(TransactionFileTest, ModerateNestingAndSelfClosingRunsStillRead) {
    // Thousands of siblings and a few levels of unrelated nesting are well inside the bound.
    std::string results;
    for (int i = 0; i < 5000; ++i) results += "<Result Start=\"" + std::to_string(i) + "\"/>";
    const std::string deep = Repeat("<d a='/>'>", 100) + Repeat("</d>", 100);
    std::vector<SerialPortEntry> ports;
    ASSERT_TRUE(ReadText(Norv("<!-- <x><x><x> -->" + deep + Port("COM2", results)), &ports));
    // A few hundred attributes on one element, and '=' inside values, are no reason to refuse.
    std::vector<SerialPortEntry> attributed;
    ASSERT_TRUE(ReadText(ManyAttributes(300), &attributed));
    ASSERT_EQ(attributed.size(), 1u);
    ASSERT_TRUE(ReadText(Norv(Port("A=B", "<Result Start=\"1\" End=\"2\"><Line Value=\"" + Repeat("x=1 ", 9000) +
                                              "\"/></Result>")), &attributed));
    EXPECT_EQ(attributed[0].name, "A=B");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].records.size(), 5000u);
    EXPECT_EQ(ports[0].records[4999].m_start, 4999000);
}

TEST(TransactionFileTest, HugeTextsKeepTheLargest16BitCountAndBoundedLines) {
    wxString text = wxString('y', 40000) + "\r\n";
    for (int i = 0; i < 40000; ++i) text += "x\n";
    const SerialRecord r = MakeSerialRecord(0, 0, text);
    EXPECT_EQ(r.m_lineCount, 32767);
    EXPECT_EQ(r.m_widestLine, static_cast<int>(kMaxTransactionLineChars));
    // What is kept is what is counted: the lines, cut, one line feed apart.
    EXPECT_EQ(r.m_text.length(), kMaxTransactionLineChars + 32766 * 2);
    EXPECT_TRUE(r.m_text.StartsWith(wxString('y', kMaxTransactionLineChars) + "\nx\nx"));
    EXPECT_EQ(SplitTransactionLines(r.m_text).size(), 32767u);
}

// The oracle for the streaming reader: the same reading done on TinyXML's whole tree of the
// decoded text.
bool ReadWithTree(std::string xml, std::vector<SerialPortEntry>* ports) {
    DecodeXmlFileBytes(&xml);
    std::string text;
    for (size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '\r' && i + 1 < xml.size() && xml[i + 1] == '\n') continue;
        text += xml[i] == '\r' ? '\n' : xml[i];
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr,
              IsStrictUtf8(text.data(), text.size()) ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    if (doc.Error()) return false;
    const TiXmlElement* norv = doc.FirstChildElement("Norv");
    if (!norv) return false;
    auto attribute = [](const TiXmlElement* e, const char* name) {
        const char* v = e->Attribute(name);
        return v ? DecodeRecordingBytes(v, std::strlen(v)) : wxString();
    };
    for (const TiXmlElement* posatm = norv->FirstChildElement("POSATM"); posatm;
         posatm = posatm->NextSiblingElement("POSATM")) {
        const TiXmlElement* port = posatm->FirstChildElement("Port");
        if (!port) continue;
        SerialPortEntry entry;
        entry.name = attribute(port, "Name");
        for (const TiXmlElement* r = port->FirstChildElement("Result"); r; r = r->NextSiblingElement("Result")) {
            const TiXmlElement* line = r->FirstChildElement("Line");
            entry.records.push_back(MakeSerialRecord(int64_t(ParseTransactionSeconds(r->Attribute("Start"))) * 1000,
                                                     int64_t(ParseTransactionSeconds(r->Attribute("End"))) * 1000,
                                                     line ? attribute(line, "Value") : wxString()));
        }
        if (!entry.name.empty()) ports->push_back(std::move(entry));
    }
    return true;
}

// Whether the streaming reader gives what the tree gives; the difference is reported.
::testing::AssertionResult AgreesWithTree(const std::string& xml) {
    std::vector<SerialPortEntry> expected, got;
    const bool expectedOk = ReadWithTree(xml, &expected);
    if (ReadTransactionXml(xml.data(), xml.size(), &got) != expectedOk)
        return ::testing::AssertionFailure() << "the tree " << (expectedOk ? "accepts" : "refuses") << " it";
    if (got.size() != expected.size()) return ::testing::AssertionFailure() << got.size() << " ports, not " << expected.size();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].name != expected[i].name) return ::testing::AssertionFailure() << "port " << i << " is named " << got[i].name;
        if (got[i].records.size() != expected[i].records.size())
            return ::testing::AssertionFailure() << "port " << i << " has " << got[i].records.size() << " records";
        for (size_t j = 0; j < got[i].records.size(); ++j) {
            const SerialRecord &a = got[i].records[j], &b = expected[i].records[j];
            if (a.m_start != b.m_start || a.m_end != b.m_end || a.m_text != b.m_text || a.m_lineCount != b.m_lineCount ||
                a.m_widestLine != b.m_widestLine)
                return ::testing::AssertionFailure() << "record " << j << " of port " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

const std::vector<std::string>& OracleDocuments() {
    const std::string p = "<POSATM><Port Name=\"A\"><Result Start=\"1\" End=\"2\"><Line Value=\"x\"/></Result></Port></POSATM>";
    static const std::vector<std::string> documents = {
        // Accepted
        "<?xml version=\"1.0\"?><!DOCTYPE Norv><!-- a <Norv> --><Norv>text > here" + p + "</Norv>",
        "<Norv><POSATM><Port Name=COM1><Result Start=5 End=6><Line Value=unquoted/></Result></Port></POSATM></Norv>",
        "<Norv><POSATM><Port Name='say \"hi\"'><Result Start=\"1\"End=\"2\"/></Port  ></POSATM ></Norv \n>",
        "<Other/>  <Norv>" + p + "</Norv><Norv><POSATM><Port Name=\"second Norv\"/></POSATM></Norv> trailing text",
        "<Norv><?xml inside?><?pi x?><1abc><!unknown>" + p + "</Norv></stray>",
        "<Norv><POSATM><Port Name=\"B\"><![CDATA[<Result Start=\"5\"/>]]><Result Start=\"&#55;\" End=\"&#x38;\">"
        "<Line Value=\"&amp;&lt;&gt;&quot;&apos;&foo; &#65;\"/></Result></Port></POSATM></Norv>",
        "<Norv><POSATM><Port Name=\"C\"><Deeper><Result Start=\"9\"/></Deeper><Result><X/><Line/><Line Value=\"2\"/>"
        "</Result></Port><Port Name=\"D\"/></POSATM></Norv>",
        "<Norv><POSATM><Port x=\"1\"\xEF\xBB\xBFName=\"E\"><Result x:y=\"1\" _z='2' a.b-c=\"3\"/>"
        "</Port></POSATM><_e/><a x=></a></Norv>",
        "<Norv/>",
        "<Norv><POSATM><Port Name=\"a<b\"><Result Start=\"1\"><Line Value=\"l1\r\nl2\"/></Result></Port></POSATM></Norv>",
        "\xEF\xBB\xBF<Norv>" + p + "</Norv>\0<Norv><junk",
        "<Norv><POSATM><Port Name=\"caf\xE9\">" + std::string("<Result Start=\"4\"/>") + "</Port></POSATM></Norv>",
        "<!-- only a comment -->",
        "<?XML version='1.0'?><Norv>" + p + "</Norv>",
        "<Norv>a &#65; b &#x42; c &amp;" + p + "&#x<x>x1;</Norv>",
        "<?xml version=\"&#xZ;\"?><Norv>" + p + "</Norv>",
        "<Norv>" + p + "<?xml version='1' encoding=\"&#9;\"?></Norv>",
        "<Norv><POSATM><Port Name=\"&#x41\" x=\"x;\"><Result Start='&#49;&#50;'/></Port></POSATM></Norv>",
        // Refused
        "junk<Norv>" + p + "</Norv>",
        "<Norv>" + p + "</Norvx>",
        "<Norv><POSATM><Port Name=\"A\"><Result></Result2></Port></POSATM></Norv>",
        "<Norv>" + p,
        "<Norv><a b='1' b='2'/>" + p + "</Norv>",
        "<Norv><a b/>" + p + "</Norv>",
        "<Norv><a b=x\"y/>" + p + "</Norv>",
        "<Norv><a / >" + p + "</Norv>",
        "<Norv><!-- never closed " + p + "</Norv>",
        "<Norv><a b=\"never closed/>" + p + "</Norv>",
        "<Norv><POSATM",
        "<Norv/><second",
        "<Norv/><second>",
        "<Norv>" + p + "</Norv><bad =\"1\"/>",
        "<Norv><a></b></a>" + p + "</Norv>",
        "",
        "   \n",
        "just text",
    };
    return documents;
}

TEST(TransactionFileTest, StreamingReadAgreesWithTheParsersTree) {
    for (const std::string& xml : OracleDocuments()) EXPECT_TRUE(AgreesWithTree(xml)) << xml;
    // Damaged copies of those: bytes replaced, dropped or doubled, markup characters put in.
    testsupport::XmlDamage damage(13);
    for (int i = 0; i < 20000; ++i) {
        const std::string xml = damage.Next(OracleDocuments());
        ASSERT_TRUE(AgreesWithTree(xml)) << xml;
    }
}

}  // namespace
