#include "export/PSToAvi.h"

#include <cerrno>

#include <wx/intl.h>
#include <wx/log.h>

#include "export/ByteOrder.h"
#include "playback/FileNames.h"

namespace {

class AviFormat : public ExportFormat {
public:
    explicit AviFormat(std::array<std::unique_ptr<AviFile>, 16>& writers) : m_writers(writers) {}

    bool AcceptsAudioType(uint8_t type) const override {
        return type == PS_STREAM_PCM || type == PS_STREAM_ADPCM || type == PS_STREAM_G726;
    }

    void SetUpChannel(const ExportChannel& channel, const PsChannelInfo&, const ExportAudio& audio) override {
        AviFile& writer = *m_writers[channel.channel];
        writer.SetRecordedSpans(channel.recordedMs, audio.recordedMs);
        errno = 0;
        HRESULT rc = writer.Open(channel.path);
        if (rc != AVIERR_OK) {
            const int error = errno;
            wxLogError("avi open %s error 0x%x: %s", DisplayFileNameBytes(channel.path), unsigned(rc),
                       FileWriteProblem(error));
            return;
        }
        if (audio.HasStream()) {
            rc = writer.CreateAudioStream(audio.imaAdpcm, audio.bufferSize, audio.type, audio.sampleRate);
            if (rc != AVIERR_OK) wxLogWarning("avi init audio error 0x%x", unsigned(rc));
        }
        rc = writer.CreateVideoStream(channel.fourcc, channel.width, channel.height, channel.frameRate);
        if (rc != AVIERR_OK) wxLogError("avi init video error 0x%x", unsigned(rc));
    }

    bool IsChannelOpen(unsigned c) const override { return m_writers[c]->IsOpen(); }
    int FileError(unsigned c) const override { return m_writers[c]->GetErrorNumber(); }

    void CloseForRemoval() override {
        for (auto& writer : m_writers)
            if (writer->IsOpen()) writer->Close();
    }

    // Completed here rather than when the job goes, so the run can tell which files are whole.
    void FinishRun() override {
        for (auto& writer : m_writers) {
            if (!writer->IsOpen()) continue;
            // A file that cannot be completed is not playable: say so rather than leave it quietly.
            HRESULT rc = writer->Close();
            if (rc != AVIERR_OK)
                wxLogError("avi close %s error 0x%x", DisplayFileNameBytes(writer->GetPath()), unsigned(rc));
        }
    }

    bool WriteVideo(unsigned c, const uint8_t* data, uint32_t length, uint32_t flags, const PsFrameInfo&) override {
        HRESULT rc = m_writers[c]->WriteSample(false, data, length, flags);
        if (rc == AVIERR_OK) return true;
        wxLogError("avi write video error 0x%x", unsigned(rc));
        return false;
    }

    bool WriteAudio(const ExportAudio& audio, uint8_t* data, uint32_t length, uint32_t flags) override {
        // AVI readers expect the other nibble order of the recorders' G.726.
        if (audio.accepted && audio.type == PS_STREAM_G726) ReorderG726Codes(data, length, 0);
        for (auto& writer : m_writers) {
            if (!writer->IsOpen()) continue;
            HRESULT rc = writer->WriteSample(true, data, length, flags);
            if (rc != AVIERR_OK) {
                wxLogError("avi write audio error 0x%x", unsigned(rc));
                return false;
            }
        }
        return true;
    }

private:
    std::array<std::unique_ptr<AviFile>, 16>& m_writers;
};

}  // namespace

PSToAvi::PSToAvi(wxWindow* parent, const wxString& path) : ExportJob(parent, path, "avi") {
    for (auto& writer : m_writers) writer = std::make_unique<AviFile>();
}

PSToAvi::~PSToAvi() = default;

int PSToAvi::Run(PsFile& reader) {
    AviFormat format(m_writers);
    return RunFrame(reader, _("Save As AVI..."), format);
}

std::vector<std::string> PSToAvi::OutputPaths(PsFile& reader) {
    AviFormat format(m_writers);
    return PlannedPaths(reader, format);
}
