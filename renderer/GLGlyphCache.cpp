/*
 * Rasterises a font's characters with wx and keeps them in OpenGL alpha textures, and runs a
 * process-wide registry that shares one cache per font description. GetGlyph serves a character
 * from the glyph map, or rasterises it into the reusable page-sized bitmap and packs it into the
 * last page row by row. When that page is full it opens a new one, and it remembers characters too
 * big for any page. Left-to-right strings are drawn glyph by glyph, one batch per page;
 * right-to-left strings go through GetLine, which renders the whole string into its own texture
 * and keeps the most recent ones. Bind records what it bound so repeated binds are skipped, and
 * each draw or measure ends unbound unless the cache was activated.
 */
#include "renderer/GLGlyphCache.h"

#include <algorithm>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "renderer/GLSetup.h"
#include "renderer/RendererHelpers.h"

namespace {

// One shared cache under its font's native description; count is the number of acquires not yet
// matched by a release.
struct RegistryEntry {
    wxFont font;
    GLGlyphCache* cache;
    int count;
    wxString description;
};

// Built on first use, so it exists whenever any acquire or release runs, whatever the order of
// static initialisation.
std::vector<RegistryEntry>& Registry()
{
    static std::vector<RegistryEntry> registry;
    return registry;
}

// Linear search by description; end() when no cache of that description exists.
std::vector<RegistryEntry>::iterator FindEntry(const wxString& description)
{
    auto& registry = Registry();
    return std::find_if(registry.begin(), registry.end(),
                        [&](const RegistryEntry& entry) { return entry.description == description; });
}

}  // namespace

GLGlyphCache::GLGlyphCache(const wxFont& font) : m_font(font) {}

// Runs GL calls, so the shared context must be current when a cache is deleted; page and line
// textures are released here.
GLGlyphCache::~GLGlyphCache()
{
    if (m_boundTexture != 0)
        glBindTexture(GL_TEXTURE_2D, 0);
    for (Page& page : m_pages)
        glDeleteTextures(1, &page.texture);
    for (Line& line : m_lines)
        glDeleteTextures(1, &line.texture);
}

// m_boundTexture mirrors only bindings made through this cache. Code that binds another 2D texture
// in between must deactivate the cache first, as GLRenderer::DrawBitmap does; otherwise the skip
// here would leave the wrong texture bound.
void GLGlyphCache::Bind(GLuint texture)
{
    if (m_boundTexture == texture)
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    m_boundTexture = texture;
}

// Called at the end of each draw and measure: an inactive cache leaves no page bound behind it,
// while an active one keeps its page so the next string on it needs no bind.
void GLGlyphCache::UnbindUnlessActive()
{
    if (!m_active && m_boundTexture != 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        m_boundTexture = 0;
    }
}

void GLGlyphCache::Activate()
{
    m_active = true;
}

// Unbinds whether or not the cache was active, so afterwards the recorded binding is 0 and the
// next Bind always issues the call.
void GLGlyphCache::Deactivate()
{
    if (m_boundTexture != 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        m_boundTexture = 0;
    }
    m_active = false;
}

