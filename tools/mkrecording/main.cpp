// mkrecording: writes a recording (PS + PSI) for tests and samples, deterministically for a
// given set of options. See --help.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recording/PsFile.h"
#include "tools/mkrecording/Damage.h"
#include "tools/mkrecording/Options.h"
#include "tools/mkrecording/Sources.h"
#include "tools/wmembed/WatermarkEmbedder.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace mkrec;

namespace {

// Splits at each sep; with maxParts set, the last part keeps the rest of the string:
// Split("3:a:b", ':', 2) gives "3" and "a:b". An empty string gives one empty part, and "a," gives
// "a" and "".
std::vector<std::string> Split(const std::string& s, char sep, size_t maxParts = 0) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string::npos || (maxParts && parts.size() + 1 == maxParts)) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool ToInt(const std::string& s, int lo, int hi, int* out) {
    char* end = nullptr;
    // Base 0 accepts 0x hex and leading-zero octal, so "010" reads as 8; an empty string, trailing
    // characters or a value outside [lo, hi] fail.
    long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

bool ToDouble(const std::string& s, double* out) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Negative values fail, so durations, stops, gaps and event times can only be zero or
    // positive.
    if (s.empty() || *end || v < 0) return false;
    *out = v;
    return true;
}

bool ParseFlags(const std::string& s, uint8_t* flags) {
    int n;
    // A number is masked to the event bits; otherwise a comma list of names is read, and an empty
    // string or any unknown name fails.
    if (ToInt(s, 0, 255, &n)) {
        *flags = uint8_t(n & PS_EVENT_MASK);
        return true;
    }
    *flags = 0;
    for (const auto& f : Split(s, ',')) {
        if (f == "motion") *flags |= PS_EVENT_MOTION;
        else if (f == "alarm") *flags |= PS_EVENT_ALARM;
        else if (f == "other") *flags |= PS_EVENT_OTHER;
        else return false;
    }
    return true;
}

bool ParseStart(const std::string& s, int64_t* ms) {
    std::tm tm{};
    int millis = 0;
    char dot = 0;
    // Either six fields, or eight with a dot: "2013-07-11 10:00:00.250" gives n 8 and millis 250.
    // The fraction is read as a whole number of milliseconds, so ".5" gives 5 ms, and seven fields
    // (no digits after the separator) fail.
    int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%c%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                        &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &dot, &millis);
    if (n != 6 && !(n == 8 && dot == '.')) return false;
    if (tm.tm_year < 2000 || tm.tm_year > 2127 || millis < 0 || millis > 999) return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    *ms = int64_t(timegm(&tm)) * 1000 + millis;
    return true;
}

using Apply = std::function<bool(Options&, const std::string&)>;

// apply returns false for a value that cannot be used, and main then fails with the option's name.
struct OptionRow {
    const char* name;
    const char* arg;    // nullptr: a switch
    const char* help;
    Apply apply;
};

