/*
 * Mouse and keyboard control of the video panel's panes: the cursor, panning and zooming of each
 * pane's view, lens view modes, a Ctrl rubber band that zooms to a drawn rectangle, and dragging a
 * channel from one pane onto another. Each pane is split into a 3x3 grid of cells; holding the
 * button on an edge cell pans that way on a repeating timer, and the centre cell shows the zoom
 * cursor. The handlers share m_selectedPane, m_dragging, m_dragSourcePane, m_zoomRectShown,
 * m_zoomRects, m_ptzCell and m_ptzTimer. Motion selects the pane under the mouse, a press starts a
 * drag, and the release applies the rubber band or swaps channels.
 */
#include "playback/VideoPanelInteraction.h"

#include <algorithm>
#include <array>

#include <wx/image.h>
#include <wx/utils.h>

#include "app/CommandIds.h"
#include "decoding/VideoDecoderWrapper.h"
#include "playback/EmbeddedImages.h"
#include "playback/VideoPanel.h"
#include "platform/dewarp/LensDewarper.h"
#include "renderer/LensTransform.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"

namespace {

// Middle of the grid numbered row * 3 + column; it is also the centre's cursor index and the idle
// value of m_ptzCell, which PaneCellDirection turns into no movement.
constexpr int CENTRE_CELL = 4;
// The cursor image after the nine cell cursors, shown while a rubber band is offered.
constexpr int RUBBER_BAND_CURSOR = 9;
// OnPtzTimer pans only while the timer runs at this interval.
constexpr int EDGE_PAN_MS = 50;
constexpr int PAN_STEPS = 2;
constexpr int ZOOM_STEPS = 2;

// Magenta is the colour MakeCursor sets as the mask, so such pixels are transparent.
bool IsMask(const wxImage& image, int x, int y) {
    return image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 255;
}

// The image is taken by value, so setting the mask does not touch the caller's copy. Cell hotspots
// sit 15 pixels apart: index 5 (row 1, column 2) gets (30, 15).
wxCursor MakeCursor(wxImage image, int index) {
    if (!image.IsOk()) return *wxSTANDARD_CURSOR;
    image.SetMaskColour(255, 0, 255);
    const bool band = index == RUBBER_BAND_CURSOR;
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, band ? 9 : index % 3 * 15);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, band ? 8 : index / 3 * 15);
    return wxCursor(image);
}

// Ten cursors, one per grid cell plus the rubber band, each in a plain and a blocked form.
struct PtzCursorSet {
    std::array<wxCursor, 10> free;
    std::array<wxCursor, 10> blocked;
};

// When the picture or the overlay is missing, the blocked cursor is the unmarked picture, and a
// missing picture gives the standard cursor.
PtzCursorSet* BuildCursors() {
    auto* set = new PtzCursorSet;
    const wxImage cover = BitmapFromImageData(PtzBlockedOverlayImage(), false).ConvertToImage();
    for (int i = 0; i < 10; ++i) {
        const wxBitmap bitmap = BitmapFromImageData(PtzCursorImage(i), false);
        const wxImage picture = bitmap.IsOk() ? bitmap.ConvertToImage() : wxImage();
        set->free[i] = MakeCursor(picture, i);
        wxImage marked = picture.IsOk() ? picture.Copy() : wxImage();
        if (marked.IsOk() && cover.IsOk()) {
            // Only the overlay's non-mask pixels cover the picture.
            const int w = std::min(marked.GetWidth(), cover.GetWidth());
            const int h = std::min(marked.GetHeight(), cover.GetHeight());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (!IsMask(cover, x, y)) marked.SetRGB(x, y, cover.GetRed(x, y), cover.GetGreen(x, y), cover.GetBlue(x, y));
        }
        set->blocked[i] = MakeCursor(marked, i);
    }
    return set;
}

}  // namespace

