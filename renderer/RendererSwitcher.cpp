/*
 * Process-wide availability flags and replaceable factories decide which renderer RendererSwitcher
 * builds for a requested type. The switcher holds two owned pointers: m_hardware, the renderer
 * built for the requested type, and m_current, the one every IRenderer call is forwarded to. They
 * differ only while a temporary software renderer stands in; SwitchRendering or NegotiateFrame
 * creates it, and ReturnToHardware copies its state back before dropping it. NegotiateFrame runs
 * whenever the frame format is negotiated, remembers the last result, and chooses between whole
 * frames and pictures scaled to the pane, switching to software when the hardware cannot take
 * them.
 */
#include "renderer/RendererSwitcher.h"

#include <wx/log.h>

#include "renderer/D3DRenderer.h"
#include "renderer/GLRenderer.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"

namespace {

bool g_openGLAvailable = true;
bool g_openGLRecommended = true;
bool g_direct3DEnabled = true;

// Empty until SetRendererFactory installs one; while empty, CreateHardwareRenderer uses the
// built-in classes.
RendererFactory g_openGLFactory;
RendererFactory g_direct3DFactory;

// The hardware back ends this build carries.
BaseRenderer* CreateBuiltInRenderer(int rendererType, VideoWindow* window)
{
    switch (rendererType) {
    case RENDERER_TYPE_OPENGL:
        return new GLRenderer(window);
    case RENDERER_TYPE_DIRECT3D:
        return new D3DRenderer(window);
    default:
        return nullptr;
    }
}

const RendererFactory& FactoryFor(int rendererType)
{
    // Every type other than OpenGL maps to the Direct3D factory, so only the two hardware types
    // should be passed.
    return rendererType == RENDERER_TYPE_OPENGL ? g_openGLFactory : g_direct3DFactory;
}

BaseRenderer* CreateHardwareRenderer(int rendererType, VideoWindow* window)
{
    const RendererFactory& factory = FactoryFor(rendererType);
    // The result may be null, and CreateRenderer checks it before use.
    return factory ? factory(window) : CreateBuiltInRenderer(rendererType, window);
}

}  // namespace

bool IsOpenGLAvailable()
{
    return g_openGLAvailable;
}

bool IsOpenGLRecommended()
{
    return g_openGLRecommended;
}

bool IsDirect3DAvailable()
{
    // The enabled flag comes first; an installed factory then counts as available without probing.
    return g_direct3DEnabled && (g_direct3DFactory || ProbeDirect3D());
}

bool IsDirect3DEnabled()
{
    return g_direct3DEnabled;
}

void SetOpenGLAvailable(bool available)
{
    g_openGLAvailable = available;
}

void SetOpenGLRecommended(bool recommended)
{
    g_openGLRecommended = recommended;
}

void SetDirect3DEnabled(bool enabled)
{
    g_direct3DEnabled = enabled;
}

bool IsRendererTypeSupported(int rendererType)
{
    switch (rendererType) {
    // Automatic and software are always offered, since software is the final fallback of every
    // candidate list.
    case RENDERER_TYPE_AUTO:
    case RENDERER_TYPE_SOFTWARE:
        return true;
    case RENDERER_TYPE_OPENGL:
        return IsOpenGLAvailable();
    case RENDERER_TYPE_DIRECT3D:
        return IsDirect3DAvailable();
    default:
        return false;
    }
}

void SetRendererFactory(int rendererType, RendererFactory factory)
{
    // Any other type is ignored.
    if (rendererType == RENDERER_TYPE_OPENGL)
        g_openGLFactory = std::move(factory);
    else if (rendererType == RENDERER_TYPE_DIRECT3D)
        g_direct3DFactory = std::move(factory);
}

// SetType builds the first renderer; m_current is still null, so there is no early return and no
// state copy.
RendererSwitcher::RendererSwitcher(VideoWindow* window, int rendererType) : m_window(window)
{
    SetType(rendererType);
}

