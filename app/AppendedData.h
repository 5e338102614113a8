#pragma once
// Detection of a recording appended to an executable (the self-contained player) and the copy
// of its embedded xml at start-up.
#include <cstdint>
#include <string>

#include "recording/AppendedDataHeader.h"

enum class AppendedDataState {
    kNone,           // a plain player (or not one that could be read: see readError)
    kFound,          // a recording, its parts in the header
    kCutShort,       // a self-contained player cut short (a copy or a download that stopped early)
    kHeaderDamaged,  // a recording follows the image, but neither its header nor its bytes say where its parts lie
};

struct AppendedDataLookup {
    AppendedDataState state = AppendedDataState::kNone;
    AppendedDataHeader header;  // kFound
    // The system's error when the file could not be opened or read (EIO, ...), 0 when it was
    // read: a read that failed is not a player without a recording.
    int readError = 0;
};

// Reads the header behind the executable image of path. Found when the header describes the
// file exactly: PSI right behind the header, the xml (if any) behind the PSI, the PS behind
// them, and the PS ending at the end of the file. When it does not but an index follows it, the
// header was damaged (a changed byte): the parts are found where the other fields, or the
// index's own length and the program stream's start, put them. Cut short when the header
// describes parts ending past the end of the file and the index's last packet is not there.
// Anything else is a plain player.
AppendedDataLookup LookUpAppendedData(const std::string& path);

// LookUpAppendedData found a recording: *header says where its parts lie.
bool AppendedDataExists(const std::string& path, AppendedDataHeader* header, int* readError = nullptr);

// LookUpAppendedData found a self-contained player cut short.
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
