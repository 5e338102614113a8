/*
 * Builds and runs the player's main window: a row of layout tools above a splitter holding the
 * camera tree and, on the right, the pane view beside an optional transaction notebook with the
 * transport strip below. Menu commands, tool clicks, accelerators and tree actions arrive through
 * the event table or bindings and become calls on the PlaybackView in m_view. The window mirrors
 * the view's state in tool toggles, tooltips and menu checks. Opening reads a plain PS recording
 * or one carried inside a player executable, then its companion xml for view settings and
 * transactions.
 */
#include "app/MainFrame.h"

#include <unistd.h>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "app/AppendedData.h"
#include "app/BoxFit.h"
#include "app/CliporaPro.h"
#include "app/CommandIds.h"
#include "app/ControlPanel.h"
#include "app/EmbeddedImages.h"
#include "app/OpenGLUnavailable.h"
#include "app/SerialPanel.h"
#include "app/VideoPanelView.h"
#include "app/WaterMarkDlg.h"
#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "playback/Layout.h"
#include "playback/MenuDirection.h"
#include "playback/PlaybackTypes.h"
#include "playback/TreeAndViewPanel.h"
#include "playback/XmlFileText.h"
#include "renderer/RendererSwitcher.h"

namespace {

// Pane counts whose tools follow the layout shown.
constexpr int kLayoutToolCounts[] = {1, 4, 6, 7, 8, 9, 10, 12, 13, 16};

// Channel results of GetTreeItemChannel beyond the channel numbers.
constexpr int kNoChannel = 32;
// Both results lie beyond 0..31, the channel numbers that tree items can match.
constexpr int kPortItem = 33;

// Rates double per press; stop doubling well before a signed 32-bit rate overflows.
constexpr int kMaxRateMagnitude = 1 << 30;

// The rate a fast forward (sign 1) or rewind (sign -1) press gives: a running rate of that
// direction doubles, anything else (stopped, play, reverse, the other direction) starts at 2.
int DoubledRate(int previous, int sign) {
    // With sign 1, a rate of 0 or -4 becomes 2, a rate of 2 becomes 4, and 1 << 30 stays as it is,
    // so further presses stop doubling.
    int magnitude = previous * sign;
    if (magnitude < 2) return 2 * sign;
    return magnitude >= kMaxRateMagnitude ? previous : 2 * previous;
}

// Splits the seconds into minutes and seconds, each with its own plural form: 75 gives "1 minute
// 15 seconds" and 0 gives "0 seconds". The two special interval values get words of their own.
wxString TimelapseLabel(int seconds) {
    if (seconds == TIMELAPSE_REAL_TIME) return _("Real time");
    if (seconds == TIMELAPSE_INFINITE) return _("Infinite");
    wxString label;
    int minutes = seconds / 60;
    int rest = seconds % 60;
    if (minutes != 0) label = wxString::Format(wxPLURAL("%d minute", "%d minutes", minutes), minutes) + " ";
    if (rest != 0 || minutes == 0) label += wxString::Format(wxPLURAL("%d second", "%d seconds", rest), rest);
    return label;
}

}  // namespace

