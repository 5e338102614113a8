/*
 * Tallies a channel's entries and formats them, with the channel's description, into a multi-line
 * translated properties text.
 */
#include "playback/ChannelProperties.h"

#include <wx/intl.h>
#include <wx/datetime.h>

#include "playback/PlaybackTypes.h"

void ChannelStatistics::Add(const FrameEntry& entry) {
    ++entries;
    bytes += entry.size;
    // Only the low two bits select one of the four frame types; higher bits are ignored, so the
    // index stays within 0..3.
    const unsigned type = entry.frameType & 3;
    ++typeCount[type];
    typeBytes[type] += entry.size;
    if (entry.eventFlags & EVENT_MOTION) ++motion;
    if (entry.eventFlags & EVENT_ALARM) ++alarm;
}

namespace {

const char* const kVideoFormats[] = {"JPEG", "MPEG-1", "MPEG-2", "H.263", "MPEG-4", "H.264"};
const char* const kAudioFormats[] = {"PCM", "ADPCM", "MP2", "MP3", "AAC"};
const char kFrameLetters[] = {'A', 'I', 'P', 'B'};

}  // namespace

wxString ChannelPropertiesText(unsigned channel, const ChannelDescription* d, const ChannelStatistics& s,
                               int64_t firstTime, int64_t lastTime) {
    // Channels are shown counting from one: channel 0 reads "Channel: 1".
    wxString text = wxString::Format(_("Channel: %u"), channel + 1);
    const bool video = channel < VIDEO_CHANNELS;
    if (d) {
        if (!d->name.empty()) text << "\n" << wxString::Format(_("Name: %s"), d->name);
        // The input line shows only when it differs from the channel itself.
        if (d->input != channel) text << "\n" << wxString::Format(_("Input: %u"), unsigned(d->input) + 1);
        if (!video) {
            text << "\n" << wxString::Format(_("Buffer Size: %u"), unsigned(d->bufferSize));
            text << "\n" << wxString::Format(_("Sample Rate: %u"), unsigned(d->sampleRate));
            // Stream types 144..148 index the five audio names (144 is PCM); any other type prints
            // no format line.
            if (d->streamType >= 144 && d->streamType <= 148)
                text << "\n" << wxString::Format(_("Format: %s"), kAudioFormats[d->streamType - 144]);
        } else {
            // Sizes are stored in 16-pixel units: a width16 of 40 shows as 640.
            text << "\n"
                 << wxString::Format(_("Resolution: %ux%u"), unsigned(d->width16) * 16,
                                     unsigned(d->height16) * 16);
            if (d->streamType >= 128 && d->streamType <= 133)
                text << "\n" << wxString::Format(_("Format: %s"), kVideoFormats[d->streamType - 128]);
        }
    }
    // Only video channels with entries get image statistics, so the averages never divide by zero.
    if (video && s.entries > 0) {
        text << "\n\n" << wxString::Format(_("Images: %lu"), static_cast<unsigned long>(s.entries));
        text << "\n" << wxString::Format(_("Avg Size: %lu"), static_cast<unsigned long>(s.bytes / s.entries));
        for (int t = 0; t < 4; ++t) {
            const uint32_t n = s.typeCount[t];
            // A frame type is skipped when it has no entries or holds all of them, since then it
            // would repeat the totals.
            if (n == 0 || n >= s.entries) continue;
            text << "\n" << wxString::Format(_("%c-Frames: %lu"), kFrameLetters[t], static_cast<unsigned long>(n));
            text << "\n" << wxString::Format(_("Avg Size: %lu"), static_cast<unsigned long>(s.typeBytes[t] / n));
        }
    }
    if (firstTime != INVALID_TIME && lastTime != INVALID_TIME) {
        // The span is the difference in milliseconds, shown as hours, minutes and seconds: 3723000
        // ms reads 01:02:03.
        const wxTimeSpan span = wxTimeSpan::Milliseconds(wxLongLong(lastTime - firstTime));
        text << "\n\n" << wxString::Format(_("Span: %s"), span.Format("%H:%M:%S"));
    }
    if (s.entries > 0) {
        if (s.motion)
            text << "\n" << wxString::Format(_("%u%% Motion"), unsigned(uint64_t(s.motion) * 100 / s.entries));
        if (s.alarm)
            text << "\n" << wxString::Format(_("%u%% Alarm"), unsigned(uint64_t(s.alarm) * 100 / s.entries));
    }
    return text;
}
