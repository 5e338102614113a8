/*
 * Adapts the shared export run to QuickTime movies: MovFormat is the ExportFormat that RunFrame
 * and PlannedPaths drive. It writes through the job's sixteen QuickTimeFile writers, one per
 * channel index, using the caller's overlay styles, and only channels that have a style can be
 * exported. SetUpChannel opens a movie and sets up its audio track and then its video track. The
 * video track gets a text overlay style object that the format owns, and SetUpChannel also saves
 * the camera name and log label that WriteVideo and FinishRun use afterwards. For each video
 * packet, WriteVideo writes the picture and, when the style is enabled, one text sample; write
 * failures are left for Finish to report.
 */
#include "export/PSToQuickTime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wx/intl.h>
#include <wx/log.h>

#include "export/ExportOutcome.h"
#include "export/MovFrameText.h"
#include "playback/FileNames.h"

namespace {

class MovFormat : public ExportFormat {
public:
    // Both are references: the writers belong to the job, and the styles vector comes from the
    // caller. The vector must stay unchanged while the format is in use, because the per-channel
    // style objects point into it.
    MovFormat(std::array<std::unique_ptr<QuickTimeFile>, 16>& writers, const std::vector<OverlayStyle>& styles)
        : m_writers(writers), m_styles(styles) {}

    bool AcceptsAudioType(uint8_t type) const override {
        return type == PS_STREAM_PCM || type == PS_STREAM_ADPCM || type == PS_STREAM_AAC;
    }

    // A channel index at or past the number of styles is refused, so with an empty styles vector
    // no channel can be exported.
    bool CanExportChannel(unsigned c) const override { return c < m_styles.size(); }
    wxString RefusalCode(unsigned c) const override {
        return wxString::Format(_("no text overlay syle for chan %d"), int(c));
    }
    unsigned FileMode() const override { return 0644; }

    void SetUpChannel(const ExportChannel& channel, const PsChannelInfo& info, const ExportAudio& audio) override {
        const unsigned c = channel.channel;
        // The name field may lack a terminator, so strnlen stops at 32 bytes; a null name leaves
        // the stored name empty.
        if (info.name) m_names[c].assign(info.name, strnlen(info.name, 32));
        m_labels[c] = channel.label;
        QuickTimeFile& writer = *m_writers[c];
        // errno is cleared so that a value left over from earlier calls is not taken as the cause
        // of this open's failure.
        errno = 0;
        int rc = writer.Open(channel.path);
        if (rc != 0) {
            const int error = errno;
            // When Open fails without setting errno, EIO is kept instead, so FileError still
            // reports a nonzero error for this channel.
            m_openErrors[c] = error ? error : EIO;
            wxLogError("%s", ExportLogLine(channel.label, FileWriteProblem(m_openErrors[c]),
                                           wxString::Format(_("MOV open %s error 0x%x"),
                                                            DisplayFileNameBytes(channel.target), unsigned(rc))));
            return;
        }
        // Duration in seconds, from the frame count: 750 frames at 25 frames per second give 30.0.
        const double duration = double(channel.frames) / double(channel.frameRate);
        if (audio.HasStream()) {
            // The audio track gets a style object that shows no text.
            quicktime::NoTextOverlayStyle noText;
            rc = writer.InitAudio(audio.type, audio.bufferSize, audio.sampleRate, duration, noText);
            if (rc != 0)
                wxLogWarning("%s", ExportLogLine(channel.label, _("the sound cannot be written"),
                                                 wxString::Format(_("movie init audio error 0x%x"), unsigned(rc))));
        }
        // The style object must live as long as the writer uses it, so the format keeps it instead
        // of leaving it on this stack frame. It points at m_styles[c], so c must be below the
        // number of styles.
        m_textStyles[c] = std::make_unique<quicktime::WxTextOverlayStyle>(&m_styles[c]);
        // Width and height are narrowed to 16 bits, so values over 65,535 would wrap.
        rc = writer.InitVideo(channel.fourcc, uint16_t(channel.width), uint16_t(channel.height), duration,
                              channel.frames, *m_textStyles[c]);
        if (rc != 0)
            wxLogError("%s", ExportLogLine(channel.label, _("the video cannot be written"),
                                           wxString::Format(_("movie init video error 0x%x"), unsigned(rc))));
    }