// For a 100x60 pane the cells are 33x20; the point (99, 59) gives column 99/33 = 3, clamped to 2,
// and row 2, so cell 8.
int PaneCellAt(int x, int y, const wxRect& pane) {
    // A window narrower or lower than 3 pixels has cells one pixel wide; the last pixels of a
    // width not divisible by 3 belong to the last column, not to the next row.
    const int cellWidth = std::max(pane.width / 3, 1);
    const int cellHeight = std::max(pane.height / 3, 1);
    const int column = std::clamp(x / cellWidth, 0, 2);
    const int row = std::clamp(y / cellHeight, 0, 2);
    return row * 3 + column;
}

// Cell 0 gives (-1, -1), up and left; cell 5 gives (1, 0), right; the centre and numbers outside
// 0..8 give no movement.
wxPoint PaneCellDirection(int cell) {
    if (cell < 0 || cell > 8 || cell == CENTRE_CELL) return wxPoint(0, 0);
    return wxPoint(cell % 3 - 1, cell / 3 - 1);
}

// The blocked set is shown where the pan or zoom under the mouse cannot happen; an index outside
// 0..9 is clamped.
const wxCursor& GetPtzCursor(int index, bool blocked) {
    // Built once and never freed: cursors must not outlive the display at exit.
    static PtzCursorSet* set = BuildCursors();
    const int i = std::clamp(index, 0, 9);
    return blocked ? set->blocked[i] : set->free[i];
}

// ---------------------------------------------------------------------------------------------
// Pane views

// Two cameras with lenses of one kind may still have different lens geometry: the pane that
// takes the other camera must dewarp with that camera's lens.
static bool IsOtherLens(const ViewTransform& held, const ViewTransform& wanted) {
    // Transforms of different kinds are always treated as different lenses.
    if (held.GetType() != wanted.GetType()) return true;
    const auto* a = dynamic_cast<const DewarperProxy*>(&held);
    const auto* b = dynamic_cast<const DewarperProxy*>(&wanted);
    // Without lens objects there is nothing to tell them apart, and a copy would drop the mode.
    if (!a || !b || !a->GetParameters() || !b->GetParameters()) return false;
    // Same kind with lens objects: the lenses differ when any of their LENS_BLOCK_ENTRIES
    // parameters differ.
    return !std::equal(a->GetParameters(), a->GetParameters() + LENS_BLOCK_ENTRIES, b->GetParameters());
}

// With forZoom, a lens whose current mode hands zooming to the renderer yields the renderer's
// digital PTZ transform instead of the lens. Null for a pane number out of range or without a
// window.
ViewTransform* VideoPanel::GetPaneTransform(int pane, bool forZoom) {
    VideoWindow* window = pane >= 0 && pane < MAX_PANES ? GetVideoWindow(pane) : nullptr;
    if (!window) return nullptr;
    RendererSwitcher* renderer = window->GetSwitcher();
    ViewTransform* active = renderer->GetActiveTransform();
    if (forZoom && active && active->UsesDigitalPtz(active->GetViewMode())) return renderer->GetDigitalPtzTransform();
    return active;
}

bool VideoPanel::IsPanePtzEnabled(int pane) {
    ViewTransform* active = GetPaneTransform(pane, false);
    return active && active->m_enabled;
}

// The view is reset to the whole picture before anything else, so switching on starts unzoomed.
void VideoPanel::SetPanePtz(int pane, bool on) {
    VideoWindow* window = pane >= 0 && pane < MAX_PANES ? GetVideoWindow(pane) : nullptr;
    if (!window) return;
    ResetPaneView(pane);
    if (on) m_selectedPane = pane;
    const uint16_t channel = m_paneChannels[pane];
    RendererSwitcher* renderer = window->GetSwitcher();
    // A channel number outside m_transforms leaves the renderer's transform as it is.
    if (channel < VIDEO_CHANNELS && IsOtherLens(*renderer->GetActiveTransform(), *m_transforms[channel].Get()))
        renderer->GetTransformHolder()->CopyFrom(m_transforms[channel]);
    if (ViewTransform* zoom = GetPaneTransform(pane, true)) zoom->m_enabled = on;
    if (ViewTransform* active = GetPaneTransform(pane, false)) active->m_enabled = on;
    // Off means no zoom either, also one left on by a lens mode that zoomed digitally.
    if (!on) renderer->GetDigitalPtzTransform()->m_enabled = false;
}

