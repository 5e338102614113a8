#pragma once
// The glyphs of one font in OpenGL alpha textures: each character is rasterised once with wx
// into a 512 x 512 page and drawn as a textured quad in the current colour. Right-to-left text
// cannot be put together glyph by glyph (letters join, runs reverse): such a string is laid out
// whole by the toolkit into a texture of its own, the last few kept. One cache per font
// is shared by all OpenGL panes through AcquireGlyphCache / ReleaseGlyphCache. GUI thread only,
// with the shared context current.
#include <GL/glew.h>

#include <list>
#include <map>
#include <set>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/string.h>

class GLGlyphCache {
public:
    struct Page {
        GLuint texture;
        int32_t width;
        int32_t height;
        int32_t cursorX;    // next free column
        int32_t cursorY;    // top of the current row
        int32_t rowHeight;  // tallest character of the current row
    };
    struct Glyph {
        Page* page;
        float u, v, du, dv;  // texture rectangle, in page fractions
        int32_t width;       // pixels
        int32_t height;
    };

    explicit GLGlyphCache(const wxFont& font);
    virtual ~GLGlyphCache();
    GLGlyphCache(const GLGlyphCache&) = delete;
    GLGlyphCache& operator=(const GLGlyphCache&) = delete;

    // The character's glyph, placed on first use; null when it cannot be placed.
    const Glyph* GetGlyph(wxUniChar c);
    // The string's quads, one batch per page (or its own texture), with (x, y) the top-left corner.
    void DrawString(const wxString& text, float x, float y, float z);
    // Width: the sum of the glyph widths (the laid-out width for right-to-left text); height:
    // the tallest glyph.
    void MeasureString(const wxString& text, float* width, float* height);
    // An active cache keeps its page bound between strings.
    void Activate();
    void Deactivate();
    const wxFont& GetFont() const { return m_font; }
    size_t GetPageCount() const { return m_pages.size(); }

    size_t GetLineCount() const { return m_lines.size(); }

private:
    struct Line {
        wxString text;
        GLuint texture;
        int32_t width;
        int32_t height;
        float du, dv;  // the text's part of the texture
    };
    static constexpr size_t kMaxLines = 64;

    const Line* GetLine(const wxString& text);
    // A new texture of the coverage (null: cleared), bound; 0 when the driver refuses it.
    GLuint NewAlphaTexture(int width, int height, const uint8_t* coverage);
    Page* NewPage();
    bool AddGlyph(wxUniChar c, Page* page);
    bool RasteriseGlyph(wxUniChar c, int* width, int* height);
    void Bind(GLuint texture);
    void UnbindUnlessActive();

    wxFont m_font;
    int32_t m_pageWidth = 512;
    int32_t m_pageHeight = 512;
    GLuint m_boundTexture = 0;
    bool m_active = false;
    wxBitmap m_bitmap;
    std::list<Page> m_pages;
    std::map<wxUniChar::value_type, Glyph> m_glyphs;
    std::set<wxUniChar::value_type> m_refused;  // larger than a page: never placeable
    std::list<Line> m_lines;                    // most recently drawn first
};

// The process-wide cache of the font (its native description is the key), counted per user.
GLGlyphCache* AcquireGlyphCache(const wxFont& font);
void ReleaseGlyphCache(GLGlyphCache* cache);
// How many users the font's shared cache has; 0 when there is none.
int GetGlyphCacheUsers(const wxFont& font);
