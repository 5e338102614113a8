/*
 * Checks the helpers that turn instants into clock text, GMT offsets and a left-to-right wrapper
 * for text beside right-to-left lines. Each test sets the process-wide time zone and C locale
 * through scoped helpers, which put back UTC and C.UTF-8 when they end, so expectations never
 * depend on the machine's settings. Locales the machine lacks are compiled with localedef into the
 * build folder and found through LOCPATH.
 */
#include "playback/TimeText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/TestSupport.h"

namespace {

// Scoped time zone (a zoneinfo name or a POSIX TZ string).
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // tzset makes the C library read TZ again; without it, local-time conversions could keep the
    // zone they cached earlier.
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    // Restores UTC rather than the earlier value, which later tests take as the default.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Compiles a locale from the system's locale sources into the build folder when the machine
// does not have it, and points LOCPATH there. Several test processes may race: each compiles
// into its own folder and renames it into place.
std::string EnsureLocale(const std::string& source) {
  const std::string name = source + ".UTF-8";
  const std::string root = std::string(CLIPORA_BINARY_DIR) + "/test-locales";
  const std::string target = root + "/" + name;
  struct stat st {};
  // The compiled LC_TIME file is taken as the sign that the locale folder is already complete.
  if (stat((target + "/LC_TIME").c_str(), &st) != 0) {
    // An error because the folder already exists is ignored.
    mkdir(root.c_str(), 0755);
    // The process id keeps racing processes from compiling into the same folder.
    const std::string tmp = root + "/tmp-" + std::to_string(getpid()) + "-" + name;
    // With -c, localedef writes the locale despite warnings. Its output and exit status are
    // dropped, and setlocale later reports any failure.
    const std::string cmd = "localedef -c -i " + source + " -f UTF-8 '" + tmp + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    // Renaming fails when another process already put its copy in place, and then this copy is
    // deleted.
    if (std::rename(tmp.c_str(), target.c_str()) != 0)
      (void)std::system(("rm -rf '" + tmp + "'").c_str());
  }
  // Set even when the locale already existed, so setlocale searches this folder.
  setenv("LOCPATH", root.c_str(), 1);
  return name;
}

// Scoped C locale; fails the test when the locale cannot be made.
class LocaleScope {
 public:
  explicit LocaleScope(const std::string& source) {
    // "C" maps to the built-in C.UTF-8 and is never compiled.
    const std::string name = source == "C" ? "C.UTF-8" : EnsureLocale(source);
    // An EXPECT in a constructor cannot stop the test, so ok() lets callers ASSERT before running
    // under the wrong locale.
    ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    EXPECT_TRUE(ok_) << "locale " << name << " unavailable";
  }
  ~LocaleScope() { std::setlocale(LC_ALL, "C.UTF-8"); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// 2026-07-01 12:05:09.250 UTC (summer) and 2026-01-15 12:05:09.250 UTC (winter).
const wxLongLong kSummerMs = wxLongLong(1782907509LL) * 1000 + 250;
const wxLongLong kWinterMs = wxLongLong(1768478709LL) * 1000 + 250;

// Converts to UTF-8 so failed comparisons print readable text.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

}  // namespace

TEST(TimeText, ClockIsALeftToRightIslandBesideRightToLeftText) {
  // U+2066 and U+2069 are the Unicode left-to-right isolate and pop directional isolate marks.
  const wxString lri(wxUniChar(0x2066)), pdi(wxUniChar(0x2069));
  const struct {
    const char* time;
    const char* line;
    bool isolated;
  } cases[] = {
      {"10:00:01.500 (GMT+0:00) 07/11/2013", "Front Door 10:00:01.500 (GMT+0:00) 07/11/2013", false},
      {"10:00:01 AM", "10:00:01 AM", false},
      {"10:00:01 \u0635", "10:00:01 \u0635", true},                       // Arabic AM word
      {"10:00:01.500 (GMT+0:00)", "\u05db\u05e0\u05d9\u05e1\u05d4 10:00:01.500", true},  // Hebrew name
      {"", "\u0627", false},
  };
  for (const auto& c : cases) {
    const wxString time = wxString::FromUTF8(c.time), line = wxString::FromUTF8(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsolateLeftToRight(time, line), c.isolated ? lri + time + pdi : time);
  }
}

TEST(TimeText, PiecesFollowPartsClockAndZone) {
  struct Case {
    const char* zone;
    wxLongLong ms;
    int parts;
    bool amPm, twelve;
    const char* want;
  };
  // For example, Berlin in summer is UTC+2, so 12:05:09 becomes 14:05:09, which is 02:05:09 PM on
  // a twelve-hour clock.
  const Case cases[] = {
      {"UTC", kSummerMs, 4, true, false, "12:05:09.250"},
      {"UTC", kSummerMs, 2, true, false, "12:05"},
      {"UTC", kSummerMs, 1, false, false, "12"},
      {"UTC", kSummerMs, 3, false, false, "12:05:09"},
      {"UTC", kSummerMs, 0, false, false, ""},
      {"UTC", kSummerMs, 0, true, true, " PM"},
      {"UTC", kSummerMs, 4, false, true, "12:05:09.250"},
      {"America/St_Johns", kSummerMs, 4, true, false, "09:35:09.250"},  // -2:30 daylight
      {"America/St_Johns", kWinterMs, 4, true, true, "08:35:09.250 AM"},  // -3:30
      {"Europe/Berlin", kSummerMs, 4, true, true, "02:05:09.250 PM"},
      {"Europe/Berlin", kWinterMs, 4, true, false, "13:05:09.250"},
      {"Asia/Kolkata", kWinterMs, 4, true, true, "05:35:09.250 PM"},
  };
  LocaleScope en("en_US");
  ASSERT_TRUE(en.ok());
  for (const Case& c : cases) {
    // Scoped per case, so the zone goes back to UTC after each iteration.
    ZoneScope zone(c.zone);
    EXPECT_EQ(Utf8(FormatTimeText(wxDateTime(c.ms), c.parts, c.amPm, c.twelve)), c.want)
        << c.zone << " parts " << c.parts;
  }
}

TEST(TimeText, TmPiecesAndMilliseconds) {
  struct tm tm {};
  // tm_year counts years from 1900 (126 is 2026), and tm_mon counts from 0 (January).
  tm.tm_year = 126;
  tm.tm_mon = 0;
  tm.tm_mday = 15;
  tm.tm_hour = 0;
  tm.tm_min = 4;
  tm.tm_sec = 3;
  // The millisecond 7 is zero-padded to three digits, giving .007.
  EXPECT_EQ(Utf8(FormatTmTimeText(tm, 4, true, 7, false)), "00:04:03.007");
  EXPECT_EQ(Utf8(FormatTmTimeText(tm, 2, true, 7, false)), "00:04");
  // On a twelve-hour clock, hour 0 reads 12, and no AM/PM word follows when that is turned off.
  EXPECT_EQ(Utf8(FormatTmTimeText(tm, 4, false, 999, true)), "12:04:03.999");
  {
    LocaleScope en("en_US");
    ASSERT_TRUE(en.ok());
    EXPECT_EQ(Utf8(FormatTmTimeText(tm, 4, true, 7, true)), "12:04:03.007 AM");
    tm.tm_hour = 13;
    // Hour 13 reads 01 PM, and three parts drop the milliseconds.
    EXPECT_EQ(Utf8(FormatTmTimeText(tm, 3, true, 0, true)), "01:04:03 PM");
  }
  {
    // The afternoon word here is 27 bytes in UTF-8: it must come out whole, not overrun.
    LocaleScope hi("hi_IN");
    ASSERT_TRUE(hi.ok());
    const wxString text = FormatTmTimeText(tm, 4, true, 5, true);
    // "01:04:03.005 " is 13 characters, so Mid(13) is the afternoon word alone.
    EXPECT_TRUE(text.StartsWith("01:04:03.005 ")) << Utf8(text);
    EXPECT_EQ(text.Mid(13), wxString::FromUTF8("\u0905\u092a\u0930\u093e\u0939\u094d\u0928"))
        << Utf8(text);
    // The toolkit's formatting agrees for the same instant.
    ZoneScope zone("UTC");
    // 1768482243 s is 13:04:03 UTC, the same instant as tm.
    const wxDateTime t(wxLongLong(1768482243LL) * 1000 + 5);  // 2026-01-15 13:04:03.005
    EXPECT_EQ(FormatTimeText(t, 4, true, true), text);
  }
}

TEST(TimeText, GmtOffsetPrintsOneSign) {
  struct Case {
    const char* zone;
    wxLongLong ms;
    const char* want;
  };
  const Case cases[] = {
      {"UTC", kSummerMs, " (GMT+0:00)"},
      {"Europe/Berlin", kWinterMs, " (GMT+1:00)"},
      {"Europe/Berlin", kSummerMs, " (GMT+2:00)"},
      {"America/New_York", kWinterMs, " (GMT-5:00)"},
      {"America/New_York", kSummerMs, " (GMT-4:00)"},
      {"America/St_Johns", kWinterMs, " (GMT-3:30)"},
      {"America/St_Johns", kSummerMs, " (GMT-2:30)"},
      {"Asia/Kolkata", kSummerMs, " (GMT+5:30)"},
      {"Asia/Kathmandu", kSummerMs, " (GMT+5:45)"},
      {"XXX0:30", kSummerMs, " (GMT-0:30)"},  // POSIX: half an hour west
      {"XXX-10:30", kSummerMs, " (GMT+10:30)"},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    EXPECT_EQ(Utf8(FormatGmtOffset(wxDateTime(c.ms))), c.want) << c.zone;
  }
}

TEST(TimeText, TwelveHourClockFromTheLocale) {
  struct Case {
    const char* locale;
    bool twelve;
  };
  // ta_IN's time format starts with the AM/PM word, so its hour is not at the front.
  const Case cases[] = {{"C", false}, {"de_DE", false}, {"en_US", true}, {"ta_IN", true}};
  // Both zones are tried to show the answer does not depend on the time zone.
  for (const char* zone : {"UTC", "Asia/Kolkata"}) {
    ZoneScope z(zone);
    for (const Case& c : cases) {
      // Scoped inside the loop, so each case starts from C.UTF-8.
      LocaleScope locale(c.locale);
      ASSERT_TRUE(locale.ok());
      EXPECT_EQ(LocaleUses12HourClock(), c.twelve) << c.locale << " " << zone;
    }
  }
}