void VideoPanel::SetPaneViewMode(int pane, int mode) {
    ViewTransform* active = GetPaneTransform(pane, false);
    if (!active) return;
    active->SetViewMode(mode);
    // The renderer's digital PTZ zooms only in the modes that hand zooming to it: left off when
    // the view moves into such a mode, the wheel and keys could not zoom there.
    DigitalPtzTransform* digital = GetVideoWindow(pane)->GetSwitcher()->GetDigitalPtzTransform();
    // For example, a lens that is on and moves into a mode handing zoom to the renderer turns the
    // digital PTZ on; a mode that zooms itself turns it off.
    digital->m_enabled = active->m_enabled && GetPaneTransform(pane, true) == digital;
}

// For a 1920x1080 channel the view becomes (0, 0, 1920, 1080); a pane without a picture keeps its
// view.
void VideoPanel::ResetPaneView(int pane) {
    if (pane < 0 || pane >= MAX_PANES) return;
    const uint16_t channel = m_paneChannels[pane];
    if (!ChannelHasPicture(channel)) return;
    const VideoDecoderWrapper& decoder = m_videoDecoders[channel];
    SetPaneViewRect(pane, 0, 0, decoder.GetWidth(), decoder.GetHeight());
}

void VideoPanel::SetPaneViewRect(int pane, int x, int y, int width, int height) {
    VideoWindow* window = pane >= 0 && pane < MAX_PANES ? GetVideoWindow(pane) : nullptr;
    if (!window) return;
    // Always the digital PTZ transform, whichever transform is active.
    window->GetSwitcher()->GetDigitalPtzTransform()->SetViewRect(x, y, width, height);
    window->Refresh(false);
}

wxRect VideoPanel::GetPaneViewRect(int pane) {
    ViewTransform* zoom = GetPaneTransform(pane, true);
    if (!zoom) return wxRect();
    int x = 0, y = 0, width = 0, height = 0;
    zoom->GetViewRect(&x, &y, &width, &height);
    return wxRect(x, y, width, height);
}

// Stops edge panning, ends any drag and rubber band, returns each channel's lens and each pane's
// transform holder to digital PTZ with views off, and clears the selection and maximized state.
void VideoPanel::ResetPaneInteraction() {
    m_ptzTimer.Stop();
    m_ptzCell = CENTRE_CELL;
    m_dragging = false;
    m_dragSourcePane = -1;
    std::fill(std::begin(m_zoomRectShown), std::end(m_zoomRectShown), false);
    for (TransformHolder& lens : m_transforms) lens.UseDigitalPtz();
    for (int pane = 0; pane < static_cast<int>(m_videoWindows.size()); ++pane) {
        SetPanePtz(pane, false);
        m_videoWindows[pane]->GetSwitcher()->GetTransformHolder()->UseDigitalPtz();
    }
    m_selectedPane = -1;
    m_maximized.Reset();
}

// The zoom transform of the selected pane when that pane shows a picture and its view is on.
static ViewTransform* MovableView(VideoPanel& panel, int pane) {
    if (pane < 0 || pane >= MAX_PANES || !panel.ChannelHasPicture(panel.GetPaneChannel(pane))) return nullptr;
    ViewTransform* zoom = panel.GetPaneTransform(pane, true);
    return zoom && zoom->m_enabled ? zoom : nullptr;
}

