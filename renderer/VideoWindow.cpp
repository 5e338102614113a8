#include "renderer/VideoWindow.h"

#include <wx/dcclient.h>

#include "renderer/RendererSwitcher.h"

wxBEGIN_EVENT_TABLE(VideoWindow, wxWindow)
    EVT_SIZE(VideoWindow::OnSize)
    EVT_ERASE_BACKGROUND(VideoWindow::OnEraseBackground)
    EVT_PAINT(VideoWindow::OnPaint)
wxEND_EVENT_TABLE()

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
