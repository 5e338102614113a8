#include "renderer/VideoWindow.h"

#include <dlfcn.h>

#include <wx/dcclient.h>
#include <wx/utils.h>

#include "renderer/RendererSwitcher.h"

wxBEGIN_EVENT_TABLE(VideoWindow, wxWindow)
    EVT_SIZE(VideoWindow::OnSize)
    EVT_ERASE_BACKGROUND(VideoWindow::OnEraseBackground)
    EVT_PAINT(VideoWindow::OnPaint)
    EVT_WINDOW_CREATE(VideoWindow::OnCreate)
wxEND_EVENT_TABLE()

namespace {

// A pane with an X window of its own is repainted alone. Without one, GTK paints the panel's,
// its parent's and the frame's backgrounds under the pane on every new picture, which costs the
// X server as much again as the picture itself. GTK is loaded with wx; its headers are not needed
// for this one call. Wayland keeps client-side children.
void MakeNative(wxWindow* window)
{
    if (wxGetDisplayInfo().type != wxDisplayX11)
        return;
    using Ensure = int (*)(void*);
    static Ensure ensure = reinterpret_cast<Ensure>(dlsym(RTLD_DEFAULT, "gdk_window_ensure_native"));
    if (void* drawing = window->GTKGetDrawingWindow(); ensure && drawing)
        ensure(drawing);
}

}  // namespace

VideoWindow::VideoWindow(const wxString& name, wxWindow* parent, int rendererType, wxWindowID id, const wxPoint& pos,
                         const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style, name)
{
    // The renderer clears the whole window itself; the system never erases it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A right-to-left window would mirror the pictures and the panes' places: evidence is shown
    // as recorded in every language.
    SetLayoutDirection(wxLayout_LeftToRight);
    m_switcher = new RendererSwitcher(this, rendererType);
}

VideoWindow::~VideoWindow()
{
    delete m_switcher;
    m_switcher = nullptr;
}

void VideoWindow::OnPaint(wxPaintEvent& /*event*/)
{
    wxPaintDC dc(this);
    if (m_frameSource)
        m_frameSource->GetFrame(this);
    m_switcher->Render(dc);
}

void VideoWindow::OnEraseBackground(wxEraseEvent& /*event*/) {}

void VideoWindow::OnCreate(wxWindowCreateEvent& event)
{
    event.Skip();
    if (event.GetWindow() == this)
        MakeNative(this);
}

void VideoWindow::OnSize(wxSizeEvent& /*event*/)
{
    Refresh(true);
}

wxVisualAttributes VideoWindow::GetDefaultAttributes() const
{
    return m_theme.Get([this] { return wxWindow::GetDefaultAttributes(); });
}

bool VideoWindow::ProcessEvent(wxEvent& event)
{
    // Mouse and key events do not travel to parents on their own; the pane panel handles them.
    if (event.IsKindOf(wxCLASSINFO(wxMouseEvent)) || event.IsKindOf(wxCLASSINFO(wxKeyEvent)))
        event.ResumePropagation(1);
    return wxWindow::ProcessEvent(event);
}
