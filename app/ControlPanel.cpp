#include "app/ControlPanel.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "app/CommandIds.h"
#include "playback/EmbeddedImages.h"

namespace {

struct ToolSpec {
  int id;
  const char* label;
  const char* help;
};

// Labels and helps are catalog keys; the gettext marker lets the catalog extraction see them.
const ToolSpec kTransportTools[] = {
    {ID_FRAME_BACK, wxTRANSLATE("FrameDown"), wxTRANSLATE("Move One Frame Back")},
    {ID_REWIND, wxTRANSLATE("RW"), wxTRANSLATE("Rewind Video")},
    {ID_REVERSE, wxTRANSLATE("Rev"), wxTRANSLATE("Reverse Video")},
    {ID_PAUSE, wxTRANSLATE("Pause"), wxTRANSLATE("Pause Video")},
    {ID_PLAY, wxTRANSLATE("Play"), wxTRANSLATE("Play/Pause Video")},
    {ID_FAST_FORWARD, wxTRANSLATE("FF"), wxTRANSLATE("Fast Forward Video")},
    {ID_FRAME_FORWARD, wxTRANSLATE("FrameUp"), wxTRANSLATE("Move One Frame Forward")},
};

const ToolSpec kExtraTools[] = {
    {ID_GO_TO_BEGIN, wxTRANSLATE("Begin"), wxTRANSLATE("Move cursor to the start of the video")},
    {ID_GO_TO_END, wxTRANSLATE("End"), wxTRANSLATE("Move cursor to the end of the video")},
};

template <size_t N>
wxToolBar* MakeToolBar(wxWindow* parent, const ToolSpec (&tools)[N]) {
  auto* bar = new wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTB_FLAT | wxTB_NODIVIDER, "toolbar");
  bar->SetToolBitmapSize(wxSize(24, 24));
  for (const ToolSpec& tool : tools) {
    wxBitmap bitmap = BitmapFromImageData(TransportToolImage(tool.id), true);
    // The five play-mode tools take a screen-depth copy of their picture.
    if (tool.id >= ID_REWIND && tool.id <= ID_FAST_FORWARD && bitmap.IsOk())
      bitmap = wxBitmap(bitmap.ConvertToImage(), -1);
    const wxString help = wxGetTranslation(tool.help);
    bar->AddCheckTool(tool.id, wxGetTranslation(tool.label), bitmap, wxNullBitmap, help, help);
  }
  bar->Realize();
  for (const ToolSpec& tool : tools) bar->EnableTool(tool.id, false);
  return bar;
}

}  // namespace

ControlPanel::ControlPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {
  m_transportToolBar = MakeToolBar(this, kTransportTools);
  m_timeLabel = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 0, "staticText");
  m_timeline = new wxSlider(this, wxID_ANY, 0, 0, 1, wxDefaultPosition, wxDefaultSize,
                            wxSL_HORIZONTAL, wxDefaultValidator, "slider");
  m_extraToolBar = MakeToolBar(this, kExtraTools);

  // Time runs left to right in every language: in a right-to-left window the transport tools,
  // the clock text and the timeline keep their order, and the timeline its direction.
  SetLayoutDirection(wxLayout_LeftToRight);
  for (wxWindow* child : GetChildren()) child->SetLayoutDirection(wxLayout_LeftToRight);
#ifdef __WXGTK__
  // The tools sit in a toolbar inside the window's own box, and follow that inner toolbar.
  for (wxToolBar* bar : {m_transportToolBar, m_extraToolBar})
    GTKSetLayout(reinterpret_cast<GtkWidget*>(bar->GTKGetToolbar()), wxLayout_LeftToRight);
#endif

  // Only the timeline stretches, so the extra tools stay at the right edge.
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(m_transportToolBar, 0, 0, 0);
  sizer->Add(m_timeLabel, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(m_timeline, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(m_extraToolBar, 0, 0, 0);
  SetSizer(sizer);
  sizer->SetSizeHints(this);
}

ControlPanel::~ControlPanel() = default;