// The option table: one row per option; --help prints it.
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> rows = {
        {"--out", "PATH", "the PS file to write; the PSI is PATH + \"i\" (required)",
         [](Options& o, const std::string& v) { o.out = v; return !v.empty(); }},
        {"--video", "CH:CODEC[:WxH]",
         "a video channel 0-15; even sizes (default 176x144); the map keeps the size in whole macroblocks, "
         "rounded down",
         [](Options& o, const std::string& v) {
             // CH:CODEC or CH:CODEC:WxH; the codec name is checked only later, by
             // VideoSource::Open.
             auto p = Split(v, ':');
             VideoChannel c;
             if (p.size() < 2 || p.size() > 3 || !ToInt(p[0], 0, 15, &c.channel)) return false;
             c.codec = p[1];
             if (p.size() == 3) {
                 auto wh = Split(p[2], 'x');
                 if (wh.size() != 2 || !ToInt(wh[0], 16, 4080, &c.width) || !ToInt(wh[1], 16, 4080, &c.height) ||
                     c.width % 2 || c.height % 2) {
                     return false;
                 }
             }
             o.video.push_back(c);
             return true;
         }},
        {"--encoder-options", "CH:KEY=VALUE[,KEY=VALUE...]",
         "libavcodec options for the encoder of video channel CH (given before with --video), e.g. "
         "0:ps=300 for resync markers or 0:flags=+qpel",
         [](Options& o, const std::string& v) {
             // Only the first colon splits, so the option list may hold further colons; the
             // channel must already be given by --video, and a later call for the same channel
             // replaces the options.
             const size_t colon = v.find(':');
             int c;
             if (colon == std::string::npos || !ToInt(v.substr(0, colon), 0, 15, &c)) return false;
             for (auto& channel : o.video)
                 if (channel.channel == c) {
                     channel.encoderOptions = v.substr(colon + 1);
                     return true;
                 }
             return false;
         }},
        {"--audio", "CH[:CODEC]", "an audio channel 16-31 (codec default pcmu)",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             AudioChannel c;
             // Split always gives at least one part, so p[0] exists even for an empty value.
             if (p.size() > 2 || !ToInt(p[0], 16, 31, &c.channel)) return false;
             c.codec = p.size() == 2 ? p[1] : "pcmu";
             o.audio.push_back(c);
             return true;
         }},
        {"--fps", "N", "video frame rate, 1-60 (default 25)",
         [](Options& o, const std::string& v) { return ToInt(v, 1, 60, &o.fps); }},
        {"--b-frames", "N", "B pictures between anchors, 0-4, for MPEG-1/2/4 and H.264 (default 0)",
         [](Options& o, const std::string& v) { return ToInt(v, 0, 4, &o.bFrames); }},
        {"--gop", "N", "frames from one key frame to the next (default 12)",
         [](Options& o, const std::string& v) { return ToInt(v, 1, 1000, &o.gop); }},
        {"--duration", "SECONDS", "recording time covered, decimals allowed (default 2)",
         [](Options& o, const std::string& v) { return ToDouble(v, &o.duration); }},
        {"--stop", "CH:SECONDS", "channel CH writes nothing from SECONDS of recording on (default the duration)",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             int c;
             // The stop is stored before the check, but a zero stop fails the option; fill in main
             // uses only stops above zero.
             return p.size() == 2 && ToInt(p[0], 0, 31, &c) && ToDouble(p[1], &o.stop[c]) && o.stop[c] > 0;
         }},
        {"--start", "\"YYYY-MM-DD HH:MM:SS[.mmm]\"", "UTC date and time of the first packet (default 2013-07-11 10:00:00)",
         [](Options& o, const std::string& v) { return ParseStart(v, &o.startMs); }},
        {"--gap", "AT:LENGTH", "from AT seconds of recording on, the clock jumps LENGTH seconds (repeatable)",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             Gap g;
             if (p.size() != 2 || !ToDouble(p[0], &g.at) || !ToDouble(p[1], &g.length)) return false;
             o.gaps.push_back(g);
             return true;
         }},
        {"--event", "[CH:]FROM:TO:FLAGS", "event flags (motion,alarm,other or a number) on packets in [FROM, TO) seconds, "
         "of channel CH or of all (repeatable)",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             EventRange e;
             if (p.size() == 4) {
                 if (!ToInt(p[0], 0, 31, &e.channel)) return false;
                 p.erase(p.begin());
             }
             if (p.size() != 3 || !ToDouble(p[0], &e.from) || !ToDouble(p[1], &e.to) || !ParseFlags(p[2], &e.flags)) {
                 return false;
             }
             o.events.push_back(e);
             return true;
         }},
        {"--name", "CH:TEXT", "camera name of a channel, at most 32 bytes",
         [](Options& o, const std::string& v) {
             // With at most two parts the name may hold colons: "2:a:b" names channel 2 "a:b".
             auto p = Split(v, ':', 2);
             int c;
             if (p.size() != 2 || !ToInt(p[0], 0, 31, &c) || p[1].size() > 32) return false;
             o.names[c] = p[1];
             o.nameSet[c] = true;
             return true;
         }},
        {"--input", "CH:N", "camera input 0-15 of a channel (default channel & 15)",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             int c;
             return p.size() == 2 && ToInt(p[0], 0, 31, &c) && ToInt(p[1], 0, 15, &o.inputs[c]);
         }},
        {"--title", "TEXT", "recording title, at most 32 bytes (default mkrecording)",
         [](Options& o, const std::string& v) { o.title = v; return v.size() <= 32; }},
        {"--key-length", "N", "HMAC key length 0-64 stored in the map (default 32; 0: not authenticated)",
         [](Options& o, const std::string& v) { return ToInt(v, 0, 64, &o.keyLength); }},
        {"--side-data", "CH:N", "N side-data bytes (a multiple of 3, at most 87) in every packet of CH; "
         "byte i of packet n is (n * 7 + i * 13 + CH) & 0xFF, bit 0 of every third byte cleared",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             int c, n;
             if (p.size() != 2 || !ToInt(p[0], 0, 31, &c) || !ToInt(p[1], 0, 87, &n) || n % 3) return false;
             o.sideData[c] = n;
             return true;
         }},
        {"--audio-rate", "HZ", "audio sample rate (default 8000)",
         [](Options& o, const std::string& v) { return ToInt(v, 4000, 48000, &o.audioRate); }},
        {"--audio-packet-ms", "MS", "audio packet length for codecs without a fixed frame size (default 40)",
         [](Options& o, const std::string& v) { return ToInt(v, 1, 1000, &o.audioPacketMs); }},
        {"--key-frame-ref", "0|1", "the map's key-frame reference flag; 1 also codes every P picture from the "
                                   "preceding key picture (default 0)",
         [](Options& o, const std::string& v) { return ToInt(v, 0, 1, &o.keyFrameRef); }},
        {"--watermark", "CH:KEYHEX32[:LEVEL[:FLAGS]]",
         "mark MPEG-4 channel CH with the per-macroblock watermark under the 16-byte key and store key, "
         "level (default 4) and flags (default 1) in its map entry",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             int c, level = 4, flags = 1;
             // The key must be exactly 32 characters; each pair is read as one hexadecimal byte,
             // and a pair with anything but hex digits fails.
             if (p.size() < 2 || p.size() > 4 || !ToInt(p[0], 0, 15, &c) || p[1].size() != 32) return false;
             if (p.size() > 2 && !ToInt(p[2], 0, 6, &level)) return false;
             if (p.size() > 3 && !ToInt(p[3], 1, 255, &flags)) return false;
             auto& w = o.watermark[c];
             for (int i = 0; i < 16; ++i) {
                 char* end = nullptr;
                 std::string byte = p[1].substr(size_t(2 * i), 2);
                 w.key[i] = uint8_t(std::strtoul(byte.c_str(), &end, 16));
                 if (*end) return false;
             }
             w.on = true;
             w.level = uint8_t(level);
             w.flags = uint8_t(flags);
             return true;
         }},
        {"--tamper", "CH:PICTURE:MB",
         "after marking channel CH (see --watermark), flip the parity of a marked coefficient in picture "
         "PICTURE (the decoder's picture counter) at the first macroblock from MB on that has one (repeatable); "
         "each change made is printed",
         [](Options& o, const std::string& v) {
             auto p = Split(v, ':');
             Options::Tamper t{};
             if (p.size() != 3 || !ToInt(p[0], 0, 15, &t.channel) || !ToInt(p[1], 0, 1 << 30, &t.picture) ||
                 !ToInt(p[2], 0, 1 << 30, &t.macroblock))
                 return false;
             o.tampers.push_back(t);
             return true;
         }},
        {"--damage", "KIND", "write a damaged variant (repeatable); kinds below",
         [](Options& o, const std::string& v) { o.damage.push_back(v); return true; }},
        {"--picture", "blocks|camera|ramp", "blocks: the frame pattern fills the picture (default); camera: a detailed "
         "scene panned by the camera, moving objects and fresh noise in every picture, the pattern in its "
         "bottom right corner; ramp: 16 vertical bands of luma 0, 17, ... 255 and neutral chroma, the pattern "
         "in the corner",
         [](Options& o, const std::string& v) {
             // The last --picture given wins; "blocks" clears both flags.
             o.camera = v == "camera";
             o.ramp = v == "ramp";
             return v == "camera" || v == "blocks" || v == "ramp";
         }},
        {"--seed", "N", "seed of the camera-like scenes; each channel's scene also depends on its number (default 1)",
         [](Options& o, const std::string& v) {
             int n;
             // main seeds each channel's scene with seed * 16 + channel, so with seed 1, channel 3
             // gets 19.
             if (!ToInt(v, 0, 1 << 24, &n)) return false;
             o.seed = uint32_t(n);
             return true;
         }},
        {"--quiet", nullptr, "print nothing on success",
         [](Options& o, const std::string&) { o.quiet = true; return true; }},
    };
    return rows;
}

