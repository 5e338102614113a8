#include "app/Snapshot.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include "platform/PendingFile.h"
#include "playback/FileNames.h"
#include "playback/Layout.h"
#include "playback/PlaybackTypes.h"
#include "playback/VideoPanel.h"

namespace {

class VideoPanelSnapshotPanes : public SnapshotPanes {
public:
    explicit VideoPanelSnapshotPanes(VideoPanel* panel) : m_panel(panel) {}
    int GetPaneCount() const override { return m_panel->GetPaneCount(); }
    int GetPaneChannel(int pane) const override { return m_panel->GetPaneChannel(pane); }
    bool PaneHasPicture(int pane) const override {
        const int channel = m_panel->GetPaneChannel(pane);
        return channel >= 0 && channel < VIDEO_CHANNELS && !m_panel->IsPaneNoVideo(pane) &&
               m_panel->ChannelHasPicture(static_cast<uint16_t>(channel));
    }
    wxRect GetPaneSourceRect(int pane) override { return m_panel->GetPaneSourceRect(pane); }
    float GetPaneAspectRatio(int pane) override { return m_panel->GetPaneAspectRatio(pane); }
    void GetContentAspect(int* x, int* y) override { m_panel->GetContentAspect(x, y); }
    const Layout& GetLayout() const override { return m_panel->GetLayout(); }
    wxBitmap RenderPaneToBitmap(int pane, int width, int height) override {
        return m_panel->RenderPaneToBitmap(pane, width, height);
    }
    int64_t GetLastDecodedTime() const override { return m_panel->GetLastDecodedTime(); }

private:
    VideoPanel* m_panel;
};

// The toolkit draws into bitmaps of at most this many pixels a side; a larger one stays black and
// asserts.
constexpr int kMaxBitmapSide = 32767;

// The channel map holds 16 panes; any pane beyond counts as empty.
int PaneChannel(const SnapshotPanes& panes, int pane) {
    return pane < MAX_PANES ? panes.GetPaneChannel(pane) : NO_CHANNEL;
}

// Receipt texts may break lines with carriage returns, which the text drawing would not break at.
wxString WithLineFeeds(const wxString& text) {
    wxString out = text;
    out.Replace("\r\n", "\n");
    out.Replace("\r", "\n");
    return out;
}

}  // namespace

std::unique_ptr<SnapshotPanes> CreateVideoPanelSnapshotPanes(VideoPanel* panel) {
    return std::make_unique<VideoPanelSnapshotPanes>(panel);
}

wxBitmap ComposeSnapshot(SnapshotPanes& panes, const wxString* transactionText, const wxString& caption,
                         SnapshotResult* result) {
    const int count = panes.GetPaneCount();
    bool anyChannel = false;
    for (int i = 0; i < count; ++i) anyChannel |= PaneChannel(panes, i) < VIDEO_CHANNELS;
    *result = SnapshotResult::kNoChannel;
    if (!anyChannel) return wxNullBitmap;
    wxBusyCursor busy;

    // The smallest picture height at its display aspect; the source width of the last picture.
    int paneHeight = 1048576;
    int paneWidth = 0;
    bool anyPicture = false;
    for (int i = 0; i < count; ++i) {
        const int channel = PaneChannel(panes, i);
        if (channel >= VIDEO_CHANNELS || !panes.PaneHasPicture(i)) continue;
        const wxRect source = panes.GetPaneSourceRect(i);
        const float aspect = panes.GetPaneAspectRatio(i);
        // A picture without width or aspect would make a grid of no height.
        if (source.width <= 0 || !(aspect > 0.0f)) continue;
        // The single-precision aspect divides at double precision: 704 / 1.3333334f stays just
        // below 528 and truncates to 527, where a float quotient would round up to 528.
        const double height = static_cast<double>(source.width) / static_cast<double>(aspect);
        paneHeight = std::min(paneHeight, static_cast<int>(std::min(height, 1048576.0)));
        paneWidth = source.width;
        anyPicture = true;
    }
    *result = SnapshotResult::kNoPicture;
    if (!anyPicture || paneHeight <= 0) return wxNullBitmap;

    int ax = 4, ay = 3;
    panes.GetContentAspect(&ax, &ay);
    int width = 0, height = 0;
    panes.GetLayout().GetGridImageSize(paneHeight, paneWidth, ax, ay, width, height);
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return wxNullBitmap;
    wxBitmap grid(width, height);
    {
        wxMemoryDC dc(grid);
        for (int i = 0; i < count; ++i) {
            int x = 0, y = 0, pw = 0, ph = 0;
            if (!panes.GetLayout().GetPaneRect(i, width, height, x, y, pw, ph)) continue;
            const int channel = PaneChannel(panes, i);
            wxBitmap picture;
            if (channel < VIDEO_CHANNELS && panes.PaneHasPicture(i))
                picture = panes.RenderPaneToBitmap(i, pw, ph);
            if (picture.IsOk()) {
                dc.DrawBitmap(picture, x, y, false);
            } else {
                dc.SetBrush(*wxLIGHT_GREY_BRUSH);
                dc.DrawRectangle(x, y, pw, ph);
            }
        }
    }
    *result = SnapshotResult::kOk;
    if (!transactionText) return grid;

    const wxString text = WithLineFeeds(*transactionText);
    const wxFont body(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "");
    const wxFont captionFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, true, "");
    wxMemoryDC dc(grid);
    wxCoord tw = 0, th = 0, cw = 0, ch = 0;
    dc.GetMultiLineTextExtent(text, &tw, &th, nullptr, &body);
    dc.GetMultiLineTextExtent(caption, &cw, &ch, nullptr, &captionFont);
    dc.SelectObject(wxNullBitmap);
    // Tall enough for the caption and the whole text under it, with the same bottom margin; a
    // text beyond the largest bitmap loses its last lines.
    wxBitmap combined(std::min(std::max(tw, cw) + width + 10, kMaxBitmapSide),
                      std::min(std::max(height, ch + 10 + th + 5), kMaxBitmapSide));
    dc.SelectObject(combined);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, combined.GetWidth(), combined.GetHeight());
    dc.DrawBitmap(grid, 0, 0, false);
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(captionFont);
    dc.DrawText(caption, width + 5, 5);
    dc.SetFont(body);
    dc.DrawLabel(text, wxRect(width + 5, ch + 10, tw, th), wxALIGN_LEFT | wxALIGN_TOP);
    dc.SelectObject(wxNullBitmap);
    return combined;
}

bool SaveSnapshotJpeg(const wxBitmap& snapshot, const wxString& path, int* error) {
    if (error) *error = 0;
    if (!snapshot.IsOk()) return false;
    const wxImage image = snapshot.ConvertToImage();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    // The toolkit's JPEG writer does not look at what its writes return: onto a full disk it
    // reports success and leaves a cut picture. The picture is made in memory and the file
    // written whole beside its name, then put in place.
    wxMemoryOutputStream jpeg;
    if (!image.SaveFile(jpeg, wxBITMAP_TYPE_JPEG)) {
        if (error) *error = ENOMEM;
        return false;
    }
    std::vector<char> bytes(jpeg.GetSize());
    jpeg.CopyTo(bytes.data(), bytes.size());
    platform::PendingFile file(FileNameBytes(path));
    const bool written = file.Create() && file.Write(bytes.data(), bytes.size()) && file.Finish(0666) && file.Commit();
    if (!written && error) *error = errno ? errno : EIO;
    return written;
}
