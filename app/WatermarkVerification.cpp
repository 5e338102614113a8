#include "app/WatermarkVerification.h"

#include <algorithm>
#include <cstring>

#include "decoding/VideoDecoderWrapper.h"
#include "playback/PlaybackTypes.h"
#include "recording/PsFile.h"

namespace {

constexpr uint32_t kPacketBufferSize = 0x200000;
// A comparison at these macroblocks checks the first group of a picture against the last group
// of the picture before it.
constexpr int kLastCrossPictureMacroblock = 5;

// Whether the rest of a packet after a picture holds another picture to decode.
bool HoldsPicture(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i + 3 < length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return true;
    return false;
}

// Worst first: tampered, not checked, intact, not covered.
int Severity(int verdict) {
    switch (verdict) {
    case WATERMARK_FRAME_TAMPERED: return 3;
    case WATERMARK_FRAME_NOT_CHECKED: return 2;
    case WATERMARK_FRAME_INTACT: return 1;
    default: return 0;
    }
}

// The settings whatever the flags.
bool ReadChannelSettings(const PsFile& reader, int channel, WatermarkChannel* out) {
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
    *out = c;
    return true;
}

}  // namespace

bool ReadWatermarkChannel(const PsFile& reader, int channel, WatermarkChannel* out) {
    WatermarkChannel c;
    if (!ReadChannelSettings(reader, channel, &c) || c.flags == 0) return false;
    *out = c;
    return true;
}

