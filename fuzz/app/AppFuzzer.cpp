// First byte chooses the input: 0 an executable image with whatever follows it (the appended
// header check), anything else a ZIP archive unpacked into a fresh private directory (names
// must never reach outside it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <wx/log.h>
#include <wx/mstream.h>

#include "app/AppendedData.h"
#include "app/LocaleArchive.h"
#include "app/TempDirectory.h"
#include "platform/ExecutableImage.h"

// The real program links its archive here; the fuzzer has none.
extern "C" {
extern const unsigned char clipora_locale_archive[];
extern const unsigned char clipora_locale_archive_end[];
const unsigned char clipora_locale_archive[1] = {0};
const unsigned char clipora_locale_archive_end[1] = {0};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* rest = data + 1;
    size_t restSize = size - 1;
    static const struct Base {
        std::string path = MakePrivateTempDirectory("fuzz_app");
        ~Base() { RemoveDirectoryTree(path); }
    } base;
    if (base.path.empty()) std::abort();
    if (data[0] == 0) {
        uint64_t end = 0;
        if (!platform::GetExecutableImageEnd(rest, restSize, &end)) return 0;
        if (end + AppendedDataHeader::kSize > restSize) return 0;
        AppendedDataHeader header = AppendedDataHeader::Decode(rest + end);
        if (IsConsistentAppendedHeader(header, end, restSize)) {
            // Accepted headers place every part inside the file.
            if (uint64_t{header.psOffset} + header.psSize != restSize) std::abort();
            if (uint64_t{header.psiOffset} + header.psiSize > header.psOffset) std::abort();
        }
        // A header found again for a damaged one describes the file as a whole one does.
        const std::string file = base.path + "/player";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) std::abort();
        const bool written = std::fwrite(rest, 1, restSize, f) == restSize;
        if (std::fclose(f) != 0 || !written) std::abort();
        const AppendedDataLookup found = LookUpAppendedData(file);
        if (found.state == AppendedDataState::kFound && !IsConsistentAppendedHeader(found.header, end, restSize))
            std::abort();
        return 0;
    }
    std::string dir = base.path + "/unpack";
    RemoveDirectoryTree(dir);
    if (mkdir(dir.c_str(), 0700) != 0) std::abort();
    wxLogNull quiet;
    wxMemoryInputStream in(rest, restSize);
    UnzipToDirectory(in, dir);
    if (!RemoveDirectoryTree(dir)) std::abort();
    return 0;
}
