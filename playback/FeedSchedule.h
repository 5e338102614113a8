#pragma once
// Brings one video channel's decoder to the picture of a wanted entry: feeding it from the
// preceding key frame, or continuing from where it stopped, and skipping unwanted B pictures.
#include <cstdint>

#include "playback/FrameSource.h"
#include "playback/DecodeStarts.h"

// The decoder as the feeding needs it. VideoDecoderWrapper is adapted to it by the panel.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    virtual bool IsOpen() const = 0;
    virtual bool HasPicture() const = 0;
    // Pictures taken in but not delivered yet.
    virtual int Pending() const = 0;
    // Bytes consumed (>= 0) or a negative error; length 0 collects one held-back picture.
    virtual int Decompress(int* gotPicture, const uint8_t* data, uint32_t length) = 0;
    // Drops held-back pictures and the pending count before decoding restarts at a key frame.
    virtual void Restart() = 0;
};

class FeedSchedule {
public:
    // Pictures a decoder may hold back; more than any codec's reorder depth, so a decoder that
    // takes data without ever producing a picture cannot make one call feed the whole channel.
    static constexpr int MAX_REORDER_DEPTH = 16;

    // RESULT_NO_PICTURE: the target's picture did not come out (the packet failed to decode, or
    // the pictures it needs cannot be decoded, or there is no key picture before it to start
    // from: then nothing was fed).
    enum Result { RESULT_SHOWN, RESULT_NOT_DECODED, RESULT_READ_ERROR, RESULT_NO_PICTURE };

    FeedSchedule(uint8_t* packetBuffer, uint32_t packetCapacity) : m_buffer(packetBuffer), m_capacity(packetCapacity) {
        for (bool& shared : m_sharedTimes) shared = true;
    }

    // Decodes channel entry n. nextEntry is the channel's next entry to feed; keyFrameReference
    // decodes just the key frame and the target. *entryOut receives entry n when it was read.
    // On RESULT_READ_ERROR *failedEntry and *readResult name the entry that failed; a packet
    // missing after the target ends the channel there and is named too (*readResult non-zero)
    // whatever the result.
    Result Decode(PictureDecoder& decoder, FrameSource& source, uint16_t channel, uint32_t n,
                  bool keyFrameReference, bool lastFrameTimeValid, uint32_t& nextEntry,
                  FrameEntry* entryOut, uint32_t* failedEntry = nullptr, int* readResult = nullptr);
    // The same with a packet buffer of the caller's: channels decoded on several threads at once
    // each read into their own, and touch only their own channel's state here.
    Result Decode(uint8_t* packetBuffer, uint32_t packetCapacity, PictureDecoder& decoder, FrameSource& source,
                  uint16_t channel, uint32_t n, bool keyFrameReference, bool lastFrameTimeValid,
                  uint32_t& nextEntry, FrameEntry* entryOut, uint32_t* failedEntry = nullptr,
                  int* readResult = nullptr);

    // What a camera's pane shows after a decode towards `target` (read when its channel is
    // set): the target's picture when it came out; none when the decoder was sent towards it and
    // stopped short (what it holds is neither the target's picture nor the one shown before);
    // the picture shown before when the target could not be read, or a packet could not be read
    // before the decoder's picture changed.
    static ShownPicture ShownAfter(const ShownPicture& before, Result result, const FrameEntry& target,
                                   bool pictureChanged);

    // Whether a channel has packets that share their time with the one before them (a picture
    // in several packets); only then are the packets about a target read to find its picture's
    // others. Every channel is taken to have them until told.
    void SetSharedTimes(uint16_t channel, bool shared) {
        if (channel < MAX_CHANNELS) m_sharedTimes[channel] = shared;
    }

    // Where decoding may restart; the caller tells it the channels' key pictures.
    DecodeStarts& Starts() { return m_starts; }

    // Feeds one packet's payload with the end rule (remnants of 56 bytes or fewer are dropped).
    // 1 when a picture came out, 0 when none did, -1 when the decoder refused the data.
    static int FeedPayload(PictureDecoder& decoder, const uint8_t* payload, uint32_t length);

private:
    // What a channel's decoder was given since it last restarted. A next entry other than the
    // one left here means the caller restarted or reopened the decoder there.
    struct ChannelState {
        uint32_t nextEntry = 0;
        uint32_t restartEntry = 0;
        uint32_t anchors = 0;  // pictures other than B fed since the restart
        // Whether the decoder's newest reference picture, and the one before it, are right:
        // after an anchor (a picture other than B) was refused or dropped, pictures are
        // predicted from the wrong one until the next key frame.
        bool newestSound = true;
        bool olderSound = true;
        // Fed from a key picture since the restart; until then nothing may be fed but one.
        bool started = false;
    };

    int PendingBounded(const PictureDecoder& d) const;
    // The last and the first entry of the picture entry n belongs to: writers put a picture's
    // slices, or its stream headers, in packets of their own with the picture's time.
    uint32_t PictureEnd(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel, uint32_t n,
                        const FrameEntry& entry, uint32_t entries) const;
    uint32_t PictureStart(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel,
                          uint32_t n) const;
    // Reads the packets of the picture that starts at entry `first` into the buffer, their
    // payloads one after another, to be fed at once; up to entry `known` when that is where the
    // picture is known to end (NONE: as far as its packets tell). The reader's result for the
    // first packet; *last is the last entry read.
    int ReadPicture(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel, uint32_t first,
                    uint32_t known, uint32_t entries, FrameEntry& entry, const uint8_t** payload, uint32_t* length,
                    uint32_t* last) const;
    bool JoinsNext(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel, uint32_t e,
                   int64_t time) const;
    static bool NoBPictures(FrameSource& source, uint16_t channel, uint32_t from, uint32_t to);
    uint32_t DecodableKey(FrameSource& source, uint16_t channel, uint32_t n, uint32_t key) const;
    // Whether entry n is one of the B pictures that follow the key picture `key` in decoding
    // order but are shown before it, referring to the GOP before as well (an open GOP).
    bool LeadsBPictures(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel, uint32_t key,
                        uint32_t n);
    // Where decoding restarts for entry n whose index names the key frame `start`: the real key
    // picture it can be decoded from; NONE when there is none.
    uint32_t RestartAt(uint8_t* buffer, uint32_t capacity, FrameSource& source, uint16_t channel, uint32_t n,
                       uint32_t start);

    uint8_t* m_buffer;
    uint32_t m_capacity;
    DecodeStarts m_starts;
    bool m_sharedTimes[MAX_CHANNELS];
    ChannelState m_channels[MAX_CHANNELS];
    ChannelState m_untracked;  // channels beyond the table: nothing known
};