bool MyDrop::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
    // Only a drop of exactly one file is taken; returning false refuses a drop of several.
    if (files.size() != 1) return false;
    m_frame->OpenFile(files[0]);
    return true;
}

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_MENU(ID_OPEN, MainFrame::OnOpen)
    EVT_MENU(ID_SAVE_AS, MainFrame::OnSaveAs)
    EVT_MENU(ID_QUIT, MainFrame::OnQuit)
    EVT_MENU(ID_REWIND, MainFrame::OnRewind)
    EVT_MENU(ID_REVERSE, MainFrame::OnReverse)
    EVT_MENU(ID_PAUSE, MainFrame::OnPause)
    EVT_MENU(ID_PLAY, MainFrame::OnPlay)
    EVT_MENU(ID_FAST_FORWARD, MainFrame::OnFastForward)
    EVT_MENU(ID_GO_TO_BEGIN, MainFrame::OnBegin)
    EVT_MENU(ID_FRAME_BACK, MainFrame::OnFrameBack)
    EVT_MENU(ID_FRAME_FORWARD, MainFrame::OnFrameForward)
    EVT_MENU(ID_GO_TO_END, MainFrame::OnEnd)
    EVT_TREE_BEGIN_DRAG(wxID_ANY, MainFrame::OnTreeBeginDrag)
    EVT_TREE_END_DRAG(wxID_ANY, MainFrame::OnTreeEndDrag)
    EVT_TREE_ITEM_ACTIVATED(wxID_ANY, MainFrame::OnTreeItemActivated)
    EVT_SCROLL(MainFrame::OnSliderScroll)
    EVT_MENU(ID_SHOW_CAMERA_TREE, MainFrame::OnShowCameraTree)
    EVT_MENU(ID_SHOW_FULLSCREEN, MainFrame::OnToggleFullScreen)
    EVT_MENU(ID_ACCEL_OPEN, MainFrame::OnOpen)
    EVT_MENU(ID_ACCEL_PLAY_PAUSE, MainFrame::OnPlayPause)
    EVT_MENU(ID_SAVE_IMAGE, MainFrame::OnSaveImage)
    EVT_MENU(ID_COPY_TO_CLIPBOARD, MainFrame::OnCopyToClipboard)
    EVT_MENU(ID_PRINT, MainFrame::OnPrint)
    EVT_MENU(ID_ACCEL_PRINT, MainFrame::OnPrint)
    EVT_MENU(ID_AUTHENTICATE, MainFrame::OnAuthenticate)
    EVT_MENU_RANGE(ID_VIDEO_ACCELERATION_FIRST, ID_VIDEO_ACCELERATION_LAST, MainFrame::OnVideoAcceleration)
    EVT_MENU(ID_VERIFY_WATERMARK, MainFrame::OnVerifyWatermark)
    EVT_MENU(ID_TIMESTAMP_NONE, MainFrame::OnTimestampMode)
    EVT_MENU(ID_TIMESTAMP_LOCAL, MainFrame::OnTimestampMode)
    EVT_MENU(ID_TIMESTAMP_GMT, MainFrame::OnTimestampMode)
    EVT_MENU(ID_SHOW_CAMERA_NAMES, MainFrame::OnShowCameraNames)
    EVT_MENU(ID_SHOW_STATUS_BORDERS, MainFrame::OnShowStatusBorders)
    EVT_MENU(ID_FONT, MainFrame::OnFont)
    EVT_MENU(ID_ABOUT, MainFrame::OnAbout)
    EVT_MENU_RANGE(ID_LAYOUT_BASE, ID_LAYOUT_LAST, MainFrame::OnLayoutTool)
    EVT_COMMAND(ID_WATERMARK_CHANNEL, wxEVT_WATERMARK_CHANNEL, MainFrame::OnWatermarkChannel)
    EVT_MENU_RANGE(ID_TIMELAPSE_FIRST, ID_TIMELAPSE_LAST, MainFrame::OnTimelapseInterval)
    EVT_MENU(ID_SHOW_SUNKEN_BORDER, MainFrame::OnShowSunkenBorder)
    EVT_MENU_RANGE(ID_VIDEO_PANEL_SIZE_FIRST, ID_VIDEO_PANEL_SIZE_LAST, MainFrame::OnVideoPanelSize)
    EVT_MENU_RANGE(ID_DEBLOCKING_FIRST, ID_DEBLOCKING_LAST, MainFrame::OnDeblockingMode)
    EVT_SIZE(MainFrame::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wxString MainFrame::GetProductName() { return CliporaPro::GetProductName(); }

// Construction order matters. The view exists before the control panel it later drives, and the
// control panel before its tool pointers are copied and handed to the view. The menus are built
// before SetInitialMenuState reads them.
MainFrame::MainFrame(const wxString& title, ViewFactory factory)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(720, 450), wxDEFAULT_FRAME_STYLE) {
    // An empty factory falls back to the standard pane view.
    if (!factory) factory = CreateVideoPanelView;
    FitBoxesToWhatTheySay();
    // None of the window and the panels holding the panes erases anything of its own, so the
    // theme's background is drawn directly, without an erase event and a DC set up for it on
    // each paint (GTK draws them under every pane it repaints where panes have no windows of
    // their own, as on Wayland).
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(frameSizer);
    // Sets the frame's minimum size from what the sizer needs.
    frameSizer->SetSizeHints(this);

    m_toolBarRow = new wxBoxSizer(wxHORIZONTAL);
    frameSizer->Add(m_toolBarRow, 0, wxEXPAND);
    CreateLayoutToolBars();
    m_toolBarRow->Add(m_layoutToolBar, 0, 0);
    m_toolBarRow->Add(m_widescreenToolBar, 0, 0);
    auto* filler = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
                               "panel");
    // Only space: it never takes the focus (the first window that would get it at start). An
    // input method such as XIM, which GTK uses for Japanese, Korean and Chinese, gives the
    // focused window an X window of its own, and this one, drawing nothing, then showed black.
    filler->SetCanFocus(false);
    // Proportion 1 gives the filler the row's spare width, keeping the layout tools at the row's
    // start.
    m_toolBarRow->Add(filler, 1, wxEXPAND);

    m_mainSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxSP_3D, "splitter");
    m_mainSplitter->SetMinimumPaneSize(20);
    m_treePanel = new TreeAndViewPanel(m_mainSplitter);

    m_rightPanel = new wxPanel(m_mainSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxSUNKEN_BORDER, "panel");
    m_rightPanel->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    auto* rightSizer = new wxBoxSizer(wxVERTICAL);
    m_rightPanel->SetSizer(rightSizer);

    m_videoSplitter = new wxSplitterWindow(m_rightPanel, wxID_ANY, wxDefaultPosition,
                                           wxDefaultSize, wxSP_3D, "splitter");
    // The view's window lives in the video splitter; this frame is passed so the view can call
    // back into its hooks.
    m_view = factory(m_videoSplitter, this);
    m_serialPanel = new SerialPanel(m_videoSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxTAB_TRAVERSAL, "SerialPanel");
    auto* serialSizer = new wxBoxSizer(wxVERTICAL);
    m_serialPanel->SetSizer(serialSizer);
    m_serialNotebook = new wxNotebook(m_serialPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                      "notebook");
    m_serialNotebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MainFrame::OnNotebookPageChanged, this);
    serialSizer->Add(m_serialNotebook, 1, wxEXPAND);

    // Split once so the splitter knows both windows, then hide the transaction pages until a
    // recording brings some.
    m_videoSplitter->SetSashGravity(1.0);
    // Sash gravity 1.0 gives every resize to the left window, so the transaction pages keep their
    // width.
    m_videoSplitter->SplitVertically(m_view->GetWindow(), m_serialPanel, 0);
    m_videoSplitter->Unsplit(m_serialPanel);
    rightSizer->Add(m_videoSplitter, 1, wxEXPAND);

    m_controlPanel = new ControlPanel(m_rightPanel);
    rightSizer->Add(m_controlPanel, 0, wxEXPAND);

    m_mainSplitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &MainFrame::OnSplitterSashPosChanged, this);
    // The tree starts 200 pixels wide; the sash binding above recomputes the widescreen state
    // whenever the sash moves.
    m_mainSplitter->SplitVertically(m_treePanel, m_rightPanel, 200);
    frameSizer->Add(m_mainSplitter, 1, wxEXPAND);

    m_cameraTree = m_treePanel->m_treeCtrl;
    m_transportToolBar = m_controlPanel->m_transportToolBar;
    m_extraToolBar = m_controlPanel->m_extraToolBar;
    m_timeline = m_controlPanel->m_timeline;
    m_timeLabel = m_controlPanel->m_timeLabel;
    // -1 matches no slider position, so the first scroll is never dropped as a repeat.
    m_lastSliderPosition = -1;
    // From here the view enables, toggles and updates these tools and the timeline itself.
    m_view->SetTransportControls(m_timeLabel, m_timeline, m_transportToolBar, m_extraToolBar);

    m_view->SetAudioChannel(NO_AUDIO_CHANNEL);
    // Remembered so the tree comes back at this width after it has been hidden.
    m_treeSashPosition = m_mainSplitter->GetSashPosition();

    m_dropTarget = new MyDrop(this);
    // The frame takes ownership of the drop target; m_dropTarget only points to it.
    SetDropTarget(m_dropTarget);

    CreateMenus();

    // The built-in window icon is set only when the product name passes this test.
    if (GetProductName().Contains("quenz")) {
        ImageData icon = WindowIconImage();
        SetIcon(IconFromImageData(icon.bytes, icon.length));
    }
    {
        wxLogNull quiet;
        // An icon read from the executable file itself replaces it whenever it can be read;
        // wxLogNull keeps a failed read quiet.
        wxIcon own(CliporaPro::GetExecutablePath(), wxBITMAP_TYPE_ICO);
        if (own.IsOk()) SetIcon(own);
    }

    m_watermarkDialog = new WaterMarkDlg(this);
    // Ahead of the table's scroll handler, which takes positions in the merged frame list.
    Bind(wxEVT_SCROLL_THUMBRELEASE, &MainFrame::OnWatermarkSeek, this);

    wxAcceleratorEntry entries[] = {
        {wxACCEL_NORMAL, WXK_F1, ID_ACCEL_F1},
        {wxACCEL_NORMAL, WXK_F4, ID_SHOW_CAMERA_TREE},
        {wxACCEL_NORMAL, WXK_F8, ID_ACCEL_F8},
        {wxACCEL_NORMAL, WXK_F11, ID_SHOW_FULLSCREEN},
        {wxACCEL_CTRL, 'O', ID_ACCEL_OPEN},
        {wxACCEL_CTRL, 'P', ID_ACCEL_PRINT},
        {wxACCEL_NORMAL, WXK_SPACE, ID_ACCEL_PLAY_PAUSE},
    };
    // F1 and F8 map to ids that no handler takes, so those keys produce a command that does
    // nothing instead of reaching the focused window.
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(entries), entries));
    // Ahead of the window with the focus: a layout tool or the tree, once clicked, would
    // otherwise take Space for itself.
    Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
    // Bound dynamically for every menu id; dynamic handlers run before the static event table, so
    // this one sees each menu command first.
    Bind(wxEVT_MENU, &MainFrame::OnCommandWhileAboutShown, this);

    m_treeShown = true;
    m_fullScreen = false;
    // Runs last, after CreateMenus, because it checks and enables menu items.
    SetInitialMenuState();
}