// With apply false this only tests, which MotionAt uses to choose a plain or blocked cursor. Each
// axis is checked alone: at the right edge, (1, -1) still pans up and returns true.
bool VideoPanel::PanSelectedPane(int dx, int dy, bool apply) {
    ViewTransform* zoom = MovableView(*this, m_selectedPane);
    if (!zoom) return false;
    const bool horizontal = dx != 0 && zoom->CanPanHorizontally(dx);
    const bool vertical = dy != 0 && zoom->CanPanVertically(dy);
    if (apply && (horizontal || vertical)) {
        if (horizontal) zoom->PanHorizontally(dx, PAN_STEPS);
        if (vertical) zoom->PanVertically(dy, PAN_STEPS);
        // Both the panel and the pane's window are repainted.
        Refresh(false);
        m_videoWindows[m_selectedPane]->Refresh(false);
    }
    return horizontal || vertical;
}

// Wheel and keys pass -1 for x and y.
void VideoPanel::ZoomSelectedPane(int direction, int x, int y) {
    ViewTransform* zoom = MovableView(*this, m_selectedPane);
    if (!zoom || direction == 0 || !zoom->CanZoom(direction)) return;
    zoom->ZoomAt(direction, ZOOM_STEPS, x, y);
    Refresh(false);
    m_videoWindows[m_selectedPane]->Refresh(false);
}

// Tests zooming in, the direction the rubber band and centre cursor stand for.
bool VideoPanel::SelectedPaneCanZoom() {
    ViewTransform* zoom = m_selectedPane >= 0 && m_selectedPane < MAX_PANES ? GetPaneTransform(m_selectedPane, true) : nullptr;
    return zoom && zoom->m_enabled && zoom->CanZoom(1);
}

void VideoPanel::ApplyZoomRect() {
    ViewTransform* zoom = MovableView(*this, m_selectedPane);
    // Only a rubber band in progress is applied: a rectangle left from an earlier one would
    // zoom somewhere the user did not draw.
    if (!zoom || !m_zoomRectShown[m_selectedPane] || !SelectedPaneCanZoom()) return;
    const wxRect& r = m_zoomRects[m_selectedPane];
    zoom->ZoomToRect(r.x, r.y, r.width, r.height);
    Refresh(false);
    m_videoWindows[m_selectedPane]->Refresh(false);
}

void VideoPanel::ApplyPendingZoomRect() {
    // Applied once: a drag that comes back into the pane must not zoom into the zoom again.
    ApplyZoomRect();
    if (m_selectedPane >= 0 && m_selectedPane < MAX_PANES) m_zoomRectShown[m_selectedPane] = false;
}

// A band drawn up or left has negative extents; they are flipped for drawing, so x 100 with width
// -40 becomes x 60 with width 40.
void VideoPanel::DrawRubberBand(IRenderer* renderer, wxDC* dc, int pane) {
    if (pane < 0 || pane >= MAX_PANES || pane != m_selectedPane || !m_zoomRectShown[pane] || !m_dragging ||
        !SelectedPaneCanZoom())
        return;
    wxRect r = m_zoomRects[pane];
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    renderer->DrawRect(dc, r.x, r.y, r.width, r.height, wxColour(96, 160, 96), 1);
}

// ---------------------------------------------------------------------------------------------
// Mouse

wxPoint VideoPanel::PanelPointAt(const wxPoint& screen) const {
    // The toolkit's ScreenToClient turns a right-to-left window's x about the wrong edge (it is
    // right only for a window at the screen's left edge, so in Arabic and Hebrew no pane was
    // found under the mouse once the panel stood elsewhere); its ClientToScreen is right.
    const wxPoint origin = ClientToScreen(wxPoint(0, 0));
    // In right-to-left layout x counts leftward from the client origin: origin x 800 and mouse x
    // 750 give 50.
    const int x = GetLayoutDirection() == wxLayout_RightToLeft ? origin.x - screen.x : screen.x - origin.x;
    return wxPoint(x, screen.y - origin.y);
}

