#pragma once
// Detection of a recording appended to an executable (the self-contained player) and the copy
// of its embedded xml at start-up.
#include <cstdint>
#include <string>

#include "recording/AppendedDataHeader.h"

// Reads the header behind the executable image of path. True only when the header describes
// the file exactly: PSI right behind the header, the xml (if any) behind the PSI, the PS behind
// them, and the PS ending at the end of the file. Anything else is a plain player. *readError
// (when given) is the system's error when the file could not be opened or read (EIO, ...), 0
// when it was read: a read that failed is not a player without a recording.
bool AppendedDataExists(const std::string& path, AppendedDataHeader* header, int* readError = nullptr);

// Whether path carries the header of a recording whose parts end past the end of the file: a
// self-contained player cut short (a copy or a download that stopped early).
bool AppendedDataCutShort(const std::string& path);

// The consistency rule of AppendedDataExists on its own, in 64-bit arithmetic.
bool IsConsistentAppendedHeader(const AppendedDataHeader& header, uint64_t imageEnd,
                                uint64_t fileSize);

enum class EmbeddedXmlResult { kOk, kSeekFailed, kNoBuffer, kCreateFailed, kShortCopy };

// Copies the embedded xml of executable into a new file inside directory (created exclusively,
// named posxml-*.xml). On kOk *xmlPath names the copy, which the caller deletes; on every
// failure nothing is left behind and *xmlPath is empty.
EmbeddedXmlResult CopyEmbeddedXml(const std::string& executable, const AppendedDataHeader& header,
                                  const std::string& directory, std::string* xmlPath);
