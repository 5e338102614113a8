#pragma once
// A recording's xml file as the xml readers take it, and what keeps one from being read. Other
// writers than the recorders' own exports make these files: Windows tools write UTF-16 (with a
// byte-order mark or without), mark UTF-8 with one, name an encoding the bytes do not have, or
// put a document type declaration with an internal subset before the root.
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

enum class XmlFileProblem {
    kNone,           // read
    kMissing,        // there is no such file, or it is no regular file: nothing to tell, the file is optional
    kUnreadable,     // opening or reading it failed
    kTooLarge,       // beyond the bound of what is read
    kNotWellFormed,  // not xml the parser reads
    kTooDeep,        // nested too deeply, or too many attributes in an element, for the parser
    kTooManyEntities,   // its document type declares more entities than any real file does
    kEntitiesTooLarge,  // its entities expand too far: into too much text, or by too many steps
};

// The text the parsers read, made in place from the file's bytes:
// - UTF-16 and UTF-32, told by a byte-order mark, or UTF-16 without one by the NUL byte beside
//   the first character, become UTF-8 (a code unit that is no character becomes U+FFFD);
// - a text that is UTF-8 (converted or as written) gets a UTF-8 byte-order mark, so that it is
//   read as UTF-8 whatever encoding its declaration names;
// - another text whose declaration names a code page other than CP1252 and its kin (Latin-1,
//   ASCII), windows-1251 or Shift_JIS say, is converted from it to UTF-8 where the system knows
//   the code page; any other text is left as it is (read byte by byte, its values decoded as
//   UTF-8 or else CP1252);
// - it ends at its first NUL, where the parser stops reading;
// - a document type declaration before the root is blanked, internal subset and all: the
//   parser would take the first '>' inside the subset for the declaration's end, and the rest
//   of the subset for text that ends the document before its root. The values of the general
//   entities the subset declares are put where the document's text and attribute values refer
//   to them (the parser knows only its five own, and drops the '&' of any other).
// kTooManyEntities or kEntitiesTooLarge when the entities are past the bounds of what is read
// (entities that multiply each other); kNone otherwise. *entitySteps (when given): the steps that
// replacing the references took: past XmlEntityStepBudget of the text's size by one reference
// at most.
XmlFileProblem DecodeXmlFileBytes(std::string* text, uint64_t* entitySteps = nullptr);

// The steps replacing entity references may take in a text of that many bytes: a reference
// costs 16, and every byte a value brings one. Beyond them the entities expand too far.
uint64_t XmlEntityStepBudget(size_t textSize);

// Whether a decoded text holds nothing but blanks (and byte-order marks): an empty file, which
// has nothing to read and is no fault.
bool IsBlankXmlText(const std::string& text);

// The file's bytes, at most maxBytes of them. kNone when read; kMissing, kUnreadable or
// kTooLarge otherwise.
XmlFileProblem ReadXmlFileBytes(const std::string& path, size_t maxBytes, std::string* bytes);

// What the user is told of a file that was not read (translated); empty for kNone and kMissing.
wxString XmlFileProblemMessage(XmlFileProblem problem);