// Lists the option, codec and damage tables, so a new row in any of them shows here.
void PrintHelp() {
    std::printf("usage: mkrecording --out PATH [options]\n\n"
                "Writes a recording (PS file and PSI index) with the system's own writer. Every video\n"
                "picture shows its frame number as a 4x4 block pattern (tools/mkrecording/FramePattern.h),\n"
                "over the whole picture or, with --picture camera or ramp, in a corner of a camera-like\n"
                "scene or of a level ramp;\n"
                "audio is a tone of 300 Hz + 50 Hz per channel above 16. Packets of all channels are\n"
                "interleaved by time (video before audio, lower channel first, at equal times); frame n of\n"
                "a video channel is at n * 1000 / fps ms. The output is the same for the same options.\n\n"
                "options:\n");
    for (const auto& r : OptionTable()) {
        std::printf("  %s%s%s\n      %s\n", r.name, r.arg ? " " : "", r.arg ? r.arg : "", r.help);
    }
    std::printf("  --help\n      this text\n\nvideo codecs:\n");
    for (const auto& c : VideoCodecs()) std::printf("  %-8s stream type %d: %s\n", c.name, c.streamType, c.help);
    std::printf("\naudio codecs:\n");
    for (const auto& c : AudioCodecs()) std::printf("  %-8s stream type %d: %s\n", c.name, c.streamType, c.help);
    std::printf("\ndamage kinds:\n");
    for (const auto& d : DamageKinds()) std::printf("  %-13s %s\n", d.name, d.help);
}

