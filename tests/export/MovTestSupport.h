#pragma once
// Helpers of the movie writer tests: an independent reader of the atoms a movie holds, and a
// copy of a generated recording's packets into one movie the way the MOV export feeds it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/MovFrameText.h"
#include "export/QtTextOverlayInfo.h"
#include "export/QuickTimeFile.h"
#include "recording/PsFile.h"
#include "support/TestSupport.h"

namespace movtest {

// One atom of a parsed movie: its type, where its payload lies in the file and its children.
struct Atom {
    std::string type;
    uint64_t payloadOffset = 0;
    uint64_t payloadSize = 0;
    std::vector<Atom> children;
    const Atom* Find(const std::string& path) const;  // "trak/mdia/mdhd", first match at each level
    std::vector<const Atom*> All(const std::string& type) const;  // direct children of a type
};

// The file's top-level atoms and their children; false when a size runs past the file.
inline bool ParseMovie(const std::vector<uint8_t>& file, Atom* root);
inline uint32_t Be32(const std::vector<uint8_t>& file, uint64_t at);
inline uint64_t Be64(const std::vector<uint8_t>& file, uint64_t at);

// Generates a recording with tools/mkrecording.
inline bool MakeRecording(const std::string& args);

struct ExportOptions {
    int videoChannel = 0;
    int audioChannel = -1;            // -1: none
    double fps = 25;
    const OverlayStyle* frameText = nullptr;  // text samples after every video sample
    const quicktime::ITextOverlayInfo* textStyle = nullptr;  // text track look; null: none
};

// Writes one channel of the recording at `ps` to `out`; returns Finish's result, or a
// failure line in *error.
inline int ExportChannel(const std::string& ps, const std::string& out, const ExportOptions& options,
                  std::string* error = nullptr);

// Whole standard output of a command, trimmed of the last line break.
inline std::string Output(const std::string& command);

// Definitions.


inline uint32_t Be32(const std::vector<uint8_t>& f, uint64_t at) {
    if (at + 4 > f.size()) return 0;
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}

inline uint64_t Be64(const std::vector<uint8_t>& f, uint64_t at) { return (uint64_t(Be32(f, at)) << 32) | Be32(f, at + 4); }

namespace detail {

// Where the children of an atom begin, relative to its payload; -1 for leaves.
inline int ChildStart(const std::string& type) {
    static const std::map<std::string, int> kContainers = {
        {"moov", 0}, {"trak", 0}, {"mdia", 0}, {"minf", 0}, {"dinf", 0}, {"stbl", 0}, {"gmhd", 0},
        {"stsd", 8}, {"avc1", 78}, {"mp4v", 78}, {"mp4a", 28}};
    auto it = kContainers.find(type);
    return it == kContainers.end() ? -1 : it->second;
}

inline bool ParseRange(const std::vector<uint8_t>& f, uint64_t begin, uint64_t end, std::vector<Atom>* out) {
    uint64_t at = begin;
    while (at + 8 <= end) {
        uint64_t size = Be32(f, at);
        uint64_t header = 8;
        if (size == 1) {
            size = Be64(f, at + 8);
            header = 16;
        }
        if (size < header || at + size > end) return false;
        Atom a;
        a.type.assign(reinterpret_cast<const char*>(&f[at + 4]), 4);
        a.payloadOffset = at + header;
        a.payloadSize = size - header;
        int child = ChildStart(a.type);
        if (child >= 0 && !ParseRange(f, a.payloadOffset + uint64_t(child), at + size, &a.children)) return false;
        out->push_back(a);
        at += size;
    }
    return at == end;
}

}  // namespace detail

inline const Atom* Atom::Find(const std::string& path) const {
    const Atom* cur = this;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const Atom* next = nullptr;
        for (const Atom& c : cur->children)
            if (c.type == part) {
                next = &c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return cur;
}

inline std::vector<const Atom*> Atom::All(const std::string& type) const {
    std::vector<const Atom*> out;
    for (const Atom& c : children)
        if (c.type == type) out.push_back(&c);
    return out;
}

inline bool ParseMovie(const std::vector<uint8_t>& file, Atom* root) {
    root->children.clear();
    return detail::ParseRange(file, 0, file.size(), &root->children);
}

inline bool MakeRecording(const std::string& args) {
    std::string out;
    int rc = testsupport::RunCommand(
        testsupport::BuiltTool("tools/mkrecording/mkrecording") + " --quiet " + args + " 2>&1", &out);
    EXPECT_EQ(rc, 0) << args << "\n" << out;
    return rc == 0;
}

inline int ExportChannel(const std::string& psPath, const std::string& out, const ExportOptions& o, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return -100;
    };
    PsFile ps;
    if (ps.OpenStandalone(psPath) != 0) return fail("cannot open " + psPath);
    PsChannelInfo video;
    if (ps.GetChannelInfo(uint32_t(o.videoChannel), &video) < 0) return fail("no video channel info");
    uint32_t code = video.streamType == PS_STREAM_MPEG4 ? VIDEO_CODE_DIVX
                    : video.streamType == PS_STREAM_H264 ? VIDEO_CODE_H264
                                                         : VIDEO_CODE_MJPG;
    const uint32_t frames = ps.GetEntryCount(uint32_t(o.videoChannel));
    const double duration = frames / o.fps;
    QuickTimeFile movie;
    if (movie.Open(out) != 0) return fail("cannot create " + out);
    PsChannelInfo audio;
    if (o.audioChannel >= 0) {
        if (ps.GetChannelInfo(uint32_t(o.audioChannel), &audio) < 0) return fail("no audio channel info");
        movie.InitAudio(audio.streamType, audio.audioBufferSize, audio.sampleRate, duration,
                        quicktime::NoTextOverlayStyle());
    }
    quicktime::NoTextOverlayStyle noText;
    movie.InitVideo(code, uint16_t(video.width16 * 16), uint16_t(video.height16 * 16), duration, frames,
                    o.textStyle ? *o.textStyle : noText);
    std::vector<uint8_t> buffer(1 << 21);
    const uint32_t total = ps.GetEntryCount(PS_CHANNEL_ALL);
    for (uint32_t i = 0; i < total; ++i) {
        PsFrameInfo info;
        info.channel = PS_CHANNEL_ALL;
        info.index = i;
        info.buffer = buffer.data();
        info.size = uint32_t(buffer.size());
        if (ps.ReadPacket(&info) != 0) return fail("read packet " + std::to_string(i));
        uint32_t start = 9u + buffer[8];
        if (start > info.size) return fail("short packet");
        const uint8_t* payload = buffer.data() + start;
        uint32_t length = info.size - start;
        const uint32_t key = info.frameType == PS_FRAME_I ? 0x10 : 0;
        if (info.channel == o.videoChannel) {
            movie.WriteSample(payload, length, key, false);
            if (o.frameText) {
                std::string text = quicktime::BuildFrameText(*o.frameText, info, video.name);
                movie.WriteTextSample(text.data(), uint16_t(text.size()));  // empty ones too, as the export
            }
        } else if (int(info.channel) == o.audioChannel) {
            uint32_t skip = audio.streamType == PS_STREAM_ADPCM ? 28 : audio.streamType == PS_STREAM_AAC ? 4 : 0;
            if (skip > length) return fail("short audio packet");
            movie.WriteSample(payload + skip, length - skip, key, true);
        }
    }
    return movie.Finish();
}

inline std::string Output(const std::string& command) {
    std::string out;
    testsupport::RunCommand(command, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// ffprobe's csv line of stream entries (packets counted) for the selected streams.
inline std::string Probe(const std::string& movie, const std::string& selector, const std::string& entries) {
    return Output("ffprobe -v error -select_streams " + selector + " -count_packets -show_entries stream=" +
                           entries + " -of csv=p=0 " + testsupport::ShellQuote(movie));
}

// An overlay style that shows the given flags, with a known colour and position.
struct FixedTextStyle : quicktime::ITextOverlayInfo {
    bool IsEnabled() const override { return true; }
    uint8_t GetRed() const override { return 255; }
    uint8_t GetGreen() const override { return 128; }
    uint8_t GetBlue() const override { return 0; }
    const std::string& GetFontName() const override { return name; }
    uint16_t GetFontSize() const override { return 11; }
    int GetFontHeight() const override { return -12; }
    int GetPosition() const override { return position; }
    std::string name = "Sans";
    int position = 9;
};

}  // namespace movtest
