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
#include "platform/RegularFile.h"
#include "playback/FileNames.h"
#include "playback/ReadFailure.h"
#include "playback/RecordingText.h"

namespace {

constexpr uint32_t kPacketBufferSize = 2097152;
constexpr int64_t kDefaultFrameInterval = 33;
constexpr int64_t kMinimumGap = 2000;
constexpr uint32_t kKeyFlag = 0x10;
constexpr uint32_t kImaAdpcmSkip = 28;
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
        value = std::min(value, m_maximum);
        const auto now = std::chrono::steady_clock::now();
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
    return ((days * 24 + f.hour) * 60 + f.minute) * 60000 + int64_t(f.second) * 1000 + f.millisecond;
}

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
    const int64_t interval = histogram.empty() ? kDefaultFrameInterval : typical;
    double rate = 1000.0 / double(interval) + 0.5;
    if (!(rate >= 1.0)) return 1;
    return rate >= 4294967295.0 ? UINT32_MAX : uint32_t(rate);
}

int64_t CoveredMilliseconds(const std::map<int64_t, uint32_t>& histogram) {
    if (histogram.empty()) return 0;
    const int64_t typical = std::max<int64_t>(TypicalInterval(histogram), 0);
    const int64_t gap = std::max<int64_t>(kMinimumGap, typical * 10);
    // Dropped frames leave longer intervals the recording still covers; a pause covers nothing.
    int64_t covered = typical;
    for (const auto& [value, count] : histogram) {
        if (value < 0) continue;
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
        int rc = reader.ReadPacket(&frame);
        if (j == 0) {
            previous = EntryMilliseconds(frame);
            continue;
        }
        if (rc != 0) continue;
        int64_t time = EntryMilliseconds(frame);
        int64_t interval = time - previous;
        previous = time;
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
    if (camera.empty()) camera = wxString::Format(_("Channel %u"), channel + 1);
    if (baseName == camera) return baseName;
    return baseName + " - " + camera;
}

ExportJob::ExportJob(wxWindow* parent, const wxString& path, const wxString& defaultExtension)
    : m_parent(parent),
      m_outputName(path),
      m_progressFactory([](wxWindow* parent, const wxString& title, const wxString& message, int maximum) {
          return CreateExportProgressDialog(parent, title, message, maximum);
      }) {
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
    for (const wxString& source : {m_sourcePath, m_sourcePath + "i", xml.GetFullPath()}) {
        struct stat in {};
        if (outExists && stat(FileNameBytes(source).c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return true;
        wxFileName name(source);
        name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
        if (name.GetFullPath() == target.GetFullPath()) return true;
    }
    return false;
}

ExportAudio ExportJob::ChooseAudio(PsFile& reader, ExportFormat& format) {
    ExportAudio audio;
    if (m_audioChannel < 16 || m_audioChannel > 31 || reader.GetEntryCount(m_audioChannel) == 0) return audio;
    PsChannelInfo info;
    int rc = reader.GetChannelInfo(m_audioChannel, &info);
    if (rc < 0) {
        wxLogWarning("get channel %u info returned %d", unsigned(m_audioChannel), rc);
        return audio;
    }
    if (!format.AcceptsAudioType(info.streamType)) {
        wxLogWarning("audio stream type %s not supported", GetStreamTypeName(info.streamType));
        audio.rejected = true;
        return audio;
    }
    audio.accepted = true;
    audio.type = info.streamType;
    audio.imaAdpcm = info.streamType == PS_STREAM_ADPCM;
    audio.bufferSize = info.audioBufferSize;
    audio.sampleRate = info.sampleRate;
    audio.recordedMs = CoveredMilliseconds(EntryIntervals(reader, m_audioChannel, reader.GetEntryCount(m_audioChannel)));
    return audio;
}

std::vector<ExportJob::PlannedChannel> ExportJob::Plan(PsFile& reader, ExportFormat& format, bool report) {
    const wxString baseName = m_outputName.GetName();
    std::vector<PlannedChannel> planned;
    std::set<std::string> usedPaths;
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
        if (!format.CanExportChannel(c, report)) {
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
        m_outputName.SetName(namePart);
        p.path = FileNameBytes(m_outputName.GetFullPath());
        // Two cameras of the same name would otherwise share one file, the second emptying it.
        // The renamed path can itself be taken (a camera named "Door (5)"), so keep looking.
        for (unsigned attempt = 1; usedPaths.count(p.path); ++attempt) {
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
        usedPaths.insert(p.path);
        planned.push_back(p);
    }
    m_outputName.SetName(baseName);
    return planned;
}

std::vector<std::string> ExportJob::PlannedPaths(PsFile& reader, ExportFormat& format) {
    std::vector<std::string> paths;
    if (!reader.IsOpen()) return paths;
    for (const PlannedChannel& p : Plan(reader, format, false))
        if (!p.path.empty()) paths.push_back(p.path);
    return paths;
}

namespace {

bool FolderExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renames path to `to` unless `to` exists; the error number, 0 on success.
int RenameIfFree(const std::string& path, const std::string& to) {
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a second link refuses a taken name too.
    if (link(path.c_str(), to.c_str()) != 0) return errno;
    unlink(path.c_str());
    return 0;
}

}  // namespace

int ExportJob::RunFrame(PsFile& reader, const wxString& title, ExportFormat& format) {
    m_summary.clear();
    if (!reader.IsOpen()) return -1;
    const wxString baseName = m_outputName.GetName();
    const uint32_t total = reader.GetEntryCount(PS_CHANNEL_ALL);
    const int maximum = int(std::min<uint32_t>(total, INT_MAX));
    std::unique_ptr<ExportProgress> progress = m_progressFactory(m_parent, title, baseName, maximum);

    const ExportAudio audio = ChooseAudio(reader, format);
    const bool audioInRange = m_audioChannel >= 16 && m_audioChannel <= 31;
    ExportOutcome outcome(total, audioInRange ? reader.GetEntryCount(m_audioChannel) : 0);

    m_stopped = false;
    const auto stopRequested = [this] { return m_stopped || (m_stopCheck && (m_stopped = m_stopCheck())); };
    std::vector<std::pair<unsigned, std::string>> written;
    std::map<unsigned, platform::FileIdentity> identities;
    for (const PlannedChannel& p : Plan(reader, format, true)) {
        if (stopRequested()) break;
        const unsigned c = p.channel;
        const wxString camera = p.infoResult < 0 ? wxString() : RecordingText(p.info.name, 32);
        outcome.AddCamera(c, camera, p.frames);
        switch (p.problem) {
            case ExportProblem::NO_DESCRIPTION:
                wxLogError("get channel %u info returned %d", c, p.infoResult);
                outcome.LeftOut(c, p.problem);
                continue;
            case ExportProblem::NO_TEXT_STYLE:
                outcome.LeftOut(c, p.problem);
                continue;
            case ExportProblem::CODEC:
                wxLogError("stream type %s not supported: camera %u%s not written", p.detail, c + 1,
                           camera.empty() ? wxString() : " \"" + camera + "\"");
                outcome.LeftOut(c, p.problem, p.detail);
                continue;
            case ExportProblem::SOURCE_FILE:
                wxLogError("%s is a file of the recording being exported; channel %u not written", p.detail, c + 1);
                outcome.LeftOut(c, p.problem, p.detail);
                continue;
            default:
                break;
        }
        ExportChannel channel;
        channel.channel = c;
        channel.frames = p.frames;
        channel.path = p.path;
        switch (p.info.streamType) {
            case PS_STREAM_MPEG4: channel.fourcc = VIDEO_CODE_DIVX; break;
            case PS_STREAM_JPEG: channel.fourcc = VIDEO_CODE_MJPG; break;
            default: channel.fourcc = VIDEO_CODE_H264; break;
        }
        m_outputName.SetName(wxFileName(FileNameFromBytes(p.path)).GetName());
        channel.width = uint32_t(p.info.width16) * 16;
        channel.height = uint32_t(p.info.height16) * 16;
        const std::map<int64_t, uint32_t> intervals = EntryIntervals(reader, uint16_t(c), channel.frames);
        channel.frameRate = FrameRateFromIntervals(intervals);
        channel.recordedMs = CoveredMilliseconds(intervals);
        outcome.Writing(c, p.path);
        format.SetUpChannel(channel, p.info, audio);
        if (format.IsChannelOpen(c)) {
            // Kept to tell later whether the path still names this file, or one put in its place.
            identities[c] = platform::IdentityOf(p.path);
            written.emplace_back(c, p.path);
        } else {
            outcome.FileFailed(c, ExportProblem::WRITE, format.FileError(c));
        }
    }

    uint8_t* buffer = PacketBuffer();
    for (uint32_t i = 0; i < total; ++i) {
        if (stopRequested()) break;
        PsFrameInfo frame;
        frame.channel = PS_CHANNEL_ALL;
        frame.index = i;
        frame.buffer = buffer;
        frame.size = kPacketBufferSize;
        int rc = reader.ReadPacket(&frame);
        if (rc != 0) {
            wxLogError("read packet %u error %d", i, rc);
            outcome.PassEnded(ExportOutcome::READ_FAILED, i);
            outcome.ReadFailedBecause(PacketReadProblem(reader, rc));
            break;
        }
        const bool video = frame.channel < 16;
        if (!video && frame.channel != m_audioChannel) continue;
        uint32_t offset = frame.size >= 9 ? 9u + buffer[8] : UINT32_MAX;
        if (offset > frame.size) {
            wxLogWarning("packet %u too short for its header, skipped", i);
            if (video) outcome.VideoPassed(frame.channel);
            else outcome.AudioPassed();
            continue;
        }
        const uint32_t flags = frame.frameType == PS_FRAME_I ? kKeyFlag : 0;
        bool ok = true;
        if (video) {
            ok = !format.IsChannelOpen(frame.channel) ||
                 format.WriteVideo(frame.channel, buffer + offset, frame.size - offset, flags, frame);
        } else {
            if (audio.imaAdpcm) offset += kImaAdpcmSkip;
            else if (audio.accepted && audio.type == PS_STREAM_AAC) offset += kAacSkip;
            if (offset <= frame.size) ok = format.WriteAudio(audio, buffer + offset, frame.size - offset, flags);
        }
        if (!ok) {
            outcome.PassEnded(ExportOutcome::WRITE_FAILED, i);
            break;
        }
        if (video) outcome.VideoPassed(frame.channel);
        else outcome.AudioPassed();
        if (!progress->Update(int(std::min<uint32_t>(i, INT_MAX)))) {
            outcome.PassEnded(ExportOutcome::CANCELLED, i + 1);
            break;
        }
    }
    if (m_stopped) {
        format.CloseForRemoval();
        for (const auto& [c, path] : written) {
            if (unlink(path.c_str()) == 0 || errno == ENOENT)
                wxLogWarning("%s removed: export stopped before its end", DisplayFileNameBytes(path));
            else
                wxLogError("%s holds only part of the export and could not be removed", DisplayFileNameBytes(path));
        }
        m_outputName.SetName(baseName);
        return 0;
    }
    format.FinishRun();
    progress->Update(maximum);
    m_outputName.SetName(baseName);

    // What became of each file: its writes, and whether its path still names it.
    for (const auto& [c, path] : written) {
        if (const int error = format.FileError(c)) outcome.FileFailed(c, ExportProblem::WRITE, error);
        if (!platform::SameFile(identities[c], platform::IdentityOf(path))) {
            if (FolderExists(path)) outcome.FileFailed(c, ExportProblem::GONE);
            else outcome.FileFailed(c, ExportProblem::WRITE, ENOENT);
        }
    }
    for (const auto& [c, path] : written) {
        const ExportOutcome::Disposition disposition = outcome.Decide(c);
        // Only the file this run made, never one put in its place meanwhile.
        if (disposition == ExportOutcome::NOTHING || disposition == ExportOutcome::KEEP ||
            !platform::SameFile(identities[c], platform::IdentityOf(path)))
            continue;
        if (disposition == ExportOutcome::KEEP_AS_INCOMPLETE) {
            int error = EEXIST;
            for (unsigned attempt = 1; attempt <= 99 && error == EEXIST; ++attempt) {
                const std::string incomplete = IncompleteFileName(path, attempt);
                error = RenameIfFree(path, incomplete);
                if (error == 0) outcome.KeptAs(c, incomplete);
            }
            if (error == 0) continue;
            outcome.NotKept(c, error);
        }
        // A folder made read-only meanwhile keeps the file: it must not pass for a whole one.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) outcome.NotRemoved(c);
    }
    m_summary = outcome.Summary();
    if (!m_summary.empty()) {
        if (outcome.IsFailure()) wxLogError("%s", m_summary);
        else wxLogWarning("%s", m_summary);
    }
    return 0;
}