    bool IsChannelOpen(unsigned c) const override { return m_writers[c]->IsOpen(); }
    // An error saved when the open failed takes precedence over the writer's own error number.
    int FileError(unsigned c) const override {
        return m_openErrors[c] ? m_openErrors[c] : m_writers[c]->GetErrorNumber();
    }

    // Write failures are kept by the movie and reported when it is finished.
    bool WriteVideo(unsigned c, const uint8_t* data, uint32_t length, uint32_t flags,
                    const PsFrameInfo& frame) override {
        QuickTimeFile& writer = *m_writers[c];
        writer.WriteSample(data, length, flags, false);
        // No text sample is written for a channel that was never set up (it has no style object)
        // or whose style is disabled.
        if (!m_textStyles[c] || !m_textStyles[c]->IsEnabled()) return true;
        // A frame without text (a damaged date, no camera name) still gets its sample, an empty
        // one: text samples are timed one frame each, so a skipped one would shift every later
        // text onto an earlier picture.
        std::string text = quicktime::BuildFrameText(m_styles[c], frame, m_names[c].c_str());
        // The length is capped at 65,535 bytes before the 16-bit cast: a 70,000-byte text is
        // written as its first 65,535 bytes instead of wrapping to 4,464.
        writer.WriteTextSample(text.data(), uint16_t(std::min<size_t>(text.size(), UINT16_MAX)));
        return true;
    }

    bool WriteAudio(const ExportAudio& audio, uint8_t* data, uint32_t length, uint32_t flags) override {
        // Audio that the run has rejected is dropped, but true is returned so the run goes on.
        if (audio.rejected) return true;
        // The same audio sample goes to every open movie, so each movie carries the chosen audio
        // channel.
        for (auto& writer : m_writers) {
            if (writer->IsOpen()) writer->WriteSample(data, length, flags, true);
        }
        return true;
    }

    void FinishRun() override {
        for (unsigned c = 0; c < m_writers.size(); ++c) {
            QuickTimeFile& writer = *m_writers[c];
            if (!writer.IsOpen()) continue;
            // A movie whose samples or tables did not all reach the disk is not playable.
            int rc = writer.Finish();
            if (rc != 0)
                wxLogError("%s", ExportLogLine(m_labels[c], FileWriteProblem(writer.GetErrorNumber()),
                                               wxString::Format(_("movie finish error %d"), rc)));
        }
    }

private:
    std::array<std::unique_ptr<QuickTimeFile>, 16>& m_writers;
    const std::vector<OverlayStyle>& m_styles;
    std::array<std::string, 16> m_names;
    std::array<wxString, 16> m_labels;
    // Zero means the open succeeded or was not tried; only a failed open sets it.
    std::array<int, 16> m_openErrors{};
    // Created per channel in SetUpChannel; a slot stays null for a channel that was never set up,
    // which WriteVideo checks.
    std::array<std::unique_ptr<quicktime::WxTextOverlayStyle>, 16> m_textStyles;
};

}  // namespace

PSToQuickTime::PSToQuickTime(wxWindow* parent, const wxString& path) : ExportJob(parent, path, "mov") {
    for (auto& writer : m_writers) writer = std::make_unique<QuickTimeFile>();
}

PSToQuickTime::~PSToQuickTime() = default;

int PSToQuickTime::Run(PsFile& reader, const std::vector<OverlayStyle>& styles) {
    // A fresh format for each run, so names, labels, errors and style objects from an earlier run
    // are not carried over.
    MovFormat format(m_writers, styles);
    return RunFrame(reader, _("Save As MOV..."), format);
}

std::vector<std::string> PSToQuickTime::OutputPaths(PsFile& reader, const std::vector<OverlayStyle>& styles) {
    MovFormat format(m_writers, styles);
    return PlannedPaths(reader, format);
}
