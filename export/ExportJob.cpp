/*
 * Runs one frame export of an open recording, one output file per video channel 0..15. Plan gives
 * each channel with entries either a problem or a unique output path, and ChooseAudio picks the
 * sound channel (16..31) once, before any channel is set up with it. Each planned file is reserved
 * under a hidden name and handed to the format. Every packet of the recording is then copied in
 * index order, with progress shown and stop requests checked. After FinishRun, ExportOutcome
 * decides whether each file is committed, kept under an incomplete name, or discarded, and its
 * summary is logged. m_outputName is renamed per channel along the way and restored to its base
 * name on each path that returns after planning.
 */
#include "export/ExportJob.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <vector>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include "export/ByteOrder.h"
#include "export/QtSampleAtoms.h"
#include "platform/PendingFile.h"
#include "platform/RegularFile.h"
#include "playback/FileNames.h"
#include "playback/ReadFailure.h"
#include "playback/RecordingText.h"

namespace {

// The capacity handed to every packet read as frame.size; one buffer of this size serves the whole
// run.
constexpr uint32_t kPacketBufferSize = 2097152;
// Used when no intervals were seen: 1000/33 + 0.5 gives 30 frames per second.
constexpr int64_t kDefaultFrameInterval = 33;
// The smallest interval that is treated as a pause rather than dropped frames; CoveredMilliseconds
// uses the larger of this and ten typical intervals.
constexpr int64_t kMinimumGap = 2000;
// Flag passed with I-frames, and with every audio packet whose frameType is PS_FRAME_I.
constexpr uint32_t kKeyFlag = 0x10;
// Bytes passed over after the packet header before an IMA ADPCM audio payload is written.
constexpr uint32_t kImaAdpcmSkip = 28;
// Bytes passed over after the packet header before an AAC audio payload is written.
constexpr uint32_t kAacSkip = 4;

class DialogProgress : public ExportProgress {
public:
    DialogProgress(wxWindow* parent, const wxString& title, const wxString& message, int maximum,
                   std::chrono::milliseconds interval)
        : m_maximum(std::max(maximum, 1)),
          m_interval(interval),
          // The gauge needs a range; a run without packets still shows and closes the dialog.
          m_dialog(title, message, m_maximum, parent,
                   wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
                       wxPD_ESTIMATED_TIME | wxPD_SMOOTH) {}
    // Each dialog update also runs the pending window events, which costs far more than copying
    // a packet: the dialog is brought up to date once an interval, and always at the end.
    bool Update(int value) override {
        // Values past the end are clamped, so the final call always counts as the end and is never
        // throttled.
        value = std::min(value, m_maximum);
        const auto now = std::chrono::steady_clock::now();
        // Between intervals only the cancel state is read, so a cancel still stops the run at the
        // next packet.
        if (m_updated && value < m_maximum && now - m_last < m_interval) return !m_dialog.WasCancelled();
        m_updated = true;
        m_last = now;
        return m_dialog.Update(value);
    }

private:
    int m_maximum;
    std::chrono::milliseconds m_interval;
    bool m_updated = false;
    std::chrono::steady_clock::time_point m_last;
    wxProgressDialog m_dialog;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, which puts the leap day last. For 1970-01-01: y = 1969, era = 4,
    // yoe = 369, doy = 306, doe = 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The entry's calendar time in milliseconds. Only differences are used, so the time zone does
// not matter; taking the fields as they stand also keeps daylight-saving changes out.
int64_t EntryMilliseconds(const PsFrameInfo& f) {
    int64_t days = DaysFromCivil(f.year, f.month, f.day);
    // Fields are taken as they stand, with no range checks.
    return ((days * 24 + f.hour) * 60 + f.minute) * 60000 + int64_t(f.second) * 1000 + f.millisecond;
}

// Allocated on first use and shared by every run and channel of the program.
uint8_t* PacketBuffer() {
    static std::vector<uint8_t> buffer(kPacketBufferSize);
    return buffer.data();
}

}  // namespace

std::unique_ptr<ExportProgress> CreateExportProgressDialog(wxWindow* parent, const wxString& title,
                                                           const wxString& message, int maximum,
                                                           std::chrono::milliseconds interval) {
    return std::make_unique<DialogProgress>(parent, title, message, maximum, interval);
}

namespace {

// The most frequent interval, the smallest among equally frequent ones; 0 without any.
int64_t TypicalInterval(const std::map<int64_t, uint32_t>& histogram) {
    int64_t interval = 0;
    uint32_t best = 0;
    // The strict > keeps the first, and so the smallest, key among equal counts, because std::map
    // iterates keys in ascending order.
    for (const auto& [value, count] : histogram) {
        if (count > best) {
            best = count;
            interval = value;
        }
    }
    return interval;
}

}  // namespace

uint32_t FrameRateFromIntervals(const std::map<int64_t, uint32_t>& histogram) {
    const int64_t typical = TypicalInterval(histogram);
    // For a typical interval of 40 ms, 1000/40 + 0.5 = 25.5, which truncates to 25.
    const int64_t interval = histogram.empty() ? kDefaultFrameInterval : typical;
    double rate = 1000.0 / double(interval) + 0.5;
    // Intervals longer than 2 s give a rate below 1, and negative ones a negative rate; all of
    // these store 1.
    if (!(rate >= 1.0)) return 1;
    return rate >= 4294967295.0 ? UINT32_MAX : uint32_t(rate);
}

int64_t CoveredMilliseconds(const std::map<int64_t, uint32_t>& histogram) {
    if (histogram.empty()) return 0;
    // A negative typical interval counts as 0, so it adds nothing.
    const int64_t typical = std::max<int64_t>(TypicalInterval(histogram), 0);
    const int64_t gap = std::max<int64_t>(kMinimumGap, typical * 10);
    // Dropped frames leave longer intervals the recording still covers; a pause covers nothing.
    int64_t covered = typical;
    for (const auto& [value, count] : histogram) {
        if (value < 0) continue;
        // With a typical interval of 40 and histogram {40: 99, 5000: 1}, the gap is 2000 and
        // covered is 40 + 99*40 + 40 = 4040. Starting from one typical interval lets N entries,
        // which give N-1 intervals, count as N.
        covered += (value > gap ? typical : value) * int64_t(count);
    }
    return covered;
}

std::map<int64_t, uint32_t> EntryIntervals(PsFile& reader, uint16_t channel, uint32_t entries) {
    std::map<int64_t, uint32_t> histogram;
    int64_t previous = 0;
    for (uint32_t j = 0; j < entries; ++j) {
        PsFrameInfo frame;
        frame.channel = channel;
        frame.index = j;
        // No buffer is set on the frame; only the entry's time fields are used.
        int rc = reader.ReadPacket(&frame);
        // The first entry sets the base time even when its read failed.
        if (j == 0) {
            previous = EntryMilliseconds(frame);
            continue;
        }
        // A failed read keeps the last good time, so the next interval spans the failed entry too.
        if (rc != 0) continue;
        int64_t time = EntryMilliseconds(frame);
        int64_t interval = time - previous;
        previous = time;
        // Zero intervals are ignored, so entries stamped with the same millisecond cannot make 0
        // the typical interval.
        if (interval != 0) ++histogram[interval];
    }
    return histogram;
}

uint32_t EstimateFrameRate(PsFile& reader, uint16_t channel, uint32_t frames) {
    return FrameRateFromIntervals(EntryIntervals(reader, channel, frames));
}

wxString ExportChannelName(const wxString& baseName, const char* name, unsigned channel) {
    wxString camera = name ? RecordingText(name, 32) : wxString();
    // The characters Windows refuses in file names, on every platform, so exports made on
    // either side name their files alike.
    for (wxUniChar c : wxString("*?\\/:\"<>|")) camera.Replace(wxString(c), " ");
    // With no usable name, the channel is shown 1-based, so channel 0 becomes "Channel 1".
    if (camera.empty()) camera = wxString::Format(_("Channel %u"), channel + 1);
    // Prevents names such as "Door - Door" when the base name already equals the camera name.
    if (baseName == camera) return baseName;
    return baseName + " - " + camera;
}

ExportJob::ExportJob(wxWindow* parent, const wxString& path, const wxString& defaultExtension)
    : m_parent(parent),
      m_outputName(path),
      m_progressFactory([](wxWindow* parent, const wxString& title, const wxString& message, int maximum) {
          return CreateExportProgressDialog(parent, title, message, maximum);
      }) {
    // The default extension is added only when the chosen path has none.
    if (!m_outputName.HasExt()) m_outputName.SetExt(defaultExtension);
}

bool ExportJob::IsSourceFile(const std::string& path) const {
    if (m_sourcePath.empty()) return false;
    wxFileName xml(m_sourcePath);
    xml.SetExt("xml");
    struct stat out {};
    bool outExists = stat(path.c_str(), &out) == 0;
    wxFileName target(FileNameFromBytes(path));
    target.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    // Checks the source itself, the source name with "i" appended, and its .xml sibling.
    for (const wxString& source : {m_sourcePath, m_sourcePath + "i", xml.GetFullPath()}) {
        struct stat in {};
        // Matching on device and inode catches links and other spellings of an existing file,
        // which is why it is checked only when the target exists.
        if (outExists && stat(FileNameBytes(source).c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return true;
        wxFileName name(source);
        name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
        // Comparing normalized paths catches targets that do not exist yet.
        if (name.GetFullPath() == target.GetFullPath()) return true;
    }
    return false;
}

ExportAudio ExportJob::ChooseAudio(PsFile& reader, ExportFormat& format, ExportOutcome& outcome) {
    ExportAudio audio;
    // No sound is exported when the channel lies outside 16..31 or holds no entries; both flags
    // then stay false.
    if (m_audioChannel < 16 || m_audioChannel > 31 || reader.GetEntryCount(m_audioChannel) == 0) return audio;
    PsChannelInfo info;
    int rc = reader.GetChannelInfo(m_audioChannel, &info);
    if (rc < 0) {
        wxLogWarning("%s", ExportLogLine(_("Sound"), _("its description cannot be read"),
                                         wxString::Format(_("get channel %u info returned %d"), unsigned(m_audioChannel), rc)));
        outcome.SoundLeftOut(ExportProblem::NO_DESCRIPTION);
        return audio;
    }
    if (!format.AcceptsAudioType(info.streamType)) {
        const wxString type = GetStreamTypeName(info.streamType);
        wxLogWarning("%s", ExportLogLine(_("Sound"), wxString::Format(_("codec %s not exportable"), type),
                                         wxString::Format(_("audio stream type %s not supported"), type)));
        outcome.SoundLeftOut(ExportProblem::CODEC, type);
        // Rejected differs from never tried: a codec the format refuses is reported as such, not
        // as sound that was absent.
        audio.rejected = true;
        return audio;
    }
    audio.accepted = true;
    audio.type = info.streamType;
    audio.imaAdpcm = info.streamType == PS_STREAM_ADPCM;
    audio.bufferSize = info.audioBufferSize;
    audio.sampleRate = info.sampleRate;
    // The span the sound covers lets the format compare it with each video channel's span.
    audio.recordedMs = CoveredMilliseconds(EntryIntervals(reader, m_audioChannel, reader.GetEntryCount(m_audioChannel)));
    return audio;
}

std::vector<ExportJob::PlannedChannel> ExportJob::Plan(PsFile& reader, ExportFormat& format) {
    const wxString baseName = m_outputName.GetName();
    std::vector<PlannedChannel> planned;
    std::set<std::string> usedPaths;
    // Channels without entries are left out of the plan; channels with a problem stay in it, with
    // an empty path, so RunFrame can report them.
    for (unsigned c = 0; c < 16; ++c) {
        PlannedChannel p;
        p.channel = c;
        p.frames = reader.GetEntryCount(c);
        if (p.frames == 0) continue;
        p.infoResult = reader.GetChannelInfo(c, &p.info);
        if (p.infoResult < 0) {
            p.problem = ExportProblem::NO_DESCRIPTION;
            planned.push_back(p);
            continue;
        }
        if (!format.CanExportChannel(c)) {
            p.problem = ExportProblem::NO_TEXT_STYLE;
            planned.push_back(p);
            continue;
        }
        if (p.info.streamType != PS_STREAM_MPEG4 && p.info.streamType != PS_STREAM_JPEG &&
            p.info.streamType != PS_STREAM_H264) {
            p.problem = ExportProblem::CODEC;
            p.detail = GetStreamTypeName(p.info.streamType);
            planned.push_back(p);
            continue;
        }
        wxString namePart = ExportChannelName(baseName, p.info.name, c);
        // m_outputName is reused to build each path and is reset to the base name once planning
        // ends.
        m_outputName.SetName(namePart);
        p.path = FileNameBytes(m_outputName.GetFullPath());
        // Two cameras of the same name would otherwise share one file, the second emptying it.
        // The renamed path can itself be taken (a camera named "Door (5)"), so keep looking.
        for (unsigned attempt = 1; usedPaths.count(p.path); ++attempt) {
            // Camera "Door" on channel 3 first tries "Door (4)", then "Door (4-2)", "Door (4-3)",
            // and so on until a free path is found.
            wxString suffix = attempt == 1 ? wxString::Format(" (%u)", c + 1) : wxString::Format(" (%u-%u)", c + 1, attempt);
            m_outputName.SetName(namePart + suffix);
            p.path = FileNameBytes(m_outputName.GetFullPath());
        }
        if (IsSourceFile(p.path)) {
            p.problem = ExportProblem::SOURCE_FILE;
            p.detail = DisplayFileNameBytes(p.path);
            p.path.clear();
            planned.push_back(p);
            continue;
        }
        // Only paths that pass the source check are reserved against later channels.
        usedPaths.insert(p.path);
        planned.push_back(p);
    }
    m_outputName.SetName(baseName);
    return planned;
}

std::vector<std::string> ExportJob::PlannedPaths(PsFile& reader, ExportFormat& format) {
    std::vector<std::string> paths;
    // A closed reader yields no paths rather than a plan.
    if (!reader.IsOpen()) return paths;
    for (const PlannedChannel& p : Plan(reader, format))
        if (!p.path.empty()) paths.push_back(p.path);
    return paths;
}

namespace {

bool FolderExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "name" is looked up in ".", and "/name" in "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One camera's file while the run writes it under its hidden name.
struct OpenedFile {
    unsigned channel = 0;
    wxString label;
    std::unique_ptr<platform::PendingFile> file;
    // Kept to tell later whether the hidden name still names this file, or one put in its place.
    platform::FileIdentity identity;
    // Compares the identity recorded at opening with what the hidden path names now.
    bool Ours() const { return platform::SameFile(identity, platform::IdentityOf(file->TemporaryPath())); }
};

}  // namespace

int ExportJob::RunFrame(PsFile& reader, const wxString& title, ExportFormat& format) {
    // Cleared first, so an early return leaves no summary from an earlier run.
    m_summary.clear();
    m_summaryKind = ExportOutcome::NOTHING_TO_SAY;
    if (!reader.IsOpen()) return -1;
    const wxString baseName = m_outputName.GetName();
    const uint32_t total = reader.GetEntryCount(PS_CHANNEL_ALL);
    // The dialog's range is an int, so larger entry counts are clamped.
    const int maximum = int(std::min<uint32_t>(total, INT_MAX));
    std::unique_ptr<ExportProgress> progress = m_progressFactory(m_parent, title, baseName, maximum);

    const bool audioInRange = m_audioChannel >= 16 && m_audioChannel <= 31;
    ExportOutcome outcome(total, audioInRange ? reader.GetEntryCount(m_audioChannel) : 0);
    const ExportAudio audio = ChooseAudio(reader, format, outcome);

    m_stopped = false;
    // Once the check reports a stop, m_stopped latches it, and the later loop checks and cleanup
    // read that flag.
    const auto stopRequested = [this] { return m_stopped || (m_stopCheck && (m_stopped = m_stopCheck())); };
    std::vector<OpenedFile> opened;
    std::map<unsigned, wxString> labels;
    for (const PlannedChannel& p : Plan(reader, format)) {
        if (stopRequested()) break;
        const unsigned c = p.channel;
        // The camera name is empty when its description could not be read.
        const wxString camera = p.infoResult < 0 ? wxString() : RecordingText(p.info.name, 32);
        const wxString label = ExportCameraLabel(c, camera);
        labels[c] = label;
        outcome.AddCamera(c, camera, p.frames);
        switch (p.problem) {
            case ExportProblem::NO_DESCRIPTION:
                wxLogError("%s", ExportLogLine(label, _("its description cannot be read"),
                                               wxString::Format(_("get channel %u info returned %d"), c, p.infoResult)));
                outcome.LeftOut(c, p.problem);
                continue;
            case ExportProblem::NO_TEXT_STYLE:
                wxLogError("%s", ExportLogLine(label, _("no text style for it"), format.RefusalCode(c)));
                outcome.LeftOut(c, p.problem);
                continue;
            case ExportProblem::CODEC:
                wxLogError("%s", ExportLogLine(label, wxString::Format(_("codec %s not exportable"), p.detail),
                                               wxString::Format(_("stream type %s not supported"), p.detail)));
                outcome.LeftOut(c, p.problem, p.detail);
                continue;
            case ExportProblem::SOURCE_FILE:
                wxLogError("%s", ExportLogLine(label, _("its file would be a file of the recording"), p.detail));
                outcome.LeftOut(c, p.problem, p.detail);
                continue;
            default:
                break;
        }
        // An earlier file stays until the new one is whole; a folder of that name would fail
        // only the last step, after all the work.
        struct stat st {};
        // lstat does not follow a link at the target, so only a real folder there counts as one.
        const bool exists = lstat(p.path.c_str(), &st) == 0;
        outcome.Writing(c, p.path, exists && !S_ISDIR(st.st_mode));
        if (exists && S_ISDIR(st.st_mode)) {
            outcome.FileFailed(c, ExportProblem::WRITE, EISDIR);
            continue;
        }
        auto file = std::make_unique<platform::PendingFile>(p.path);
        if (!file->Reserve()) {
            // errno is copied before the log calls can change it.
            const int error = errno;
            wxLogError("%s", ExportLogLine(label, FileWriteProblem(error), DisplayFileNameBytes(p.path)));
            outcome.FileFailed(c, ExportProblem::WRITE, error);
            continue;
        }
        ExportChannel channel;
        channel.channel = c;
        channel.frames = p.frames;
        channel.path = file->TemporaryPath();
        channel.target = p.path;
        channel.label = label;
        switch (p.info.streamType) {
            case PS_STREAM_MPEG4: channel.fourcc = VIDEO_CODE_DIVX; break;
            case PS_STREAM_JPEG: channel.fourcc = VIDEO_CODE_MJPG; break;
            default: channel.fourcc = VIDEO_CODE_H264; break;
        }
        // The channel's final file name; the base name is put back before the run returns.
        m_outputName.SetName(wxFileName(FileNameFromBytes(p.path)).GetName());
        // Width and height are stored in units of 16 pixels.
        channel.width = uint32_t(p.info.width16) * 16;
        channel.height = uint32_t(p.info.height16) * 16;
        // One pass over the entries gives both the frame rate and the covered span.
        const std::map<int64_t, uint32_t> intervals = EntryIntervals(reader, uint16_t(c), channel.frames);
        channel.frameRate = FrameRateFromIntervals(intervals);
        channel.recordedMs = CoveredMilliseconds(intervals);
        // Set-up may fail without a return value; IsChannelOpen is how the failure shows.
        format.SetUpChannel(channel, p.info, audio);
        if (format.IsChannelOpen(c)) {
            OpenedFile o;
            o.channel = c;
            o.label = label;
            // Recorded right after opening, before any other program can replace the hidden file.
            o.identity = platform::IdentityOf(file->TemporaryPath());
            o.file = std::move(file);
            opened.push_back(std::move(o));
        } else {
            outcome.FileFailed(c, ExportProblem::WRITE, format.FileError(c));
        }
    }

    uint8_t* buffer = PacketBuffer();
    bool damageSaid = false;
    // Damaged data is passed over: what it held is counted as left out when the run ends.
    const auto passOver = [&](uint16_t channel, const wxString& code) {
        // Sound is named for the audio channel, and unknown damage for PS_CHANNEL_ALL; damage on
        // any other channel is not logged.
        wxString who;
        if (channel < 16 && labels.count(channel)) who = labels[channel];
        else if (channel == m_audioChannel) who = _("Sound");
        else if (channel != PS_CHANNEL_ALL) return;  // nothing exported is lost
        const wxString line = ExportLogLine(who, DamagedDataText(), code);
        // Only the first damage is a warning; later ones go to the verbose log.
        if (damageSaid) wxLogVerbose("%s", line);
        else wxLogWarning("%s", line);
        damageSaid = true;
    };
    for (uint32_t i = 0; i < total; ++i) {
        if (stopRequested()) break;
        PsFrameInfo frame;
        frame.channel = PS_CHANNEL_ALL;
        frame.index = i;
        frame.buffer = buffer;
        frame.size = kPacketBufferSize;
        int rc = reader.ReadPacket(&frame);
        // Damaged packets are skipped; any other read failure ends the pass at packet i.
        if (rc != 0) {
            const wxString code = wxString::Format(_("read packet %u error %d"), i, rc);
            if (PacketIsDamaged(reader, rc)) {
                passOver(frame.channel, code);
                continue;
            }
            const wxString why = PacketReadProblem(reader, rc);
            wxLogError("%s", ExportLogLine(wxString(), why.empty() ? _("read error") : why, code));
            outcome.PassEnded(ExportOutcome::READ_FAILED, i);
            outcome.ReadFailedBecause(why);
            break;
        }
        const bool video = frame.channel < 16;
        // Packets of channels that are not exported are skipped without any progress update.
        if (!video && frame.channel != m_audioChannel) continue;
        // The payload starts after nine bytes plus the length found in byte 8; for example,
        // buffer[8] = 5 gives offset 14. Packets shorter than nine bytes get UINT32_MAX, so they
        // are passed over.
        uint32_t offset = frame.size >= 9 ? 9u + buffer[8] : UINT32_MAX;
        if (offset > frame.size) {
            passOver(frame.channel, wxString::Format(_("packet %u too short for its header"), i));
            continue;
        }
        const uint32_t flags = frame.frameType == PS_FRAME_I ? kKeyFlag : 0;
        bool ok = true;
        if (video) {
            // Packets of channels that were not opened count as written, so they do not end the
            // pass.
            ok = !format.IsChannelOpen(frame.channel) ||
                 format.WriteVideo(frame.channel, buffer + offset, frame.size - offset, flags, frame);
        } else {
            if (audio.imaAdpcm) offset += kImaAdpcmSkip;
            else if (audio.accepted && audio.type == PS_STREAM_AAC) offset += kAacSkip;
            // Audio too short for its skipped bytes writes nothing and still counts as passed.
            if (offset <= frame.size) ok = format.WriteAudio(audio, buffer + offset, frame.size - offset, flags);
        }
        if (!ok) {
            outcome.PassEnded(ExportOutcome::WRITE_FAILED, i);
            break;
        }
        if (video) outcome.VideoPassed(frame.channel);
        else outcome.AudioPassed();
        if (!progress->Update(int(std::min<uint32_t>(i, INT_MAX)))) {
            // i + 1 counts the packet just written as handled.
            outcome.PassEnded(ExportOutcome::CANCELLED, i + 1);
            break;
        }
    }
    // On a stop there is no disposition or summary: the format closes its files for removal and
    // the hidden files are dropped.
    if (m_stopped) {
        // The program is ending: what was written goes, the earlier files stay as they were.
        format.CloseForRemoval();
        for (OpenedFile& o : opened) {
            if (!o.Ours()) {
                // A file put in place of ours is released, not deleted.
                o.file->Release();
            } else if (!o.file->Discard()) {
                wxLogError("%s", ExportLogLine(wxString(), _("Cannot remove the partial output. Remove it by hand"),
                                               DisplayFileNameBytes(o.file->TemporaryPath()) + ": " +
                                                   FileWriteProblem(errno)));
            } else {
                // Only the log sees this: the window closes once Save As returns.
                wxLogWarning("%s removed: export stopped before its end", DisplayFileNameBytes(o.file->Target()));
            }
        }
        m_outputName.SetName(baseName);
        return 0;
    }
    // Finishes the format's files before their errors are read below.
    format.FinishRun();
    progress->Update(maximum);
    m_outputName.SetName(baseName);

    // What became of each file: its writes, and whether its hidden name still names it.
    for (const OpenedFile& o : opened) {
        if (const int error = format.FileError(o.channel)) outcome.FileFailed(o.channel, ExportProblem::WRITE, error);
        if (!o.Ours()) {
            // A missing hidden file in a folder that still exists counts as gone; when the folder
            // itself is missing it counts as a write failure with ENOENT.
            if (FolderExists(o.file->TemporaryPath())) outcome.FileFailed(o.channel, ExportProblem::GONE);
            else outcome.FileFailed(o.channel, ExportProblem::WRITE, ENOENT);
        }
    }
    for (OpenedFile& o : opened) {
        const unsigned c = o.channel;
        // Decide weighs each file's writes, failures and the end of the pass.
        ExportOutcome::Disposition disposition = outcome.Decide(c);
        // Only the file this run made, never one put in its place meanwhile.
        if (disposition == ExportOutcome::NOTHING || !o.Ours()) {
            o.file->Release();
            continue;
        }
        platform::PendingFile& file = *o.file;
        // A file that cannot be finished is removed instead of kept.
        if (disposition != ExportOutcome::REMOVE && !file.Finish(format.FileMode())) {
            outcome.FileFailed(c, ExportProblem::WRITE, errno);
            disposition = ExportOutcome::REMOVE;
        }
        if (disposition == ExportOutcome::KEEP) {
            // Placed also when only the folder's sync failed after the rename.
            if (file.Commit() || file.TemporaryPath().empty()) {
                outcome.PutInPlace(c);
                continue;
            }
            outcome.FileFailed(c, ExportProblem::WRITE, errno);
        } else if (disposition == ExportOutcome::KEEP_AS_INCOMPLETE) {
            int error = EEXIST;
            // Up to 99 incomplete names are tried; only EEXIST moves on to the next one.
            for (unsigned attempt = 1; attempt <= 99 && error == EEXIST; ++attempt) {
                const std::string incomplete = IncompleteFileName(file.Target(), attempt);
                error = file.CommitAsNew(incomplete) || file.TemporaryPath().empty() ? 0 : errno;
                if (error == 0) outcome.KeptAs(c, incomplete);
            }
            if (error == 0) continue;
            outcome.NotKept(c, error);
        }
        // A folder made read-only meanwhile keeps the file: it must not pass for a whole one.
        const std::string left = file.TemporaryPath();
        if (!file.Discard()) outcome.NotRemoved(c, left);
    }
    m_summary = outcome.Summary();
    m_summaryKind = outcome.GetKind();
    // The summary is logged at the level of its kind; a run with nothing to say logs nothing.
    if (m_summaryKind == ExportOutcome::FAILURE) wxLogError("%s", m_summary);
    else if (m_summaryKind == ExportOutcome::WARNING) wxLogWarning("%s", m_summary);
    return 0;
}
