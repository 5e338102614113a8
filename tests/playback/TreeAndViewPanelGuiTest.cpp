#include "playback/TreeAndViewPanel.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/imaglist.h>

TEST(TreeAndViewPanel, StartsWithItsRootAndFourPictures) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "tree");
  auto* panel = new TreeAndViewPanel(frame);
  frame->Show();
  wxTreeCtrl* tree = panel->m_treeCtrl;
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(panel->GetName(), "panel");
  EXPECT_EQ(tree->GetName(), "treeCtrl");
  EXPECT_EQ(tree->GetParent(), panel);
  EXPECT_TRUE(tree->HasFlag(wxTR_HAS_BUTTONS));
  EXPECT_TRUE(tree->HasFlag(wxTR_LINES_AT_ROOT));

  const wxTreeItemId root = tree->GetRootItem();
  ASSERT_TRUE(root.IsOk());
  EXPECT_EQ(tree->GetItemText(root), "No Available Cameras");
  EXPECT_EQ(tree->GetItemImage(root), CAMERA_TREE_ROOT);
  EXPECT_EQ(tree->GetCount(), 1u);

  wxImageList* images = tree->GetImageList();
  ASSERT_NE(images, nullptr);
  ASSERT_EQ(images->GetImageCount(), 4);
  for (int kind = CAMERA_TREE_ROOT; kind <= CAMERA_TREE_PORT; ++kind) {
    const wxBitmap picture = images->GetBitmap(kind);
    ASSERT_TRUE(picture.IsOk()) << kind;
    EXPECT_EQ(picture.GetSize(), wxSize(16, 16)) << kind;
  }

  // The video panel fills it later: items keep the picture of their kind.
  const wxTreeItemId camera = tree->AppendItem(root, "Lobby", CAMERA_TREE_VIDEO);
  EXPECT_EQ(tree->GetItemImage(camera), CAMERA_TREE_VIDEO);

  // The tree fills the panel.
  panel->SetSize(300, 400);
  panel->Layout();
  EXPECT_EQ(tree->GetSize(), panel->GetClientSize());
  frame->Destroy();
}
