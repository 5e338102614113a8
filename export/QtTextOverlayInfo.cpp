/*
 * Adapts a channel's overlay style to the text-track questions the movie writer asks. Colour,
 * pixel height and position come from the style, and the face name and point size come from the
 * system's default GUI font. With a null style, IsEnabled is false and colour, height and position
 * read as zero.
 */
#include "export/QtTextOverlayInfo.h"

#include <wx/settings.h>

#include "playback/OverlayStyle.h"

namespace quicktime {

WxTextOverlayStyle::WxTextOverlayStyle(const OverlayStyle* style)
    : m_style(style),
      m_faceName(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName().utf8_string()) {}

bool WxTextOverlayStyle::IsEnabled() const { return m_style && (m_style->showName || m_style->flags != 0); }

uint8_t WxTextOverlayStyle::GetRed() const { return m_style ? m_style->colour.Red() : 0; }
uint8_t WxTextOverlayStyle::GetGreen() const { return m_style ? m_style->colour.Green() : 0; }
uint8_t WxTextOverlayStyle::GetBlue() const { return m_style ? m_style->colour.Blue() : 0; }

uint16_t WxTextOverlayStyle::GetFontSize() const {
    const int points = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
    // A zero or negative point size reads as 0 instead of wrapping around in the unsigned cast.
    return points > 0 ? uint16_t(points) : 0;
}

int WxTextOverlayStyle::GetFontHeight() const {
    return m_style && m_style->font.IsOk() ? m_style->font.GetPixelSize().GetHeight() : 0;
}

int WxTextOverlayStyle::GetPosition() const { return m_style ? m_style->position : 0; }

}  // namespace quicktime
