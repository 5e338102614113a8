/*
 * Computes the parts of a width-by-height surface to paint in a background colour around a picture
 * rectangle. RectsOutside splits an area into up to four non-overlapping bands around the part of
 * a hole that lies inside it. BackgroundFill::Next returns the whole surface outside the picture
 * on its first call, or when size, colour or picture changed; otherwise it returns only the
 * outside parts of the rectangles in m_drawn. It then stores the new state and empties m_drawn.
 */
#include "renderer/BackgroundFill.h"

#include <algorithm>

namespace {

bool Empty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

bool Same(const RECT& a, const RECT& b)
{
    // Two empty rectangles count as equal whatever their coordinates.
    return (Empty(a) && Empty(b)) ||
           (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom);
}

}  // namespace

std::vector<RECT> RectsOutside(const RECT& area, const RECT& hole)
{
    std::vector<RECT> parts;
    if (Empty(area))
        return parts;
    // The hole is clipped to the area, so a hole larger than or outside the area still gives valid
    // bands.
    const RECT h{std::max(hole.left, area.left), std::max(hole.top, area.top), std::min(hole.right, area.right),
                 std::min(hole.bottom, area.bottom)};
    if (Empty(h)) {
        parts.push_back(area);
        return parts;
    }
    // Bands above and below the hole across the whole area, then beside it.
    const RECT candidates[] = {{area.left, area.top, area.right, h.top},
                               {area.left, h.bottom, area.right, area.bottom},
                               {area.left, h.top, h.left, h.bottom},
                               {h.right, h.top, area.right, h.bottom}};
    for (const RECT& r : candidates)
        if (!Empty(r))
            parts.push_back(r);
    return parts;
}

std::vector<RECT> BackgroundFill::Next(int width, int height, const RECT& picture, uint32_t colour)
{
    const RECT whole{0, 0, width, height};
    std::vector<RECT> fill;
    if (!m_known || width != m_width || height != m_height || colour != m_colour || !Same(picture, m_picture)) {
        fill = RectsOutside(whole, picture);
    } else {
        for (const RECT& drawn : m_drawn) {
            // Recorded rectangles are clipped to the surface before the picture is cut out of
            // them.
            const RECT clipped{std::max(drawn.left, 0), std::max(drawn.top, 0), std::min(drawn.right, width),
                               std::min(drawn.bottom, height)};
            for (const RECT& part : RectsOutside(clipped, picture))
                fill.push_back(part);
        }
    }
    m_known = true;
    m_width = width;
    m_height = height;
    m_picture = picture;
    m_colour = colour;
    // Each recorded rectangle is used by one call only.
    m_drawn.clear();
    return fill;
}
