#pragma once
// The child window of one pane: owns the pane's RendererSwitcher, asks the pane for the current
// frame on every paint and renders it. Mouse and key events it does not handle travel up to the
// pane panel.
#include <wx/window.h>

#include "renderer/IRenderer.h"
#include "renderer/KeptThemeAttributes.h"

class RendererSwitcher;

class VideoWindow : public wxWindow {
public:
    VideoWindow(const wxString& name, wxWindow* parent, int rendererType, wxWindowID id = wxID_ANY,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    ~VideoWindow() override;

    RendererSwitcher* GetSwitcher() const { return m_switcher; }
    // Not owned. The pane also gives the switcher its overlay drawer (IRenderer::SetOverlayDrawer).
    void SetFrameSource(IRendererGetFrame* source) { m_frameSource = source; }

    bool ProcessEvent(wxEvent& event) override;
    wxVisualAttributes GetDefaultAttributes() const override;

    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnEraseBackground(wxEraseEvent& event);
    virtual void OnSize(wxSizeEvent& event);
    void OnCreate(wxWindowCreateEvent& event);

private:
    KeptThemeAttributes m_theme;
    RendererSwitcher* m_switcher = nullptr;
    IRendererGetFrame* m_frameSource = nullptr;

    wxDECLARE_EVENT_TABLE();
};
