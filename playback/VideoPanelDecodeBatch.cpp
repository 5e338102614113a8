// The video panel's decode path: a channel brought to the picture of an entry, and the frames
// that fall due together decoded together, one thread per channel at a time, while the GUI
// thread keeps the windows and the results.
#include <algorithm>
#include <vector>

#include <wx/log.h>

#include "decoding/VideoDecoderWrapper.h"
#include "playback/DecoderAdapters.h"
#include "playback/ReadFailure.h"
#include "playback/SerializedFrameSource.h"
#include "playback/VideoPanel.h"
#include "recording/PsFile.h"
#include "renderer/VideoWindow.h"

void VideoPanel::DecodeChannel(uint16_t channel, uint32_t position) {
    if (channel >= VIDEO_CHANNELS || !m_videoDecoders[channel].IsOpen() || position >= m_list.GetFrameCount()) return;
    FrameEntry at;
    if (!m_plannedSource.ReadEntryInSet(position, m_list.GetChannelFilter(), CHANNEL_FILTER_SIZE, at) ||
        at.channel != channel)
        return;
    if (m_decodeBatch.IsOpen()) {
        m_decodeBatch.Add(channel, at.index, position);
        return;
    }
    FinishDecode(channel, position,
                 FeedChannel(channel, at.index, m_source, m_packetBuffer.data(), static_cast<uint32_t>(m_packetBuffer.size())));
}

VideoPanel::DecodeOutcome VideoPanel::FeedChannel(uint16_t channel, uint32_t index, FrameSource& source,
                                                  uint8_t* buffer, uint32_t capacity) {
    DecodeOutcome o;
    const uint64_t serial = m_videoDecoders[channel].GetPictureSerial();
    o.result = m_feed.Decode(buffer, capacity, *m_decoderAdapters[channel], source, channel, index,
                             m_keyFrameReference, m_shown[channel].Valid(), m_nextEntry[channel], &o.target,
                             &o.failedEntry, &o.readResult);
    m_shown[channel] = FeedSchedule::ShownAfter(m_shown[channel], o.result, o.target,
                                                m_videoDecoders[channel].GetPictureSerial() != serial);
    if (o.result == FeedSchedule::RESULT_SHOWN && o.target.channel != NO_CHANNEL) {
        m_overlayTime[channel] = o.target.stamp;
        m_lastEventFlags[channel] = o.target.eventFlags;
    }
    return o;
}

void VideoPanel::FinishDecode(uint16_t channel, uint32_t position, const DecodeOutcome& o) {
    if (o.result == FeedSchedule::RESULT_SHOWN && o.target.channel != NO_CHANNEL) m_lastDecodedTime = o.target.stamp;
    if (o.readResult != 0) {
        // A damaged file fails the same way on every later packet and on every channel: one
        // message box each would bury the player.
        const wxString message = PacketReadFailureText(channel, o.failedEntry, PacketReadProblem(*m_psFile, o.readResult),
                                                       o.readResult);
        if (m_readFailureReported)
            wxLogVerbose("%s", message);
        else
            wxLogError("%s", message);
        m_readFailureReported = true;
        const bool missing = o.readResult == PS_ERR_READ || o.readResult == PS_ERR_SEEK;
        if (missing && o.result == FeedSchedule::RESULT_READ_ERROR &&
            (m_unreadablePosition < 0 || position < m_unreadablePosition))
            m_unreadablePosition = position;
    }
    if (o.result == FeedSchedule::RESULT_SHOWN || o.target.channel != NO_CHANNEL) RefreshChannelPanes(channel);
}

void VideoPanel::RefreshChannelPanes(uint16_t channel) {
    UpdatePaneStates();
    for (int i = 0; i < m_paneCount && i < static_cast<int>(m_videoWindows.size()); ++i)
        if (m_paneChannels[i] == channel) m_videoWindows[i]->Refresh(false);
}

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