MainFrame::~MainFrame() {
    // The panel's window goes with the splitter; only its driver object is ours.
    m_view.reset();
}

// Each tool's id is ID_LAYOUT_BASE plus its pane count, for example 6209 for nine panes, and
// OnLayoutTool turns the id back into that count. Six panes appear on both bars with the same id;
// the toolbar that sends the event tells them apart.
void MainFrame::CreateLayoutToolBars() {
    struct Tool {
        int panes;
        const char* label;
        const char* help;
    };
    static const Tool layoutTools[] = {
        {1, wxTRANSLATE("One Pane"), wxTRANSLATE("Show single frame")},
        {4, wxTRANSLATE("Four Panes"), wxTRANSLATE("Show 2x2 format")},
        {6, wxTRANSLATE("Six Panes"), wxTRANSLATE("Show one large frame with 5 smaller")},
        {7, wxTRANSLATE("Seven Panes"), wxTRANSLATE("Show 2x2 format with one frame split")},
        {8, wxTRANSLATE("Eight Panes"), wxTRANSLATE("Show one large frame with 7 smaller")},
        {9, wxTRANSLATE("Nine Panes"), wxTRANSLATE("Show 3x3 format")},
        {10, wxTRANSLATE("Ten Panes"), wxTRANSLATE("Show 2x2 format with two frames split")},
        {13, wxTRANSLATE("Thirteen Panes"), wxTRANSLATE("Show 2x2 format with three frames split")},
        {16, wxTRANSLATE("Sixteen Panes"), wxTRANSLATE("Show 4x4 format")},
    };
    static const Tool widescreenTools[] = {
        {6, wxTRANSLATE("Six Panes"), wxTRANSLATE("Show widescreen 3x2 format")},
        {12, wxTRANSLATE("Twelve Panes"), wxTRANSLATE("Show widescreen 4x3 format")},
    };

    m_layoutToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxTB_FLAT | wxTB_NODIVIDER, "toolbar");
    m_layoutToolBar->SetToolPacking(0);
    m_layoutToolBar->SetToolBitmapSize(wxSize(32, 32));
    for (const Tool& t : layoutTools)
        m_layoutToolBar->AddCheckTool(ID_LAYOUT_BASE + t.panes, wxGetTranslation(t.label),
                                      BitmapFromImageData(LayoutToolImage(t.panes, false), true), wxNullBitmap,
                                      wxGetTranslation(t.help));
    // The four-pane tool starts pressed.
    m_layoutToolBar->ToggleTool(ID_LAYOUT_BASE + 4, true);
    m_layoutToolBar->Realize();

    m_widescreenToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxTB_FLAT | wxTB_NODIVIDER, "toolbar");
    // 42x32, the same size that UpdateCustomLayoutTool asks DrawLayoutPreview for.
    m_widescreenToolBar->SetToolBitmapSize(wxSize(42, 32));
    for (const Tool& t : widescreenTools)
        m_widescreenToolBar->AddCheckTool(ID_LAYOUT_BASE + t.panes, wxGetTranslation(t.label),
                                          BitmapFromImageData(LayoutToolImage(t.panes, true), true), wxNullBitmap,
                                          wxGetTranslation(t.help));
    m_widescreenToolBar->Realize();
#ifdef __WXGTK__
    // The tools sit in a toolbar inside the window's own box, which follows the window's
    // direction while that inner toolbar keeps GTK's default: in Arabic and Hebrew the tools
    // run from the right as the window does.
    for (wxToolBar* bar : {m_layoutToolBar, m_widescreenToolBar})
        GTKSetLayout(reinterpret_cast<GtkWidget*>(bar->GTKGetToolbar()), GetLayoutDirection());
#endif
}

