#pragma once

// Checks run on an untrusted xml text before TinyXML parses it.

// Whether the parser would handle the text in bounded stack and time: element nesting of at
// most 256 (the parser recurses per level) and at most 16 million attribute comparisons, one of
// a long name counting once per 8 bytes of it (it checks each new attribute's name against every
// earlier one of its element, so an element of tens of thousands of attributes, or of thousands
// with long names sharing their beginning, would keep it busy for hours; real elements have a
// handful of short ones).
bool XmlWithinParserBounds(const char* p, const char* end);
