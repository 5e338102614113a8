#include "app/WatermarkVerification.h"

#include <algorithm>
#include <cstring>

#include "decoding/VideoDecoderWrapper.h"
#include "playback/FeedSchedule.h"
#include "playback/PlaybackTypes.h"
#include "recording/PsFile.h"

namespace {

constexpr uint32_t kPacketBufferSize = 0x200000;
// A comparison at these macroblocks checks the first group of a picture against the last group
// of the picture before it.
constexpr int kLastCrossPictureMacroblock = 5;

// The decoder as the shared payload feeding sees it, counting the pictures it takes.
class CountingFeed : public PictureDecoder {
public:
    explicit CountingFeed(WatermarkDecoder& decoder) : m_decoder(decoder) {}
    bool IsOpen() const override { return m_decoder.IsOpen(); }
    bool HasPicture() const override { return false; }
    int Pending() const override { return 0; }
    int Decompress(int* gotPicture, const uint8_t* data, uint32_t length) override {
        *gotPicture = 0;
        const int used = m_decoder.Decompress(data, length);
        // The core counts one picture for every call it decodes a picture header from.
        if (used >= 0 && length > 0) ++m_pictures;
        return used;
    }
    void Restart() override {}
    int Pictures() const { return m_pictures; }

private:
    WatermarkDecoder& m_decoder;
    int m_pictures = 0;
};

}  // namespace

bool ReadWatermarkChannel(const PsFile& reader, int channel, WatermarkChannel* out) {
    PsFileInfo file;
    if (reader.GetFileInfo(&file) != 0) file = PsFileInfo();
    PsChannelInfo info;
    if (channel < 0 || reader.GetChannelInfo(static_cast<uint32_t>(channel), &info) != 0) return false;
    WatermarkChannel c;
    c.channel = channel;
    c.streamType = info.streamType;
    c.width = info.width16 * 16;
    c.height = info.height16 * 16;
    c.keyFrameReference = file.keyFrameRef != 0;
    if (file.watermarkFlags != 0) {
        c.flags = file.watermarkFlags;
        c.level = file.watermarkValue;
        std::memcpy(c.key, file.watermarkKey, 16);
    } else {
        c.flags = info.watermarkFlags;
        c.level = info.watermarkValue;
        std::memcpy(c.key, info.watermarkKey, 16);
    }
    if (c.flags == 0) return false;
    *out = c;
    return true;
}

std::vector<WatermarkChannel> ReadWatermarkChannels(const PsFile& reader) {
    std::vector<WatermarkChannel> channels;
    for (int c = 0; c < VIDEO_CHANNELS; ++c) {
        WatermarkChannel channel;
        if (reader.GetEntryCount(static_cast<uint32_t>(c)) > 0 && ReadWatermarkChannel(reader, c, &channel))
            channels.push_back(channel);
    }
    return channels;
}

void WrapperWatermarkDecoder::Open(const WatermarkChannel& channel) {
    m_decoder.SetWatermarkKey(channel.flags, channel.level, channel.key);
    m_decoder.SetKeyFrameReference(channel.keyFrameReference);
    m_decoder.Open(channel.streamType, channel.width, channel.height, 1);
}

void WrapperWatermarkDecoder::Close() { m_decoder.Close(); }

bool WrapperWatermarkDecoder::IsOpen() const { return m_decoder.IsOpen(); }

int WrapperWatermarkDecoder::Decompress(const uint8_t* data, uint32_t length) {
    int got = 0;
    return m_decoder.Decompress(&got, data, static_cast<int32_t>(length));
}

int WrapperWatermarkDecoder::GetWatermarkStatus(int* picture, int* macroblock) {
    return m_decoder.GetWatermarkStatus(picture, macroblock);
}

WatermarkFrameCheck::WatermarkFrameCheck(FrameSource& source, WatermarkDecoder& decoder)
    : m_source(source), m_decoder(decoder), m_packet(kPacketBufferSize) {}