std::vector<WatermarkChannel> ReadWatermarkChannels(const PsFile& reader) {
    std::vector<WatermarkChannel> channels;
    for (int c = 0; c < VIDEO_CHANNELS; ++c) {
        WatermarkChannel channel;
        // An MPEG-4 channel without a key could carry a mark: it is named as not verified.
        if (reader.GetEntryCount(static_cast<uint32_t>(c)) > 0 && ReadChannelSettings(reader, c, &channel) &&
            (channel.flags != 0 || channel.streamType == PS_STREAM_MPEG4))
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

int WrapperWatermarkDecoder::GetWatermarkComparisons() { return m_decoder.GetWatermarkComparisons(); }

WatermarkFrameCheck::WatermarkFrameCheck(FrameSource& source, WatermarkDecoder& decoder)
    : m_source(source), m_decoder(decoder), m_packet(kPacketBufferSize) {}

void WatermarkFrameCheck::Open(const WatermarkChannel& channel) {
    m_channel = channel;
    m_packetsFed = m_picturesDecoded = m_comparisons = 0;
    m_keyRefused = false;
    Restart();
}

// The decoder afresh for the open channel, its mark chain started anew.
void WatermarkFrameCheck::Restart() {
    m_decoder.Close();
    // Without a key there is nothing to check the pictures with.
    if (m_channel.flags != 0) m_decoder.Open(m_channel);
    m_fedSinceOpen = false;
    m_next = 0;
    m_pictureFrames.clear();
    m_chainBroken = false;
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

int WatermarkFrameCheck::GetChannelReason() const {
    if (m_channel.streamType != PS_STREAM_MPEG4) return WATERMARK_REASON_NONE;
    if (m_channel.flags == 0) return WATERMARK_REASON_NO_KEY;
    if ((m_channel.flags & 1) == 0 || m_keyRefused) return WATERMARK_REASON_CHECK_OFF;
    if (!m_decoder.IsOpen()) return WATERMARK_REASON_NOT_DECODED;
    if (m_packetsFed == 0) return WATERMARK_REASON_NO_KEY_FRAME;
    if (m_picturesDecoded == 0) return WATERMARK_REASON_NOT_DECODED;
    // A comparison made means some picture was judged by it: its frame is verified or named.
    if (m_comparisons == 0) return WATERMARK_REASON_NOTHING_COMPARED;
    return WATERMARK_REASON_NONE;
}

WatermarkFrameCheck::PictureVerdict WatermarkFrameCheck::Feed(uint32_t n) {
    m_fedSinceOpen = true;
    ++m_packetsFed;
    FrameEntry entry;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    const uint16_t channel = static_cast<uint16_t>(m_channel.channel);
    PictureVerdict worst;
    bool missing = true, calledB = false;
    if (m_source.ReadPayload(channel, n, m_packet.data(), kPacketBufferSize, entry, &payload, &length) == 0) {
        calledB = entry.frameType == FRAME_TYPE_B;
        // The decoder may read a few bytes past the data it is given.
        const size_t end = static_cast<size_t>(payload - m_packet.data()) + length;
        std::fill(m_packet.begin() + static_cast<long>(end),
                  m_packet.begin() + static_cast<long>(std::min<size_t>(end + 4, kPacketBufferSize)), 0);
        // Every picture the packet holds, each judged by the report it leaves: the next one
        // clears it.
        uint32_t offset = 0;
        missing = false;
        do {
            int pictureBefore = -1, macroblockBefore = -1;
            const int statusBefore = m_decoder.GetWatermarkStatus(&pictureBefore, &macroblockBefore);
            const int used = m_decoder.Decompress(payload + offset, length - offset);
            if (used < 0) {
                missing = true;
                break;
            }
            const int picture = static_cast<int>(m_pictureFrames.size());
            m_pictureFrames.push_back(static_cast<int32_t>(n));
            ++m_picturesDecoded;
            PictureVerdict v = JudgePicture(picture, n, calledB, statusBefore, pictureBefore, macroblockBefore);
            // The first comparison of the packet's second picture checks the end of its first.
            if (v.earlierFrame == static_cast<int32_t>(n)) {
                v = PictureVerdict{WATERMARK_FRAME_TAMPERED, v.earlierPicture,
                                   (m_channel.width / 16) * (m_channel.height / 16), -1, 0};
            }
            const int32_t earlierFrame = worst.earlierFrame >= 0 ? worst.earlierFrame : v.earlierFrame;
            const int earlierPicture = worst.earlierFrame >= 0 ? worst.earlierPicture : v.earlierPicture;
            if (Severity(v.verdict) > Severity(worst.verdict)) worst = v;
            worst.earlierFrame = earlierFrame;
            worst.earlierPicture = earlierPicture;
            if (used == 0) break;
            offset += std::min<uint32_t>(static_cast<uint32_t>(used), length - offset);
        } while (offset < length && HoldsPicture(payload + offset, length - offset));
    } else {
        FrameEntry described;
        if (m_source.ReadEntry(channel, n, described) == 0) calledB = described.frameType == FRAME_TYPE_B;
    }
    if (missing) {
        // A picture not decoded, where the index does not call it a B picture, may have carried
        // the mark the next one chains from.
        if (!calledB) m_chainBroken = true;
        const int verdict = calledB ? WATERMARK_FRAME_NOT_COVERED : WATERMARK_FRAME_NOT_CHECKED;
        if (Severity(verdict) > Severity(worst.verdict)) {
            worst.verdict = verdict;
            m_decoder.GetWatermarkStatus(&worst.picture, &worst.macroblock);
        }
    }
    return worst;
}

WatermarkFrameCheck::PictureVerdict WatermarkFrameCheck::JudgePicture(int picture, uint32_t n, bool calledB,
                                                                      int statusBefore, int pictureBefore,
                                                                      int macroblockBefore) {
    PictureVerdict v;
    const int status = m_decoder.GetWatermarkStatus(&v.picture, &v.macroblock);
    const bool checkRuns = (m_channel.flags & 1) != 0;
    if (status == WATERMARK_NO_KEY) m_keyRefused = true;
    if (status != WATERMARK_TAMPERED && status != WATERMARK_INTACT) {
        v.verdict = calledB ? WATERMARK_FRAME_NOT_COVERED : WATERMARK_FRAME_NOT_CHECKED;
        return v;
    }
    // The report names the last picture that ran the check, or that failed to decode. One that
    // names an earlier picture says nothing of this one: it is a B picture or had no coded data
    // (which carry no mark), or the key does not switch the check on.
    if (v.picture != picture) {
        v.verdict = checkRuns || calledB ? WATERMARK_FRAME_NOT_COVERED : WATERMARK_FRAME_NOT_CHECKED;
        return v;
    }
    const int32_t checkedBefore = m_lastChecked;
    const int checkedPictureBefore = m_lastCheckedPicture;
    const bool chainBroken = m_chainBroken;
    if (checkRuns) {
        m_lastChecked = static_cast<int32_t>(n);
        m_lastCheckedPicture = picture;
        m_chainBroken = false;
    }
    if (status == WATERMARK_TAMPERED) {
        v.verdict = WATERMARK_FRAME_TAMPERED;
        // Without the check only a picture that fails to decode writes the report, and the
        // report outlives the decoder: one this picture left unchanged may be an older one's.
        if (!checkRuns && statusBefore == status && v.picture == pictureBefore && v.macroblock == macroblockBefore) {
            v.verdict = WATERMARK_FRAME_NOT_CHECKED;
            return v;
        }
        const bool crossPicture = (m_channel.flags >> 1) != 0;
        // The comparison at the first macroblock checks the last group of the picture that ran
        // the check before this one: that picture holds the change. A picture reports one
        // mismatch, so nothing else of this one was compared.
        if (crossPicture && v.macroblock == 0) {
            v.earlierFrame = checkedBefore;
            v.earlierPicture = checkedPictureBefore;
            v.verdict = WATERMARK_FRAME_NOT_CHECKED;
        }
        // Its first comparisons check this picture against the anchor decoded before it; when
        // the anchor in between was lost, a mismatch there blames nothing in this picture.
        else if (crossPicture && v.macroblock <= kLastCrossPictureMacroblock && chainBroken) {
            v.verdict = WATERMARK_FRAME_NOT_CHECKED;
        }
        return v;
    }
    if (!checkRuns) {
        v.verdict = WATERMARK_FRAME_NOT_CHECKED;
        return v;
    }
    // An intact report of a picture none of whose marks was compared vouches for nothing.
    const int comparisons = m_decoder.GetWatermarkComparisons();
    m_comparisons += static_cast<uint32_t>(std::max(comparisons, 0));
    v.verdict = comparisons > 0 ? WATERMARK_FRAME_INTACT : WATERMARK_FRAME_NOT_CHECKED;
    return v;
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
    const int status = m_decoder.GetWatermarkStatus(decoderFrame, macroblock);
    if (status == WATERMARK_NOT_MPEG4) return WATERMARK_FRAME_NOT_COVERED;
    if (status == WATERMARK_NO_KEY) m_keyRefused = true;
    FrameEntry entry;
    if (m_source.ReadEntry(static_cast<uint16_t>(channel), static_cast<uint32_t>(frame), entry) != 0)
        return WATERMARK_FRAME_NOT_CHECKED;
    // Frames before the channel's first key frame cannot be decoded by any decoder. B pictures
    // carry no mark, but the index's word for it is not taken: a picture it calls B is decoded
    // too, and judged as an anchor when it ran the check.
    if (frame < entry.framesSinceKey) return WATERMARK_FRAME_NOT_COVERED;
    const uint32_t key = static_cast<uint32_t>(frame - entry.framesSinceKey);
    const uint32_t target = static_cast<uint32_t>(frame);

    // The marks chain the pictures in stream order, and the layer header may come once, at the
    // stream's start: every picture from the channel's first key frame on is fed in order, also
    // where P pictures are predicted from the key picture alone. A frame already passed starts
    // the decoder afresh.
    if (m_next > target) Restart();
    if (!m_fedSinceOpen) m_next = FirstKey(key);
    PictureVerdict v;
    while (m_next <= target) v = Feed(m_next++);
    *decoderFrame = v.picture;
    *macroblock = v.macroblock;
    if (v.earlierFrame >= 0) {
        m_earlierTamper = v.earlierFrame;
        m_earlierPicture = v.earlierPicture;
    }
    return v.verdict;
}

void WatermarkResults::Clear() {
    m_tampered.clear();
    m_unverified.clear();
    m_anyChecked = false;
    m_verifiedChannels = 0;
}

void WatermarkResults::Add(int channel, int32_t frame, int verdict, int decoderFrame, int macroblock) {
    if (verdict == WATERMARK_FRAME_INTACT || verdict == WATERMARK_FRAME_TAMPERED) {
        m_anyChecked = true;
        if (channel >= 0 && channel < 32) m_verifiedChannels |= 1u << channel;
    }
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

void WatermarkResults::EndChannel(int channel, uint32_t frames, int reason) {
    if (reason == WATERMARK_REASON_NONE || frames == 0 || channel < 0 || channel >= 32 ||
        (m_verifiedChannels >> channel & 1) != 0)
        return;
    m_unverified.erase(std::remove_if(m_unverified.begin(), m_unverified.end(),
                                      [&](const UnverifiedFrames& r) { return r.channel == channel; }),
                       m_unverified.end());
    m_unverified.push_back({channel, 0, static_cast<int32_t>(frames - 1), reason});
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
        results.EndChannel(channel.channel, source.GetEntryCount(c), check.GetChannelReason());
    }
    return true;
}
