/*
 * GUI tests for ControlPanel. A fixture places the panel in a shown frame through a vertical
 * sizer, and each test inspects the panel's public members m_transportToolBar, m_extraToolBar,
 * m_timeline and m_timeLabel. The tests cover each check tool's id, help text and disabled,
 * unpressed start. They also check how extra width is shared out on resize, that tool and slider
 * events propagate to the frame, and that help texts are taken from the active wxTranslations
 * catalog.
 */
#include "app/ControlPanel.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/translation.h>

#include <fstream>

#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "support/TestSupport.h"

namespace {

// Pairs a tool id with the text expected as both its short and its long help.
struct ExpectedTool {
  int id;
  const char* help;
};

class ControlPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "transport");
    panel_ = new ControlPanel(frame_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel_, 0, wxEXPAND);
    frame_->SetSizer(sizer);
    frame_->Show();
  }
  // Destroying the frame also destroys the panel and its child controls, so panel_ is not deleted
  // separately.
  void TearDown() override { frame_->Destroy(); }

  // Compares a toolbar with tools position by position. The count check is an ASSERT so that a
  // mismatch stops before GetToolByPos is asked for a position the bar lacks.
  void ExpectTools(wxToolBar* bar, const std::vector<ExpectedTool>& tools) {
    ASSERT_EQ(bar->GetToolsCount(), tools.size());
    EXPECT_EQ(bar->GetName(), "toolbar");
    EXPECT_EQ(bar->GetToolBitmapSize(), wxSize(24, 24));
    EXPECT_TRUE(bar->HasFlag(wxTB_FLAT));
    EXPECT_TRUE(bar->HasFlag(wxTB_NODIVIDER));
    for (size_t i = 0; i < tools.size(); ++i) {
      SCOPED_TRACE(tools[i].help);
      const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
      ASSERT_NE(tool, nullptr);
      EXPECT_EQ(tool->GetId(), tools[i].id);
      // Both bars use check tools, and every tool starts disabled and unpressed.
      EXPECT_EQ(tool->GetKind(), wxITEM_CHECK);
      EXPECT_FALSE(bar->GetToolEnabled(tools[i].id));
      EXPECT_FALSE(bar->GetToolState(tools[i].id));
      EXPECT_EQ(bar->GetToolShortHelp(tools[i].id), tools[i].help);
      EXPECT_EQ(bar->GetToolLongHelp(tools[i].id), tools[i].help);
      const wxBitmap& bitmap = tool->GetNormalBitmap();
      ASSERT_TRUE(bitmap.IsOk());
      EXPECT_EQ(bitmap.GetWidth(), 24);
      EXPECT_EQ(bitmap.GetHeight(), 24);
    }
  }

  wxFrame* frame_ = nullptr;
  ControlPanel* panel_ = nullptr;
};

}  // namespace

TEST_F(ControlPanelTest, NineToolsStartDisabledWithTheirIdsAndHelp) {
  EXPECT_EQ(panel_->GetName(), "panel");
  ExpectTools(panel_->m_transportToolBar,
              {{ID_FRAME_BACK, "Move One Frame Back"},
               {ID_REWIND, "Rewind Video"},
               {ID_REVERSE, "Reverse Video"},
               {ID_PAUSE, "Pause Video"},
               {ID_PLAY, "Play/Pause Video"},
               {ID_FAST_FORWARD, "Fast Forward Video"},
               {ID_FRAME_FORWARD, "Move One Frame Forward"}});
  ExpectTools(panel_->m_extraToolBar,
              {{ID_GO_TO_BEGIN, "Move cursor to the start of the video"},
               {ID_GO_TO_END, "Move cursor to the end of the video"}});
  EXPECT_EQ(panel_->m_timeline->GetMin(), 0);
  EXPECT_EQ(panel_->m_timeline->GetMax(), 1);
  EXPECT_EQ(panel_->m_timeline->GetValue(), 0);
  EXPECT_EQ(panel_->m_timeline->GetName(), "slider");
  EXPECT_EQ(panel_->m_timeLabel->GetLabel(), "");
  EXPECT_EQ(panel_->m_timeLabel->GetName(), "staticText");
  // All four controls must be direct children of the panel, not of the frame or of a nested
  // window.
  for (wxWindow* child : {static_cast<wxWindow*>(panel_->m_transportToolBar),
                          static_cast<wxWindow*>(panel_->m_extraToolBar),
                          static_cast<wxWindow*>(panel_->m_timeline),
                          static_cast<wxWindow*>(panel_->m_timeLabel)})
    EXPECT_EQ(child->GetParent(), panel_);
}