GLuint GLGlyphCache::NewAlphaTexture(int width, int height, const uint8_t* coverage)
{
    // Clears pending errors so the single glGetError below reports only what this upload caused.
    ClearGLErrors();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Recorded so that a following Bind of the same texture is skipped.
    m_boundTexture = texture;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // The drawn colour is the current colour with the texture's coverage as alpha.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPixelTransferf(GL_RED_BIAS, 1.0f);
    glPixelTransferf(GL_GREEN_BIAS, 1.0f);
    glPixelTransferf(GL_BLUE_BIAS, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, GLUnpackAlignment(width));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, coverage);
    // Pixel transfer bias is context state shared with every other upload, so it goes back to 0
    // straight after this one.
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    // On failure nothing stays bound and the caller gets 0; a name that was generated is deleted
    // rather than kept.
    if (texture == 0 || glGetError() != GL_NO_ERROR) {
        glBindTexture(GL_TEXTURE_2D, 0);
        m_boundTexture = 0;
        if (texture != 0)
            glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

GLGlyphCache::Page* GLGlyphCache::NewPage()
{
    // With null coverage, storage for the full page is allocated and glyphs are written into it
    // later with glTexSubImage2D.
    GLuint texture = NewAlphaTexture(m_pageWidth, m_pageHeight, nullptr);
    if (texture == 0)
        return nullptr;
    // The page starts with its cursor at the top-left and an empty row. Pages live in a std::list,
    // so the pointer returned here, and the one every Glyph keeps, stays valid as more pages are
    // added.
    m_pages.push_back(Page{texture, m_pageWidth, m_pageHeight, 0, 0, 0});
    return &m_pages.back();
}

bool GLGlyphCache::RasteriseGlyph(wxUniChar c, int* width, int* height)
{
    // The bitmap is reused for every glyph and recreated only when it is missing or not the size
    // of a page.
    if (!m_bitmap.IsOk() || m_bitmap.GetWidth() != m_pageWidth || m_bitmap.GetHeight() != m_pageHeight)
        m_bitmap.Create(m_pageWidth, m_pageHeight, 24);
    if (!m_bitmap.IsOk())
        return false;
    wxMemoryDC dc(m_bitmap);
    if (!dc.IsOk())
        return false;
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxWHITE);
    dc.SetFont(m_font);
    wxRect bounds;
    // Alignment 0 puts the character at the top-left corner, which is where AddGlyph cuts it out;
    // bounds receives the rectangle the label took.
    dc.DrawLabel(wxString(c), wxNullBitmap, wxRect(0, 0, m_pageWidth, m_pageHeight), 0, -1, &bounds);
    *width = bounds.width;
    *height = bounds.height;
    return true;
}

bool GLGlyphCache::AddGlyph(wxUniChar c, Page* page)
{
    int glyphWidth = 0, glyphHeight = 0;
    if (!RasteriseGlyph(c, &glyphWidth, &glyphHeight))
        return false;
    // The box is what gets uploaded, cut from the cleared bitmap, so any part beyond the glyph is
    // black, that is zero coverage.
    const int boxWidth = GLTextureDimension(glyphWidth, false);
    const int boxHeight = GLTextureDimension(glyphHeight, false);
    // A box bigger than an empty page can never fit, so the character is refused for good and
    // GetGlyph stops trying it.
    if (page->width < boxWidth || page->height < boxHeight) {
        m_refused.insert(c.GetValue());
        return false;
    }
    if (page->cursorX + boxWidth > page->width) {
        // Below the tallest character of the row, so no row overlaps the one above it.
        page->cursorX = 0;
        page->cursorY += page->rowHeight;
        page->rowHeight = 0;
    }
    // A full page is not a refusal: GetGlyph then opens a new page for the character.
    if (page->cursorY + boxHeight > page->height)
        return false;

    // The glyph is white on black: red is its coverage.
    wxImage image = m_bitmap.GetSubBitmap(wxRect(0, 0, boxWidth, boxHeight)).ConvertToImage();
    const unsigned char* rgb = image.GetData();
    // Row-major box of coverage bytes; the image is 24-bit RGB, so byte i * 3 is pixel i's red.
    std::vector<uint8_t> alpha(static_cast<size_t>(boxWidth) * boxHeight);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = rgb[i * 3];

    Bind(page->texture);
    glPixelTransferf(GL_RED_BIAS, 1.0f);
    glPixelTransferf(GL_GREEN_BIAS, 1.0f);
    glPixelTransferf(GL_BLUE_BIAS, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, GLUnpackAlignment(boxWidth));
    glTexSubImage2D(GL_TEXTURE_2D, 0, page->cursorX, page->cursorY, boxWidth, boxHeight, GL_ALPHA, GL_UNSIGNED_BYTE,
                    alpha.data());
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);

    Glyph glyph;
    glyph.page = page;
    // Example: cursor (128, 64) and a 10 x 12 glyph on a 512 x 512 page give u 0.25, v 0.125, du
    // about 0.0195 and dv about 0.0234.
    glyph.u = static_cast<float>(page->cursorX) / page->width;
    glyph.v = static_cast<float>(page->cursorY) / page->height;
    glyph.du = static_cast<float>(glyphWidth) / page->width;
    glyph.dv = static_cast<float>(glyphHeight) / page->height;
    glyph.width = glyphWidth;
    glyph.height = glyphHeight;
    // The next glyph starts right after this character, inside its box: the box only adds
    // transparent pixels.
    page->cursorX += glyphWidth;
    page->rowHeight = std::max(page->rowHeight, glyphHeight);
    // Pointers into a std::map stay valid when later characters are inserted, so DrawString may
    // hold several of them at once.
    m_glyphs[c.GetValue()] = glyph;
    return true;
}