// Returns the index of the first shown pane, among the first m_paneCount, that contains the mouse,
// or -1, and puts the point in that pane's client coordinates into inPane.
int VideoPanel::PaneUnderMouse(const wxMouseEvent& event, wxPoint* inPane) {
    wxWindow* source = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!source) return -1;
    // GTK sends the motion and the release of a drag to the window that took the press, so the
    // pane is found from where the mouse is rather than from which window reports it.
    const wxPoint screen = source->ClientToScreen(event.GetPosition());
    // An event from the panel itself is already in panel coordinates.
    const wxPoint at = source == this ? event.GetPosition() : PanelPointAt(screen);
    const int n = std::min<int>(m_paneCount, static_cast<int>(m_videoWindows.size()));
    for (int i = 0; i < n; ++i) {
        VideoWindow* window = m_videoWindows[i];
        if (!window->IsShown() || !window->GetRect().Contains(at)) continue;
        if (inPane) *inPane = source == window ? event.GetPosition() : window->ScreenToClient(screen);
        return i;
    }
    return -1;
}

void VideoPanel::SetPtzCursor(int cell, bool possible) { SetCursor(GetPtzCursor(cell, !possible)); }

// When the mouse moves to another pane during a drag, the old pane's band is applied once and
// hidden before the selection changes.
void VideoPanel::MotionAt(int pane, const wxPoint& at) {
    // The selection moves first, so the cursor below already speaks of the pane under the mouse.
    if (pane != m_selectedPane) {
        if (m_dragging) ApplyPendingZoomRect();
        if (m_selectedPane >= 0 && m_selectedPane < MAX_PANES) m_zoomRectShown[m_selectedPane] = false;
        m_selectedPane = pane;
    }
    // pane < 0 is tested first, so m_paneChannels is never indexed with -1.
    if (pane < 0 || m_paneChannels[pane] == NO_CHANNEL || !IsPanePtzEnabled(pane)) {
        SetCursor(*wxSTANDARD_CURSOR);
        return;
    }
    const int cell = PaneCellAt(at.x, at.y, wxRect(m_videoWindows[pane]->GetClientSize()));
    // During a drag the band's size is measured from the press point and may be negative.
    if (m_zoomRectShown[pane]) {
        if (!m_dragging) {
            SetPtzCursor(RUBBER_BAND_CURSOR, SelectedPaneCanZoom());
        } else if (SelectedPaneCanZoom()) {
            SetPtzCursor(RUBBER_BAND_CURSOR, true);
            m_zoomRects[pane].width = at.x - m_zoomRects[pane].x;
            m_zoomRects[pane].height = at.y - m_zoomRects[pane].y;
            m_videoWindows[pane]->Refresh(false);
        }
    } else if (cell == CENTRE_CELL) {
        SetPtzCursor(CENTRE_CELL, SelectedPaneCanZoom());
    } else {
        const wxPoint d = PaneCellDirection(cell);
        // An edge cell shows blocked when the view cannot pan in that cell's direction.
        SetPtzCursor(cell, PanSelectedPane(d.x, d.y, false));
    }
}

void VideoPanel::OnMotion(wxMouseEvent& event) {
    wxPoint at;
    const int pane = PaneUnderMouse(event, &at);
    MotionAt(pane, at);
    event.Skip();
}

// Any press starts a drag, even off a pane, so the release can move the channel to another pane.
void VideoPanel::OnLeftDown(wxMouseEvent& event) {
    m_dragging = true;
    wxPoint at;
    const int pane = PaneUnderMouse(event, &at);
    m_dragSourcePane = pane;
    if (pane >= 0 && m_paneChannels[pane] != NO_CHANNEL && IsPanePtzEnabled(pane)) {
        const int cell = PaneCellAt(at.x, at.y, wxRect(m_videoWindows[pane]->GetClientSize()));
        if (m_zoomRectShown[pane]) {
            if (SelectedPaneCanZoom()) m_zoomRects[pane] = wxRect(at.x, at.y, 0, 0);
        } else if (cell != m_ptzCell) {
            m_ptzCell = cell;
            m_ptzTimer.Start(EDGE_PAN_MS, wxTIMER_CONTINUOUS);
            wxTimerEvent tick(m_ptzTimer);
            OnPtzTimer(tick);
        }
    }
    event.Skip();
}

