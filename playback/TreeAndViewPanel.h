#pragma once
// The left-hand panel of the main window: the tree of the recording's cameras, audio channels
// and transaction ports. It only builds the tree; the video panel fills it and the main window
// handles dragging and activation.
#include <wx/panel.h>
#include <wx/treectrl.h>

// An item's picture index is its kind; the main window tells items apart by it.
enum CameraTreeKind {
  CAMERA_TREE_ROOT = 0,
  CAMERA_TREE_VIDEO = 1,
  CAMERA_TREE_AUDIO = 2,
  CAMERA_TREE_PORT = 3,
};

class TreeAndViewPanel : public wxPanel {
 public:
  explicit TreeAndViewPanel(wxWindow* parent);

  // The root's label while no recording is open.
  static wxString EmptyRootLabel();

  // Owned by the panel (a child window); the main window keeps a pointer to it.
  wxTreeCtrl* m_treeCtrl = nullptr;
};