// A source with one packet of lookahead in next; has is false once the source has ended, and the
// merge in main skips it from then on.
struct Stream {
    int channel = 0;
    std::unique_ptr<VideoSource> video;
    std::unique_ptr<AudioSource> audio;
    std::unique_ptr<wmembed::StreamEmbedder> marker;
    std::vector<wmembed::Tamper> tampers;  // matched to pictures by the embedder's counter
    EncodedPacket next;
    bool has = false;
};

int64_t ApplyGaps(const Options& o, int64_t ms) {
    int64_t shifted = ms;
    for (const auto& g : o.gaps) {
        // Each gap whose start is at or before ms adds its length, rounded to whole ms, and gaps
        // add up: with gaps 1:60 and 2:30, 2500 ms becomes 92500. Starts are compared with the
        // time before gaps.
        if (double(ms) >= g.at * 1000.0) shifted += int64_t(g.length * 1000.0 + 0.5);
    }
    return shifted;
}

uint8_t EventsAt(const Options& o, int channel, int64_t ms) {
    uint8_t flags = 0;
    for (const auto& e : o.events) {
        // A negative channel matches every channel; the range is half-open, and flags of
        // overlapping ranges are ORed.
        if ((e.channel < 0 || e.channel == channel) && double(ms) >= e.from * 1000.0 && double(ms) < e.to * 1000.0) {
            flags |= e.flags;
        }
    }
    return flags;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mkrecording: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            PrintHelp();
            return 0;
        }
        std::string value;
        // Values come as --name=value or as the next argument; a switch (no arg) never takes the
        // next argument, and a value given to it with = is ignored.
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionRow* row = nullptr;
        for (const auto& r : OptionTable()) {
            if (name == r.name) row = &r;
        }
        if (!row) return Fail("unknown option " + name + " (see --help)");
        if (row->arg && eq == std::string::npos) {
            if (i + 1 >= argc) return Fail(name + " needs " + row->arg);
            value = argv[++i];
        }
        // Options are applied in command-line order, which is why --encoder-options must come
        // after the --video of its channel.
        if (!row->apply(o, value)) return Fail("bad value for " + name + ": '" + value + "'");
    }
    if (o.out.empty()) return Fail("--out is required (see --help)");
    // Keeps libav warnings off the output; errors still go to stderr.
    av_log_set_level(AV_LOG_ERROR);

    // Video and audio channels share one range 0-31, so this catches a number given twice even
    // across the two kinds.
    bool used[32] = {};
    std::vector<Stream> streams;
    std::string error;
    // Checked before any encoder is opened.
    for (const auto& t : o.tampers)
        if (!o.watermark[t.channel].on) return Fail("--tamper needs --watermark on the same channel");
    for (const auto& v : o.video) {
        if (used[v.channel]) return Fail("channel " + std::to_string(v.channel) + " given twice");
        used[v.channel] = true;
        Stream s;
        s.channel = v.channel;
        s.video = std::make_unique<VideoSource>();
        // Must come before Open, which reads the camera flag for the quantiser and builds the
        // scene.
        if (o.camera) s.video->UseCameraScene(o.seed * 16u + uint32_t(v.channel));
        if (o.ramp) s.video->UseRamp();
        if (!s.video->Open(v.codec, v.width, v.height, o.fps, o.gop, &error, o.bFrames, o.keyFrameRef != 0,
                           v.encoderOptions))
            return Fail(error);
        const auto& w = o.watermark[v.channel];
        if (w.on) {
            if (s.video->StreamType() != PS_STREAM_MPEG4) return Fail("--watermark needs an MPEG-4 channel");
            int32_t key[16];
            // The embedder takes the 16 key bytes as int32 values.
            for (int i = 0; i < 16; ++i) key[i] = w.key[i];
            s.marker = std::make_unique<wmembed::StreamEmbedder>(v.width, v.height, key, w.level);
            for (const auto& t : o.tampers)
                if (t.channel == v.channel)
                    s.tampers.push_back({t.picture, t.macroblock, wmembed::TamperKind::FlipMarkedParity});
        }
        streams.push_back(std::move(s));
    }
    for (const auto& a : o.audio) {
        if (used[a.channel]) return Fail("channel " + std::to_string(a.channel) + " given twice");
        used[a.channel] = true;
        Stream s;
        s.channel = a.channel;
        s.audio = std::make_unique<AudioSource>();
        if (!s.audio->Open(a.codec, a.channel, o.audioRate, o.audioPacketMs, &error)) return Fail(error);
        streams.push_back(std::move(s));
    }

    PsFileInfo fi;
    // fi and ch hold pointers into o's strings, which stay in place until the writer is created.
    fi.title = o.title.c_str();
    fi.hmacKeyLength = uint8_t(o.keyLength);
    fi.keyFrameRef = uint8_t(o.keyFrameRef);
    std::vector<PsChannelInfo> ch(PS_MAX_CHANNELS);
    for (int c = 0; c < PS_MAX_CHANNELS; ++c) {
        ch[c].input = uint8_t(o.inputs[c]);
        if (o.nameSet[c]) ch[c].name = o.names[c].c_str();
    }
    for (const auto& v : o.video) {
        PsChannelInfo& c = ch[v.channel];
        c.streamId = PsStreamIdForChannel(v.channel);
        // Sizes are stored in whole macroblocks, rounded down: a width of 100 is stored as 6.
        c.width16 = uint8_t(v.width / 16);
        c.height16 = uint8_t(v.height / 16);
        const auto& w = o.watermark[v.channel];
        if (w.on) {
            c.watermarkFlags = w.flags;
            c.watermarkValue = w.level;
            std::memcpy(c.watermarkKey, w.key, 16);
        }
    }
    for (auto& s : streams) {
        PsChannelInfo& c = ch[s.channel];
        c.streamId = PsStreamIdForChannel(s.channel);
        if (s.video) {
            c.streamType = s.video->StreamType();
        } else {
            c.streamType = s.audio->StreamType();
            c.sampleRate = uint16_t(o.audioRate);
            // The buffer size is the samples in one packet: 8000 Hz and 40 ms give 320.
            c.audioBufferSize = uint16_t(o.audioRate * o.audioPacketMs / 1000);
        }
    }

    PsFile writer;
    // All PS_MAX_CHANNELS entries are passed, including the channels with no stream.
    int rc = writer.Create(o.out, &fi, PS_MAX_CHANNELS, ch.data());
    if (rc != 0) return Fail("cannot create " + o.out + " (" + std::to_string(rc) + ")");

    // Rounded to the nearest millisecond: 1.0005 s gives 1001 ms.
    const int64_t durationMs = int64_t(o.duration * 1000.0 + 0.5);
    auto fill = [&](Stream& s) -> bool {
        s.has = false;
        const double stop = o.stop[s.channel];
        // A stop ends the channel early but never extends it: duration 2 and --stop 3:1.5 give
        // 1500 ms.
        const int64_t endMs = stop > 0 ? std::min(durationMs, int64_t(stop * 1000.0 + 0.5)) : durationMs;
        // A source that ends without an error leaves error empty, so fill returns true with has
        // false.
        s.has = s.video ? s.video->Next(endMs, &s.next, &error) : s.audio->Next(endMs, &s.next, &error);
        if (s.has && s.marker) {
            std::vector<uint8_t> marked;
            std::vector<wmembed::Applied> applied;
            // A failed watermark sets the shared error, and fill then returns false.
            if (!s.marker->Process(s.next.data, &marked, s.tampers, &applied)) error = "watermark: " + s.marker->error();
            for (const auto& a : applied)
                if (!o.quiet)
                    std::printf("tampered channel %d picture %d macroblock %d\n", s.channel, a.tamper.picture,
                                a.macroblock);
            s.next.data.swap(marked);
        }
        // error is shared by all streams, so any failure stops the whole recording.
        return error.empty();
    };
    for (auto& s : streams) {
        if (!fill(s)) return Fail(error);
    }
    size_t written = 0;
    for (;;) {
        Stream* pick = nullptr;
        for (auto& s : streams) {
            if (!s.has) continue;
            // Lowest time first, then lowest channel; video channels are 0-15 and audio 16-31, so
            // video comes before audio at equal times.
            if (!pick || s.next.timeMs < pick->next.timeMs ||
                (s.next.timeMs == pick->next.timeMs && s.channel < pick->channel)) {
                pick = &s;
            }
        }
        if (!pick) break;
        const EncodedPacket& p = pick->next;
        // The recording time is shifted by the gaps and then added to the start, all in UTC
        // milliseconds.
        int64_t at = o.startMs + ApplyGaps(o, p.timeMs);
        std::time_t seconds = std::time_t(at / 1000);
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        std::vector<uint8_t> side(size_t(o.sideData[pick->channel]));
        for (size_t i = 0; i < side.size(); ++i) {
            // Example: channel 2, packet number 5, byte 2 is 35 + 26 + 2 = 63, stored as 62 once
            // bit 0 is cleared.
            side[i] = uint8_t(p.number * 7 + i * 13 + size_t(pick->channel));
            if (i % 3 == 2) side[i] &= 0xFE;  // the format does not store bit 0 of every third byte
        }
        PsFrameInfo info;
        info.channel = uint16_t(pick->channel);
        info.frameType = p.key ? PS_FRAME_I : p.bidirectional ? PS_FRAME_B : PS_FRAME_P;
        info.year = uint16_t(tm.tm_year + 1900);
        info.month = uint16_t(tm.tm_mon + 1);
        info.day = uint16_t(tm.tm_mday);
        info.hour = uint32_t(tm.tm_hour);
        info.minute = uint32_t(tm.tm_min);
        info.second = uint32_t(tm.tm_sec);
        info.millisecond = uint32_t(at % 1000);
        // Events are matched against the time before gaps, as the --event seconds count recording
        // time.
        info.eventFlags = EventsAt(o, pick->channel, p.timeMs);
        info.payload = p.data.data();
        info.payloadSize = uint32_t(p.data.size());
        info.sideData = side.empty() ? nullptr : side.data();
        info.sideDataSize = uint32_t(side.size());
        rc = writer.WriteFrame(&info);
        if (rc != 0) return Fail("writing packet " + std::to_string(written) + " failed (" + std::to_string(rc) + ")");
        ++written;
        // Only the stream just written is refilled; the other streams keep their lookahead
        // packets.
        if (!fill(*pick)) return Fail(error);
    }
    rc = writer.Close();
    if (rc != 0) return Fail("finishing " + o.out + " failed (" + std::to_string(rc) + ")");
    // Damage is applied to the closed files, after the writer has finished the PS and PSI.
    if (!ApplyDamage(o.out, o.damage, (long long)o.startMs, &error)) return Fail(error);
    if (!o.quiet) std::printf("mkrecording: %s: %zu packets\n", o.out.c_str(), written);
    return 0;
}
