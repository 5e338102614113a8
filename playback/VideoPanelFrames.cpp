// The video panel's frame delivery: a pane's render window asks for the current picture, which
// is negotiated with the pane's renderer, converted into its buffer and handed over.
#include <algorithm>
#include <cmath>

#include "decoding/VideoDecoderWrapper.h"
#include "playback/VideoPanel.h"
#include "renderer/PixelType.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/SoftwareRenderer.h"
#include "renderer/VideoWindow.h"
#include "renderer/ViewTransform.h"

namespace {

constexpr float ASPECT_4_3 = 1.3333334f;
constexpr float ASPECT_16_9 = 1.7777778f;
constexpr float ASPECT_EPSILON = 1.1920929e-7f;

}  // namespace

void VideoPanel::GetFrame(VideoWindow* window) {
    PaneFrame frame;
    if (!PrepareFrame(window, &frame)) return;
    if (frame.convert) ConvertFrame(frame);
    FinishFrame(frame);
}

bool VideoPanel::PrepareFrame(VideoWindow* window, PaneFrame* f) {
    const auto it = std::find(m_videoWindows.begin(), m_videoWindows.end(), window);
    if (it == m_videoWindows.end() || !window) return false;
    const int pane = static_cast<int>(it - m_videoWindows.begin());
    const uint16_t channel = m_paneChannels[pane];
    RendererSwitcher* renderer = window->GetSwitcher();
    const bool picture = !m_noVideo[pane] && ChannelHasPicture(channel);
    const float remembered = renderer->GetDisplayAspectRatio();
    if (!picture) {
        window->SetBackgroundColour(GetBackgroundColour());
        renderer->RefreshFrameFormat();
        return false;
    }
    window->SetBackgroundColour(wxColour(0, 0, 0, 255));
    VideoDecoderWrapper& dec = m_videoDecoders[channel];
    int w = dec.GetWidth(), h = dec.GetHeight();
    int ax = 0, ay = 0;
    dec.GetDisplayAspect(&ax, &ay);
    float a = ay ? static_cast<float>(ax) / static_cast<float>(ay) : 0.0f;
    ViewTransform* transform = renderer->GetActiveTransform();
    if (transform && transform->m_enabled) {
        float output;
        if (m_paneCount < 2) {
            output = Host().IsWidescreen() ? ASPECT_16_9 : ASPECT_4_3;
        } else {
            int ow = 0, oh = 0;
            renderer->GetOutputSize(&ow, &oh);
            output = oh ? static_cast<float>(ow) / static_cast<float>(oh) : ASPECT_4_3;
        }
        const float t = transform->AdjustAspectRatio(output, a);
        a = std::fabs(t - remembered) >= 0.01f ? t : remembered;
    }
    renderer->SetAspectRatio(a);
    int pixelType = PIXEL_TYPE_YUV420P;
    wxRect source;
    renderer->NegotiateFrame(&w, &h, &pixelType, &source);
    BaseRenderer* current = renderer->GetCurrentRenderer();
    const bool keepable = KeepsConvertedPicture(renderer);
    const bool keeps = renderer->HasFrame() && keepable;
    f->window = window;
    f->pane = pane;
    f->channel = channel;
    f->remembered = remembered;
    f->transform = transform;
    f->width = w;
    f->height = h;
    f->pixelType = pixelType;
    f->source = source;
    f->keep = keepable;
    auto* software = dynamic_cast<SoftwareRenderer*>(current);
    const int screenHolder = software ? software->TakeScreenImageHolder() : 0;
    f->hasBuffer = renderer->GetFrameBuffer(w, h, pixelType, f->planes, f->pitches);
    if (f->hasBuffer) {
        f->key = ConvertedPicture{current, channel, dec.GetPictureSerial(), w, h, pixelType, source,
                                  f->planes[0], f->pitches[0]};
        f->convert = !(keeps && m_converted[pane] == f->key);
        if (!f->convert) {
            // The frame stays as it is, and so does the screen's copy of it.
            if (software) software->KeepScreenImage(screenHolder);
        } else if (software && pixelType == PIXEL_TYPE_BGR24 &&
                   software->GetScreenImage(w, h, &f->screen, &f->screenPitch)) {
            f->screenOwner = software;
        }
    }
    return true;
}

bool VideoPanel::KeepsConvertedPicture(RendererSwitcher* renderer) {
    // Only the software renderer keeps its frame bytes as they were written, and a lens view
    // transforms every picture anew.
    const ViewTransform* transform = renderer->GetActiveTransform();
    return dynamic_cast<SoftwareRenderer*>(renderer->GetCurrentRenderer()) != nullptr &&
           !(transform && transform->m_enabled);
}

void VideoPanel::ConvertFrame(PaneFrame& f) {
    const wxRect& s = f.source;
    f.converted = m_videoDecoders[f.channel].ConvertPicture(f.planes, f.pitches, f.pixelType, f.width, f.height, s.x,
                                                            s.y, s.width, s.height, f.transform, f.screen,
                                                            f.screenPitch, &f.screenWritten) == 0;
}

void VideoPanel::FinishFrame(PaneFrame& f) {
    RendererSwitcher* renderer = f.window->GetSwitcher();
    if (f.hasBuffer) {
        // A lens view's picture is not the plain one the key names: once the lens goes off, the
        // same key must not pass it off as converted.
        if (f.convert) m_converted[f.pane] = f.converted && f.keep ? f.key : ConvertedPicture{};
        renderer->SubmitFrame(f.planes, f.pitches);
        // Where the words were written, they are all that was: the renderer makes the frame's
        // bytes from them only if something other than a paint reads the frame.
        if (f.screenOwner && f.converted && f.screenWritten) f.screenOwner->ScreenImageWritten();
    }
    if (std::fabs(renderer->GetDisplayAspectRatio() - f.remembered) > ASPECT_EPSILON) {
        // Painting must not resize windows under GTK3: lay out once the paint is over.
        CallAfter([this] {
            wxSizeEvent size(GetSize(), GetId());
            size.SetEventObject(this);
            GetEventHandler()->ProcessEvent(size);
        });
    }
}