void WatermarkFrameCheck::Open(const WatermarkChannel& channel) {
    m_channel = channel;
    m_decoder.Close();
    m_decoder.Open(channel);
    m_fedSinceOpen = false;
    m_next = 0;
    m_pictureFrames.clear();
    m_lastMissingAnchor = m_lastAnchor = -1;
    m_lastChecked = m_lastCheckedPicture = -1;
    m_earlierTamper = -1;
}

// The channel's first key frame at or before frame: where decoding can begin.
uint32_t WatermarkFrameCheck::FirstKey(uint32_t frame) {
    const uint16_t channel = static_cast<uint16_t>(m_channel.channel);
    for (uint32_t i = 0; i < frame; ++i) {
        FrameEntry e;
        if (m_source.ReadEntry(channel, i, e) == 0 && e.framesSinceKey == 0 && e.frameType != FRAME_TYPE_B) return i;
    }
    return frame;
}

int32_t WatermarkFrameCheck::GetPictureFrame(int decoderFrame) const {
    if (decoderFrame < 0 || static_cast<size_t>(decoderFrame) >= m_pictureFrames.size()) return -1;
    return m_pictureFrames[static_cast<size_t>(decoderFrame)];
}

bool WatermarkFrameCheck::Feed(uint32_t n) {
    m_fedSinceOpen = true;
    FrameEntry entry;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    const uint16_t channel = static_cast<uint16_t>(m_channel.channel);
    int pictures = 0;
    bool anchor = true;
    if (m_source.ReadPayload(channel, n, m_packet.data(), kPacketBufferSize, entry, &payload, &length) == 0) {
        anchor = entry.frameType != FRAME_TYPE_B;
        // The decoder may read a few bytes past the data it is given.
        const size_t end = static_cast<size_t>(payload - m_packet.data()) + length;
        std::fill(m_packet.begin() + static_cast<long>(end),
                  m_packet.begin() + static_cast<long>(std::min<size_t>(end + 4, kPacketBufferSize)), 0);
        CountingFeed feed(m_decoder);
        FeedSchedule::FeedPayload(feed, payload, length);
        pictures = feed.Pictures();
    } else {
        FrameEntry described;
        if (m_source.ReadEntry(channel, n, described) == 0) anchor = described.frameType != FRAME_TYPE_B;
    }
    m_pictureFrames.insert(m_pictureFrames.end(), static_cast<size_t>(pictures), static_cast<int32_t>(n));
    if (anchor) (pictures == 0 ? m_lastMissingAnchor : m_lastAnchor) = static_cast<int32_t>(n);
    return pictures > 0;
}

bool WatermarkFrameCheck::TakeEarlierTamper(TamperedFrame* out) {
    if (m_earlierTamper < 0) return false;
    out->channel = m_channel.channel;
    out->frame = m_earlierTamper;
    out->decoderFrame = m_earlierPicture;
    out->macroblock = (m_channel.width / 16) * (m_channel.height / 16);
    m_earlierTamper = -1;
    return true;
}

int WatermarkFrameCheck::Check(int channel, int frame, int* decoderFrame, int* macroblock) {
    m_earlierTamper = -1;
    int reportedPicture = 0, reportedMacroblock = 0;
    const int verdict = CheckPicture(channel, frame, &reportedPicture, &reportedMacroblock);
    if (decoderFrame) *decoderFrame = reportedPicture;
    if (macroblock) *macroblock = reportedMacroblock;
    return verdict;
}