TEST_F(ControlPanelTest, ResizingWidensOnlyTheTimeline) {
  // The height is held at the panel's best height, so only the width differs between the two
  // layouts.
  auto layoutAt = [&](int width) {
    panel_->SetSize(width, panel_->GetBestSize().GetHeight());
    panel_->Layout();
  };
  // Example: widening from 700 to 1000 must give all 300 extra pixels to the slider; the transport
  // bar keeps its rectangle and the extra bar only moves.
  layoutAt(700);
  const wxRect transport = panel_->m_transportToolBar->GetRect();
  const wxRect extra = panel_->m_extraToolBar->GetRect();
  const wxRect slider = panel_->m_timeline->GetRect();
  layoutAt(1000);
  EXPECT_EQ(panel_->m_transportToolBar->GetRect(), transport);
  // The extra bar follows the right edge, so only its size is compared with the earlier one, not
  // its position.
  EXPECT_EQ(panel_->m_extraToolBar->GetSize(), extra.GetSize());
  EXPECT_EQ(panel_->m_timeline->GetSize().GetWidth(), slider.GetWidth() + 300);
  EXPECT_EQ(panel_->m_timeline->GetPosition().x, slider.GetLeft());
  // The extra tools stay at the right edge, in the order transport, label, slider, extra.
  EXPECT_EQ(panel_->m_extraToolBar->GetRect().GetRight(), panel_->GetClientSize().GetWidth() - 1);
  EXPECT_LE(transport.GetRight(), panel_->m_timeLabel->GetPosition().x);
  EXPECT_LE(panel_->m_timeline->GetRect().GetRight(), panel_->m_extraToolBar->GetPosition().x);
}

// Each event is processed by its control's own handler. It reaches the frame's Bind handlers only
// by propagating up through the panel, which works because wxScrollEvent, like the tool event, is
// a command event.
TEST_F(ControlPanelTest, ToolAndSliderEventsRiseToTheParent) {
  std::vector<int> seen;
  frame_->Bind(wxEVT_TOOL, [&](wxCommandEvent& e) { seen.push_back(e.GetId()); });
  // Slider positions are stored negated, so a position cannot be mistaken for a tool id in seen.
  frame_->Bind(wxEVT_SCROLL_THUMBRELEASE, [&](wxScrollEvent& e) { seen.push_back(-e.GetPosition()); });
  wxCommandEvent tool(wxEVT_TOOL, ID_PLAY);
  tool.SetEventObject(panel_->m_transportToolBar);
  panel_->m_transportToolBar->GetEventHandler()->ProcessEvent(tool);
  wxCommandEvent end(wxEVT_TOOL, ID_GO_TO_END);
  end.SetEventObject(panel_->m_extraToolBar);
  panel_->m_extraToolBar->GetEventHandler()->ProcessEvent(end);
  wxScrollEvent scroll(wxEVT_SCROLL_THUMBRELEASE, panel_->m_timeline->GetId(), 7);
  scroll.SetEventObject(panel_->m_timeline);
  panel_->m_timeline->GetEventHandler()->ProcessEvent(scroll);
  EXPECT_EQ(seen, (std::vector<int>{ID_PLAY, ID_GO_TO_END, -7}));
}

// Builds a tiny German catalog at run time with msgfmt and installs it as the global
// wxTranslations, then checks that a panel built afterwards shows the translated help texts.
TEST(ControlPanelTranslation, HelpTextsComeFromTheCatalog) {
  testsupport::TempDir dir;
  const std::string folder = dir.path() + "/de/LC_MESSAGES";
  // wxFileTranslationsLoader looks for a language's catalogs under prefix/de/LC_MESSAGES once the
  // prefix is added, so msgfmt writes the .mo file there.
  ASSERT_EQ(testsupport::RunCommand("mkdir -p '" + folder + "'"), 0);
  // The header entry with the empty msgid declares UTF-8, so the umlaut in the translation is
  // decoded correctly.
  std::ofstream(dir.path() + "/t.po")
      << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      << "msgid \"Rewind Video\"\nmsgstr \"Video zur\u00fcckspulen\"\n\n"
      << "msgid \"Move cursor to the end of the video\"\nmsgstr \"Zum Ende\"\n";
  ASSERT_EQ(testsupport::RunCommand("msgfmt -o '" + folder + "/panel_test.mo' '" + dir.path() +
                                    "/t.po'"),
            0);
  // wxTranslations::Set takes ownership of the object and makes it global. It is set back to null
  // at the end so later tests run without this catalog.
  auto* translations = new wxTranslations;
  wxTranslations::Set(translations);
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(dir.path());
  translations->SetLanguage("de");
  ASSERT_TRUE(translations->AddCatalog("panel_test"));

  // The panel is created only after the catalog is active, so any help text looked up while its
  // tools are built is already translated.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "translated");
  auto* panel = new ControlPanel(frame);
  EXPECT_EQ(panel->m_transportToolBar->GetToolShortHelp(ID_REWIND),
            wxString::FromUTF8("Video zur\u00fcckspulen"));
  EXPECT_EQ(panel->m_transportToolBar->GetToolLongHelp(ID_REWIND),
            wxString::FromUTF8("Video zur\u00fcckspulen"));
  EXPECT_EQ(panel->m_extraToolBar->GetToolShortHelp(ID_GO_TO_END), "Zum Ende");
  // Texts without a translation stay English.
  EXPECT_EQ(panel->m_transportToolBar->GetToolShortHelp(ID_PLAY), "Play/Pause Video");
  // This test has no fixture, so it destroys its own frame.
  frame->Destroy();
  wxTranslations::Set(nullptr);
}
