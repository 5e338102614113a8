/*
 * Reads the locale ZIP that the linker places between two symbols in the executable, either
 * unpacking it below a directory or serving its message catalogs straight from memory to the
 * toolkit's translation system. LoadRcDataResource yields the archive's bytes. The loader opens a
 * fresh memory stream over them for every request and scans the entries in order. UnzipToDirectory
 * checks each entry name with SafeComponents, creates folders with MakeFolder and writes files
 * that must not already exist.
 */
#include "app/LocaleArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/translation.h>
#include <wx/zipstrm.h>

extern "C" {
extern const unsigned char clipora_locale_archive[];
extern const unsigned char clipora_locale_archive_end[];
}

namespace {

// Splits an archive entry name into its folder components; false for a name that could leave
// the target directory.
bool SafeComponents(const std::string& name, std::vector<std::string>* parts) {
    // Absolute names are refused outright. The loop runs one past the end so the last component is
    // flushed: "a/./b" gives {a, b}, "a/../b" is refused, and "./" yields no part and is refused.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") return false;
            if (!part.empty() && part != ".") parts->push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return !parts->empty();
}

bool MakeFolder(const std::string& path) {
    // Folders are created with mode 0700. An existing entry counts only if lstat, which does not
    // follow links, finds a real directory, so a symbolic link in the way fails.
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The translated text goes in as an argument, not as the format, so a % inside a translation is
// printed as it stands.
void LogWriteFailure() { wxLogError("%s", CannotWriteTempText()); }

class ArchiveTranslationsLoader : public wxTranslationsLoader {
public:
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        const auto archive = Archive();
        wxZipInputStream zip(*archive);
        // For example, language "de" and domain "clipora" look for the entry "de/clipora.mo".
        const wxString wanted = lang + "/" + domain + ".mo";
        std::unique_ptr<wxZipEntry> entry;
        while (entry.reset(zip.GetNextEntry()), entry) {
            if (entry->IsDir() || entry->GetInternalName() != wanted) continue;
            wxMemoryOutputStream bytes;
            zip.Read(bytes);
            // A read that ended any other way than at the entry's end gives no catalog.
            if (zip.GetLastError() != wxSTREAM_EOF && zip.GetLastError() != wxSTREAM_NO_ERROR) return nullptr;
            const size_t size = bytes.GetSize();
            wxCharBuffer data(size);
            bytes.CopyTo(data.data(), size);
            return wxMsgCatalog::CreateFromData(data, domain);
        }
        return nullptr;
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        const auto archive = Archive();
        wxZipInputStream zip(*archive);
        std::unique_ptr<wxZipEntry> entry;
        while (entry.reset(zip.GetNextEntry()), entry) {
            const wxString name = entry->GetInternalName();
            // "de/clipora.mo" yields "de". A deeper name such as "x/de/clipora.mo" does not match,
            // because its part after the first slash is "de/clipora.mo".
            if (!entry->IsDir() && name.AfterFirst('/') == domain + ".mo") languages.Add(name.BeforeFirst('/'));
        }
        return languages;
    }

private:
    static std::unique_ptr<wxInputStream> Archive() {
        const void* data = nullptr;
        size_t size = 0;
        LoadRcDataResource("locale", &data, &size);
        return std::make_unique<wxMemoryInputStream>(data, size);
    }
};

}  // namespace

wxTranslationsLoader* NewArchiveTranslationsLoader() { return new ArchiveTranslationsLoader; }

wxString CannotWriteTempText() {
    return _("Cannot write temp file. Please check that this system's temporary directory exists and is writeable.");
}

bool LoadRcDataResource(const std::string& name, const void** data, size_t* size) {
    if (name != "locale") return false;
    *data = clipora_locale_archive;
    *size = static_cast<size_t>(clipora_locale_archive_end - clipora_locale_archive);
    // The size is the distance between the two linker symbols; an empty archive reports false.
    return *data != nullptr && *size != 0;
}

bool UnzipToDirectory(wxInputStream& input, const std::string& directory) {
    wxZipInputStream zip(input);
    std::unique_ptr<wxZipEntry> entry;
    while (entry.reset(zip.GetNextEntry()), entry) {
        std::vector<std::string> parts;
        std::string name = entry->GetInternalName().utf8_string();
        if (!SafeComponents(name, &parts)) return false;
        // SafeComponents guarantees at least one part, so parts.size() - 1 cannot wrap. A
        // directory entry creates all its parts as folders, a file all but the last.
        size_t folders = entry->IsDir() ? parts.size() : parts.size() - 1;
        std::string path = directory;
        for (size_t i = 0; i < folders; ++i) {
            path += "/" + parts[i];
            if (!MakeFolder(path)) return false;
        }
        if (entry->IsDir()) continue;
        path += "/" + parts.back();
        // O_EXCL and O_NOFOLLOW make the open fail when a file or a link already sits at the path,
        // so nothing is written through an existing entry.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            LogWriteFailure();
            return false;
        }
        char buffer[65536];
        bool ok = true;
        while (ok && zip.CanRead()) {
            zip.Read(buffer, sizeof buffer);
            size_t got = zip.LastRead();
            if (got == 0) break;
            // write may accept fewer bytes than asked; the loop resumes at done until the chunk is
            // written or a call fails.
            for (size_t done = 0; ok && done < got;) {
                ssize_t n = write(fd, buffer + done, got - done);
                if (n <= 0) ok = false;
                else done += static_cast<size_t>(n);
            }
        }
        // A damaged entry (bad CRC, cut short) must not be taken for a catalog.
        if (zip.GetLastError() != wxSTREAM_NO_ERROR && zip.GetLastError() != wxSTREAM_EOF) ok = false;
        if (close(fd) != 0) ok = false;
        if (!ok) {
            // A partly written file is removed so it is not read later.
            unlink(path.c_str());
            LogWriteFailure();
            return false;
        }
    }
    // The archive counts as unpacked only when its last read ended cleanly at the archive's end.
    return zip.GetLastError() == wxSTREAM_NO_ERROR || zip.GetLastError() == wxSTREAM_EOF;
}