int WatermarkFrameCheck::CheckPicture(int channel, int frame, int* decoderFrame, int* macroblock) {
    if (channel != m_channel.channel || frame < 0) return WATERMARK_FRAME_NOT_CHECKED;
    const uint32_t count = m_source.GetEntryCount(static_cast<uint16_t>(channel));
    if (static_cast<uint32_t>(frame) >= count || !m_decoder.IsOpen()) return WATERMARK_FRAME_NOT_CHECKED;
    if (m_decoder.GetWatermarkStatus(decoderFrame, macroblock) == WATERMARK_NOT_MPEG4)
        return WATERMARK_FRAME_NOT_COVERED;
    FrameEntry entry;
    if (m_source.ReadEntry(static_cast<uint16_t>(channel), static_cast<uint32_t>(frame), entry) != 0)
        return WATERMARK_FRAME_NOT_CHECKED;
    // Frames before the channel's first key frame cannot be decoded by any decoder. B pictures
    // carry no mark, but the index's word for it is not taken: a picture it calls B is decoded
    // too, and judged as an anchor when it ran the check.
    if (frame < entry.framesSinceKey) return WATERMARK_FRAME_NOT_COVERED;
    const bool calledB = entry.frameType == FRAME_TYPE_B;
    const uint32_t key = static_cast<uint32_t>(frame - entry.framesSinceKey);
    const uint32_t target = static_cast<uint32_t>(frame);

    // The marks chain the pictures in stream order, and the layer header may come once, at the
    // stream's start: every picture from the channel's first key frame on is fed in order, also
    // where P pictures are predicted from the key picture alone. A frame already passed starts
    // the decoder afresh.
    if (m_next > target) Open(m_channel);
    if (!m_fedSinceOpen) m_next = FirstKey(key);
    int32_t anchorBefore = m_lastAnchor;
    int statusBefore = WATERMARK_NO_KEY, pictureBefore = -1, macroblockBefore = -1;
    bool decoded = false;
    while (m_next <= target) {
        const uint32_t n = m_next++;
        if (n == target) {
            anchorBefore = m_lastAnchor;
            statusBefore = m_decoder.GetWatermarkStatus(&pictureBefore, &macroblockBefore);
        }
        decoded = Feed(n);
    }
    if (!decoded) return calledB ? WATERMARK_FRAME_NOT_COVERED : WATERMARK_FRAME_NOT_CHECKED;
    const int picture = static_cast<int>(m_pictureFrames.size()) - 1;

    const int status = m_decoder.GetWatermarkStatus(decoderFrame, macroblock);
    if (status != WATERMARK_TAMPERED && status != WATERMARK_INTACT)
        return calledB ? WATERMARK_FRAME_NOT_COVERED : WATERMARK_FRAME_NOT_CHECKED;
    const bool checkRuns = (m_channel.flags & 1) != 0;
    // The report names the last picture that ran the check, or that failed to decode. One that
    // names an earlier picture says nothing of this one: it is a B picture or had no coded data
    // (which carry no mark), or the key does not switch the check on.
    if (*decoderFrame != picture)
        return checkRuns || calledB ? WATERMARK_FRAME_NOT_COVERED : WATERMARK_FRAME_NOT_CHECKED;
    const int32_t checkedBefore = m_lastChecked;
    const int checkedPictureBefore = m_lastCheckedPicture;
    if (checkRuns) {
        m_lastChecked = static_cast<int32_t>(frame);
        m_lastCheckedPicture = picture;
    }
    if (status == WATERMARK_TAMPERED) {
        // Without the check only a picture that fails to decode writes the report, and the
        // report outlives the decoder: one this picture left unchanged may be an older one's.
        if (!checkRuns && status == statusBefore && *decoderFrame == pictureBefore && *macroblock == macroblockBefore)
            return WATERMARK_FRAME_NOT_CHECKED;
        const bool crossPicture = (m_channel.flags >> 1) != 0;
        // The comparison at the first macroblock checks the last group of the picture that ran
        // the check before this one: that picture holds the change. A picture reports one
        // mismatch, so nothing else of this one was compared.
        if (crossPicture && *macroblock == 0) {
            m_earlierTamper = checkedBefore;
            m_earlierPicture = checkedPictureBefore;
            return WATERMARK_FRAME_NOT_CHECKED;
        }
        // Its first comparisons check this picture against the anchor decoded before it; when
        // the anchor in between was lost, a mismatch there blames nothing in this picture.
        if (crossPicture && *macroblock <= kLastCrossPictureMacroblock && m_lastMissingAnchor > anchorBefore)
            return WATERMARK_FRAME_NOT_CHECKED;
        return WATERMARK_FRAME_TAMPERED;
    }
    return checkRuns ? WATERMARK_FRAME_INTACT : WATERMARK_FRAME_NOT_CHECKED;
}

