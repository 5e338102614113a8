#pragma once
// The program's only top-level window: camera tree, pane panel, transaction pages, transport
// panel and layout toolbars, the menus and the handlers that route every command.
#include <functional>
#include <memory>

#include <wx/dnd.h>
#include <wx/bookctrl.h>
#include <wx/frame.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>

#include "app/PlaybackView.h"
#include "playback/VideoPanelHost.h"
#include "recording/AppendedDataHeader.h"

class ExportProgress;

class wxBoxSizer;
class wxFileDialog;
class wxMenu;
class wxMenuBar;
class wxNotebook;
class wxPanel;
class wxSlider;
class wxSplitterWindow;
class wxStaticText;
class wxToolBar;
class ControlPanel;
class PrinterWrapper;
class SerialGrid;
class SerialPanel;
class TreeAndViewPanel;
class WaterMarkDlg;
class wxTipWindow;
class MainFrame;

// File drop target of the frame: one dropped file opens as a recording.
// Whether a pane panel of this client size counts as widescreen: wider than 14:9, with the
// factor one double below 14/9 so that exactly 14:9 already counts.
bool IsWidescreenSize(int width, int height);

class MyDrop : public wxFileDropTarget {
public:
    explicit MyDrop(MainFrame* frame) : m_frame(frame) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

private:
    MainFrame* m_frame;
};

class MainFrame : public wxFrame, public VideoPanelHost {
public:
    // Makes the pane panel inside parent; the frame passes itself as the panel's host.
    using ViewFactory = std::function<std::unique_ptr<PlaybackView>(wxWindow* parent, VideoPanelHost* host)>;

    explicit MainFrame(const wxString& title, ViewFactory factory = ViewFactory());
    ~MainFrame() override;

    static wxString GetProductName();

    // Opening recordings.
    void OpenFile(const wxString& path);
    // False when the recording did not open.
    bool OpenEmbeddedRecording(const wxString& executable, const AppendedDataHeader& header);
    // Opens the recording appended to executable, if it carries one, with the view settings
    // and transactions of its xml (copied into tempDirectory for reading, then deleted).
    bool OpenAppendedRecording(const wxString& executable, const wxString& tempDirectory);
    bool LoadRecordingXml(const wxString& xmlPath);

    void ShowSerialPanel(bool show);

    // Snapshot of the panes with the current transaction's text beside them when the
    // transaction display is shown; an empty bitmap when there is none. Shows "Could not find
    // valid image to save" when panes have channels but no picture yet.
    wxBitmap GetSnapshotBitmap();
    // Fills a printout with the snapshot and the header texts; false when there is no snapshot.
    bool PreparePrintout(PrinterWrapper* printout);
    // The grid of the transaction page shown; null when there is none.
    SerialGrid* GetCurrentSerialGrid() const;

    // Camera tree commands.
    int GetTreeItemChannel(const wxTreeItemId& item) const;
    wxTreeItemId FindTreeItem(const wxTreeItemId& start, const wxString& text) const;
    void ActivateTreeItem(const wxTreeItemId& item);

    // VideoPanelHost.
    void SetInputPath(const wxString& path) override;
    bool Uses12HourClock() const override;
    bool IsWidescreen() const override { return m_widescreen; }
    void UpdateAccelerationMenu() override;
    void UpdateRecordingMenus(bool watermark, bool authenticationAvailable) override;
    void ResetRecordingMenus() override;
    wxTreeCtrl* GetCameraTree() override { return m_cameraTree; }
    void UpdateLayoutTools() override;
    void UpdateCustomLayoutTool() override;
    void UpdateWidescreenState() override;
    void FollowTime(int64_t time) override;
    void UpdateTransactionSizes() override;
    void LayoutControlPanel() override;
    bool IsPlayerCutShort(const wxString& path) override;
    bool IsPlayerHeaderDamaged(const wxString& path) override;
    bool HasTransactionPage() override;
    bool IsTransactionDisplayShown() override;
    void ShowTransactionDisplay(bool show) override;

    // Save As: runs the conversion of the dialog's filter index (avi, mov, then exe or ps); the
    // path takes that type's ending when it has none or another type's, and any other ending
    // is refused with a message.
    void SaveAs(const wxString& path, int filterIndex);
    const wxString& GetInputPath() const { return m_inputPath; }
    // Tests: shows the save dialogs (Save As, Save Image) in place of ShowModal (returns its
    // result and fills the chosen path and filter index), and the player image an executable is
    // built from.
    using SaveDialogHook = std::function<int(wxFileDialog& dialog, wxString* path, int* filterIndex)>;
    void SetSaveDialogHook(SaveDialogHook hook) { m_saveDialogHook = std::move(hook); }
    void SetSaveAsPlayerPath(const wxString& path) { m_saveAsPlayerPath = path; }
    // Tests: the progress display of the AVI and MOV exports, in place of their dialog.
    using ExportProgressHook = std::function<std::unique_ptr<ExportProgress>(
        wxWindow* parent, const wxString& title, const wxString& message, int maximum)>;
    void SetExportProgressHook(ExportProgressHook hook) { m_exportProgressHook = std::move(hook); }