void VideoPanel::OnPtzTimer(wxTimerEvent&) {
    // Ignores ticks unless the timer runs at the edge-pan interval.
    if (m_ptzTimer.GetInterval() != EDGE_PAN_MS) return;
    const wxPoint d = PaneCellDirection(m_ptzCell);
    PanSelectedPane(d.x, d.y, true);
}

// Panning stops on every release, even when no drag was in progress.
void VideoPanel::ReleaseDrag(int pane, const wxPoint& at) {
    m_ptzTimer.Stop();
    m_ptzCell = CENTRE_CELL;
    if (!m_dragging) return;
    m_dragging = false;
    if (pane >= 0 && m_paneChannels[pane] != NO_CHANNEL && IsPanePtzEnabled(pane)) {
        if (m_zoomRectShown[pane]) {
            ApplyZoomRect();
            m_zoomRectShown[pane] = false;
            MotionAt(pane, at);
        }
    } else if (m_dragSourcePane >= 0 && pane >= 0 && m_dragSourcePane != pane) {
        SwapPaneChannels(m_dragSourcePane, pane);
        SetCursor(*wxSTANDARD_CURSOR);
        Refresh();
    }
    m_dragSourcePane = -1;
}

void VideoPanel::SwapPaneChannels(int a, int b) {
    // The source was taken at the press; the layout may have shrunk since.
    if (a >= m_paneCount || b >= m_paneCount || a >= MAX_PANES || b >= MAX_PANES) return;
    std::swap(m_paneChannels[a], m_paneChannels[b]);
    UpdatePaneStates();
    m_videoWindows[a]->Refresh(false);
    m_videoWindows[b]->Refresh(false);
}

void VideoPanel::OnLeftUp(wxMouseEvent& event) {
    wxPoint at;
    const int pane = PaneUnderMouse(event, &at);
    ReleaseDrag(pane, at);
    event.Skip();
}

// Zooms the selected pane, wheel forward in and back out, then updates the cursor; the event is
// not skipped.
void VideoPanel::OnMouseWheel(wxMouseEvent& event) {
    if (!IsPanePtzEnabled(m_selectedPane)) return;
    ZoomSelectedPane(event.GetWheelRotation() >= 0 ? 1 : -1, -1, -1);
    wxPoint at;
    const int pane = PaneUnderMouse(event, &at);
    MotionAt(pane, at);
}

void VideoPanel::OnMiddleDown(wxMouseEvent&) {}

void VideoPanel::OnMouseEnter(wxMouseEvent& event) {
    // Taking focus on entry lets the keys reach OnKeyDown without a click.
    SetFocus();
    event.Skip();
}

// A drag still held outside every pane loses its source, so the ReleaseDrag below ends it without
// swapping.
void VideoPanel::OnMouseLeave(wxMouseEvent& event) {
    m_ptzTimer.Stop();
    m_ptzCell = CENTRE_CELL;
    SetCursor(*wxSTANDARD_CURSOR);
    if (m_dragging) ApplyPendingZoomRect();
    wxPoint at;
    const int pane = PaneUnderMouse(event, &at);
    if (event.LeftIsDown() && pane < 0) {
        m_dragSourcePane = -1;
        ReleaseDrag(pane, at);
    }
    event.Skip();
}

// ---------------------------------------------------------------------------------------------
// Keys

void VideoPanel::PostToMainWindow(int commandId) {
    // QueueEvent takes the heap event and the top-level window handles it later, outside this key
    // handler.
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top) return;
    auto* command = new wxCommandEvent(wxEVT_MENU, commandId);
    command->SetEventObject(this);
    top->GetEventHandler()->QueueEvent(command);
}

