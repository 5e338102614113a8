// Overlay and window fonts are chosen by face name; a face without the letters of a camera name
// must hand them to an installed face that has them, not draw boxes.
#include <gtest/gtest.h>

#include <cstring>

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include "support/TestSupport.h"

namespace {

wxImage Draw(const wxString& text, const wxString& face)
{
    wxBitmap bitmap(200, 40, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxWHITE);
    dc.SetFont(wxFont(wxFontInfo(14).FaceName(face)));
    dc.DrawText(text, 2, 2);
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// Whether fontconfig knows the face as covering the language.
bool Covers(const char* face, const char* lang)
{
    std::string out;
    testsupport::RunCommand(std::string("fc-list ") + testsupport::ShellQuote(std::string(":family=") + face + ":lang=" + lang) +
                                " family",
                            &out);
    return !out.empty();
}

bool Same(const wxImage& a, const wxImage& b)
{
    return memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

TEST(ScriptFallback, AFaceWithoutTheScriptFallsBackToOneWithIt)
{
    // The faces the installer brings: DejaVu Sans (Latin, Greek, Cyrillic, Hebrew, Arabic) and
    // WenQuanYi Micro Hei (Chinese, kana, Hangul); each lacks the other's scripts.
    const struct {
        const char* text;
        const char* lang;
        const char* lacking;  // a face without the script
        const char* having;   // the installed face with it
    } cases[] = {
        {"駐車場 正面玄関", "ja", "DejaVu Sans", "WenQuanYi Micro Hei"},
        {"停车场 监视", "zh-cn", "DejaVu Sans", "WenQuanYi Micro Hei"},
        {"停車場 監視", "zh-tw", "DejaVu Sans", "WenQuanYi Micro Hei"},
        {"주차장 카메라", "ko", "DejaVu Sans", "WenQuanYi Micro Hei"},
        {"موقف السيارات", "ar", "WenQuanYi Micro Hei", "DejaVu Sans"},
        {"כניסה ראשית", "he", "WenQuanYi Micro Hei", "DejaVu Sans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(Covers(c.having, c.lang));
        EXPECT_FALSE(Covers(c.lacking, c.lang));
        const wxString text = wxString::FromUTF8(c.text);
        EXPECT_TRUE(Same(Draw(text, c.lacking), Draw(text, c.having)));
    }
    // Greek and Cyrillic come with the first face.
    EXPECT_TRUE(Covers("DejaVu Sans", "el"));
    EXPECT_TRUE(Covers("DejaVu Sans", "ru"));
}

}  // namespace