void MainFrame::CreateMenus() {
    m_menuBar = new wxMenuBar;

    m_fileMenu = new wxMenu;
    m_fileMenu->Append(ID_OPEN, _("Open...\tCtrl+O"));
    m_fileMenu->Append(ID_SAVE_IMAGE, _("Save Image..."));
    m_fileMenu->Append(ID_COPY_TO_CLIPBOARD, _("Copy To Clipboard"));
    m_fileMenu->Append(ID_SAVE_AS, _("Save As..."));
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_PRINT, _("Print...\tCtrl+P"));
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_QUIT, _("Exit"));
    m_menuBar->Append(m_fileMenu, _("File"));

    auto* timestamps = new wxMenu;
    timestamps->AppendRadioItem(ID_TIMESTAMP_NONE, _("None"));
    timestamps->AppendRadioItem(ID_TIMESTAMP_LOCAL, _("Local"));
    timestamps->AppendRadioItem(ID_TIMESTAMP_GMT, _("GMT"));

    auto* panelSize = new wxMenu;
    panelSize->AppendRadioItem(ID_VIDEO_PANEL_SIZE_FIRST + 0, _("Content"));
    panelSize->AppendRadioItem(ID_VIDEO_PANEL_SIZE_FIRST + 1, _("Window"));
    panelSize->AppendRadioItem(ID_VIDEO_PANEL_SIZE_FIRST + 2, _("16x9"));
    panelSize->AppendRadioItem(ID_VIDEO_PANEL_SIZE_FIRST + 3, _("4x3"));

    auto* deblocking = new wxMenu;
    deblocking->AppendRadioItem(ID_DEBLOCKING_FIRST + 0, _("Exported Value"));
    deblocking->AppendRadioItem(ID_DEBLOCKING_FIRST + 1, _("Enabled"));
    deblocking->AppendRadioItem(ID_DEBLOCKING_FIRST + 2, _("Disabled"));

    auto* timelapse = new wxMenu;
    for (int i = 0; i < static_cast<int>(WXSIZEOF(TimelapseIntervals)); ++i)
        timelapse->AppendRadioItem(ID_TIMELAPSE_FIRST + i, TimelapseLabel(TimelapseIntervals[i]));

    m_accelerationMenu = new wxMenu;
    m_accelerationMenu->AppendRadioItem(ID_VIDEO_ACCELERATION_FIRST + 0, _("Auto"));
    m_accelerationMenu->AppendRadioItem(ID_VIDEO_ACCELERATION_FIRST + 1, _("None"));
    // Items carry ID_VIDEO_ACCELERATION_FIRST plus the renderer type, so Direct3D (3) is listed
    // before OpenGL (2) although its id is higher.
    m_accelerationMenu->AppendRadioItem(ID_VIDEO_ACCELERATION_FIRST + 3, _("Direct3D"));
    m_accelerationMenu->AppendRadioItem(ID_VIDEO_ACCELERATION_FIRST + 2, _("OpenGL"));

    auto* options = new wxMenu;
    options->AppendCheckItem(ID_SHOW_CAMERA_NAMES, _("Show Camera Names"));
    // The submenu item gets its id afterwards, since AppendSubMenu assigns one of its own.
    options->AppendSubMenu(timestamps, _("Show Timestamps"))->SetId(ID_SHOW_TIMESTAMPS);
    options->AppendCheckItem(ID_SHOW_STATUS_BORDERS, _("Show Status Borders"));
    options->AppendCheckItem(ID_SHOW_SUNKEN_BORDER, _("Show Sunken Border"));
    options->Append(ID_TIMELAPSE, _("Timelapse Playback Interval"), timelapse);
    options->Append(ID_VIDEO_PANEL_SIZE, _("Video Panel Size"), panelSize);
    options->Append(ID_DEBLOCKING, _("H.264 Deblocking"), deblocking);
    options->AppendSeparator();
    options->Append(ID_SHOW_CAMERA_TREE, _("Show Camera Tree\tF4"));
    options->Append(ID_SHOW_FULLSCREEN, _("Show Fullscreen\tF11"));
    options->AppendSeparator();
    options->Append(ID_FONT, _("Font..."));
    options->AppendSeparator();
    options->Append(ID_VIDEO_ACCELERATION, _("Video Acceleration"), m_accelerationMenu);
    m_menuBar->Append(options, _("Options"));

    m_toolsMenu = new wxMenu;
    m_toolsMenu->Append(ID_AUTHENTICATE, _("Authenticate"));
    m_menuBar->Append(m_toolsMenu, _("Tools"));

    // Needs m_accelerationMenu set; calls that arrive before this return at once.
    UpdateAccelerationMenu();

    auto* help = new wxMenu;
    help->Append(ID_ABOUT, _("About"));
    m_menuBar->Append(help, _("Help"));

    SetMenuBar(m_menuBar);
    // Each menu is laid out in the window's direction, right to left in such languages.
    for (size_t i = 0; i < m_menuBar->GetMenuCount(); ++i) LayOutMenuInDirection(*m_menuBar->GetMenu(i), GetLayoutDirection());
}

void MainFrame::SetInitialMenuState() {
    m_menuBar->Check(ID_SHOW_CAMERA_NAMES, m_view->GetShowCameraNames());
    m_menuBar->Check(ID_SHOW_STATUS_BORDERS, m_view->GetShowStatusBorders());
    m_menuBar->Check(ID_SHOW_SUNKEN_BORDER, m_view->GetSunkenBorders());
    // Item 1 of TimelapseIntervals, one second, is the starting interval.
    m_menuBar->Check(ID_TIMELAPSE_FIRST + 1, true);
    ResetRecordingMenus();
}

// ---------------------------------------------------------------------------------------------
// Transport

void MainFrame::PressTransportTool(int id, bool pressed) {
    if (m_transportToolBar) m_transportToolBar->ToggleTool(id, pressed);
}

void MainFrame::SetToolTip(int id, const wxString& tip) {
    if (m_transportToolBar) m_transportToolBar->SetToolShortHelp(id, tip);
}

void MainFrame::ReleaseTool(wxToolBar* bar, int id) {
    if (bar) bar->ToggleTool(id, false);
}

