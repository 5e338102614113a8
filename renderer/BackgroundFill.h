#pragma once
// What of a pane's back buffer to fill with the background before a frame. The buffer keeps
// what was drawn into it, and the picture covers its own rectangle anew every frame: only what
// the picture does not cover needs the background, once, and again only where that changed: a
// buffer whose content is unknown, another size, colour or picture rectangle, or what overlays
// drew outside the picture on the frame before.
#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9.h"

class BackgroundFill {
public:
    // The buffer's content is unknown (a new buffer, a failed stretch).
    void Forget() { m_known = false; }
    // The rectangles to fill before a frame whose picture covers `picture` (empty: no picture)
    // in a width x height buffer; the overlays drawn since the last call are taken as cleared.
    std::vector<RECT> Next(int width, int height, const RECT& picture, uint32_t colour);
    // Overlays drew into the area in the current frame.
    void Drawn(const RECT& area) { m_drawn.push_back(area); }

private:
    bool m_known = false;
    int m_width = 0, m_height = 0;
    RECT m_picture{};
    uint32_t m_colour = 0;
    std::vector<RECT> m_drawn;
};

// The parts of `area` outside `hole`: at most four rectangles, none empty.
std::vector<RECT> RectsOutside(const RECT& area, const RECT& hole);
