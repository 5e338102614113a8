#include "playback/TreeAndViewPanel.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include "tests/support/PumpEvents.h"
#include "tests/support/ScreenGrab.h"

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

// A name the tree is too narrow for is shown whole under the pointer (the toolkit's tree does it;
// a handler of its tip event would take that over); one that fits has no tip.
TEST(TreeAndViewPanel, ANameCutOffIsShownWholeUnderThePointer) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(400, 300));
  auto* panel = new TreeAndViewPanel(frame);
  frame->Show();
  wxTreeCtrl* tree = panel->m_treeCtrl;
  const wxTreeItemId root = tree->GetRootItem();
  const wxString longName = "Loading dock, north gate, camera over the second roller door";
  const wxTreeItemId shortItem = tree->AppendItem(root, "Lobby", CAMERA_TREE_VIDEO);
  const wxTreeItemId longItem = tree->AppendItem(root, longName, CAMERA_TREE_VIDEO);
  tree->Expand(root);

  const struct {
    int width;
    wxTreeItemId item;
    wxString tip;
  } cases[] = {
      {200, longItem, longName},
      {200, shortItem, ""},
      // Moving back to the cut-off name brings its tip back.
      {200, longItem, longName},
      {1200, longItem, ""},
  };
  wxUIActionSimulator input;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << tree->GetItemText(c.item));
    frame->SetClientSize(c.width, 300);
    testsupport::SettleToolkit();
    // Away from the items first, so that the pointer enters the item anew.
    const wxPoint away = tree->ClientToScreen(wxPoint(2, tree->GetClientSize().y - 2));
    input.MouseMove(away);
    testsupport::PumpUntil([&] { return wxGetMousePosition() == away; });
    wxRect label;
    ASSERT_TRUE(tree->GetBoundingRect(c.item, label, true));
    input.MouseMove(tree->ClientToScreen(wxPoint(label.x + 5, label.y + label.height / 2)));
    // Each case's tip differs from the one before, so waiting for it is waiting for the move.
    testsupport::PumpUntil([&] { return tree->GetToolTipText() == c.tip; });
    EXPECT_EQ(tree->GetToolTipText(), c.tip);
  }
  frame->Destroy();
}
