/*
 * Builds and handles a video pane's right-click menu, and the double-click that maximises a pane
 * into a one-cell layout and back. OnRightDown stores the pane under the mouse in m_targetPane and
 * pops up CreatePaneMenu's menu. OnContextMenuCommand then acts on that stored pane according to
 * the chosen id. The properties tip is one global window, so opening a tip closes the one shown
 * before. A maximise saves pane 0's and the chosen pane's channel and view in m_maximized, and the
 * next double-click puts them back.
 */
#include "playback/PaneContextMenu.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/tipwin.h>
#include <wx/toolbar.h>

#include "app/CommandIds.h"
#include "playback/MenuDirection.h"
#include "playback/VideoPanel.h"
#include "playback/VideoPanelInteraction.h"
#include "renderer/RendererSwitcher.h"
#include "renderer/VideoWindow.h"

namespace {

// The tip gets this variable's address, so it can null the variable when it closes itself.
wxTipWindow* g_propertiesTip = nullptr;

struct LensModeItem {
    int id;
    int mode;
    const char* label;
};

// The order here is the submenu's order; the labels are only marked for translation here and are
// translated when the items are appended.
const LensModeItem kLensModes[] = {
    {ID_DEWARP, 1, wxTRANSLATE("Dewarp")},
    {ID_PANORAMA, 2, wxTRANSLATE("Panorama")},
    {ID_DUAL_VIEW, 3, wxTRANSLATE("Dual View")},
};

// 0 for an id that is not a lens mode.
int LensModeOf(int id) {
    for (const LensModeItem& item : kLensModes)
        if (item.id == id) return item.mode;
    return 0;
}

bool IsAudioChannel(uint16_t channel) { return channel >= VIDEO_CHANNELS && channel < MAX_CHANNELS; }

}  // namespace

bool ShowChannelPropertiesTip(const wxString& text) {
    if (g_propertiesTip) {
        // The old tip is detached before it closes, so it no longer clears g_propertiesTip, which
        // is reset here instead.
        g_propertiesTip->SetTipWindowPtr(nullptr);
        g_propertiesTip->Close();
        g_propertiesTip = nullptr;
    }
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // The previous tip is closed even when no new one opens.
    if (text.empty() || !top) return false;
    // 100 is the tip's maximum width.
    g_propertiesTip = new wxTipWindow(top, text, 100, &g_propertiesTip);
    return true;
}

wxTipWindow* GetChannelPropertiesTip() { return g_propertiesTip; }

std::unique_ptr<wxMenu> VideoPanel::CreatePaneMenu(int pane) {
    std::unique_ptr<wxMenu> menu = CreatePaneMenuItems(pane);
    LayOutMenuInDirection(*menu, GetLayoutDirection());
    return menu;
}

std::unique_ptr<wxMenu> VideoPanel::CreatePaneMenuItems(int pane) {
    auto menu = std::make_unique<wxMenu>();
    const uint16_t channel = GetPaneChannel(pane);
    const bool showsChannel = channel != NO_CHANNEL;
    // The audio items follow the panel's audio channel, not the pane's.
    const bool hasAudio = IsAudioChannel(m_audio.GetAudioChannel());
    if (showsChannel) menu->Append(ID_CHANNEL_PROPERTIES, _("Channel Properties"));
    if (hasAudio) menu->Append(ID_AUDIO_PROPERTIES, _("Audio Properties"));
    // Both disconnect items are always listed and are disabled when there is nothing to
    // disconnect.
    menu->Append(ID_DISCONNECT_VIDEO, _("Disconnect Video"))->Enable(showsChannel);
    menu->Append(ID_DISCONNECT_AUDIO, _("Disconnect Audio"))->Enable(hasAudio);
    if (Host().HasTransactionPage())
        menu->Append(ID_SERIAL_DISPLAY,
                     Host().IsTransactionDisplayShown() ? _("Hide Serial Display") : _("Show Serial Display"));
    // A pane without a channel gets no view section.
    if (!showsChannel) return menu;

    menu->AppendSeparator();
    ViewTransform* lens = m_transforms[channel & 31].Get();
    // Any transform type other than digital PTZ is treated as a lens and labelled Fisheye.
    const bool isLens = lens->GetType() != TRANSFORM_TYPE_DIGITAL_PTZ;
    const wxString label = isLens ? _("Fisheye\tAlt+Z") : _("Digital PTZ\tAlt+Z");
    const bool on = IsPanePtzEnabled(pane);
    // Without a picture, the check still shows its state but cannot be changed.
    const bool canView = ChannelHasPicture(channel);
    wxMenuItem* check = menu->AppendCheckItem(ID_PTZ_TOGGLE, label);
    check->Check(on);
    check->Enable(canView);
    if (!isLens) return menu;

    auto modes = std::make_unique<wxMenu>();
    // Disable reuses ID_PTZ_TOGGLE; the handler tells the two items apart by their kind.
    wxMenuItem* disable = modes->AppendRadioItem(ID_PTZ_TOGGLE, _("Disable"));
    wxMenuItem* current = disable;
    ViewTransform* active = GetPaneTransform(pane, false);
    // With no active transform the mode is 0, which matches no lens mode, so Disable stays
    // checked; it also stays checked whenever the view is off.
    const int mode = active ? active->GetViewMode() : 0;
    for (const LensModeItem& item : kLensModes) {
        if (!lens->IsViewModeSupported(item.mode)) continue;
        wxMenuItem* radio = modes->AppendRadioItem(item.id, wxGetTranslation(item.label));
        if (on && item.mode == mode) current = radio;
    }
    // Disable and one mode say no more than the check item does.
    if (modes->GetMenuItemCount() <= 2) return menu;
    // When the submenu has more choices than the check item, the submenu takes the check item's
    // place under the same label.
    menu->Destroy(check);
    current->Check(true);
    // The parent menu takes ownership of the submenu.
    menu->AppendSubMenu(modes.release(), label)->Enable(canView);
    return menu;
}