// When running at -2, a press restarts at -4. The reverse tip then shows -4x and the rewind tip
// -8x, the rate the next press would give.
void MainFrame::OnRewind(wxCommandEvent&) {
    int rate = DoubledRate(m_view->GetRate(), -1);
    // Playback is stopped before the new rate starts, as in each transport handler here.
    m_view->StopPlayback();
    m_view->StartPlayback(rate);
    PressTransportTool(ID_PAUSE, false);
    PressTransportTool(ID_REWIND, true);
    SetToolTip(ID_REVERSE, wxString::Format("%dx", rate));
    SetToolTip(ID_REWIND, wxString::Format("%dx", DoubledRate(rate, -1)));
}

// From play at 1 a press gives 2, because a magnitude below 2 restarts. The play tip then shows 2x
// and the fast-forward tip 4x.
void MainFrame::OnFastForward(wxCommandEvent&) {
    int rate = DoubledRate(m_view->GetRate(), 1);
    m_view->StopPlayback();
    m_view->StartPlayback(rate);
    PressTransportTool(ID_PAUSE, false);
    PressTransportTool(ID_FAST_FORWARD, true);
    SetToolTip(ID_PLAY, wxString::Format("%dx", rate));
    SetToolTip(ID_FAST_FORWARD, wxString::Format("%dx", DoubledRate(rate, 1)));
}

// Reverse always runs at -1, whatever the rate was before.
void MainFrame::OnReverse(wxCommandEvent&) {
    m_view->StopPlayback();
    m_view->StartPlayback(-1);
    PressTransportTool(ID_PAUSE, false);
    PressTransportTool(ID_REVERSE, true);
}

void MainFrame::OnPlay(wxCommandEvent&) {
    m_view->StopPlayback();
    m_view->StartPlayback(1);
    PressTransportTool(ID_PAUSE, false);
    PressTransportTool(ID_PLAY, true);
}

void MainFrame::OnPause(wxCommandEvent&) {
    m_view->StopPlayback();
    PressTransportTool(ID_PAUSE, true);
}

// Space and its accelerator end here: a stopped view (rate 0) starts playing forward, and any
// running rate pauses.
void MainFrame::OnPlayPause(wxCommandEvent& event) {
    if (!m_view->IsRecordingOpen()) return;  // the transport is greyed out
    if (m_view->GetRate() == 0) {
        OnPlay(event);
        return;
    }
    m_view->StopPlayback();
    PressTransportTool(ID_PAUSE, true);
}

void MainFrame::OnCharHook(wxKeyEvent& event) {
    // Only plain Space is taken, before any focused child sees it; Ctrl+Space and every other key
    // carry on through Skip.
    if (event.GetKeyCode() == WXK_SPACE && event.GetModifiers() == wxMOD_NONE) {
        wxCommandEvent command(wxEVT_MENU, ID_ACCEL_PLAY_PAUSE);
        OnPlayPause(command);
        return;
    }
    event.Skip();
}

// The begin and end tools are check tools, so they are released after each click and behave as
// push buttons.
void MainFrame::OnBegin(wxCommandEvent&) {
    m_view->StopPlayback();
    m_view->GoToStart();
    ReleaseTool(m_extraToolBar, ID_GO_TO_BEGIN);
}

// The last frame is GetMax() - 1: a timeline of 0..100 goes to frame 99.
void MainFrame::OnEnd(wxCommandEvent&) {
    m_view->StopPlayback();
    // An empty timeline has no last frame to go to.
    if (m_timeline->GetMax() > 0) m_view->GoToFrame(m_timeline->GetMax() - 1);
    ReleaseTool(m_extraToolBar, ID_GO_TO_END);
}

void MainFrame::OnFrameBack(wxCommandEvent&) {
    m_view->StopPlayback();
    // At frame 0 there is nothing before, so only the stop and the tool release happen.
    if (m_timeline->GetValue() > 0) m_view->StepFrame(-1);
    ReleaseTool(m_transportToolBar, ID_FRAME_BACK);
}

void MainFrame::OnFrameForward(wxCommandEvent&) {
    m_view->StopPlayback();
    // Steps forward only while the slider is below its maximum.
    if (m_timeline->GetValue() < m_timeline->GetMax()) m_view->StepFrame(+1);
    ReleaseTool(m_transportToolBar, ID_FRAME_FORWARD);
}

// An empty timeline (maximum 0) is ignored, and repeated events for the same position are dropped.
// The position is remembered even when no recording is open. Update repaints the panes at once
// instead of at the next idle paint.
void MainFrame::OnSliderScroll(wxScrollEvent& event) {
    if (m_timeline->GetMax() == 0) return;
    int position = event.GetPosition();
    if (position == m_lastSliderPosition) return;
    m_lastSliderPosition = position;
    if (!m_view->IsRecordingOpen()) return;
    m_view->StopPlayback();
    m_view->GoToFrame(position);
    m_view->GetWindow()->Update();
}

// ---------------------------------------------------------------------------------------------
// Opening