const GLGlyphCache::Glyph* GLGlyphCache::GetGlyph(wxUniChar c)
{
    // Order: cached glyph, known refusal, room on the last page, then a fresh page. Earlier pages
    // are not searched for space.
    auto found = m_glyphs.find(c.GetValue());
    if (found != m_glyphs.end())
        return &found->second;
    if (m_refused.count(c.GetValue()))
        return nullptr;
    if (!m_pages.empty() && AddGlyph(c, &m_pages.back()))
        return &m_glyphs[c.GetValue()];
    // A character larger than any page would otherwise open a new page on every attempt.
    if (m_refused.count(c.GetValue()))
        return nullptr;
    Page* page = NewPage();
    if (!page || !AddGlyph(c, page))
        return nullptr;
    return &m_glyphs[c.GetValue()];
}

const GLGlyphCache::Line* GLGlyphCache::GetLine(const wxString& text)
{
    // A hit moves the line to the front without copying it, so the back is always the least
    // recently used.
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it)
        if (it->text == text) {
            m_lines.splice(m_lines.begin(), m_lines, it);
            return &m_lines.front();
        }

    // Measured on a 1 x 1 probe so the final bitmap can be made at the text's exact extent; the
    // probe is deselected before it goes out of scope.
    wxBitmap probe(1, 1, 24);
    wxMemoryDC measure(probe);
    measure.SetFont(m_font);
    const wxSize extent = measure.GetTextExtent(text);
    measure.SelectObject(wxNullBitmap);
    // Empty text, or text without extent, gets no texture and draws nothing.
    if (extent.x <= 0 || extent.y <= 0)
        return nullptr;
    wxBitmap bitmap(extent.x, extent.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetTextForeground(*wxWHITE);
        dc.SetFont(m_font);
        dc.DrawText(text, 0, 0);
    }
    wxImage image = bitmap.ConvertToImage();
    const int texWidth = GLTextureDimension(extent.x, false);
    const int texHeight = GLTextureDimension(extent.y, false);
    // White on black: red is the coverage; the rest of the texture stays transparent.
    std::vector<uint8_t> alpha(static_cast<size_t>(texWidth) * texHeight, 0);
    // Only the text's own pixels are copied; rows are texWidth bytes apart in the buffer to match
    // the texture.
    for (int row = 0; row < extent.y; ++row)
        for (int col = 0; col < extent.x; ++col)
            alpha[static_cast<size_t>(row) * texWidth + col] = image.GetRed(col, row);

    const GLuint texture = NewAlphaTexture(texWidth, texHeight, alpha.data());
    if (texture == 0)
        return nullptr;

    // Evicts the least recently drawn line once 64 are held. GL may hand a deleted name out again,
    // and a stale m_boundTexture equal to it would make Bind skip a needed bind, so the record is
    // cleared first.
    if (m_lines.size() >= kMaxLines) {
        if (m_boundTexture == m_lines.back().texture)
            m_boundTexture = 0;
        glDeleteTextures(1, &m_lines.back().texture);
        m_lines.pop_back();
    }
    // du and dv are the used fractions: a 100 x 20 text in a 128 x 32 texture gives 0.78125 and
    // 0.625.
    m_lines.push_front(Line{text, texture, extent.x, extent.y, static_cast<float>(extent.x) / texWidth,
                            static_cast<float>(extent.y) / texHeight});
    return &m_lines.front();
}

