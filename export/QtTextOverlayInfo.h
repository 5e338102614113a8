#pragma once
// The look of a movie's text track (colour, font, position) as the movie writer asks for it.
#include <cstdint>
#include <string>

class OverlayStyle;

namespace quicktime {

class ITextOverlayInfo {
public:
    virtual ~ITextOverlayInfo() = default;
    virtual bool IsEnabled() const = 0;  // a text track is wanted
    virtual uint8_t GetRed() const = 0;
    virtual uint8_t GetGreen() const = 0;
    virtual uint8_t GetBlue() const = 0;
    virtual const std::string& GetFontName() const = 0;
    virtual uint16_t GetFontSize() const = 0;  // points
    virtual int GetFontHeight() const = 0;     // pixels
    virtual int GetPosition() const = 0;       // 1..9, row by row from the top left
};

// Over a channel's overlay style (not owned): colour, pixel height and position from the style,
// face name and point size from the default GUI font. Needs a running wx application.
class WxTextOverlayStyle : public ITextOverlayInfo {
public:
    explicit WxTextOverlayStyle(const OverlayStyle* style);
    bool IsEnabled() const override;
    uint8_t GetRed() const override;
    uint8_t GetGreen() const override;
    uint8_t GetBlue() const override;
    const std::string& GetFontName() const override { return m_faceName; }
    uint16_t GetFontSize() const override;
    int GetFontHeight() const override;
    int GetPosition() const override;

private:
    const OverlayStyle* m_style;
    std::string m_faceName;  // UTF-8
};

// No text track.
class NoTextOverlayStyle : public ITextOverlayInfo {
public:
    bool IsEnabled() const override { return false; }
    uint8_t GetRed() const override { return 0; }
    uint8_t GetGreen() const override { return 0; }
    uint8_t GetBlue() const override { return 0; }
    const std::string& GetFontName() const override { return m_empty; }
    uint16_t GetFontSize() const override { return 0; }
    int GetFontHeight() const override { return 0; }
    int GetPosition() const override { return 0; }

private:
    std::string m_empty;
};

}  // namespace quicktime
