/*
 * Adapts the shared export run to AVI output: AviFormat is the ExportFormat that RunFrame and
 * PlannedPaths drive, and it writes through the job's sixteen AviFile writers, one per channel
 * index. A new AviFormat is built for each Run or OutputPaths call and only refers to the writers,
 * so the files belong to PSToAvi and outlive the format. SetUpChannel opens a channel's file and
 * creates its audio and video streams. It also records the target name and log label that the
 * write and finish methods later put in their messages, so for a given channel it must run before
 * those methods. Every failure is logged through ExportLogLine with the writer's error number, and
 * the write methods also return false.
 */
#include "export/PSToAvi.h"

#include <cerrno>

#include <wx/intl.h>
#include <wx/log.h>

#include "export/ByteOrder.h"
#include "export/ExportOutcome.h"
#include "playback/FileNames.h"

namespace {

class AviFormat : public ExportFormat {
public:
    // Holds a reference, not a copy: the writers belong to the PSToAvi job and the format only
    // borrows them for one call.
    explicit AviFormat(std::array<std::unique_ptr<AviFile>, 16>& writers) : m_writers(writers) {}

    // G.726 is accepted here, but WriteAudio reorders its nibbles before it reaches a file.
    bool AcceptsAudioType(uint8_t type) const override {
        return type == PS_STREAM_PCM || type == PS_STREAM_ADPCM || type == PS_STREAM_G726;
    }

    unsigned FileMode() const override { return 0666; }

    // c indexes the 16-element arrays directly, so the channel number must be below 16.
    void SetUpChannel(const ExportChannel& channel, const PsChannelInfo&, const ExportAudio& audio) override {
        const unsigned c = channel.channel;
        AviFile& writer = *m_writers[c];
        m_targets[c] = channel.target;
        m_labels[c] = channel.label;
        writer.SetRecordedSpans(channel.recordedMs, audio.recordedMs);
        HRESULT rc = writer.Open(channel.path);
        if (rc != AVIERR_OK) {
            wxLogError("%s", ExportLogLine(channel.label, FileWriteProblem(writer.GetErrorNumber()),
                                           wxString::Format(_("avi open %s error 0x%x"),
                                                            DisplayFileNameBytes(channel.target), unsigned(rc))));
            return;
        }
        // An audio stream that cannot be created only raises a warning: the video stream is still
        // created below, so the file keeps its pictures.
        if (audio.HasStream()) {
            rc = writer.CreateAudioStream(audio.imaAdpcm, audio.bufferSize, audio.type, audio.sampleRate);
            if (rc != AVIERR_OK)
                wxLogWarning("%s", ExportLogLine(channel.label, _("the sound cannot be written"),
                                                 wxString::Format(_("avi init audio error 0x%x"), unsigned(rc))));
        }
        rc = writer.CreateVideoStream(channel.fourcc, channel.width, channel.height, channel.frameRate);
        if (rc != AVIERR_OK)
            wxLogError("%s", ExportLogLine(channel.label, _("the video cannot be written"),
                                           wxString::Format(_("avi init video error 0x%x"), unsigned(rc))));
    }

    bool IsChannelOpen(unsigned c) const override { return m_writers[c]->IsOpen(); }
    int FileError(unsigned c) const override { return m_writers[c]->GetErrorNumber(); }

    // Closes every open writer without looking at the results, while FinishRun logs close
    // failures.
    void CloseForRemoval() override {
        for (auto& writer : m_writers)
            if (writer->IsOpen()) writer->Close();
    }

    // Completed here rather than when the job goes, so the run can tell which files are whole.
    void FinishRun() override {
        for (unsigned c = 0; c < m_writers.size(); ++c) {
            AviFile& writer = *m_writers[c];
            if (!writer.IsOpen()) continue;
            // A file that cannot be completed is not playable: say so rather than leave it quietly.
            HRESULT rc = writer.Close();
            if (rc != AVIERR_OK)
                wxLogError("%s", ExportLogLine(m_labels[c], FileWriteProblem(writer.GetErrorNumber()),
                                               wxString::Format(_("avi close %s error 0x%x"),
                                                                DisplayFileNameBytes(m_targets[c]), unsigned(rc))));
        }
    }

    bool WriteVideo(unsigned c, const uint8_t* data, uint32_t length, uint32_t flags, const PsFrameInfo&) override {
        // The leading false marks a video sample; WriteAudio passes true.
        HRESULT rc = m_writers[c]->WriteSample(false, data, length, flags);
        if (rc == AVIERR_OK) return true;
        wxLogError("%s", ExportLogLine(m_labels[c], FileWriteProblem(m_writers[c]->GetErrorNumber()),
                                       wxString::Format(_("avi write video error 0x%x"), unsigned(rc))));
        return false;
    }

    // The buffer is reordered in place once, before the loop, so every open file receives the same
    // converted bytes; this changes the caller's data.
    bool WriteAudio(const ExportAudio& audio, uint8_t* data, uint32_t length, uint32_t flags) override {
        // AVI readers expect the other nibble order of the recorders' G.726.
        if (audio.accepted && audio.type == PS_STREAM_G726) ReorderG726Codes(data, length, 0);
        // The one audio sample goes to every open file. The first write failure stops the loop and
        // returns false, so files later in channel order do not get that sample.
        for (unsigned c = 0; c < m_writers.size(); ++c) {
            AviFile& writer = *m_writers[c];
            if (!writer.IsOpen()) continue;
            HRESULT rc = writer.WriteSample(true, data, length, flags);
            if (rc != AVIERR_OK) {
                wxLogError("%s", ExportLogLine(m_labels[c], FileWriteProblem(writer.GetErrorNumber()),
                                               wxString::Format(_("avi write audio error 0x%x"), unsigned(rc))));
                return false;
            }
        }
        return true;
    }

private:
    std::array<std::unique_ptr<AviFile>, 16>& m_writers;
    // Per-channel target names and labels, filled in SetUpChannel and read only to build log
    // messages.
    std::array<std::string, 16> m_targets;
    std::array<wxString, 16> m_labels;
};

}  // namespace

// All sixteen writers exist from construction, so the format can dereference any slot without a
// null check.
PSToAvi::PSToAvi(wxWindow* parent, const wxString& path) : ExportJob(parent, path, "avi") {
    for (auto& writer : m_writers) writer = std::make_unique<AviFile>();
}

PSToAvi::~PSToAvi() = default;

int PSToAvi::Run(PsFile& reader) {
    // The format lives on this stack frame for the whole RunFrame call, so the labels it saves
    // last for exactly one run.
    AviFormat format(m_writers);
    return RunFrame(reader, _("Save As AVI..."), format);
}

std::vector<std::string> PSToAvi::OutputPaths(PsFile& reader) {
    AviFormat format(m_writers);
    return PlannedPaths(reader, format);
}
