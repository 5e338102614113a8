// The video panel's batched decoding: the frames that fall due together are decoded together,
// one thread per channel at a time, while the GUI thread keeps the windows and the results.
#include <algorithm>
#include <vector>

#include "decoding/VideoDecoderWrapper.h"
#include "playback/SerializedFrameSource.h"
#include "playback/VideoPanel.h"
#include "renderer/VideoWindow.h"

void VideoPanel::BeginDecodeBatch() { m_decodeBatch.Begin(); }

void VideoPanel::EndDecodeBatch() {
    std::vector<DecodeBatch::Request> requests;
    if (!m_decodeBatch.End(&requests) || requests.empty()) return;
    // The own MPEG-4 core keeps its state in globals: a batch holding it runs on this thread alone.
    bool parallel = true;
    for (const DecodeBatch::Request& r : requests) parallel = parallel && m_videoDecoders[r.channel].DecodesOnAnyThread();
    SerializedFrameSource shared(m_source);
    FrameSource& source = parallel ? static_cast<FrameSource&>(shared) : m_source;
    std::vector<DecodeOutcome> outcomes(requests.size());
    m_decodeBatch.Run(requests, parallel, [&](size_t i, int thread) {
        // This thread (0) reads into the panel's own buffer, as outside a batch.
        uint8_t* buffer = thread == 0 ? m_packetBuffer.data() : m_decodeBatch.Buffer(thread);
        const uint32_t capacity = thread == 0 ? static_cast<uint32_t>(m_packetBuffer.size()) : DecodeBatch::BUFFER_SIZE;
        outcomes[i] = FeedChannel(requests[i].channel, requests[i].index, source, buffer, capacity);
    });
    for (size_t i = 0; i < requests.size(); ++i) FinishDecode(requests[i].channel, requests[i].position, outcomes[i]);
    if (parallel) ConvertNewPictures(requests, outcomes);
}

void VideoPanel::ConvertNewPictures(const std::vector<DecodeBatch::Request>& requests,
                                    const std::vector<DecodeOutcome>& outcomes) {
    // The panes that show a new picture convert it now, channels in parallel; their paint then
    // finds it converted. Renderers that do not keep the picture convert when they paint.
    bool fresh[VIDEO_CHANNELS] = {};
    for (size_t i = 0; i < requests.size(); ++i)
        if (outcomes[i].result == FeedSchedule::RESULT_SHOWN) fresh[requests[i].channel] = true;
    std::vector<PaneFrame> frames;
    const int panes = std::min(m_paneCount, static_cast<int>(m_videoWindows.size()));
    for (int p = 0; p < panes; ++p) {
        const uint16_t c = m_paneChannels[p];
        VideoWindow* window = m_videoWindows[p];
        if (c >= VIDEO_CHANNELS || !fresh[c] || !window->IsShown() || !KeepsConvertedPicture(window->GetSwitcher()))
            continue;
        PaneFrame frame;
        if (PrepareFrame(window, &frame)) frames.push_back(frame);
    }
    std::vector<DecodeBatch::Request> jobs;
    for (const PaneFrame& f : frames) jobs.push_back({f.channel, 0});
    m_decodeBatch.Run(jobs, true, [&](size_t i, int) {
        if (frames[i].convert) ConvertFrame(frames[i]);
    });
    for (PaneFrame& f : frames) FinishFrame(f);
}
