#pragma once
// A shown frame holding one pane window, and an OpenGL renderer whose presented pictures the
// test reads back from the back buffer just before the swap.
#include <GL/glew.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "renderer/GLRenderer.h"
#include "renderer/GLSetup.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"

namespace gltest {

// Pumps events until the condition holds or ten seconds pass (the machine may be loaded).
template <typename Condition>
bool WaitFor(Condition condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// GTK's own idea of a widget's size, which is what its X window has: wx reports a new size
// before GTK has laid the widget out.
inline wxSize AllocatedSize(wxWindow* window)
{
    using Get = int (*)(void*);
    static Get width = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
    static Get height = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
    return wxSize(width(window->GetHandle()), height(window->GetHandle()));
}

// Waits until the renderer's canvas is laid out at the pane's size.
inline bool WaitForCanvas(GLRenderer& renderer, wxSize size)
{
    return WaitFor([&] { return renderer.GetCanvas() && AllocatedSize(renderer.GetCanvas()) == size; });
}

class CapturingGLRenderer : public GLRenderer {
public:
    using GLRenderer::GLRenderer;
    void Present(wxDC& dc) override
    {
        wxSize size = GetOutputSize();
        captured = ReadBack(size.x, size.y);
        GLRenderer::Present(dc);
    }
    // The back buffer as an image, top row first.
    static wxImage ReadBack(int width, int height)
    {
        std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        wxImage image(width, height);
        for (int y = 0; y < height; ++y)
            memcpy(image.GetData() + static_cast<size_t>(y) * width * 3,
                   &rows[static_cast<size_t>(height - 1 - y) * width * 3], static_cast<size_t>(width) * 3);
        return image;
    }
    wxImage captured;
};

// A frame with one child window of exactly width x height client pixels, shown and realised.
class PaneFrame {
public:
    PaneFrame(int width, int height)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "gl test");
        // A frame stretches a lone child over its client area; the panel takes that instead.
        wxWindow* holder = new wxWindow(frame, wxID_ANY);
        pane = new wxWindow(holder, wxID_ANY, wxPoint(0, 0), wxSize(width, height));
        pane->SetBackgroundColour(*wxBLACK);
        frame->SetClientSize(width + 20, height + 20);
        frame->Show();
        WaitFor([&] { return pane->IsShownOnScreen() && pane->GetClientSize() == wxSize(width, height); });
    }
    ~PaneFrame() { frame->Destroy(); wxTheApp->Yield(true); }
    wxFrame* frame;
    wxWindow* pane;
};

// Keeps the process-wide OpenGL state of one test from the next.
class GLStateGuard {
public:
    GLStateGuard() { Reset(); }
    ~GLStateGuard() { Reset(); }
    static void Reset()
    {
        SetGLSetupOverrides(GLSetupOverrides());
        SetOpenGLAvailable(true);
        SetOpenGLRecommended(true);
        SetDirect3DEnabled(true);
    }
};

// Renders through the renderer's own sequence and returns what it presented.
inline wxImage RenderGL(CapturingGLRenderer& renderer, int width, int height)
{
    wxBitmap target(width, height, 24);
    wxMemoryDC dc(target);
    renderer.Render(dc);
    return renderer.captured;
}

}  // namespace gltest