RendererSwitcher::~RendererSwitcher()
{
    // When both pointers name one renderer it is deleted once; when they differ, both are owned.
    if (m_hardware != m_current)
        delete m_hardware;
    delete m_current;
}

BaseRenderer* RendererSwitcher::CreateRenderer(int rendererType)
{
    // Candidates are tried in order. Automatic mode tries Direct3D, then OpenGL, then software; an
    // explicit hardware type tries itself, then software. m_actualType is set before each attempt,
    // so it names whichever renderer is returned.
    std::vector<int> candidates;
    if (rendererType == RENDERER_TYPE_AUTO)
        candidates = {RENDERER_TYPE_DIRECT3D, RENDERER_TYPE_OPENGL, RENDERER_TYPE_SOFTWARE};
    else if (rendererType == RENDERER_TYPE_SOFTWARE)
        candidates = {RENDERER_TYPE_SOFTWARE};
    else
        candidates = {rendererType, RENDERER_TYPE_SOFTWARE};

    // Automatic mode uses OpenGL only where the OpenGL set-up recommended it; that set-up runs
    // inside the first OpenGL construction, so the condition is asked again afterwards.
    auto openGLWanted = [this] {
        // An explicit OpenGL request ignores the recommendation but still needs OpenGL available.
        return (m_requestedType != RENDERER_TYPE_AUTO || IsOpenGLRecommended()) && IsOpenGLAvailable();
    };
    for (int candidate : candidates) {
        m_actualType = candidate;
        BaseRenderer* renderer = nullptr;
        switch (candidate) {
        case RENDERER_TYPE_DIRECT3D:
            if (!IsDirect3DAvailable())
                continue;
            renderer = CreateHardwareRenderer(candidate, m_window);
            // A created but unusable renderer is deleted after the switch, and the next candidate
            // is tried.
            if (renderer && renderer->IsUsable())
                return renderer;
            break;
        case RENDERER_TYPE_OPENGL:
            if (!openGLWanted())
                continue;
            renderer = CreateHardwareRenderer(candidate, m_window);
            // Constructing the renderer may change the flags. If an automatic-mode construction
            // clears the recommendation, the renderer is dropped and software follows.
            if (renderer && openGLWanted() && renderer->IsUsable())
                return renderer;
            break;
        case RENDERER_TYPE_SOFTWARE:
            return new SoftwareRenderer(m_window);
        default:
            continue;
        }
        delete renderer;
    }
    m_actualType = RENDERER_TYPE_SOFTWARE;
    return new SoftwareRenderer(m_window);
}

bool RendererSwitcher::SetType(int rendererType)
{
    // The same type with a renderer already present rebuilds nothing; the result is true in every
    // path.
    if (rendererType == m_requestedType && m_current)
        return true;
    m_requestedType = rendererType;
    // With a temporary software renderer present, the separate hardware one is deleted here. The
    // software one stays as m_current so its state can be copied below.
    if (m_current != m_hardware) {
        delete m_hardware;
        m_hardware = nullptr;
    }
    BaseRenderer* renderer = CreateRenderer(rendererType);
    // The new renderer reports overlays to the switcher, which relays them to the pane's drawer.
    renderer->SetOverlayDrawer(this);
    if (m_current) {
        // Settings move from the old renderer to the new one before the old one is deleted, so
        // they survive a type change.
        m_current->CopyStateTo(renderer);
        delete m_current;
    }
    m_current = m_hardware = renderer;
    return true;
}

bool RendererSwitcher::SoftwareInUse() const
{
    // Software counts as in use either during a temporary switch or when the built renderer is
    // itself software.
    return m_current != m_hardware || m_actualType == RENDERER_TYPE_SOFTWARE;
}

void RendererSwitcher::ShowWindowChildren(bool show)
{
    if (!m_window)
        return;
    // Does nothing without a window; otherwise hides the window's children while software draws
    // and shows them again on return.
    for (wxWindow* child : m_window->GetChildren())
        child->Show(show);
}