void WatermarkResults::Clear() {
    m_tampered.clear();
    m_unverified.clear();
    m_anyChecked = false;
}

void WatermarkResults::Add(int channel, int32_t frame, int verdict, int decoderFrame, int macroblock) {
    if (verdict == WATERMARK_FRAME_INTACT || verdict == WATERMARK_FRAME_TAMPERED) m_anyChecked = true;
    if (verdict == WATERMARK_FRAME_TAMPERED) {
        for (const TamperedFrame& known : m_tampered)
            if (known.channel == channel && known.frame == frame) return;
        m_tampered.push_back({channel, frame, decoderFrame, macroblock});
        // A frame named not verified before (its own comparisons were stopped) that a later
        // picture's comparison found changed is tampered, and only that.
        for (size_t i = 0; i < m_unverified.size(); ++i) {
            UnverifiedFrames& r = m_unverified[i];
            if (r.channel != channel || frame < r.first || frame > r.last) continue;
            if (r.first == r.last) {
                m_unverified.erase(m_unverified.begin() + static_cast<long>(i));
            } else if (frame == r.first) {
                ++r.first;
            } else if (frame == r.last) {
                --r.last;
            } else {
                const UnverifiedFrames after{channel, frame + 1, r.last};
                r.last = frame - 1;
                m_unverified.insert(m_unverified.begin() + static_cast<long>(i) + 1, after);
            }
            break;
        }
    } else if (verdict == WATERMARK_FRAME_NOT_CHECKED) {
        if (!m_unverified.empty() && m_unverified.back().channel == channel && m_unverified.back().last + 1 == frame)
            m_unverified.back().last = frame;
        else
            m_unverified.push_back({channel, frame, frame});
    }
}

WatermarkResults::Verdict WatermarkResults::GetVerdict() const {
    if (!m_tampered.empty()) return VERDICT_TAMPERED;
    if (!m_unverified.empty()) return VERDICT_UNVERIFIED;
    if (!m_anyChecked) return VERDICT_NOTHING_CHECKED;
    return VERDICT_INTACT;
}

uint32_t WatermarkResults::GetUnverifiedCount() const {
    uint32_t count = 0;
    for (const UnverifiedFrames& r : m_unverified) count += static_cast<uint32_t>(r.last - r.first + 1);
    return count;
}

bool ScanWatermarkChannels(const std::vector<WatermarkChannel>& channels, FrameSource& source,
                           WatermarkFrameCheck& check, WatermarkResults& results, const WatermarkStep& step) {
    for (const WatermarkChannel& channel : channels) {
        const uint16_t c = static_cast<uint16_t>(channel.channel);
        if (source.GetEntryCount(c) == 0) continue;
        check.Open(channel);
        for (uint32_t i = 0; i < source.GetEntryCount(c); ++i) {
            int decoderFrame = 0, macroblock = 0;
            const int verdict = check.Check(channel.channel, static_cast<int>(i), &decoderFrame, &macroblock);
            TamperedFrame earlier;
            if (check.TakeEarlierTamper(&earlier))
                results.Add(earlier.channel, earlier.frame, WATERMARK_FRAME_TAMPERED, earlier.decoderFrame, earlier.macroblock);
            results.Add(channel.channel, static_cast<int32_t>(i), verdict, decoderFrame, macroblock);
            if (!step(channel.channel)) return false;
        }
    }
    return true;
}
