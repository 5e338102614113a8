#pragma once
// One AVI output file of the AVI export: a video stream of the channel's packets as they are
// and, when the recording's audio is exported, an audio stream before it.
#include <cstdint>
#include <string>

#include "platform/vfw/Vfw.h"

class AviFile {
public:
    AviFile();
    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // Creates or replaces the file.
    HRESULT Open(const std::string& path);
    // audioBufferSize is the recording's audio block size; audioType a PsStreamType (144 G.711
    // u-law, 145 IMA ADPCM, 149 G.726). Mono at sampleRate, the channel's rate (0 counts as 8000).
    HRESULT CreateAudioStream(bool imaAdpcm, uint16_t audioBufferSize, uint8_t audioType,
                              uint16_t sampleRate = 8000);
    // frameRate 0 is stored as 1.
    HRESULT CreateVideoStream(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t frameRate);
    // One sample per call; a missing stream counts the call and writes nothing.
    HRESULT WriteSample(bool audio, const uint8_t* data, uint32_t length, uint32_t flags);
    // The recorded time the video and the audio cover, in ms; 0 where unknown.
    void SetRecordedSpans(int64_t videoMs, int64_t audioMs) {
        m_videoRecordedMs = videoMs;
        m_audioRecordedMs = audioMs;
    }
    // Completes the file: releases streams and file, then stretches the audio over the video's
    // duration unless the recorded spans show they cover different times. Returns the first failure (0 when nothing was open); later calls return 0.
    HRESULT Close();

    bool IsOpen() const { return m_file != nullptr; }
    const std::string& GetPath() const { return m_path; }
    // The system's error number behind the first failure of Open, a write or Close (ENOENT
    // when the file was gone from its path when Close came back to it); 0 while none failed.
    int GetErrorNumber() const { return m_errorNumber; }
    uint32_t GetVideoFramesWritten() const { return m_videoFrames; }
    uint32_t GetAudioChunksWritten() const { return m_audioChunks; }

private:
    // Notes the first failure's reason; returns result.
    HRESULT Failed(HRESULT result, int errorNumber);

    PAVIFILE m_file = nullptr;
    PAVISTREAM m_audio = nullptr;
    PAVISTREAM m_video = nullptr;
    std::string m_path;
    uint32_t m_videoFrames = 0;
    uint32_t m_audioChunks = 0;
    int m_errorNumber = 0;
    // The file Open made, so that Close patches that file and no other put in its place.
    uint64_t m_device = 0, m_inode = 0;
    int64_t m_videoRecordedMs = 0;
    int64_t m_audioRecordedMs = 0;
};

// Whether audio that covers audioMs of recording may be stretched over the video that covers
// videoMs: true when either is unknown (0 or less) or they differ by at most 1 s plus 2 %.
bool AviAudioFollowsVideo(int64_t videoMs, int64_t audioMs);

// The audio stream's dwScale that makes `audioChunks` chunks at audioRate last as long as
// `videoFrames` frames at videoRate; 0 when there is nothing to stretch (no video rate or no
// audio chunks) or the result does not fit 32 bits.
uint32_t AviAudioScale(uint32_t videoFrames, uint32_t videoRate, uint32_t audioRate,
                       uint32_t audioChunks);

// Rewrites the audio stream's dwScale in the header list of a finished AVI file so the audio
// spans the video. Returns 0 when done or when the file has no audio stream header, else
// AVIERR_FILEOPEN (cannot open, or the path no longer names the file of the given device and
// inode, when those are not 0; errno is then ENOENT), AVIERR_BADFORMAT (not a RIFF header
// list), AVIERR_MEMORY or AVIERR_FILEWRITE (read or write failed).
HRESULT FixAviAudioScale(const std::string& path, uint32_t videoFrames, uint32_t audioChunks,
                         uint64_t device = 0, uint64_t inode = 0);
