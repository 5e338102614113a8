#pragma once
// A video panel in a frame with a recording of three 320 x 240 cameras (channels 0, 1, 2, and
// audio channel 16) in the 4-pane layout, and synthesised mouse and key events sent the way
// the toolkit delivers them: to the pane window, from where they rise to the panel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "app/CommandIds.h"
#include "playback/VideoPanel.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"
#include "renderer/ViewTransform.h"
#include "tests/playback/FakePortAudio.h"
#include "tests/support/TestSupport.h"

namespace panetest {

// A lens view that supports the modes it is given (1 dewarp, 2 panorama, 3 dual view) and
// hands zooming in the digital modes to the renderer's digital PTZ: enough to drive the
// panel's lens menus and keys.
class FakeLens : public ViewTransform {
public:
    FakeLens(std::vector<int> modes, std::vector<int> digital)
        : m_modes(std::move(modes)), m_digital(std::move(digital)) {}
    int GetType() const override { return TRANSFORM_TYPE_IMMERVISION; }
    int GetViewMode() const override { return m_mode; }
    void SetViewMode(int mode) override { m_mode = mode; }
    bool IsViewModeSupported(int mode) const override { return Has(m_modes, mode); }
    bool UsesDigitalPtz(int mode) const override { return Has(m_digital, mode); }
    void SetPosition(float pan, float tilt, float zoom) override {
        m_pan = pan;
        m_tilt = tilt;
        m_zoom = zoom;
    }
    void GetPosition(float* pan, float* tilt, float* zoom) override {
        *pan = m_pan;
        *tilt = m_tilt;
        *zoom = m_zoom;
    }

private:
    static bool Has(const std::vector<int>& modes, int mode) {
        for (int m : modes)
            if (m == mode) return true;
        return false;
    }
    std::vector<int> m_modes;
    std::vector<int> m_digital;
    int m_mode = 0;
    float m_pan = 0.0f, m_tilt = 0.0f, m_zoom = 0.0f;
};

class RecordingHost : public NullVideoPanelHost {
public:
    bool HasTransactionPage() override { return hasPage; }
    bool IsTransactionDisplayShown() override { return shown; }
    void ShowTransactionDisplay(bool show) override { shown = show; }
    bool hasPage = false;
    bool shown = false;
};

class PaneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "panes", wxPoint(0, 0), wxSize(1200, 800));
        wxTheApp->SetTopWindow(frame);
        holder = new wxPanel(frame);
        panel = new VideoPanel(holder, &host, &pa);
        pa.SetLock(&panel->GetLock());
        // The panes' overlays are drawn into plain device contexts here, which a hardware
        // renderer would not touch.
        panel->SetRendererType(RENDERER_TYPE_SOFTWARE);
        panel->SetSize(0, 0, 1002, 502);
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { posted.push_back(e.GetId()); });
        frame->Show();
        Pump(30);
        const std::string path = dir.file("three.ps");
        const std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                " --quiet --out " + testsupport::ShellQuote(path) +
                                " --video 0:mpeg4:320x240 --video 1:mpeg4:320x240 --video 2:mpeg4:320x240"
                                " --audio 16 --duration 1";
        ASSERT_EQ(testsupport::RunCommand(cmd), 0) << cmd;
        panel->Open(wxString::FromUTF8(path));
        // Every pane with a camera has painted once, so its renderer knows the frame size.
        WaitFor([this] {
            for (int i = 0; i < 3; ++i)
                if (!Pane(i)->GetSwitcher()->HasFrame()) return false;
            return true;
        });
    }
    void TearDown() override {
        pa.SetLock(nullptr);
        panel->Shutdown();
        frame->Destroy();
        Pump(10);
    }

    // Runs the event loop until the condition holds or the time is up (generous, for a loaded
    // machine); false on time-out.
    static bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            wxTheApp->ProcessPendingEvents();
            wxYield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void Pump(int ms) { WaitFor([] { return false; }, ms); }

    VideoWindow* Pane(int i) const { return panel->GetVideoWindow(i); }
    // The middle of a 3 x 3 cell of a pane, in that pane window's coordinates.
    wxPoint CellPoint(int pane, int cell) const {
        const wxSize s = Pane(pane)->GetClientSize();
        return wxPoint(cell % 3 * (s.x / 3) + s.x / 6, cell / 3 * (s.y / 3) + s.y / 6);
    }
    // A point of pane `to` in the coordinates of pane `from`'s window: GTK reports a drag's
    // motion and release to the window that took the press.
    wxPoint Across(int from, int to, const wxPoint& at) const {
        return Pane(from)->ScreenToClient(Pane(to)->ClientToScreen(at));
    }
    bool Mouse(wxEventType type, int sourcePane, const wxPoint& at, bool leftDown = false, int rotation = 0) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.SetLeftDown(leftDown);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        e.SetEventObject(Pane(sourcePane));
        return Pane(sourcePane)->GetEventHandler()->ProcessEvent(e);
    }
    void MoveTo(int pane, int cell) { Mouse(wxEVT_MOTION, pane, CellPoint(pane, cell)); }
    // A press in one pane, a move and a release over another, as the window that took the
    // press reports them.
    void Drag(int from, const wxPoint& start, int to, const wxPoint& end) {
        Mouse(wxEVT_LEFT_DOWN, from, start, true);
        Mouse(wxEVT_MOTION, from, Across(from, to, end), true);
        Mouse(wxEVT_LEFT_UP, from, Across(from, to, end));
    }
    // True when the panel handled the key (did not skip it).
    bool Key(int code, int modifiers = wxMOD_NONE, wxEventType type = wxEVT_KEY_DOWN) {
        wxKeyEvent k(type);
        k.m_keyCode = code;
        k.SetAltDown((modifiers & wxMOD_ALT) != 0);
        k.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        k.SetEventObject(panel);
        return panel->GetEventHandler()->ProcessEvent(k);
    }
    // Puts a lens with these modes on a channel and on the renderer of a pane showing it.
    void UseLens(int pane, int channel, const std::vector<int>& modes, const std::vector<int>& digital = {}) {
        panel->GetChannelTransform(channel).Replace(std::make_unique<FakeLens>(modes, digital));
        Pane(pane)->GetSwitcher()->GetTransformHolder()->Replace(std::make_unique<FakeLens>(modes, digital));
    }
    std::vector<uint16_t> Channels() const {
        std::vector<uint16_t> c;
        for (int i = 0; i < panel->GetPaneCount(); ++i) c.push_back(panel->GetPaneChannel(i));
        return c;
    }

    testsupport::TempDir dir;
    FakePortAudio pa;
    RecordingHost host;
    wxFrame* frame = nullptr;
    wxPanel* holder = nullptr;
    VideoPanel* panel = nullptr;
    std::vector<int> posted;  // menu commands that reached the main window
};

}  // namespace panetest