// Off goes on, with mode 1 when supported; on goes to the next supported mode up to 3, and past
// the last one the view turns off. From mode 1 with only mode 3 supported after it, the next is 3.
void VideoPanel::CycleView(int pane) {
    if (!IsPanePtzEnabled(pane)) {
        // Switched on first: switching on may give the renderer the channel's own lens.
        SetPanePtz(pane, true);
        ViewTransform* active = GetPaneTransform(pane, false);
        if (active && active->IsViewModeSupported(1)) SetPaneViewMode(pane, 1);
    } else {
        ViewTransform* active = GetPaneTransform(pane, false);
        int next = 0;
        for (int mode = active->GetViewMode() + 1; mode <= 3 && next == 0; ++mode)
            if (mode > 0 && active->IsViewModeSupported(mode)) next = mode;
        if (next != 0)
            SetPaneViewMode(pane, next);
        else
            SetPanePtz(pane, false);
    }
    // Each step starts from the whole picture.
    ResetPaneView(pane);
    Refresh(false);
}

// Keys act only for a selected pane with a channel; others pass on. Alt+Z needs Alt alone, arrows
// pan and Page Up and Page Down zoom only while the view is on, and Ctrl turns it on and offers
// the rubber band.
void VideoPanel::OnKeyDown(wxKeyEvent& event) {
    const int pane = m_selectedPane;
    if (pane < 0 || pane >= MAX_PANES || m_paneChannels[pane] == NO_CHANNEL) {
        event.Skip();
        return;
    }
    const bool on = IsPanePtzEnabled(pane);
    switch (event.GetKeyCode()) {
        case 'Z':
            if (event.GetModifiers() != wxMOD_ALT) {
                event.Skip();
                return;
            }
            CycleView(pane);
            break;
        case WXK_BACK:
            PostToMainWindow(ID_FRAME_BACK);
            break;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            PostToMainWindow(ID_FRAME_FORWARD);
            break;
        case WXK_ESCAPE:
            // Escape withdraws the band without zooming.
            m_zoomRectShown[pane] = false;
            SetCursor(*wxSTANDARD_CURSOR);
            Refresh(false);
            break;
        case WXK_CONTROL:
            if (!on) {
                SetPanePtz(pane, true);
                Refresh(false);
            }
            // The band is offered even when zooming in is impossible; the cursor then shows
            // blocked.
            m_zoomRectShown[pane] = true;
            SetPtzCursor(RUBBER_BAND_CURSOR, SelectedPaneCanZoom());
            break;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            ResetPaneView(pane);
            Refresh(false);
            break;
        case WXK_LEFT:
        case WXK_NUMPAD_LEFT:
            if (on) PanSelectedPane(-1, 0, true);
            break;
        case WXK_UP:
        case WXK_NUMPAD_UP:
            if (on) PanSelectedPane(0, -1, true);
            break;
        case WXK_RIGHT:
        case WXK_NUMPAD_RIGHT:
            if (on) PanSelectedPane(1, 0, true);
            break;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN:
            if (on) PanSelectedPane(0, 1, true);
            break;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            if (on) ZoomSelectedPane(1, -1, -1);
            break;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            if (on) ZoomSelectedPane(-1, -1, -1);
            break;
        default:
            event.Skip();
            return;
    }
    // The cursor follows the new state at the mouse's place in the selected pane.
    if (m_selectedPane >= 0 && m_selectedPane < static_cast<int>(m_videoWindows.size()))
        MotionAt(m_selectedPane, m_videoWindows[m_selectedPane]->ScreenToClient(wxGetMousePosition()));
}

// Releasing Ctrl withdraws the band only outside a drag; a band being drawn is applied when the
// button is released.
void VideoPanel::OnKeyUp(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_CONTROL && !m_dragging && m_selectedPane >= 0 && m_selectedPane < MAX_PANES) {
        m_zoomRectShown[m_selectedPane] = false;
        SetCursor(*wxSTANDARD_CURSOR);
    }
    event.Skip();
}