void RendererSwitcher::LogSwitch(const char* mode)
{
    wxLogVerbose("Renderer Information - Switched to %s rendering. Resolution: %dx%d, Format: %d", mode,
                 m_lastWidth, m_lastHeight, m_lastPixelType);
}

void RendererSwitcher::ReturnToHardware()
{
    // Requires m_current to be the temporary renderer, distinct from m_hardware; it is deleted
    // after its state goes back.
    m_current->CopyStateTo(m_hardware);
    delete m_current;
    m_current = m_hardware;
}

void RendererSwitcher::SwitchRendering(bool toSoftware)
{
    // Nothing to do when already in the wanted state, or when software was requested and there is
    // no hardware to leave.
    if (IsTemporarySoftware() == toSoftware || m_requestedType == RENDERER_TYPE_SOFTWARE)
        return;
    if (toSoftware) {
        if (m_actualType == RENDERER_TYPE_SOFTWARE)
            return;
        // CreateRenderer overwrites m_actualType, so it is restored to keep naming the hardware
        // type.
        int actual = m_actualType;
        BaseRenderer* software = CreateRenderer(RENDERER_TYPE_SOFTWARE);
        m_actualType = actual;
        m_current = software;
        // The hardware renderer's frame is cleared after its state is copied, so no stale picture
        // is kept there.
        m_hardware->CopyStateTo(software);
        m_hardware->ClearFrame();
    } else {
        ReturnToHardware();
    }
    ShowWindowChildren(!toSoftware);
    LogSwitch(toSoftware ? "software" : "hardware");
}

// Non-digital-PTZ transforms always take scaled pictures. Otherwise the picture is scaled when the
// destination covers at most m_areaThreshold of the frame's area. For example, 1920x1080 into
// 640x360 is about 0.11, so it is scaled; into 960x540 it is 0.25, so whole frames are used.
bool RendererSwitcher::NeedsScaledFrame(int width, int height, int destWidth, int destHeight)
{
    // Lens transforms dewarp straight into the pane's size.
    if (m_current->GetActiveTransform()->GetType() != TRANSFORM_TYPE_DIGITAL_PTZ)
        return true;
    // A zero-sized frame keeps whole frames and avoids dividing by zero.
    if (width <= 0 || height <= 0)
        return false;
    double share = static_cast<double>(destWidth) * destHeight / (static_cast<double>(width) * height);
    return share <= static_cast<double>(m_areaThreshold);
}

