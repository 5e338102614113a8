#pragma once
// The transport strip under the panes: transport tools, time label, timeline slider and the
// begin/end tools. It only builds and arranges them; their events rise to the main window, and
// the video panel enables, toggles and updates them through the four pointers.
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

class ControlPanel : public wxPanel {
 public:
  explicit ControlPanel(wxWindow* parent);
  ~ControlPanel() override;

  // Child windows, destroyed with the panel; others keep non-owning pointers to them.
  wxToolBar* m_transportToolBar = nullptr;  // ID_FRAME_BACK, ID_REWIND .. ID_FAST_FORWARD, ID_FRAME_FORWARD
  wxToolBar* m_extraToolBar = nullptr;      // ID_GO_TO_BEGIN, ID_GO_TO_END
  wxSlider* m_timeline = nullptr;
  wxStaticText* m_timeLabel = nullptr;
};
