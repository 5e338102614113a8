#pragma once

// Checks run on an untrusted xml text before TinyXML parses it.

// Whether the parser would handle the text in bounded stack and time: element nesting of at
// most 256 (the parser recurses per level) and at most 16 million attribute comparisons (it
// checks each new attribute against every earlier one of its element, so an element of tens
// of thousands of attributes would keep it busy for hours; real elements have a handful).
bool XmlWithinParserBounds(const char* p, const char* end);
