#pragma once
// Watermark verification apart from any window: which frames of a keyed channel reach the
// decoder and in what order, what the decoder's report says about each frame, and what the
// frames' verdicts add up to. WaterMarkDlg runs it over a recording and shows the outcome.
#include <cstdint>
#include <functional>
#include <vector>

#include "playback/FrameSource.h"

class PsFile;
class VideoDecoderWrapper;

// What a channel is checked with.
struct WatermarkChannel {
    int channel = -1;
    uint8_t streamType = 0;
    int32_t width = 0, height = 0;  // as the map gives them: whole macroblocks
    uint8_t flags = 0;              // bit 0: the check runs; flags >> 1: comparisons across pictures
    uint8_t level = 0;
    uint8_t key[16] = {};
    bool keyFrameReference = false;
};

// The channel's settings from the recording's map: the file-level key when the file's flags are
// not 0, else the channel's own. False when the channel has no description or no key.
bool ReadWatermarkChannel(const PsFile& reader, int channel, WatermarkChannel* out);

// The decoder as the verification uses it. Status results are WatermarkStatus codes.
class WatermarkDecoder {
public:
    virtual ~WatermarkDecoder() = default;
    // Opens for the channel with its key; whether it opened shows in IsOpen.
    virtual void Open(const WatermarkChannel& channel) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Bytes taken (>= 0) or a negative error.
    virtual int Decompress(const uint8_t* data, uint32_t length) = 0;
    // *picture: the decoder's own count (from 0 at Open) of the picture the report names.
    virtual int GetWatermarkStatus(int* picture, int* macroblock) = 0;
};

// The player's decoder behind that interface.
class WrapperWatermarkDecoder : public WatermarkDecoder {
public:
    explicit WrapperWatermarkDecoder(VideoDecoderWrapper& decoder) : m_decoder(decoder) {}
    void Open(const WatermarkChannel& channel) override;
    void Close() override;
    bool IsOpen() const override;
    int Decompress(const uint8_t* data, uint32_t length) override;
    int GetWatermarkStatus(int* picture, int* macroblock) override;

private:
    VideoDecoderWrapper& m_decoder;
};

// Verdicts on one frame.
enum WatermarkFrameVerdict {
    WATERMARK_FRAME_TAMPERED = -1,
    WATERMARK_FRAME_INTACT = 0,
    // The frame carries a mark that could not be checked.
    WATERMARK_FRAME_NOT_CHECKED = 1,
    // The mark does not cover the frame: B pictures, pictures without coded data, frames before
    // the channel's first key frame, codecs other than MPEG-4.
    WATERMARK_FRAME_NOT_COVERED = 2,
};

// A frame reported as tampered.
struct TamperedFrame {
    int32_t channel = 0;       // 0-15
    int32_t frame = 0;         // the channel's own frame index, from 0
    int32_t decoderFrame = 0;  // as the decoder numbers it
    int32_t macroblock = 0;
};

// Checks the frames of one channel at a time through the decoder.
class WatermarkFrameCheck {
public:
    WatermarkFrameCheck(FrameSource& source, WatermarkDecoder& decoder);

    // Opens the decoder for the channel (closing what it had).
    void Open(const WatermarkChannel& channel);
    const WatermarkChannel& GetChannel() const { return m_channel; }
    // A WatermarkFrameVerdict on the channel's frame. Every picture from the frame's key frame on
    // is decoded in stream order through the frame, and the decoder's report is read as soon as
    // the frame's own picture is in: a verdict is the frame's own, whatever pictures surround
    // it. *decoderFrame and *macroblock name the report's picture (the decoder's count) and
    // macroblock.
    int Check(int channel, int frame, int* decoderFrame, int* macroblock);
    // Comparisons across pictures check the last group of macroblocks of a picture at the first
    // macroblock of the next one that runs the check. A change found there lies in the earlier
    // picture: the last Check names that frame here (its macroblock: where the comparison came,
    // after its last one) and gives its own frame no verdict. False when it found none.
    bool TakeEarlierTamper(TamperedFrame* out);
    // The channel frame of a picture the decoder counted since Open; -1 unknown.
    int32_t GetPictureFrame(int decoderFrame) const;

private:
    int CheckPicture(int channel, int frame, int* decoderFrame, int* macroblock);
    // Feeds packet n; false when no picture of it was decoded (unreadable or refused).
    bool Feed(uint32_t n);
    uint32_t FirstKey(uint32_t frame);

    FrameSource& m_source;
    WatermarkDecoder& m_decoder;
    WatermarkChannel m_channel;
    std::vector<uint8_t> m_packet;
    uint32_t m_next = 0;               // the next packet to feed
    bool m_fedSinceOpen = false;
    std::vector<int32_t> m_pictureFrames;  // channel frame of each picture the decoder counted
    // The last packets fed of pictures other than B that gave no picture, and that did.
    int32_t m_lastMissingAnchor = -1;
    int32_t m_lastAnchor = -1;
    // The last frame whose picture ran the check, and its picture (the decoder's count).
    int32_t m_lastChecked = -1;
    int m_lastCheckedPicture = -1;
    int32_t m_earlierTamper = -1;  // a frame the last Check found tampered; -1 none
    int m_earlierPicture = 0;
};

// Consecutive frames of a channel that carry a mark but could not be checked (a packet that
// cannot be read, a picture or stream the decoder refuses, a key it cannot use or that does not
// switch the check on).
struct UnverifiedFrames {
    int32_t channel = 0;
    int32_t first = 0, last = 0;  // the channel's own frame indices, from 0
};

// What the verdicts of a verification add up to.
class WatermarkResults {
public:
    // Worst first: a tampered frame, else frames not verified, else nothing checked at all
    // (which proves nothing), else intact.
    enum Verdict { VERDICT_TAMPERED, VERDICT_UNVERIFIED, VERDICT_NOTHING_CHECKED, VERDICT_INTACT };

    void Clear();
    void Add(int channel, int32_t frame, int verdict, int decoderFrame, int macroblock);
    Verdict GetVerdict() const;
    const std::vector<TamperedFrame>& GetTamperedFrames() const { return m_tampered; }
    const std::vector<UnverifiedFrames>& GetUnverifiedFrames() const { return m_unverified; }
    uint32_t GetUnverifiedCount() const;

private:
    std::vector<TamperedFrame> m_tampered;
    std::vector<UnverifiedFrames> m_unverified;
    bool m_anyChecked = false;
};

// Called after each frame's verdict with the channel being checked; false stops the scan.
using WatermarkStep = std::function<bool(int channel)>;

// Every keyed channel in turn, every frame (its count read again at every step). False when a
// step stopped it.
bool ScanWatermarkChannels(const std::vector<WatermarkChannel>& channels, FrameSource& source,
                           WatermarkFrameCheck& check, WatermarkResults& results, const WatermarkStep& step);

// The video channels of the recording that have packets and a key.
std::vector<WatermarkChannel> ReadWatermarkChannels(const PsFile& reader);
