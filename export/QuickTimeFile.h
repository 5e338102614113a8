#pragma once
// Writes one QuickTime movie for one channel of the MOV export: a media data atom whose 64-bit
// size is rewritten after every sample, the samples as they come (video, audio and text in
// recording order), and at the end the movie atom with the video track, the optional sound
// track and the optional text track.
//
// Calling order: Open, optionally InitAudio, InitVideo, any number of WriteSample and
// WriteTextSample, Finish. Every call on a file that is not open writes nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/QtSampleAtoms.h"
#include "export/QtTextOverlayInfo.h"
#include "export/QuickTimeContainer.h"

class QuickTimeFile {
public:
    enum TrackKind { TRACK_VIDEO = 0, TRACK_SOUND = 1, TRACK_TEXT = 2 };
    // Error codes of the write calls and Finish.
    enum { QT_OK = 0, QT_ERROR_SEEK = -3, QT_ERROR_WRITE = -5 };

    QuickTimeFile();
    virtual ~QuickTimeFile();  // closes a file that Finish did not
    QuickTimeFile(const QuickTimeFile&) = delete;
    QuickTimeFile& operator=(const QuickTimeFile&) = delete;

    // Creates or truncates the file (mode 0644). 0 on success, 1 on failure.
    int Open(const std::string& path);
    bool IsOpen() const { return m_fd != -1; }

    // audioType a PsStreamType: 144 G.711 u-law, 145 IMA ADPCM, 148 AAC (any other gets a
    // sound track without sample description). audioBufferSize: samples per packet (AAC packets
    // are timed as the 1024 samples of their access unit instead).
    // sampleRate: the channel's (0 is taken as 8000).
    // duration: the video's length in seconds. Always 0.
    int InitAudio(uint8_t audioType, uint16_t audioBufferSize, uint16_t sampleRate, double duration,
                  const quicktime::ITextOverlayInfo& style);
    // videoCode: VIDEO_CODE_MJPG, VIDEO_CODE_DIVX or VIDEO_CODE_H264. Adds the text track when
    // style.IsEnabled(), then writes the media data header. 0, or QT_ERROR_WRITE.
    int InitVideo(uint32_t videoCode, uint16_t width, uint16_t height, double duration,
                  uint32_t frameCount, const quicktime::ITextOverlayInfo& style);

    QuickTimeContainer* GetMovie();
    void AddTrack(QuickTimeContainer* moov, uint32_t trackId, int kind, uint16_t width,
                  uint16_t height, const quicktime::ITextOverlayInfo& style);

    // flags 0x10 marks a key frame. A video sample of an MPEG-4 key frame gives its headers to
    // "esds"; an H.264 sample is stored from its first slice on as length-prefixed NAL units
    // (parameter sets go to "avcC"). Audio for a movie without a sound track is dropped, so it
    // cannot shorten the tracks. 0, or a QT_ERROR code when the sample did not reach the file.
    int WriteSample(const uint8_t* data, uint32_t length, uint32_t flags, bool isAudio);
    void SetAvcParameterSets(const uint8_t* data, uint32_t length);
    // A 16-bit big-endian length and the text. 0, or a QT_ERROR code.
    int WriteTextSample(const char* text, uint16_t length);

    // Builds the sample tables, appends the movie atom and closes the file. A movie that got
    // fewer video samples than its frame count (a cancelled export) is made as long as the
    // samples it holds. 0 when every write of the file succeeded, else the first QT_ERROR met
    // (the file is closed anyway).
    int Finish();

    // The first write or seek error so far (QT_OK while none).
    int GetError() const { return m_error; }
    // The system's error number behind that first error (0 while none).
    int GetErrorNumber() const { return m_errorNumber; }

private:
    struct SampleRecord {
        uint32_t size;
        uint64_t offset;
    };

    struct Piece {
        const uint8_t* data;
        uint32_t size;
    };

    int AppendToMediaData(const std::vector<Piece>& pieces, std::vector<SampleRecord>& records);
    int Fail(int code);
    void TakeMpeg4Configuration(const uint8_t*& data, uint32_t& length);
    int WriteH264Sample(const uint8_t* data, uint32_t length);
    void BuildTables(QuickTimeContainer* mdia);
    void CloseFile();
    double AudioDuration() const;
    uint32_t ImaTimeScale() const;
    uint32_t MediaDuration(int kind) const;
    // The sound track's length in its time scale, as its time-to-sample table gives it.
    uint32_t SoundMediaDuration() const;
    void SetDurations(QuickTimeContainer* moov);

    int m_fd = -1;
    std::vector<std::unique_ptr<QuickTimeContainer>> m_top;
    double m_duration = 0;
    uint32_t m_frameCount = 0;
    uint64_t m_creationTime = 0;
    uint32_t m_movieTimeScale = 1000;
    uint32_t m_videoCode = 0;
    double m_audioRate = 0;
    double m_audioSamplesPerPacket = 0;
    bool m_imaAdpcm = false;
    uint8_t m_audioType = 0;
    uint16_t m_audioSampleRate = 8000;
    bool m_hasSoundTrack = false;
    uint32_t m_videoSampleCounter = 0;
    std::vector<uint32_t> m_syncSamples;
    uint64_t m_mediaDataSize = 16;
    std::vector<SampleRecord> m_videoSamples;
    std::vector<SampleRecord> m_audioSamples;
    std::vector<SampleRecord> m_textSamples;
    int m_error = QT_OK;
    int m_errorNumber = 0;
};