    // Accessors for the tests and the application object.
    PlaybackView* GetView() const { return m_view.get(); }
    wxSlider* GetTimeline() const { return m_timeline; }
    wxToolBar* GetTransportToolBar() const { return m_transportToolBar; }
    wxToolBar* GetExtraToolBar() const { return m_extraToolBar; }
    wxToolBar* GetLayoutToolBar() const { return m_layoutToolBar; }
    wxToolBar* GetWidescreenToolBar() const { return m_widescreenToolBar; }
    wxSplitterWindow* GetMainSplitter() const { return m_mainSplitter; }
    wxSplitterWindow* GetVideoSplitter() const { return m_videoSplitter; }
    SerialPanel* GetSerialPanel() const { return m_serialPanel; }
    wxNotebook* GetSerialNotebook() const { return m_serialNotebook; }
    wxMenu* GetFileMenu() const { return m_fileMenu; }
    wxMenu* GetToolsMenu() const { return m_toolsMenu; }
    wxMenu* GetAccelerationMenu() const { return m_accelerationMenu; }
    WaterMarkDlg* GetWatermarkDialog() const { return m_watermarkDialog; }
    wxTipWindow* GetAboutTip() const { return m_aboutTip; }
    // Product name, a line of our own, company and version, as About shows them.
    static wxString GetAboutText();
    bool IsTreeShown() const { return m_treeShown; }
    bool IsFullScreenMode() const { return m_fullScreen; }

private:
    void CreateLayoutToolBars();
    void CreateMenus();
    void SetInitialMenuState();
    void PressTransportTool(int id, bool pressed);
    void SetToolTip(int id, const wxString& tip);
    void ReleaseTool(wxToolBar* bar, int id);

    // Transport, timeline and Space.
    void OnRewind(wxCommandEvent& event);
    void OnReverse(wxCommandEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnPlay(wxCommandEvent& event);
    void OnFastForward(wxCommandEvent& event);
    void OnBegin(wxCommandEvent& event);
    void OnFrameBack(wxCommandEvent& event);
    void OnFrameForward(wxCommandEvent& event);
    void OnEnd(wxCommandEvent& event);
    void OnPlayPause(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnSliderScroll(wxScrollEvent& event);

    // Opening.
    void OnOpen(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);

    // Snapshot, clipboard and printing.
    void OnSaveImage(wxCommandEvent& event);
    void OnCopyToClipboard(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);

    // Options, Tools and Help.
    void OnTimestampMode(wxCommandEvent& event);
    void OnShowCameraNames(wxCommandEvent& event);
    void OnShowStatusBorders(wxCommandEvent& event);
    void OnShowSunkenBorder(wxCommandEvent& event);
    void OnTimelapseInterval(wxCommandEvent& event);
    void OnVideoPanelSize(wxCommandEvent& event);
    void OnDeblockingMode(wxCommandEvent& event);
    void OnVideoAcceleration(wxCommandEvent& event);
    void OnFont(wxCommandEvent& event);
    void OnAuthenticate(wxCommandEvent& event);
    void OnVerifyWatermark(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCommandWhileAboutShown(wxCommandEvent& event);
    void OnWatermarkSeek(wxScrollEvent& event);

    // Layout tools.
    void OnLayoutTool(wxCommandEvent& event);

    // Camera tree.
    void OnTreeBeginDrag(wxTreeEvent& event);
    void OnTreeEndDrag(wxTreeEvent& event);
    void OnTreeItemActivated(wxTreeEvent& event);
    void OnWatermarkChannel(wxCommandEvent& event);

    // Window.
    void OnClose(wxCloseEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnShowCameraTree(wxCommandEvent& event);
    void OnToggleFullScreen(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSplitterSashPosChanged(wxSplitterEvent& event);
    void OnNotebookPageChanged(wxBookCtrlEvent& event);

    wxSplitterWindow* m_mainSplitter = nullptr;
    TreeAndViewPanel* m_treePanel = nullptr;
    wxPanel* m_rightPanel = nullptr;
    std::unique_ptr<PlaybackView> m_view;
    ControlPanel* m_controlPanel = nullptr;
    SerialPanel* m_serialPanel = nullptr;
    wxSplitterWindow* m_videoSplitter = nullptr;
    wxNotebook* m_serialNotebook = nullptr;
    MyDrop* m_dropTarget = nullptr;
    int m_serialSashPosition = -200;
    wxTreeCtrl* m_cameraTree = nullptr;
    wxTreeItemId m_dragItem;
    wxSlider* m_timeline = nullptr;
    int m_lastSliderPosition = -1;
    wxStaticText* m_timeLabel = nullptr;
    wxToolBar* m_transportToolBar = nullptr;
    wxToolBar* m_extraToolBar = nullptr;
    wxToolBar* m_layoutToolBar = nullptr;
    wxToolBar* m_widescreenToolBar = nullptr;
    wxMenu* m_toolsMenu = nullptr;
    wxMenu* m_fileMenu = nullptr;
    wxMenu* m_accelerationMenu = nullptr;
    wxMenuBar* m_menuBar = nullptr;
    wxBoxSizer* m_toolBarRow = nullptr;
    int m_treeSashPosition = 200;
    bool m_treeShown = true;
    bool m_fullScreen = false;
    bool m_widescreen = false;
    WaterMarkDlg* m_watermarkDialog = nullptr;
    wxTipWindow* m_aboutTip = nullptr;  // cleared by the tip window when it closes
    wxString m_inputPath;
    SaveDialogHook m_saveDialogHook;
    wxString m_saveAsPlayerPath;
    ExportProgressHook m_exportProgressHook;

    wxDECLARE_EVENT_TABLE();
};
