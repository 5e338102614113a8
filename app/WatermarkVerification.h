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
    // The comparisons of its own marks that picture made.
    virtual int GetWatermarkComparisons() = 0;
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
    int GetWatermarkComparisons() override;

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

// Why none of an MPEG-4 channel's frames could be verified.
enum WatermarkChannelReason {
    WATERMARK_REASON_NONE = 0,  // some were, the channel is no MPEG-4 one, or the frames' reasons differ
    WATERMARK_REASON_NO_KEY,            // the map gives it no key (flags 0)
    WATERMARK_REASON_CHECK_OFF,         // its flags, or a level the decoder cannot use, leave the check off
    WATERMARK_REASON_NO_KEY_FRAME,      // no frame the index calls a key frame to begin decoding at
    WATERMARK_REASON_NOT_DECODED,       // no picture could be read and decoded
    WATERMARK_REASON_NOTHING_COMPARED,  // its pictures hold no mark that could be compared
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

    // Opens the decoder for the channel (closing what it had); a channel without a key (flags 0)
    // is not decoded.
    void Open(const WatermarkChannel& channel);
    const WatermarkChannel& GetChannel() const { return m_channel; }
    // A WatermarkFrameVerdict on the channel's frame. Every picture from the frame's key frame on
    // is decoded in stream order through the frame, and the decoder's report is read after each
    // picture of the frame's packet: a verdict is the frame's own, whatever pictures surround it,
    // the worst of its pictures' (a packet may hold more than one). A picture counts as intact
    // only when it made a comparison of its own. *decoderFrame and *macroblock name the report's
    // picture (the decoder's count) and macroblock.
    int Check(int channel, int frame, int* decoderFrame, int* macroblock);
    // Comparisons across pictures check the last group of macroblocks of a picture at the first
    // macroblock of the next one that runs the check. A change found there lies in the earlier
    // picture: the last Check names that frame here (its macroblock: where the comparison came,
    // after its last one) and gives its own frame no verdict. False when it found none.
    bool TakeEarlierTamper(TamperedFrame* out);
    // The channel frame of a picture the decoder counted since Open; -1 unknown.
    int32_t GetPictureFrame(int decoderFrame) const;
    // A WatermarkChannelReason: why none of the channel's frames checked since Open could be
    // verified, as far as one reason says it.
    int GetChannelReason() const;

private:
    // A picture's verdict, the report it was read from, and the frame of an earlier picture its
    // first comparison found changed (-1 none).
    struct PictureVerdict {
        int verdict = WATERMARK_FRAME_NOT_COVERED;
        int picture = 0, macroblock = 0;
        int32_t earlierFrame = -1;
        int earlierPicture = 0;
    };
    void Restart();
    int CheckPicture(int channel, int frame, int* decoderFrame, int* macroblock);
    // Feeds packet n, every picture it holds; the worst of their verdicts, a missing picture
    // being not checked (or not covered where the index calls the packet a B picture).
    PictureVerdict Feed(uint32_t n);
    // The verdict on the picture just decoded, from the report before and after it.
    PictureVerdict JudgePicture(int picture, uint32_t n, bool calledB, int statusBefore, int pictureBefore,
                                int macroblockBefore);
    uint32_t FirstKey(uint32_t frame);

    FrameSource& m_source;
    WatermarkDecoder& m_decoder;
    WatermarkChannel m_channel;
    std::vector<uint8_t> m_packet;
    uint32_t m_next = 0;               // the next packet to feed
    bool m_fedSinceOpen = false;
    std::vector<int32_t> m_pictureFrames;  // channel frame of each picture the decoder counted
    // A packet the index does not call a B picture gave no picture since the last picture that
    // ran the check: the mark chain runs through a picture this decoder never saw.
    bool m_chainBroken = false;
    // The last frame whose picture ran the check, and its picture (the decoder's count).
    int32_t m_lastChecked = -1;
    int m_lastCheckedPicture = -1;
    int32_t m_earlierTamper = -1;  // a frame the last Check found tampered; -1 none
    int m_earlierPicture = 0;
    // Since Open: packets fed, pictures decoded, comparisons made, and whether the decoder
    // said it has no usable key.
    uint32_t m_packetsFed = 0, m_picturesDecoded = 0, m_comparisons = 0;
    bool m_keyRefused = false;
};

// Consecutive frames of a channel that carry a mark but could not be checked (a packet that
// cannot be read, a picture or stream the decoder refuses, a key it cannot use or that does not
// switch the check on, a picture without a comparison of its own), or every frame of an MPEG-4
// channel none of which could be verified, with the reason.
struct UnverifiedFrames {
    int32_t channel = 0;
    int32_t first = 0, last = 0;  // the channel's own frame indices, from 0
    int reason = WATERMARK_REASON_NONE;
};

// What the verdicts of a verification add up to.
class WatermarkResults {
public:
    // Worst first: a tampered frame, else frames not verified, else nothing checked at all
    // (which proves nothing), else intact.
    enum Verdict { VERDICT_TAMPERED, VERDICT_UNVERIFIED, VERDICT_NOTHING_CHECKED, VERDICT_INTACT };

    void Clear();
    void Add(int channel, int32_t frame, int verdict, int decoderFrame, int macroblock);
    // After the channel's frames: when none of them was verified and there is a reason, all of
    // them are named as one range with it.
    void EndChannel(int channel, uint32_t frames, int reason);
    Verdict GetVerdict() const;
    const std::vector<TamperedFrame>& GetTamperedFrames() const { return m_tampered; }
    const std::vector<UnverifiedFrames>& GetUnverifiedFrames() const { return m_unverified; }
    uint32_t GetUnverifiedCount() const;

private:
    std::vector<TamperedFrame> m_tampered;
    std::vector<UnverifiedFrames> m_unverified;
    bool m_anyChecked = false;
    uint32_t m_verifiedChannels = 0;  // bit c: a frame of channel c was found intact or tampered
};

// Called after each frame's verdict with the channel being checked; false stops the scan.
using WatermarkStep = std::function<bool(int channel)>;

// Every channel in turn, every frame (its count read again at every step), then the channel's
// end. False when a step stopped it.
bool ScanWatermarkChannels(const std::vector<WatermarkChannel>& channels, FrameSource& source,
                           WatermarkFrameCheck& check, WatermarkResults& results, const WatermarkStep& step);

// The video channels of the recording that have packets and a key, and the MPEG-4 ones that have
// packets and none (flags 0): those are named as not verified.
std::vector<WatermarkChannel> ReadWatermarkChannels(const PsFile& reader);
