#pragma once
// A streaming walk over an xml text that accepts and refuses what TinyXML's document parse
// accepts and refuses, without building its tree: a reader that needs a few elements of a
// large file keeps only those, so its memory follows what it keeps, not the file.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// An attribute: its value as the parser gives it (entities decoded in quoted values).
struct XmlAttribute {
    std::string name;
    std::string value;
};

struct XmlTag {
    std::string_view name;
    std::string_view text;  // the tag as written
    std::vector<XmlAttribute> attributes;
    bool empty = false;  // <name/>

    const XmlAttribute* Find(std::string_view attribute) const;
};

class XmlScanHandler {
public:
    virtual ~XmlScanHandler() = default;
    // depth 0 is a top-level element. Returning false ends the walk as a failure.
    virtual bool StartElement(int depth, const XmlTag& tag) = 0;
    // text: the end tag as written; empty after an empty-element tag.
    virtual void EndElement(int depth, std::string_view text) = 0;
};

// Walks the text (UTF-8 or not: the parser's encoding). False when the text is not well-formed
// as TinyXML sees it, has no node, or stop() said so (checked now and then, for a signal during
// a long walk). Where the parser's reading is intricate (character references, declarations,
// UTF-8 mode on text that is not UTF-8) its own node parsers read the piece; they may read a
// few bytes past the end, so such text must be followed by padding NULs.
bool ScanXml(const std::string& text, bool utf8, XmlScanHandler& handler, const std::function<bool()>& stop = {});

// The text cut down to the elements keep() accepts (given the path of names from the root, and
// within accepted parents only) and the root; tags kept as written, text content, comments and
// every other element left out, so that the parser's tree holds only what a reader looks at.
// False when the text is not well-formed.
bool KeepXmlElements(const std::string& text, const std::function<bool(const std::vector<std::string_view>&)>& keep,
                     std::string* kept);