void VideoPanel::OnRightDown(wxMouseEvent& event) {
    wxPoint inPane;
    const int pane = PaneUnderMouse(event, &inPane);
    // A negative pane means the mouse is not over a pane.
    if (pane < 0) return;
    // The command handler reads the pane from m_targetPane, so it is set before the menu opens.
    m_targetPane = pane;
    std::unique_ptr<wxMenu> menu = CreatePaneMenu(pane);
    PopupMenu(menu.get(), PanelPointAt(m_videoWindows[pane]->ClientToScreen(inPane)));
}

void VideoPanel::OnContextMenuCommand(wxCommandEvent& event) {
    const int pane = m_targetPane;
    // Only Disconnect Video checks the pane's range; the other cases pass the pane on unchecked.
    const bool paneOk = pane >= 0 && pane < MAX_PANES && pane < static_cast<int>(m_videoWindows.size());
    const uint16_t channel = GetPaneChannel(pane);
    const uint16_t audio = m_audio.GetAudioChannel();
    const int id = event.GetId();
    switch (id) {
        case ID_CHANNEL_PROPERTIES:
            // An out-of-range channel gives empty text, which only closes the open tip.
            ShowChannelPropertiesTip(channel < MAX_CHANNELS ? m_channelProperties[channel] : wxString());
            break;
        case ID_AUDIO_PROPERTIES:
            ShowChannelPropertiesTip(IsAudioChannel(audio) ? m_channelProperties[audio] : wxString());
            break;
        case ID_DISCONNECT_VIDEO: {
            if (!paneOk) break;
            m_paneChannels[pane] = NO_CHANNEL;
            UpdatePaneStates();
            // A size event is sent to the panel itself so that its panes are laid out again
            // without the disconnected channel.
            wxSizeEvent size(GetSize(), GetId());
            size.SetEventObject(this);
            GetEventHandler()->ProcessEvent(size);
            break;
        }
        case ID_DISCONNECT_AUDIO:
            // Playback stops even when there is no audio channel to clear.
            StopPlayback();
            if (IsAudioChannel(audio)) SetAudioChannel(NO_AUDIO_CHANNEL);
            break;
        case ID_SERIAL_DISPLAY:
            Host().ShowTransactionDisplay(!Host().IsTransactionDisplayShown());
            break;
        case ID_PTZ_TOGGLE: {
            // The lens submenu's "Disable" shares the toggle's id; chosen while the view is off
            // it must not switch the view on.
            const wxMenu* from = wxDynamicCast(event.GetEventObject(), wxMenu);
            const wxMenuItem* item = from ? from->FindItem(id) : nullptr;
            // Only the submenu's Disable is a radio item; the check item, or an event not from a
            // menu, toggles the view.
            const bool disable = item && item->GetKind() == wxITEM_RADIO;
            SetPanePtz(pane, disable ? false : !IsPanePtzEnabled(pane));
            Refresh(false);
            break;
        }
        case ID_DEWARP:
        case ID_PANORAMA:
        case ID_DUAL_VIEW: {
            // Picking a mode while the view is off turns the view on before the mode is set.
            if (!IsPanePtzEnabled(pane)) SetPanePtz(pane, true);
            SetPaneViewMode(pane, LensModeOf(id));
            SetPanePtz(pane, true);
            Refresh(false);
            break;
        }
        default:
            // Unhandled ids go on to other handlers and do not take the focus.
            event.Skip();
            return;
    }
    SetFocus();
}