void MainFrame::OnOpen(wxCommandEvent&) {
    // Playback stops before the modal dialog so it does not run on behind it.
    if (m_view->IsRecordingOpen()) m_view->StopPlayback();
    // The type's name is translated whole: "PS" and a translated "Files" side by side are not
    // how every language names it (German joins them, Arabic puts "PS" last).
    wxString wildcard = _("PS Files") + " (*.PS;*.ps)|*.PS;*.ps";
    wxFileDialog dialog(this, _("Open"), wxEmptyString, wxEmptyString, wildcard,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    // A cancelled dialog changes nothing.
    if (dialog.ShowModal() == wxID_OK) OpenFile(dialog.GetPath());
}

void MainFrame::OpenFile(const wxString& path) {
    // A self-contained player handed on and opened here plays the recording it carries, as it
    // does when started itself; read as a plain PS it has no stream map to play by.
    AppendedDataHeader header;
    // The header filled here goes unused; OpenAppendedRecording looks the data up again itself.
    if (AppendedDataExists(FileNameBytes(path), &header)) {
        const auto* app = dynamic_cast<const CliporaPro*>(wxTheApp);
        // The application's private temporary directory when it has one, otherwise the system's.
        const wxString folder = app && !app->GetTempDirectory().empty() ? app->GetTempDirectory()
                                                                         : wxFileName::GetTempDir();
        OpenAppendedRecording(path, folder);
        return;
    }
    // The previous recording's transactions and watermark results are dropped before the new one
    // opens.
    m_serialNotebook->DeleteAllPages();
    m_watermarkDialog->DiscardResults();
    // A recording that did not open brings no view settings or transactions of its own: the
    // window is left as it is with nothing open.
    if (m_view->Open(path, 0, 0, -1) != 0) {
        LoadRecordingXml(wxEmptyString);
        return;
    }
    // The companion xml shares the recording's name: rec.ps gives rec.xml in the same folder.
    wxFileName xml(path);
    xml.SetExt("xml");
    LoadRecordingXml(xml.GetFullPath());
}

// Opens the recording at the PS and PSI offsets that the header found inside the executable. On
// failure it resets the window through LoadRecordingXml and returns false.
bool MainFrame::OpenEmbeddedRecording(const wxString& executable, const AppendedDataHeader& header) {
    m_serialNotebook->DeleteAllPages();
    m_watermarkDialog->DiscardResults();
    if (m_view->Open(executable, header.psOffset, header.psiOffset, header.psiSize) == 0) return true;
    LoadRecordingXml(wxEmptyString);
    return false;
}

// Returns false only when no recording is found in the executable. Once one is found the result is
// true even if opening it fails, since OpenEmbeddedRecording has then already reset the window.
bool MainFrame::OpenAppendedRecording(const wxString& executable, const wxString& tempDirectory) {
    const AppendedDataLookup found = LookUpAppendedData(FileNameBytes(executable));
    const AppendedDataHeader& header = found.header;
    if (found.state != AppendedDataState::kFound) {
        // A player cut short (a copy or a download that stopped early), one whose recording's
        // header is damaged past finding it, or one whose reading the system refused, says so
        // instead of showing an empty window.
        const AppendedDataState state = found.state;
        // A read error is reported first. Any state other than cut short or damaged header returns
        // false without a message.
        if (found.readError != 0)
            wxLogError(_("Cannot open exe file!. Failing (%s: %s)"), IsolatedInMessage(DisplayFileName(executable)),
                       IsolatedInMessage(FileOpenProblem(executable, _("read error"))));
        else if (state == AppendedDataState::kCutShort || state == AppendedDataState::kHeaderDamaged)
            wxLogError(_("Cannot open exe file!. Failing (%s: %s)"), IsolatedInMessage(DisplayFileName(executable)),
                       IsolatedInMessage(CliporaPro::NoRecordingReason(state)));
        return false;
    }
    if (!OpenEmbeddedRecording(executable, header)) return true;
    // A zero xml size or offset means the player carries no xml.
    if (header.xmlSize == 0 || header.xmlOffset == 0) {
        // Nothing of the recording shown before (its transactions, its view settings) stays.
        LoadRecordingXml(wxEmptyString);
        return true;
    }

    std::string xmlPath;
    // The embedded xml is copied to a file in the temporary directory, because the view settings
    // and the serial panel both read from a path. Each failure is logged as a message, and loading
    // goes on with whatever path came back.
    switch (CopyEmbeddedXml(FileNameBytes(executable), header, FileNameBytes(tempDirectory), &xmlPath)) {
    case EmbeddedXmlResult::kSeekFailed:
        wxLogMessage("Cannot create output POS xml file.  Could not seek in embedded data.");
        break;
    case EmbeddedXmlResult::kNoBuffer:
        wxLogMessage("Cannot allocate copy buffer, POS xml file not created.");
        break;
    case EmbeddedXmlResult::kCreateFailed:
        wxLogMessage("Cannot create output POS XML.");
        break;
    case EmbeddedXmlResult::kShortCopy:
        wxLogMessage(_("Cannot read the embedded POS xml; transactions are not shown."));
        break;
    case EmbeddedXmlResult::kOk:
        break;
    }
    LoadRecordingXml(FileNameFromBytes(xmlPath));
    // The copy is deleted right after both readers have taken it.
    if (!xmlPath.empty()) unlink(xmlPath.c_str());
    return true;
}

// Applies a recording's companion xml to the view and the menus; an empty path applies nothing.
// Returns whether the transaction pages were filled.
bool MainFrame::LoadRecordingXml(const wxString& xmlPath) {
    bool setOverlayStyle = false;
    if (!xmlPath.empty()) m_view->LoadViewSettings(xmlPath, &setOverlayStyle);
    // Without overlay settings from the xml, the styles are reset and the menus mirror channel
    // 0's. No local and no GMT time checks None; GMT is checked last, so it wins when both are
    // set.
    if (!setOverlayStyle) {
        m_view->ResetOverlayStyles();
        PlaybackView::OverlayState style = m_view->GetChannel0Overlay();
        m_menuBar->Check(ID_SHOW_CAMERA_NAMES, style.showName);
        if (!style.localTime && !style.gmt) m_menuBar->Check(ID_TIMESTAMP_NONE, true);
        if (style.localTime) m_menuBar->Check(ID_TIMESTAMP_LOCAL, true);
        if (style.gmt) m_menuBar->Check(ID_TIMESTAMP_GMT, true);
    }
    // Setting the value to itself re-applies it to the view after the open.
    m_view->SetSunkenBorders(m_view->GetSunkenBorders());
    m_menuBar->Check(ID_SHOW_SUNKEN_BORDER, m_view->GetSunkenBorders());
    // Radio items sit at FIRST plus the value: a panel size ratio of 2 checks the 16x9 item.
    m_menuBar->Check(ID_VIDEO_PANEL_SIZE_FIRST + m_view->GetPanelSizeRatio(), true);
    m_view->SetDeblockingMode(m_view->GetDeblockingMode());
    m_menuBar->Check(ID_DEBLOCKING_FIRST + m_view->GetDeblockingMode(), true);

    XmlFileProblem problem = XmlFileProblem::kNone;
    // An empty path skips the read and hides the transaction pages.
    bool loaded = !xmlPath.empty() && m_serialPanel->LoadXml(xmlPath, &problem);
    ShowSerialPanel(loaded);
    // An xml file that is there but unread is said in words: the user would otherwise take the
    // recording for one without transactions. Both readers take the same text, so one read tells.
    const wxString unread = XmlFileProblemMessage(problem);
    if (!unread.empty()) wxLogWarning("%s", unread);
    return loaded;
}

void MainFrame::ShowSerialPanel(bool show) {
    if (show && !m_videoSplitter->IsSplit()) {
        m_serialPanel->Show();
        // Restores the width saved when the pages were last hidden.
        m_videoSplitter->SplitVertically(m_view->GetWindow(), m_serialPanel, m_serialSashPosition);
    } else if (!show && m_videoSplitter->IsSplit()) {
        m_serialSashPosition = m_videoSplitter->GetSashPosition();
        m_videoSplitter->Unsplit(m_serialPanel);
    }
}

// ---------------------------------------------------------------------------------------------
// Camera tree

int MainFrame::GetTreeItemChannel(const wxTreeItemId& item) const {
    // Items are told apart by their image: 1 marks channels 0..15, 2 channels 16..31 and 3 the
    // port item. The channel is the first in that range whose name equals the item text, so an
    // item matching no channel name gives kNoChannel.
    if (!item.IsOk()) return kNoChannel;
    int first, last;
    switch (m_cameraTree->GetItemImage(item)) {
    case 1:
        first = 0;
        last = 15;
        break;
    case 2:
        first = 16;
        last = 31;
        break;
    case 3:
        return kPortItem;
    default:
        return kNoChannel;
    }
    wxString text = m_cameraTree->GetItemText(item);
    for (int c = first; c <= last; ++c)
        if (m_view->GetChannelName(c) == text) return c;
    return kNoChannel;
}

// Searches below start depth-first in pre-order, without comparing start itself. The first item
// whose text matches wins, so duplicate names resolve to the earliest in tree order.
wxTreeItemId MainFrame::FindTreeItem(const wxTreeItemId& start, const wxString& text) const {
    if (!start.IsOk()) return wxTreeItemId();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_cameraTree->GetFirstChild(start, cookie); child.IsOk();
         child = m_cameraTree->GetNextChild(start, cookie)) {
        if (m_cameraTree->GetItemText(child) == text) return child;
        wxTreeItemId found = FindTreeItem(child, text);
        if (found.IsOk()) return found;
    }
    return wxTreeItemId();
}

