/*
 * Stateless helpers for the renderer and video panel: picking a pixel type through a
 * supported-check callback, turning an overlay position into alignment flags by table lookup,
 * choosing the aspect of the pane area, and scanning text for right-to-left characters.
 */
#include "renderer/RendererHelpers.h"

#include <cmath>
#include <initializer_list>

#include "renderer/PixelType.h"

// The preferred type wins if supported. An RGB caller then tries the three RGB types, and every
// caller falls back to the fixed list, planar YUV first. For example, NV12 preferred, unsupported,
// with only YV12 supported returns YV12. PIXEL_TYPE_NONE comes back when nothing matches.
int ChoosePixelType(int preferred, const std::function<bool(int)>& isSupported)
{
    if (isSupported(preferred))
        return preferred;
    auto firstSupported = [&](std::initializer_list<int> list) {
        for (int type : list)
            if (isSupported(type))
                return type;
        return static_cast<int>(PIXEL_TYPE_NONE);
    };
    // An RGB caller keeps RGB when it can; everyone else gets planar YUV first.
    if (preferred == PIXEL_TYPE_RGB24 || preferred == PIXEL_TYPE_BGR24 || preferred == PIXEL_TYPE_RGBA32) {
        int type = firstSupported({PIXEL_TYPE_RGB24, PIXEL_TYPE_BGR24, PIXEL_TYPE_RGBA32});
        if (type != PIXEL_TYPE_NONE)
            return type;
    }
    return firstSupported({PIXEL_TYPE_YUV420P, PIXEL_TYPE_YV12, PIXEL_TYPE_YUV422P, PIXEL_TYPE_NV12,
                           PIXEL_TYPE_YUV422, PIXEL_TYPE_UYV422, PIXEL_TYPE_RGB24, PIXEL_TYPE_BGR24,
                           PIXEL_TYPE_RGBA32});
}

int OverlayPositionToAlignment(int position)
{
    // Entry 0 is padding so the position indexes the table directly.
    static const int kFlags[10] = {0, 0x000, 0x100, 0x200, 0x800, 0x900, 0xA00, 0x400, 0x500, 0x600};
    if (position < 1 || position > 9)
        return 0;
    return kFlags[position];
}

AspectRatio ChooseDisplayAspect(const std::vector<float>& aspects, bool panelIsWide, int aspectMode)
{
    const float kEpsilon = 1.1920929e-7f;
    const double kWide = 14.0 / 9.0;
    const AspectRatio wide{16, 9};
    const AspectRatio normal{4, 3};

    // A single pane in content or window mode uses its own aspect. Unknown (0) or 4:3 gives 4:3;
    // anything else becomes a ratio over 100 with truncation, e.g. 1.7777 gives 177:100.
    if (aspects.size() == 1 && (aspectMode == 0 || aspectMode == 1)) {
        float a = aspects[0];
        if (std::fabs(a) <= kEpsilon || std::fabs(a - 1.3333334f) <= kEpsilon)
            return normal;
        return AspectRatio{static_cast<int>(a * 100.0f), 100};
    }
    switch (aspectMode) {
    case 2:
        return wide;
    case 1:
        return panelIsWide ? wide : normal;
    case 0: {
        int wideCount = 0;
        int otherCount = 0;
        // Unknown aspects get no vote. A tie, including no known aspect at all, follows the panel;
        // for example 16:9, 4:3 and 0 is one against one.
        for (float a : aspects) {
            if (std::fabs(a) <= kEpsilon)
                continue;
            if (static_cast<double>(a) > kWide)
                ++wideCount;
            else
                ++otherCount;
        }
        if (wideCount > otherCount)
            return wide;
        if (wideCount == otherCount)
            return panelIsWide ? wide : normal;
        return normal;
    }
    default:
        return normal;
    }
}

bool HasRightToLeftText(const wxString& text)
{
    // Stops at the first right-to-left code point or mark.
    for (wxUniChar c : text) {
        const wxUniChar::value_type v = c.GetValue();
        if ((v >= 0x0590 && v <= 0x08FF) || (v >= 0xFB1D && v <= 0xFDFF) || (v >= 0xFE70 && v <= 0xFEFF) ||
            (v >= 0x10800 && v <= 0x10FFF) || (v >= 0x1E800 && v <= 0x1EFFF) || v == 0x200F || v == 0x202B ||
            v == 0x202E || v == 0x2067)
            return true;
    }
    return false;
}
