#include "playback/TreeAndViewPanel.h"

#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "playback/EmbeddedImages.h"

TreeAndViewPanel::TreeAndViewPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {
  auto* images = new wxImageList(16, 16, true, 4);
  for (int kind = CAMERA_TREE_ROOT; kind <= CAMERA_TREE_PORT; ++kind)
    images->Add(BitmapFromImageData(CameraTreeImage(kind), true));

  m_treeCtrl = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT, wxDefaultValidator,
                              "treeCtrl");
  m_treeCtrl->AssignImageList(images);
  m_treeCtrl->AddRoot(EmptyRootLabel(), CAMERA_TREE_ROOT);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_treeCtrl, 1, wxEXPAND);
  SetSizer(sizer);
  sizer->SetSizeHints(this);
  // How wide the tree starts is the splitter's choice, not the width of the first text in the
  // user's language: a long one would leave the transport strip no room for its timeline.
  SetInitialSize(wxSize(FromDIP(150), -1));
}

wxString TreeAndViewPanel::EmptyRootLabel() { return _("No Available Cameras"); }