void MainFrame::OnTreeBeginDrag(wxTreeEvent& event) {
    // The root cannot be dragged; without Allow the tree control starts no drag at all.
    if (event.GetItem() == m_cameraTree->GetRootItem()) return;
    m_dragItem = event.GetItem();
    event.Allow();
}

void MainFrame::OnTreeEndDrag(wxTreeEvent&) {
    m_view->StopPlayback();
    // The drop goes to the pane under the pointer; a drop outside every pane does nothing.
    int pane = m_view->PaneAtPointer();
    if (pane < 0 || pane >= MAX_PANES) return;
    m_view->SetTargetPane(pane);
    int channel = GetTreeItemChannel(m_dragItem);
    // A video channel replaces the pane's camera with PTZ off, and the current pane count is then
    // applied again. A channel below MAX_CHANNELS switches the audio; any other result changes
    // nothing.
    if (channel < VIDEO_CHANNELS) {
        m_view->SetPanePtz(pane, false);
        m_view->SetPaneChannel(pane, channel);
        m_view->SetPaneCount(m_view->GetPaneCount());
    } else if (channel < MAX_CHANNELS) {
        m_view->StopPlayback();
        m_view->SetAudioChannel(channel);
    }
}

void MainFrame::OnTreeItemActivated(wxTreeEvent& event) { ActivateTreeItem(event.GetItem()); }

// An audio channel switches the sound and starts forward play at once. A video channel clears
// every pane, then puts itself in pane 0 and the next named channels in the following panes,
// wrapping modulo VIDEO_CHANNELS. For example, with channels 3, 5 and 9 named and four panes,
// activating 3 fills panes 0..2 with 3, 5 and 9 and stops at the wrap, leaving pane 3 empty.
void MainFrame::ActivateTreeItem(const wxTreeItemId& item) {
    int channel = GetTreeItemChannel(item);
    if (channel >= MAX_CHANNELS) return;
    if (channel >= VIDEO_CHANNELS) {
        m_view->StopPlayback();
        m_view->SetAudioChannel(channel);
        wxCommandEvent play(wxEVT_MENU, ID_PLAY);
        OnPlay(play);
        return;
    }
    wxTreeItemId root = m_cameraTree->GetRootItem();
    // Bolds or unbolds the tree item named after channel c; unnamed channels are skipped.
    auto markChannel = [&](int c, bool bold) {
        wxString name = m_view->GetChannelName(c);
        if (name.empty()) return;
        wxTreeItemId found = FindTreeItem(root, name);
        if (found.IsOk()) m_cameraTree->SetItemBold(found, bold);
    };
    for (int pane = 0; pane < MAX_PANES; ++pane) {
        m_view->SetPaneChannel(pane, NO_CHANNEL);
        markChannel(pane, false);
    }
    m_view->SetPaneChannel(0, channel);
    markChannel(channel, true);
    int last = channel;
    int paneCount = m_view->GetPaneCount();
    for (int pane = 1; pane < paneCount && pane < MAX_PANES; ++pane) {
        int next = last;
        // Skips unnamed channels; coming back round to the starting channel means every named one
        // is already shown.
        do {
            next = (next + 1) % VIDEO_CHANNELS;
        } while (next != channel && m_view->GetChannelName(next).empty());
        if (next == channel) break;
        m_view->SetPaneChannel(pane, next);
        markChannel(next, true);
        last = next;
    }
    // The pane count is applied again after the channels are set.
    m_view->SetPaneCount(paneCount);
}

void MainFrame::OnWatermarkChannel(wxCommandEvent& event) {
    // The low five bits give the channel: 35 becomes 3.
    wxString name = m_view->GetChannelName(event.GetInt() & 31);
    wxTreeItemId item = FindTreeItem(m_cameraTree->GetRootItem(), name);
    if (item.IsOk()) ActivateTreeItem(item);
}

// ---------------------------------------------------------------------------------------------
// Window

void MainFrame::OnClose(wxCloseEvent& event) {
    // Playback stops and the view shuts down before Skip lets the default close handling destroy
    // the window.
    m_view->StopPlayback();
    m_view->Shutdown();
    event.Skip();
}