// ---------------------------------------------------------------------------------------------
// Double-click maximise

void VideoPanel::SavePaneView(int pane, SavedPaneView* view) {
    *view = SavedPaneView();
    // The view starts from its defaults, so without an active transform its mode and position keep
    // their default values.
    view->on = IsPanePtzEnabled(pane);
    if (ViewTransform* active = GetPaneTransform(pane, false)) {
        view->mode = active->GetViewMode();
        active->GetPosition(&view->pan, &view->tilt, &view->zoom);
    }
    const wxRect r = GetPaneViewRect(pane);
    view->rect[0] = r.x;
    view->rect[1] = r.y;
    view->rect[2] = r.width;
    view->rect[3] = r.height;
}

void VideoPanel::RestorePaneView(int pane, const SavedPaneView& view) {
    // The view's on/off state is applied first, so that the transform found next is the one for
    // that state.
    SetPanePtz(pane, view.on);
    ViewTransform* active = GetPaneTransform(pane, false);
    if (!active) return;
    SetPaneViewMode(pane, view.mode);
    if (!view.on) return;
    // Digital PTZ modes restore the saved rectangle; other modes restore pan, tilt and zoom.
    if (active->UsesDigitalPtz(view.mode))
        SetPaneViewRect(pane, view.rect[0], view.rect[1], view.rect[2], view.rect[3]);
    else
        active->SetPosition(view.pan, view.tilt, view.zoom);
}

void VideoPanel::OnLeftDClick(wxMouseEvent& event) {
    // The last pressed tool among rewind, fast forward and play is noted before StopPlayback, and
    // it is pressed again at the end.
    int transportTool = 0;
    if (m_transportToolBar)
        for (int id : {ID_REWIND, ID_FAST_FORWARD, ID_PLAY})
            if (m_transportToolBar->FindById(id) && m_transportToolBar->GetToolState(id)) transportTool = id;
    StopPlayback();
    // The press of the double click began a drag; its release must not swap panes of the
    // arrangement that changes under the mouse now.
    m_dragging = false;
    m_dragSourcePane = -1;

    // Another layout chosen meanwhile (a tree activation, a settings file) leaves nothing to
    // restore: the saved panes would be forced onto an arrangement they no longer describe.
    if (m_maximized.active && m_layout.CellCount() != 1) m_maximized.Reset();

    // Restoring relies on the one-cell layout set when the pane was maximised; the layout check
    // above drops any saved state that no longer applies.
    if (m_maximized.active) {
        m_paneChannels[0] = m_maximized.pane0Channel;
        RestorePaneView(0, m_maximized.pane0View);
        m_maximized.active = false;
        SetPaneCount(m_maximized.savedPaneCount);
        // Window 0's frame is cleared so that it stops showing the maximised channel's last
        // picture.
        if (VideoWindow* window = GetVideoWindow(0)) window->GetSwitcher()->ClearFrame();
        if (ChannelHasPicture(m_paneChannels[0])) RefreshChannelPanes(m_paneChannels[0]);
    } else {
        wxPoint inPane;
        const int pane = PaneUnderMouse(event, &inPane);
        if (pane < 0) return;
        // The pane is maximised when its view is off, or when PaneCellAt returns 4 for the point
        // clicked.
        const bool maximise =
            !IsPanePtzEnabled(pane) || PaneCellAt(inPane.x, inPane.y, wxRect(m_videoWindows[pane]->GetClientSize())) == 4;
        if (maximise) {
            m_targetPane = pane;
            m_maximized.savedPaneCount = m_paneCount;
            m_maximized.pane0Channel = m_paneChannels[0];
            // Pane 0's channel and view are saved before the chosen pane's channel and view
            // overwrite pane 0.
            SavePaneView(0, &m_maximized.pane0View);
            m_maximized.channel = m_paneChannels[pane];
            SavePaneView(pane, &m_maximized.view);
            m_maximized.active = true;
            m_paneChannels[0] = m_maximized.channel;
            RestorePaneView(0, m_maximized.view);
            ApplyLayout(GetPredefinedLayout(1, false));
            if (ChannelHasPicture(m_paneChannels[0])) RefreshChannelPanes(m_paneChannels[0]);
        }
    }
    if (transportTool != 0) {
        m_transportToolBar->ToggleTool(transportTool, true);
        // The tool's id is posted to the main window, so playback resumes in the new arrangement.
        PostToMainWindow(transportTool);
    }
}