bool RendererSwitcher::NegotiateFrame(int* width, int* height, int* pixelType, wxRect* source)
{
    const int frameWidth = *width;
    const int frameHeight = *height;
    const int preferred = *pixelType;

    // The hardware renderer picks the type even when software is current, so acceptance is judged
    // for the hardware.
    int chosen = m_hardware->ChoosePixelType(preferred);
    *pixelType = chosen;

    bool accepted = m_hardware->CanRender(frameWidth, frameHeight, chosen);
    // The format counts as changed when any of the four recorded values differs from the last
    // negotiation.
    bool changed = frameWidth != m_lastWidth || frameHeight != m_lastHeight || chosen != m_lastPixelType ||
                   accepted != m_lastAccepted;
    m_lastWidth = frameWidth;
    m_lastHeight = frameHeight;
    m_lastPixelType = chosen;
    m_lastAccepted = accepted;

    m_current->SetFrameSize(frameWidth, frameHeight);
    // Cleared so the rectangles are computed for the whole frame; it is set again at the end once
    // the picture is scaled.
    m_current->GetDigitalPtzTransform()->m_prescaled = false;
    wxRect destination, area;
    m_current->ComputeRects(frameWidth, frameHeight, &destination, &area, false);

    bool directOk = accepted && !NeedsScaledFrame(frameWidth, frameHeight, destination.width, destination.height);
    // An unchanged format while software is in use skips this branch and stays on the scaled path.
    // Only a change, or hardware in use, takes whole frames, which is signalled by returning
    // false.
    if (directOk && (changed || !SoftwareInUse())) {
        *source = wxRect(0, 0, frameWidth, frameHeight);
        // Whole frames accepted by the hardware end a temporary software period.
        if (IsTemporarySoftware() && m_requestedType != RENDERER_TYPE_SOFTWARE) {
            ReturnToHardware();
            ShowWindowChildren(true);
            LogSwitch("hardware");
        }
        return false;
    }

    // Even sizes keep the chroma planes of the scaled picture whole.
    area.width &= ~1;
    // Clearing the low bit rounds down to even, e.g. 641 becomes 640.
    area.height &= ~1;
    destination.width &= ~1;
    destination.height &= ~1;
    *width = destination.width;
    *height = destination.height;
    *source = area;
    // Software stays as it is for an unchanged format and chooses the pixel type.
    if (SoftwareInUse() && !changed) {
        *pixelType = m_current->ChoosePixelType(preferred);
    } else if (m_hardware->CanRender(destination.width, destination.height, chosen)) {
        // The hardware can take the scaled size, so any temporary software is dropped; otherwise
        // this is a no-op.
        SwitchRendering(false);
        if (changed)
            wxLogVerbose("Performing software scaling from %dx%d to %dx%d.", m_lastWidth, m_lastHeight,
                         destination.width, destination.height);
    } else {
        // The hardware cannot take the scaled picture either, so software takes it and picks its
        // own pixel type.
        SwitchRendering(true);
        *pixelType = m_current->ChoosePixelType(preferred);
    }
    m_current->GetDigitalPtzTransform()->m_prescaled = true;
    return IsTemporarySoftware();
}

bool RendererSwitcher::RefreshFrameFormat()
{
    wxSize frame = GetFrameSize();
    int width = frame.x;
    int height = frame.y;
    int pixelType = GetPixelType();
    wxRect source(0, 0, width, height);
    // Renegotiates for the current frame's size and type; only the result is kept.
    return NegotiateFrame(&width, &height, &pixelType, &source);
}

void RendererSwitcher::DrawOverlays(IRenderer* /*renderer*/, wxDC* dc)
{
    // The pane receives the switcher rather than the inner renderer, so its drawing goes through
    // the forwarding methods below.
    if (m_paneDrawer)
        m_paneDrawer->DrawOverlays(this, dc);
}

bool RendererSwitcher::GetFrameBuffer(int width, int height, int pixelType, uint8_t* planes[3], int pitches[3])
{
    bool ok = m_current->GetFrameBuffer(width, height, pixelType, planes, pitches);
    // A failed buffer for a non-empty frame moves later frames to software; this call still
    // reports the failure.
    if (!ok && width != 0 && height != 0) {
        wxLogVerbose("Renderer Information - Call to GetFrameBuffer failed. Switching to software mode...");
        SwitchRendering(true);
    }
    return ok;
}

void RendererSwitcher::SetOverlayDrawer(IRendererDrawOverlays* drawer)
{
    m_paneDrawer = drawer;
}

