// The text of each frame of a movie's text track, and the text track's look from a channel's
// overlay style.
#include "export/MovFrameText.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <wx/settings.h>

#include "export/QtTextOverlayInfo.h"
#include "playback/OverlayStyle.h"
#include "recording/PsFile.h"

namespace {

// 2013-07-11 10:00:00.040 as recorded.
PsFrameInfo Frame() {
    PsFrameInfo f;
    f.year = 2013;
    f.month = 7;
    f.day = 11;
    f.hour = 10;
    f.second = 0;
    f.millisecond = 40;
    return f;
}

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

TEST(MovFrameText, TextByStyle) {
    struct Case {
        const char* zone;
        bool showName;
        int32_t flags;
        const char* expected;
    } cases[] = {
        {"UTC", false, 0, ""},
        {"UTC", true, 0, "Gate east"},
        {"UTC", true, OVERLAY_LOCAL_TIME | OVERLAY_DATE, "Gate east 10:00:00.040 07/11/2013"},
        {"UTC", false, OVERLAY_DATE, "07/11/2013"},
        // GMT takes its date from the locale's own format and ignores the other flags.
        {"UTC", true, OVERLAY_GMT_TIME | OVERLAY_DATE | OVERLAY_TIMEZONE, "Gate east 10:00:00.040 GMT 07/11/13"},
        // The stored values are UTC: a local clock shows them moved into the zone.
        {"Europe/Berlin", false, OVERLAY_LOCAL_TIME | OVERLAY_TIMEZONE, "12:00:00.040  (GMT+2:00)"},
        {"Europe/Berlin", false, OVERLAY_GMT_TIME, "10:00:00.040 GMT 07/11/13"},
        {"America/New_York", false, OVERLAY_TIMEZONE | OVERLAY_DATE, " (GMT-4:00) 07/11/2013"},
        // Bits that show nothing give no text at all.
        {"UTC", false, 0x2, ""},
    };
    const char name[32] = {'G', 'a', 't', 'e', ' ', 'e', 'a', 's', 't'};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.flags));
        ZoneScope zone(c.zone);
        OverlayStyle style;
        style.showName = c.showName;
        style.flags = c.flags;
        EXPECT_EQ(quicktime::BuildFrameText(style, Frame(), name), c.expected);
    }
}

TEST(MovFrameText, NameFieldIsBoundedAndDecoded) {
    OverlayStyle style;
    style.showName = true;
    style.flags = 0;
    char field[40];
    std::fill(field, field + sizeof field, 'x');
    field[0] = 'C';
    EXPECT_EQ(quicktime::BuildFrameText(style, Frame(), field), "C" + std::string(31, 'x'));
    const char cp1252[32] = {'T', 'o', 'r', ' ', char(0xE9)};
    EXPECT_EQ(quicktime::BuildFrameText(style, Frame(), cp1252), "Tor \xC3\xA9");
    EXPECT_EQ(quicktime::BuildFrameText(style, Frame(), nullptr), "");
    // A damaged date keeps the name and leaves the time out.
    style.flags = OVERLAY_LOCAL_TIME;
    PsFrameInfo damaged = Frame();
    damaged.month = 0;
    EXPECT_EQ(quicktime::BuildFrameText(style, damaged, "Gate"), "Gate");
}

TEST(WxTextOverlayStyle, LookComesFromTheStyleAndTheGuiFont) {
    OverlayStyle style;
    style.showName = false;
    style.flags = 0;
    style.colour = wxColour(255, 128, 7);
    style.position = 6;
    style.font = wxFont(wxFontInfo(wxSize(0, 18)).Family(wxFONTFAMILY_SWISS));
    quicktime::WxTextOverlayStyle look(&style);
    EXPECT_FALSE(look.IsEnabled());
    style.flags = 0x4;  // any bit asks for a text track
    EXPECT_TRUE(look.IsEnabled());
    style.flags = 0;
    style.showName = true;
    EXPECT_TRUE(look.IsEnabled());
    EXPECT_EQ(look.GetRed(), 255);
    EXPECT_EQ(look.GetGreen(), 128);
    EXPECT_EQ(look.GetBlue(), 7);
    EXPECT_EQ(look.GetPosition(), 6);
    EXPECT_EQ(look.GetFontHeight(), style.font.GetPixelSize().GetHeight());
    EXPECT_GT(look.GetFontHeight(), 0);
    const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    EXPECT_EQ(look.GetFontName(), gui.GetFaceName().utf8_string());
    EXPECT_EQ(look.GetFontSize(), gui.GetPointSize());

    quicktime::NoTextOverlayStyle none;
    EXPECT_FALSE(none.IsEnabled());
    EXPECT_EQ(none.GetFontName(), "");
}
