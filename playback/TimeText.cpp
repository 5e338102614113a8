#include "playback/TimeText.h"

#include <cstdlib>
#include <cstring>

#include <wx/intl.h>

#include "renderer/RendererHelpers.h"

wxString FormatTimeText(const wxDateTime& t, int parts, bool amPm, bool twelveHour) {
  wxString text;
  if (parts >= 1) text += t.Format(twelveHour ? "%I" : "%H", wxDateTime::Local);
  if (parts >= 2) text += t.Format(":%M", wxDateTime::Local);
  if (parts >= 3) text += t.Format(":%S", wxDateTime::Local);
  if (parts >= 4) text += t.Format(".%l", wxDateTime::Local);
  if (amPm && twelveHour) text += t.Format(" %p", wxDateTime::Local);
  return text;
}

namespace {

// One strftime piece in the locale's multibyte encoding. AM/PM words of some locales take
// dozens of bytes in UTF-8, so the buffer is generous, and a piece that still does not fit (or
// is legitimately empty) adds nothing rather than leaving undefined bytes behind.
wxString TmPiece(const char* format, const struct tm& tm) {
  char buffer[256];
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  if (n == 0) return wxString();
  return wxString(buffer, wxConvLibc, n);
}

long LeadingNumber(const char* text) { return std::strtol(text, nullptr, 10); }

bool HourAgrees(time_t when) {
  struct tm tm {};
  if (!localtime_r(&when, &tm)) return true;
  char h[64] = "", x[256] = "";
  std::strftime(h, sizeof h, "%H", &tm);
  std::strftime(x, sizeof x, "%X", &tm);
  return LeadingNumber(h) == LeadingNumber(x);
}

}  // namespace

wxString FormatTmTimeText(const struct tm& tm, int parts, bool amPm, int milliseconds,
                          bool twelveHour) {
  wxString text;
  if (parts >= 1) text += TmPiece(twelveHour ? "%I" : "%H", tm);
  if (parts >= 2) text += TmPiece(":%M", tm);
  if (parts >= 3) text += TmPiece(":%S", tm);
  if (parts >= 4) text += wxString::Format(".%.3d", milliseconds);
  if (amPm && twelveHour) text += TmPiece(" %p", tm);
  return text;
}

wxString FormatGmtOffset(const wxDateTime& t) {
  // The local zone's offset at t, daylight saving included.
  const time_t seconds = static_cast<time_t>(t.GetValue().GetValue() / 1000);
  struct tm local {};
  long offsetSeconds = 0;
  if (localtime_r(&seconds, &local)) offsetSeconds = local.tm_gmtoff;
  const long minutes = offsetSeconds / 60;
  // One sign for the whole offset: signed minutes as well would read "-3:-30".
  const long absMinutes = minutes < 0 ? -minutes : minutes;
  return wxString::Format(" (GMT%c%ld:%02ld)", minutes < 0 ? '-' : '+', absMinutes / 60,
                          absMinutes % 60);
}

bool LocaleUses12HourClock() {
  const time_t now = std::time(nullptr);
  return !(HourAgrees(now) && HourAgrees(now + 12 * 60 * 60));
}

wxString IsolateLeftToRight(const wxString& time, const wxString& line) {
  if (time.empty() || !HasRightToLeftText(line)) return time;
  // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
  return wxString(wxUniChar(0x2066)) + time + wxUniChar(0x2069);
}

namespace {

// FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE: the date takes the direction of its own first
// letter; a left-to-right line would otherwise put an Arabic date's day beside its year.
wxString IsolatedDate(const wxString& date) {
  if (!HasRightToLeftText(date)) return date;
  return wxString(wxUniChar(0x2068)) + date + wxUniChar(0x2069);
}

}  // namespace

wxString PaneTimeText(int64_t t, bool gmt, bool twelveHour) {
  if (!gmt) {
    const wxDateTime when{wxLongLong(t)};
    return FormatTimeText(when, 4, true, twelveHour) + " " + FormatGmtOffset(when) + " " +
           IsolatedDate(when.Format("%x"));
  }
  if (t < 0 || t / 1000 > 0x7FFFFFFF) return wxString();
  const time_t seconds = static_cast<time_t>(t / 1000);
  struct tm g = {};
  gmtime_r(&seconds, &g);
  return FormatTmTimeText(g, 4, true, static_cast<int>(t % 1000), twelveHour) + " " + _("GMT") + " " +
         IsolatedDate(TmPiece("%x", g));
}
