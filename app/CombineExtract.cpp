// The batch runs: combine a recording with the player into a self-contained executable, and
// extract the recording again. Inputs are opened first and outputs are written to a temporary
// file beside the target and renamed only on success, so a failed or refused run never
// damages an existing file, in particular not one of its own inputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "app/AppendedData.h"
#include "app/BatchInterrupt.h"
#include "app/CliporaPro.h"
#include "app/TempDirectory.h"
#include "playback/BidiText.h"
#include "platform/ExecutableImage.h"
#include "platform/PendingFile.h"
#include "platform/RegularFile.h"
#include "playback/FileNames.h"
#include "recording/PsFile.h"
#include "recording/BundleWriter.h"

namespace {

constexpr uint64_t kMaxBundleSize = uint64_t{1} << 32;
constexpr size_t kPiece = 0x100000;

// Batch runs catch their own signals; in the window, Save As runs the same copies.
bool Interrupted() { return BatchInterrupted() || CliporaPro::SignalReceived(); }

class ScopedFile {
public:
    ScopedFile() = default;
    ~ScopedFile() { Close(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    bool OpenForReading(const std::string& path) {
        m_file = platform::OpenRegularFileStream(path);
        return m_file != nullptr;
    }
    void Adopt(std::FILE* file) { m_file = file; }
    std::FILE* get() const { return m_file; }
    std::FILE* release() {
        std::FILE* f = m_file;
        m_file = nullptr;
        return f;
    }
    void Close() {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
    }

private:
    std::FILE* m_file = nullptr;
};

uint64_t SizeOf(std::FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Where a copy stopped short.
struct CopyFault {
    enum Side { NONE, READ, WRITE, STOPPED } side = NONE;
    int error = 0;  // the system's error number; 0 for a read that found the end of the input
};

bool CopyRange(int in, uint64_t offset, uint64_t size, int out, uint8_t* buffer, CopyFault* fault) {
    const auto failed = [fault](CopyFault::Side side, int error) {
        // A signal cuts a read or write short too; it is a stop, not a failure of the file.
        fault->side = Interrupted() ? CopyFault::STOPPED : side;
        fault->error = error;
        return false;
    };
    while (size > 0) {
        if (Interrupted()) return failed(CopyFault::STOPPED, 0);
        size_t piece = size < kPiece ? static_cast<size_t>(size) : kPiece;
        size_t got = 0;
        while (got < piece) {
            ssize_t n = pread(in, buffer + got, piece - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR && !Interrupted()) continue;
            if (n <= 0) return failed(CopyFault::READ, n < 0 ? errno : 0);
            got += static_cast<size_t>(n);
        }
        for (size_t done = 0; done < piece;) {
            ssize_t n = write(out, buffer + done, piece - done);
            if (n < 0 && errno == EINTR && !Interrupted()) continue;
            if (n <= 0) return failed(CopyFault::WRITE, n < 0 ? errno : ENOSPC);
            done += static_cast<size_t>(n);
        }
        offset += piece;
        size -= piece;
    }
    return true;
}

// A copy cut short by a signal is reported once the run has removed its files.
void ReportCopyFailure(const wxString& message) {
    if (!Interrupted()) wxLogError("%s", message);
}

// A refusal said whole in the user's language: sentence is the catalog's "... (%s: %s)", filled
// with the file and why, each kept in its own reading order.
void SayRefused(const wxString& sentence, const wxString& path, const wxString& why) {
    wxLogError(sentence, IsolatedInMessage(DisplayFileName(path)), IsolatedInMessage(why));
}

wxString CannotCreateOutput() { return _("Cannot create output PS or PSI file.  Could not open output file. (%s: %s)"); }

// Removes an output that was not finished when the run returns, and says so when it cannot (its
// folder made read-only meanwhile): a hidden partial file would otherwise stay without a word.
class DiscardUnfinished {
public:
    explicit DiscardUnfinished(platform::PendingFile& file) : m_file(file) {}
    ~DiscardUnfinished() {
        const std::string left = m_file.TemporaryPath();
        if (!left.empty() && !m_file.Discard())
            SayRefused(_("Cannot remove the partial output. Remove it by hand (%s: %s)"), FileNameFromBytes(left),
                       FileWriteProblem(errno));
    }
    DiscardUnfinished(const DiscardUnfinished&) = delete;
    DiscardUnfinished& operator=(const DiscardUnfinished&) = delete;

private:
    platform::PendingFile& m_file;
};

bool StartsWithPackHeader(std::FILE* file) {
    uint8_t head[4] = {};
    return pread(fileno(file), head, sizeof head, 0) == ssize_t(sizeof head) &&
           std::memcmp(head, kPsPackHeader, sizeof head) == 0;
}

// Whether the PS with its index beside it is a recording with something in it that the
// player can play: packets without a stream map to tell what they hold are not. *readError: the
// system refused a read of it (0 when none was).
bool IsRecording(const std::string& psPath, int* readError) {
    PsFile probe;
    *readError = 0;
    if (probe.Open(psPath, 0, 0) != PS_OK) {
        *readError = probe.LastReadError();
        return false;
    }
    *readError = probe.ScanReadError();
    if (*readError != 0) return false;
    for (uint32_t c = 0; c < PS_MAX_CHANNELS; ++c) {
        PsChannelInfo info;
        if (probe.GetEntryCount(c) > 0 && probe.GetChannelInfo(c, &info) == PS_OK) return true;
    }
    return false;
}

void ShowTooLarge() {
    wxLogError(_("This PS file is too large to export as an executable file."));
}

// Why a read stopped short: the system's error, or the end of the input at `atEnd`.
wxString ReadProblem(int error, const wxString& atEnd) { return error == 0 ? atEnd : _("read error"); }

wxString CannotCopyPlayer() { return _("Cannot find or copy Clipora.exe! Failing (%s: %s)"); }

// The player without whatever recording it may carry: a copy of its image only, in the
// temporary folder. Says why when it cannot be made.
bool CopyPlayerImage(const std::string& player, uint64_t imageEnd, ScopedFile* copy,
                     std::string* copyPath) {
    const wxString playerName = FileNameFromBytes(player);
    int in = platform::OpenRegularFile(player);
    if (in < 0) {
        SayRefused(CannotCopyPlayer(), playerName, FileOpenProblem(playerName, _("read error")));
        return false;
    }
    const std::string folder = TempFolder();
    std::string pattern = folder + "/exXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int out = mkostemp(buffer.data(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        close(in);
        SayRefused(CannotCopyPlayer(), FileNameFromBytes(folder), FileWriteProblem(error));
        return false;
    }
    *copyPath = buffer.data();
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[kPiece]);
    CopyFault fault;
    bool ok = data && CopyRange(in, 0, imageEnd, out, data.get(), &fault);
    close(in);
    std::FILE* file = ok ? fdopen(out, "rb") : nullptr;
    if (!file) {
        close(out);
        if (fault.side == CopyFault::READ)
            SayRefused(CannotCopyPlayer(), playerName, ReadProblem(fault.error, _("cut short")));
        else if (fault.side == CopyFault::WRITE)
            SayRefused(CannotCopyPlayer(), FileNameFromBytes(folder), FileWriteProblem(fault.error));
        else
            ReportCopyFailure(_("Cannot find or copy Clipora.exe! Failing"));
        return false;
    }
    copy->Adopt(file);
    return true;
}

}  // namespace

bool CliporaPro::Combine(const wxString& output, const wxString& input, const wxString& playerPath) {
    const std::string psPath = FileNameBytes(input);
    const std::string psiPath = psPath + "i";
    wxFileName xmlName(input);
    xmlName.SetExt("xml");
    const std::string xmlPath = FileNameBytes(xmlName.GetFullPath());
    struct stat xmlStat;
    const bool haveXml = stat(xmlPath.c_str(), &xmlStat) == 0 && S_ISREG(xmlStat.st_mode);
    const std::string running = FileNameBytes(GetExecutablePath());
    const std::string player = playerPath.empty() ? running : FileNameBytes(playerPath);
    const std::string outPath = FileNameBytes(output);

    // Refuse to write over any input, whatever name it goes by.
    platform::FileIdentity out = platform::IdentityOf(outPath);
    for (const std::string& in : {player, running, psPath, psiPath, xmlPath}) {
        if (platform::SameFile(out, platform::IdentityOf(in))) {
            wxLogError(_("The output file is one of the input files. Failing"));
            return false;
        }
    }

    uint64_t imageEnd = 0;
    if (!platform::GetExecutableImageEnd(player, &imageEnd)) imageEnd = 0;
    ScopedFile ps, psi, xml;
    if (!ps.OpenForReading(psPath)) {
        SayRefused(_("Cannot open ps file!. Failing (%s: %s)"), input, FileOpenProblem(input, NotARecording()));
        return false;
    }
    if (!psi.OpenForReading(psiPath)) {
        // With no index beside it, an input that does not even start as a program stream (an
        // index, an xml file or a player given by mistake) is itself what is wrong.
        struct stat st;
        if (stat(psiPath.c_str(), &st) != 0 && errno == ENOENT && !StartsWithPackHeader(ps.get())) {
            // An empty one is named as such, as the window names it.
            SayRefused(_("Cannot open ps file!. Failing (%s: %s)"), input, FileOpenProblem(input, NotARecording()));
            return false;
        }
        const wxString name = input + "i";
        SayRefused(_("Cannot open psi file!. Failing (%s: %s)"), name, FileOpenProblem(name, NotARecording()));
        return false;
    }
    if (haveXml && !xml.OpenForReading(xmlPath)) {
        const wxString name = xmlName.GetFullPath();
        SayRefused(_("Cannot open pos file!. Failing (%s: %s)"), name, FileOpenProblem(name, NotARecording()));
        return false;
    }
    // The inputs as they are checked below; the run fails when one is not so up to its end.
    BundleInputState psState, psiState, xmlState;
    const bool measured = BundleInputState::Of(ps.get(), &psState) && BundleInputState::Of(psi.get(), &psiState) &&
                          BundleInputState::Of(xml.get(), &xmlState);
    if (imageEnd == 0) {
        wxLogError(_("Cannot find or copy Clipora.exe! Failing"));
        return false;
    }
    // A bundle with an empty PS or PSI would not be recognised as one, and an empty xml would
    // make its header inconsistent: refuse the former, leave the latter out.
    if (SizeOf(ps.get()) == 0 || SizeOf(psi.get()) == 0) {
        wxLogError(_("The PS or PSI file is empty. Failing"));
        return false;
    }
    if (haveXml && SizeOf(xml.get()) == 0) xml.Close();
    const bool withXml = xml.get() != nullptr;
    uint64_t total = imageEnd + SizeOf(ps.get()) + SizeOf(psi.get()) +
                     (withXml ? SizeOf(xml.get()) : 0);
    if (total >= kMaxBundleSize) {
        ShowTooLarge();
        return false;
    }
    // A player whose recording cannot be opened would be no player at all.
    int readError = 0;
    if (!IsRecording(psPath, &readError)) {
        SayRefused(_("Cannot open ps file!. Failing (%s: %s)"), input, readError != 0 ? _("read error") : NotARecording());
        return false;
    }

    ScopedFile copy;
    std::string copyPath;
    struct RemoveCopy {
        std::string* path;
        ~RemoveCopy() {
            if (!path->empty()) unlink(path->c_str());
        }
    } removeCopy{&copyPath};
    if (!CopyPlayerImage(player, imageEnd, &copy, &copyPath)) return false;

    platform::PendingFile pending(outPath);
    DiscardUnfinished discard(pending);
    std::FILE* outFile = pending.Create() ? fdopen(pending.fd(), "wb") : nullptr;
    if (!outFile) {
        SayRefused(_("Cannot open output file!. Failing (%s: %s)"), output, FileWriteProblem(errno));
        return false;
    }
    pending.ForgetFd();  // the writer closes the stream

    // From here the writer owns the inputs and closes them.
    BundleWriter writer(copy.release(), ps.release(), psi.release(), withXml ? xml.release() : nullptr);
    writer.SetStopCheck(&Interrupted);
    if (measured) writer.SetCheckedStates(psState, psiState, withXml ? xmlState : BundleInputState{});
    int result = writer.Write(outFile);
    writer.CloseAll();
    if (result == BUNDLE_TOO_LARGE) {
        ShowTooLarge();
        return false;
    }
    if (result != BUNDLE_OK) {
        const BundleFailure& failure = writer.Failure();
        if (failure.kind == BundleFailure::STOPPED || Interrupted()) return false;
        if (failure.kind == BundleFailure::WRITE) {
            SayRefused(_("Cannot write the executable file. Failing (%s: %s)"), output, FileWriteProblem(failure.error));
            return false;
        }
        // An input: the player's copy stands for the player.
        wxString name = FileNameFromBytes(player);
        if (failure.part == BUNDLE_PS_FAILED) name = input;
        else if (failure.part == BUNDLE_PSI_FAILED) name = input + "i";
        else if (failure.part == BUNDLE_XML_FAILED) name = xmlName.GetFullPath();
        const wxString why = failure.kind == BundleFailure::CHANGED ? _("changed while it was being copied")
                                                                      : _("read error");
        SayRefused(failure.part == BUNDLE_EXECUTABLE_FAILED ? CannotCopyPlayer()
                                                            : _("Cannot copy the recording. Failing (%s: %s)"),
                   name, why);
        return false;
    }
    BatchInterruptsHeld held;
    if (Interrupted()) return false;
    if (!pending.Finish(0755) || !pending.Commit()) {
        SayRefused(_("Cannot write the executable file. Failing (%s: %s)"), output, FileWriteProblem(errno));
        return false;
    }
    return true;
}

wxString CliporaPro::NoRecordingReason(AppendedDataState state) {
    switch (state) {
    case AppendedDataState::kCutShort:
        return RecordingCutShort();
    case AppendedDataState::kHeaderDamaged:
        return RecordingHeaderDamaged();
    case AppendedDataState::kNone:
    case AppendedDataState::kFound:
        break;
    }
    return _("no recording in this player");
}

bool CliporaPro::Extract(const wxString& executable, const wxString& output) {
    const std::string exePath = FileNameBytes(executable);
    int readError = 0;
    const auto refuseExecutable = [&executable, &readError] {
        // A player whose reading failed may well carry a recording: it is not called one without.
        wxString why = _("read error");
        if (readError == 0)
            why = CliporaPro::NoRecordingReason(LookUpAppendedData(FileNameBytes(executable)).state);
        SayRefused(_("Cannot open exe file!. Failing (%s: %s)"), executable, FileOpenProblem(executable, why));
        return false;
    };
    AppendedDataHeader header;
    if (!AppendedDataExists(exePath, &header, &readError)) return refuseExecutable();
    int in = platform::OpenRegularFile(exePath);
    if (in < 0) return refuseExecutable();
    struct CloseIn {
        int fd;
        ~CloseIn() { close(fd); }
    } closeIn{in};
    // The parts are copied from the player as it was when its header was read: one written
    // meanwhile (cut, grown or rewritten) would give a PS and an index of two different files.
    const auto stateOf = [in](struct stat* st) { return fstat(in, st) == 0; };
    struct stat before {};
    const auto changed = [&](const struct stat& now) {
        return now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
               now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    };
    const auto refuseChanged = [&executable] {
        SayRefused(_("Cannot read the embedded recording. Failing (%s: %s)"), executable,
                   _("changed while it was being copied"));
        return false;
    };
    if (!stateOf(&before) || uint64_t(before.st_size) != uint64_t(header.psOffset) + header.psSize)
        return refuseChanged();

    struct Part {
        uint64_t offset, size;
        std::string path;
    };
    wxFileName xmlName(output);
    xmlName.SetExt("xml");
    const std::string outPath = FileNameBytes(output);
    std::vector<Part> parts = {{header.psOffset, header.psSize, outPath},
                               {header.psiOffset, header.psiSize, outPath + "i"}};
    // A bundle without xml leaves any xml file beside the output alone.
    if (header.xmlSize != 0) parts.push_back({header.xmlOffset, header.xmlSize, FileNameBytes(xmlName.GetFullPath())});

    platform::FileIdentity source = platform::IdentityOf(exePath);
    platform::FileIdentity running = platform::IdentityOf(FileNameBytes(GetExecutablePath()));
    // An output named *.xml would also be the xml's name: the later rename would silently
    // replace the extracted PS.
    if (parts.size() > 2 && wxFileName(output).GetFullPath() == xmlName.GetFullPath()) {
        wxLogError(_("The output file would have the name of the xml file. Failing"));
        return false;
    }
    for (const Part& part : parts) {
        platform::FileIdentity target = platform::IdentityOf(part.path);
        if (platform::SameFile(target, source) || platform::SameFile(target, running)) {
            wxLogError(_("The output file is one of the input files. Failing"));
            return false;
        }
        // The outputs are renamed into place one after the other; a folder in the way of a
        // later one would fail that rename after an earlier output was already replaced.
        struct stat st;
        if (stat(part.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            SayRefused(CannotCreateOutput(), FileNameFromBytes(part.path), FileWriteProblem(EISDIR));
            return false;
        }
    }

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!buffer) {
        wxLogError(_("Cannot allocate copy buffer, PS file not created."));
        return false;
    }
    std::vector<std::unique_ptr<platform::PendingFile>> pending;
    std::vector<std::unique_ptr<DiscardUnfinished>> discards;
    for (const Part& part : parts) {
        pending.push_back(std::make_unique<platform::PendingFile>(part.path));
        platform::PendingFile& out = *pending.back();
        discards.push_back(std::make_unique<DiscardUnfinished>(out));
        if (!out.Create()) {
            SayRefused(CannotCreateOutput(), FileNameFromBytes(part.path), FileWriteProblem(errno));
            return false;
        }
        CopyFault fault;
        if (!CopyRange(in, part.offset, part.size, out.fd(), buffer.get(), &fault)) {
            struct stat now {};
            if (fault.side == CopyFault::READ && fault.error == 0 && stateOf(&now) && changed(now))
                return refuseChanged();
            if (fault.side == CopyFault::READ)
                SayRefused(_("Cannot read the embedded recording. Failing (%s: %s)"), executable,
                           ReadProblem(fault.error, RecordingCutShort()));
            else if (fault.side == CopyFault::WRITE)
                SayRefused(_("Cannot write the output file. Failing (%s: %s)"), FileNameFromBytes(part.path),
                           FileWriteProblem(fault.error));
            return false;
        }
        errno = 0;
        if (!out.Finish(0666)) {
            SayRefused(_("Cannot write the output file. Failing (%s: %s)"), FileNameFromBytes(part.path),
                       FileWriteProblem(errno));
            return false;
        }
    }
    struct stat after {};
    if (!stateOf(&after) || changed(after)) return refuseChanged();
    BatchInterruptsHeld held;
    if (Interrupted()) return false;
    // The PS, its index and its xml belong together: all of them are put in place, or none.
    std::vector<platform::PendingFile*> files;
    for (const auto& file : pending) files.push_back(file.get());
    platform::CommitFailure failure;
    if (!platform::CommitTogether(files, &failure)) {
        if (failure.file < files.size()) {
            SayRefused(CannotCreateOutput(), FileNameFromBytes(parts[failure.file].path), FileWriteProblem(failure.error));
        } else {
            // Every file is in place, but the folder did not confirm it reached the disk.
            SayRefused(_("Cannot write the output file. Failing (%s: %s)"), output, FileWriteProblem(failure.error));
        }
        for (const std::string& left : failure.notRestored)
            SayRefused(_("Cannot restore the file as it was. Check it by hand (%s: %s)"), FileNameFromBytes(left),
                       FileWriteProblem(failure.restoreError));
        return false;
    }
    return true;
}
