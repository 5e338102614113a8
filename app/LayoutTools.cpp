/*
 * Draws the miniature picture of a layout for the custom-layout tool, and keeps that tool and the
 * pressed state of the layout tools in step with the pane view. A click on any layout tool reaches
 * OnLayoutTool, which maps the tool's id to a predefined or the custom layout. It applies that
 * layout and resumes the play mode that was running. UpdateCustomLayoutTool rebuilds the custom
 * tool from the view's custom layout and then refreshes the toggles of all the layout tools.
 */
#include "app/LayoutTools.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/toolbar.h>

#include "app/CommandIds.h"
#include "app/EmbeddedImages.h"
#include "app/MainFrame.h"
#include "playback/Layout.h"

namespace {

// Cell artwork shared by every preview; both members stay default-constructed when no usable
// picture exists.
struct PaneArtwork {
    wxImage image;  // without its outer frame
    wxColour border;
};

// Built once: a replacement picture in images/ below the current directory wins over the
// built-in one-pane tool picture.
const PaneArtwork& GetPaneArtwork() {
    // A function-local static, so the file is looked for and decoded once per run, on first use.
    static const PaneArtwork artwork = [] {
        wxImage image;
        const wxString file = wxFileName("images", "ToolBar_Layout_01.png").GetFullPath();
        if (wxFileName::FileExists(file)) {
            // Silences the toolkit's error report for a file that exists but does not decode; the
            // built-in picture is then used instead.
            wxLogNull quiet;
            image.LoadFile(file, wxBITMAP_TYPE_ANY);
        }
        if (!image.IsOk()) image = BitmapFromImageData(LayoutToolImage(1, false), false).ConvertToImage();
        PaneArtwork a;
        // A picture under 3x3 pixels has no inside left once its one-pixel frame is cut away.
        if (!image.IsOk() || image.GetWidth() < 3 || image.GetHeight() < 3) return a;
        // The top-left pixel, part of the outer frame, gives the outline colour.
        a.border = wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0), wxALPHA_OPAQUE);
        // The inside starts at (1,1): a 32x32 picture keeps 30x30.
        a.image = image.GetSubImage(wxRect(1, 1, image.GetWidth() - 2, image.GetHeight() - 2));
        return a;
    }();
    return artwork;
}

}  // namespace

wxImage DrawLayoutPreview(const Layout& layout, int width, int height) {
    const PaneArtwork& artwork = GetPaneArtwork();
    if (width <= 0 || height <= 0) return wxImage();
    wxBitmap bitmap(width, height);
    wxMemoryDC dc(bitmap);
    if (!dc.IsOk()) return wxImage();
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();

    // a:b is the grid's aspect: 4:4 per cell, or 4:3 when m_panelSize is 2, multiplied by columns
    // and rows when the grid is not square. For example, 3 columns by 2 rows with m_panelSize 1
    // gives 12:8.
    int a = 4, b = layout.m_panelSize == 2 ? 3 : 4;
    if (layout.m_columns != layout.m_rows) {
        a *= layout.m_columns;
        b *= layout.m_rows;
    }
    // Fit the width first, then the height. A 2x2 grid at 4:4 in 42x32 first gives 42x42, which is
    // too tall, so it becomes 32x32, centred with ox 5 and oy 0.
    int previewWidth = width, previewHeight = a > 0 && b > 0 ? width * b / a : height;
    if (previewHeight > height && b > 0) {
        previewWidth = a * height / b;
        previewHeight = height;
    }
    const int ox = (width - previewWidth) / 2, oy = (height - previewHeight) / 2;

    wxPen pen(artwork.border, 1, wxPENSTYLE_SOLID);
    pen.SetJoin(wxJOIN_MITER);
    dc.SetPen(pen);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int i = 0; i < layout.CellCount(); ++i) {
        int x = 0, y = 0, cw = 0, ch = 0;
        // Cells the layout cannot place at this size are skipped.
        if (!layout.GetPaneRect(i, previewWidth, previewHeight, x, y, cw, ch)) continue;
        // One pixel more than the cell, so neighbouring outlines share their lines.
        int w = std::max(cw, 1) + 1, h = std::max(ch, 1) + 1;
        if (artwork.image.IsOk())
            dc.DrawBitmap(wxBitmap(artwork.image.Scale(w, h, wxIMAGE_QUALITY_NORMAL)), x + ox, y + oy, false);
        // The artwork was already drawn at full size; only the outline is clipped to the bitmap,
        // so its right and bottom lines stay visible.
        if (x + w + ox > width) w = width - x - ox;
        if (y + h + oy > height) h = height - y - oy;
        dc.DrawRectangle(x + ox, y + oy, w, h);
    }
    dc.SelectObject(wxNullBitmap);

    wxImage image = bitmap.ConvertToImage();
    // The black background becomes the mask, and InitAlpha turns that mask into an alpha channel,
    // so the toolbar shows through.
    image.SetMaskColour(0, 0, 0);
    if (!image.HasAlpha()) image.InitAlpha();
    return image;
}

// ---------------------------------------------------------------------------------------------
// The main window's layout tools

void MainFrame::OnLayoutTool(wxCommandEvent& event) {
    const int panes = event.GetId() - ID_LAYOUT_BASE;
    const bool widescreen = event.GetEventObject() == m_widescreenToolBar;
    const ::Layout layout = panes > 0 ? GetPredefinedLayout(panes, widescreen) : m_view->GetCustomLayout();
    // A count without a layout of its own would leave the panel without panes.
    if (layout.CellCount() == 0) return;

    // The maximised camera stays in pane 0 of the new arrangement.
    const int maximized = m_view->GetMaximizedChannel();
    if (maximized >= 0) m_view->SetPaneChannel(0, maximized);
    int resume = -1;
    for (int id : {ID_REWIND, ID_FAST_FORWARD, ID_PLAY})
        if (m_transportToolBar->GetToolState(id)) resume = id;

    m_view->StopPlayback();
    m_view->ResetMaximizedPane();
    m_view->SetPanePtz(0, false);
    m_view->ApplyLayout(layout);

    if (resume != -1) {
        m_transportToolBar->ToggleTool(resume, true);
        wxCommandEvent again(wxEVT_MENU, resume);
        again.SetEventObject(this);
        GetEventHandler()->ProcessEvent(again);
    }
}

void MainFrame::UpdateCustomLayoutTool() {
    if (!m_view) return;
    const ::Layout& custom = m_view->GetCustomLayout();
    const bool removed = m_widescreenToolBar->DeleteTool(ID_LAYOUT_BASE);
    if (custom.CellCount() > 0) {
        wxBitmap picture(DrawLayoutPreview(custom, 42, 32));
        m_widescreenToolBar->AddCheckTool(ID_LAYOUT_BASE, _("Custom Layout"), picture, wxNullBitmap,
                                          _("Show custom layout"));
        m_widescreenToolBar->Realize();
    } else if (removed) {
        m_widescreenToolBar->Realize();
    }
    UpdateLayoutTools();
}