void GLGlyphCache::DrawString(const wxString& text, float x, float y, float z)
{
    // Right-to-left text is one quad over its line texture, with its top-left at (x, y) and the
    // line's pixel size.
    if (HasRightToLeftText(text)) {
        if (const Line* line = GetLine(text)) {
            Bind(line->texture);
            glBegin(GL_QUADS);
            glTexCoord2f(0.0f, 0.0f);
            glVertex3f(x, y, z);
            glTexCoord2f(line->du, 0.0f);
            glVertex3f(x + line->width, y, z);
            glTexCoord2f(line->du, line->dv);
            glVertex3f(x + line->width, y + line->height, z);
            glTexCoord2f(0.0f, line->dv);
            glVertex3f(x, y + line->height, z);
            glEnd();
        }
        UnbindUnlessActive();
        return;
    }
    // glyphs keeps the drawable characters in text order; remaining holds each distinct page
    // texture once, in order of first use. Characters without a glyph are skipped and take no
    // room.
    std::vector<const Glyph*> glyphs;
    std::vector<GLuint> remaining;
    for (wxUniChar c : text) {
        const Glyph* glyph = GetGlyph(c);
        if (!glyph)
            continue;
        glyphs.push_back(glyph);
        if (std::find(remaining.begin(), remaining.end(), glyph->page->texture) == remaining.end())
            remaining.push_back(glyph->page->texture);
    }
    // One batch per page; the pen advances over every glyph so each lands where it belongs.
    while (!remaining.empty()) {
        // The page already bound goes first, which saves one bind. Example: glyphs on pages A, B,
        // A with A bound draw A's two glyphs, then B's one.
        auto bound = std::find(remaining.begin(), remaining.end(), m_boundTexture);
        if (bound == remaining.end())
            bound = remaining.begin();
        GLuint page = *bound;
        remaining.erase(bound);
        Bind(page);
        glBegin(GL_QUADS);
        float pen = x;
        for (const Glyph* glyph : glyphs) {
            if (glyph->page->texture == page) {
                const float right = pen + glyph->width;
                const float bottom = y + glyph->height;
                glTexCoord2f(glyph->u, glyph->v);
                glVertex3f(pen, y, z);
                glTexCoord2f(glyph->u + glyph->du, glyph->v);
                glVertex3f(right, y, z);
                glTexCoord2f(glyph->u + glyph->du, glyph->v + glyph->dv);
                glVertex3f(right, bottom, z);
                glTexCoord2f(glyph->u, glyph->v + glyph->dv);
                glVertex3f(pen, bottom, z);
            }
            // The pen advances over glyphs of other pages too, so the order of batches changes no
            // position.
            pen += glyph->width;
        }
        glEnd();
    }
    UnbindUnlessActive();
}

void GLGlyphCache::MeasureString(const wxString& text, float* width, float* height)
{
    // Right-to-left text measures as its laid-out line; GetLine may bind a new texture, hence the
    // unbind below.
    if (HasRightToLeftText(text)) {
        const Line* line = GetLine(text);
        *width = line ? static_cast<float>(line->width) : 0.0f;
        *height = line ? static_cast<float>(line->height) : 0.0f;
        UnbindUnlessActive();
        return;
    }
    // Width adds up every placeable glyph's width and height keeps the tallest; characters without
    // a glyph count as nothing.
    float totalWidth = 0.0f;
    float tallest = 0.0f;
    for (wxUniChar c : text) {
        const Glyph* glyph = GetGlyph(c);
        if (!glyph)
            continue;
        totalWidth += glyph->width;
        tallest = std::max(tallest, static_cast<float>(glyph->height));
    }
    *width = totalWidth;
    *height = tallest;
    UnbindUnlessActive();
}

GLGlyphCache* AcquireGlyphCache(const wxFont& font)
{
    // Caches are keyed on the native font description, so two wxFont objects describing the same
    // font share one cache.
    wxString description = font.GetNativeFontInfoDesc();
    auto entry = FindEntry(description);
    if (entry != Registry().end()) {
        ++entry->count;
        return entry->cache;
    }
    // The registry holds the new cache until the last ReleaseGlyphCache deletes it.
    GLGlyphCache* cache = new GLGlyphCache(font);
    Registry().push_back(RegistryEntry{font, cache, 1, description});
    return cache;
}

void ReleaseGlyphCache(GLGlyphCache* cache)
{
    // Null is ignored. A cache the registry does not hold under its font's description is deleted
    // at once.
    if (!cache)
        return;
    auto entry = FindEntry(cache->GetFont().GetNativeFontInfoDesc());
    if (entry == Registry().end() || entry->cache != cache) {
        delete cache;
        return;
    }
    // Deleted only on the last release; deletion frees textures, so the GL context must be current
    // here.
    if (--entry->count > 0)
        return;
    Registry().erase(entry);
    delete cache;
}

int GetGlyphCacheUsers(const wxFont& font)
{
    auto entry = FindEntry(font.GetNativeFontInfoDesc());
    return entry == Registry().end() ? 0 : entry->count;
}