// Everything else goes to the renderer in use.
bool RendererSwitcher::CanRender(int width, int height, int pixelType) { return m_current->CanRender(width, height, pixelType); }
bool RendererSwitcher::IsPixelTypeSupported(int pixelType) { return m_current->IsPixelTypeSupported(pixelType); }
int RendererSwitcher::ChoosePixelType(int preferred) { return m_current->ChoosePixelType(preferred); }
int RendererSwitcher::GetPixelType() { return m_current->GetPixelType(); }
void RendererSwitcher::ClearFrame() { m_current->ClearFrame(); }
bool RendererSwitcher::HasFrame() { return m_current->HasFrame(); }
// Unlike the three-plane overload, a failure here causes no switch to software.
bool RendererSwitcher::GetFrameBuffer(int width, int height, int pixelType, void** plane, int* pitch)
{
    return m_current->GetFrameBuffer(width, height, pixelType, plane, pitch);
}
bool RendererSwitcher::SubmitFrame(void* plane, int pitch) { return m_current->SubmitFrame(plane, pitch); }
bool RendererSwitcher::SubmitFrame(uint8_t* planes[3], int pitches[3]) { return m_current->SubmitFrame(planes, pitches); }
void RendererSwitcher::SetStretchToFit(bool stretch) { m_current->SetStretchToFit(stretch); }
bool RendererSwitcher::GetStretchToFit() { return m_current->GetStretchToFit(); }
void RendererSwitcher::SetAspectRatio(float aspect) { m_current->SetAspectRatio(aspect); }
float RendererSwitcher::GetAspectRatio() { return m_current->GetAspectRatio(); }
float RendererSwitcher::GetDisplayAspectRatio() { return m_current->GetDisplayAspectRatio(); }
void RendererSwitcher::ResetAspectRatio() { m_current->ResetAspectRatio(); }
wxSize RendererSwitcher::GetFrameSize() { return m_current->GetFrameSize(); }
void RendererSwitcher::SetFrameSize(int width, int height) { m_current->SetFrameSize(width, height); }
DigitalPtzTransform* RendererSwitcher::GetDigitalPtzTransform() { return m_current->GetDigitalPtzTransform(); }
ViewTransform* RendererSwitcher::GetActiveTransform() { return m_current->GetActiveTransform(); }
TransformHolder* RendererSwitcher::GetTransformHolder() { return m_current->GetTransformHolder(); }
void RendererSwitcher::SetRenderArea(int x, int y, int width, int height) { m_current->SetRenderArea(x, y, width, height); }
wxRect RendererSwitcher::GetRenderArea() { return m_current->GetRenderArea(); }
void RendererSwitcher::ClearRenderArea() { m_current->ClearRenderArea(); }
void RendererSwitcher::GetOutputSize(int* width, int* height) { m_current->GetOutputSize(width, height); }
wxSize RendererSwitcher::GetOutputSize() { return m_current->GetOutputSize(); }
void RendererSwitcher::ComputeRects(int frameWidth, int frameHeight, wxRect* destination, wxRect* source, bool useView)
{
    m_current->ComputeRects(frameWidth, frameHeight, destination, source, useView);
}
void RendererSwitcher::GetFrameRects(wxRect* destination, wxRect* source) { m_current->GetFrameRects(destination, source); }
wxRect RendererSwitcher::GetSourceRect() { return m_current->GetSourceRect(); }
// Drawing goes to m_current, the temporary software renderer during a switch.
void RendererSwitcher::Render(wxDC& dc) { m_current->Render(dc); }
wxSize RendererSwitcher::GetTextExtent(const wxString& text, const wxFont& font) { return m_current->GetTextExtent(text, font); }
int RendererSwitcher::GetTextHeight(const wxFont& font) { return m_current->GetTextHeight(font); }
void RendererSwitcher::DrawBitmap(wxDC* dc, const wxBitmap& bitmap, int x, int y) { m_current->DrawBitmap(dc, bitmap, x, y); }
void RendererSwitcher::DrawText(wxDC* dc, const wxString& text, const wxFont& font, const wxColour& colour, int x, int y,
                                int width, int height, int alignment, bool fitFont)
{
    m_current->DrawText(dc, text, font, colour, x, y, width, height, alignment, fitFont);
}
void RendererSwitcher::FillRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour)
{
    m_current->FillRect(dc, x, y, width, height, colour);
}
void RendererSwitcher::DrawRect(wxDC* dc, int x, int y, int width, int height, const wxColour& colour, int thickness)
{
    m_current->DrawRect(dc, x, y, width, height, colour, thickness);
}
void RendererSwitcher::DrawLine(wxDC* dc, int x1, int y1, int x2, int y2, const wxColour& colour, int width)
{
    m_current->DrawLine(dc, x1, y1, x2, y2, colour, width);
}
