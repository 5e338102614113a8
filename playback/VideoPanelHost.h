#pragma once
// What the video panel needs from the window that holds it. The main window implements these
// hooks; until it is set, and in tests, the panel uses NullVideoPanelHost and works inside any
// frame.
#include <cstdint>

class wxString;
class wxTreeCtrl;

class VideoPanelHost {
public:
    virtual ~VideoPanelHost() = default;

    // Application state the panel reads or keeps current.
    virtual void SetInputPath(const wxString& path) = 0;
    virtual bool Uses12HourClock() const = 0;
    virtual bool IsWidescreen() const = 0;

    // Menus and tools after a recording opened: the Video Acceleration items, the Verify
    // Watermark item (present only with a watermark), Authenticate, and the items that need a
    // recording (save image, copy, save as, print).
    virtual void UpdateAccelerationMenu() = 0;
    virtual void UpdateRecordingMenus(bool watermark, bool authenticationAvailable) = 0;
    // After a recording closed: no Verify Watermark item, Authenticate and the items that
    // need a recording disabled.
    virtual void ResetRecordingMenus() = 0;

    // The camera tree the panel fills when a recording opens; null when there is none.
    virtual wxTreeCtrl* GetCameraTree() = 0;

    // Layout tools, custom-layout tool and the widescreen state.
    virtual void UpdateLayoutTools() = 0;
    virtual void UpdateCustomLayoutTool() = 0;
    virtual void UpdateWidescreenState() = 0;

    // Transaction display: follows every valid time written into the time label; resizes its
    // columns when the panel is resized.
    virtual void FollowTime(int64_t time) = 0;
    virtual void UpdateTransactionSizes() = 0;
    // The pane menu's show/hide item: offered only while the display has a current page.
    virtual bool HasTransactionPage() { return false; }
    virtual bool IsTransactionDisplayShown() { return false; }
    virtual void ShowTransactionDisplay(bool /*show*/) {}

    // Lays out the transport control panel again (after a recording opened).
    virtual void LayoutControlPanel() = 0;

    // Whether path is a self-contained player whose recording was cut short (a copy or a
    // download that stopped early): the reason given when it does not open.
    virtual bool IsPlayerCutShort(const wxString& /*path*/) { return false; }
    // Whether path is a self-contained player whose recording's header is damaged past finding
    // its parts.
    virtual bool IsPlayerHeaderDamaged(const wxString& /*path*/) { return false; }
};

class NullVideoPanelHost : public VideoPanelHost {
public:
    void SetInputPath(const wxString&) override {}
    bool Uses12HourClock() const override { return false; }
    bool IsWidescreen() const override { return false; }
    void UpdateAccelerationMenu() override {}
    void UpdateRecordingMenus(bool, bool) override {}
    void ResetRecordingMenus() override {}
    wxTreeCtrl* GetCameraTree() override { return nullptr; }
    void UpdateLayoutTools() override {}
    void UpdateCustomLayoutTool() override {}
    void UpdateWidescreenState() override {}
    void FollowTime(int64_t) override {}
    void UpdateTransactionSizes() override {}
    void LayoutControlPanel() override {}
};