void MainFrame::OnQuit(wxCommandEvent&) { Close(true); }

// Hiding the tree also hides the layout tool row. The sash position is saved before unsplitting
// and restored when the tree returns, and Layout re-runs the frame sizer for the row's change.
void MainFrame::OnShowCameraTree(wxCommandEvent&) {
    if (m_treeShown) {
        m_treeSashPosition = m_mainSplitter->GetSashPosition();
        m_mainSplitter->Unsplit(m_treePanel);
        GetSizer()->Show(m_toolBarRow, false);
    } else {
        m_treePanel->Show();
        m_mainSplitter->SplitVertically(m_treePanel, m_rightPanel, m_treeSashPosition);
        GetSizer()->Show(m_toolBarRow, true);
    }
    m_treeShown = !m_treeShown;
    Layout();
}

void MainFrame::OnToggleFullScreen(wxCommandEvent&) {
    m_fullScreen = !m_fullScreen;
    ShowFullScreen(m_fullScreen, wxFULLSCREEN_ALL);
}

// Skip lets the default size handling still lay out the frame.
void MainFrame::OnSize(wxSizeEvent& event) {
    // The widescreen state follows the pane window's size, so a resize of the frame or a move of
    // the tree sash recomputes it.
    UpdateWidescreenState();
    UpdateTransactionSizes();
    event.Skip();
}

void MainFrame::OnSplitterSashPosChanged(wxSplitterEvent& event) {
    UpdateWidescreenState();
    event.Skip();
}

// ---------------------------------------------------------------------------------------------
// Hooks of the pane panel

void MainFrame::SetInputPath(const wxString& path) {
    // Kept here and passed on to the application when there is one.
    m_inputPath = path;
    if (CliporaPro* app = GetCliporaApp()) app->SetInputPath(path);
}

bool MainFrame::Uses12HourClock() const {
    CliporaPro* app = GetCliporaApp();
    return app && app->Uses12HourClock();
}

// The Direct3D (type 3) and OpenGL (2) items are enabled only when the renderer switcher reports
// support for that type.
void MainFrame::UpdateAccelerationMenu() {
    if (!m_accelerationMenu) return;  // the panel is built before the menus
    SayWhyOpenGLIsUnavailable();
    m_accelerationMenu->Enable(ID_VIDEO_ACCELERATION_FIRST + 3, IsRendererTypeSupported(3));
    m_accelerationMenu->Enable(ID_VIDEO_ACCELERATION_FIRST + 2, IsRendererTypeSupported(2));
}

void MainFrame::UpdateRecordingMenus(bool watermark, bool authenticationAvailable) {
    if (!m_menuBar) return;
    // The Verify Watermark item is appended at most once and removed when the recording has no
    // watermark; the file items become usable.
    bool present = m_toolsMenu->FindItem(ID_VERIFY_WATERMARK) != nullptr;
    if (watermark && !present) {
        m_toolsMenu->Append(ID_VERIFY_WATERMARK, _("Verify Watermark"));
        LayOutMenuInDirection(*m_toolsMenu, GetLayoutDirection());
    }
    if (!watermark && present) m_toolsMenu->Destroy(ID_VERIFY_WATERMARK);
    m_menuBar->Enable(ID_AUTHENTICATE, authenticationAvailable);
    for (int id : {ID_SAVE_IMAGE, ID_COPY_TO_CLIPBOARD, ID_SAVE_AS, ID_PRINT}) m_menuBar->Enable(id, true);
}

// Returns the menus to their state with no recording: no watermark item, and the file and
// authentication items disabled.
void MainFrame::ResetRecordingMenus() {
    if (!m_menuBar) return;  // the panel is built before the menus
    if (m_toolsMenu->FindItem(ID_VERIFY_WATERMARK)) m_toolsMenu->Destroy(ID_VERIFY_WATERMARK);
    for (int id : {ID_AUTHENTICATE, ID_SAVE_IMAGE, ID_COPY_TO_CLIPBOARD, ID_SAVE_AS, ID_PRINT})
        m_menuBar->Enable(id, false);
}

// Each layout tool is pressed exactly when the shown layout equals its predefined layout for its
// own bar, narrow or widescreen, so a layout matching none leaves them all released. FindById
// skips counts a bar lacks, such as 12 on the narrow bar.
void MainFrame::UpdateLayoutTools() {
    if (!m_view) return;
    const ::Layout& shown = m_view->GetLayout();
    for (int count : kLayoutToolCounts) {
        int id = ID_LAYOUT_BASE + count;
        if (m_layoutToolBar->FindById(id))
            m_layoutToolBar->ToggleTool(id, shown == GetPredefinedLayout(count, false));
        if (m_widescreenToolBar->FindById(id))
            m_widescreenToolBar->ToggleTool(id, shown == GetPredefinedLayout(count, true));
    }
    if (m_widescreenToolBar->FindById(ID_LAYOUT_BASE))
        m_widescreenToolBar->ToggleTool(ID_LAYOUT_BASE, shown == m_view->GetCustomLayout());
}

// 800x500 gives 500 x 1.5556, about 778, below 800, so it is widescreen; 800x600 gives about 933,
// so it is not.
bool IsWidescreenSize(int width, int height) {
    return static_cast<double>(height) * 1.5555555555555554 < static_cast<double>(width);
}

void MainFrame::UpdateWidescreenState() {
    if (!m_view || !m_layoutToolBar || !m_widescreenToolBar) return;
    wxSize size = m_view->GetWindow()->GetClientSize();
    bool widescreen = IsWidescreenSize(size.x, size.y);
    // The panes are laid out again only when the state flips, not on every resize.
    if (widescreen == m_widescreen) return;
    m_widescreen = widescreen;
    m_view->LayoutPanes();
}

void MainFrame::LayoutControlPanel() {
    if (m_controlPanel) m_controlPanel->Layout();
}

bool MainFrame::IsPlayerCutShort(const wxString& path) { return AppendedDataCutShort(FileNameBytes(path)); }

bool MainFrame::IsPlayerHeaderDamaged(const wxString& path) {
    return LookUpAppendedData(FileNameBytes(path)).state == AppendedDataState::kHeaderDamaged;
}
