/*
 * Draws the single printed page: label and value pairs with a title, a rule below them, the stored
 * bitmap scaled to fit and centred beneath, and a closing rule near the bottom. SetContent stores
 * what OnPrintPage later draws. Every coordinate is in logical units, which OnPrintPage scales to
 * roughly screen pixels. FormatPrintTime gives the text for the time fields.
 */
#include "app/PrinterWrapper.h"

#include <wx/dc.h>

#include "playback/PlaybackTypes.h"
#include "playback/TimeText.h"

void PrinterWrapper::SetContent(const wxBitmap& bitmap, const wxString& fileName, const wxString& cameraName,
                                const wxString& captureTime, const wxString& printTime) {
    m_bitmap = bitmap;
    m_fileName = fileName;
    m_cameraName = cameraName;
    m_captureTime = captureTime;
    m_printTime = printTime;
}

bool PrinterWrapper::OnBeginDocument(int startPage, int endPage) {
    return wxPrintout::OnBeginDocument(startPage, endPage);
}

// Every range is page 1 to 1, matching HasPage, so the print dialog offers no choice of pages.
void PrinterWrapper::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
    *minPage = *maxPage = *pageFrom = *pageTo = 1;
}

bool PrinterWrapper::OnPrintPage(int page) {
    wxDC* dc = GetDC();
    if (page != 1 || !dc) return false;

    int printerPpi = 0, printerPpiY = 0, screenPpi = 0, screenPpiY = 0, pageWidth = 0, pageHeight = 0;
    GetPPIPrinter(&printerPpi, &printerPpiY);
    GetPPIScreen(&screenPpi, &screenPpiY);
    GetPageSizePixels(&pageWidth, &pageHeight);
    int dcWidth = 0, dcHeight = 0;
    dc->GetSize(&dcWidth, &dcHeight);
    // A device that reports no resolution or page would give an infinite scale.
    if (printerPpi <= 0 || screenPpi <= 0 || pageWidth <= 0 || dcWidth <= 0 || dcHeight <= 0) return false;

    // One logical unit is about one screen pixel.
    const float scale = static_cast<float>(printerPpi) / static_cast<float>(screenPpi) *
                        static_cast<float>(dcWidth) / static_cast<float>(pageWidth);
    dc->SetDeviceOrigin(0, 0);
    dc->SetUserScale(scale, scale);
    // For example, a 600 ppi printer, a 96 ppi screen and a DC as wide as the page give a scale of
    // 6.25, so a page 4800 pixels wide is 768 logical units across.
    const float r = 1.0f / scale;
    const int logicalWidth = static_cast<int>(static_cast<float>(dcWidth) * r);
    const int logicalHeight = static_cast<int>(static_cast<float>(dcHeight) * r);

    dc->SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial",
                       wxFONTENCODING_SYSTEM));
    const struct {
        int y;
        wxString label;
        const wxString& value;
    } lines[] = {
        {40, _("File Name:"), m_fileName},
        {55, _("Camera Name:"), m_cameraName},
        {70, _("Date/Time of Capture:"), m_captureTime},
        {85, _("Date/Time of Print:"), m_printTime},
    };
    for (const auto& line : lines) {
        dc->DrawText(line.label, 10, line.y);
        dc->DrawText(line.value, 175, line.y);
    }
    const wxString title = _("Network Video Recorder");
    dc->DrawText(title, logicalWidth - dc->GetTextExtent(title).GetWidth() - 10, 85);
    dc->DrawLine(5, 102, logicalWidth - 5, 102);

    const int availableWidth = logicalWidth - 12;
    // The 212 units cover the header above the picture, which starts at 110, and the margin below
    // it at the bottom.
    const int availableHeight = logicalHeight - 212;
    // A page too small for the header leaves no room for the picture: a negative factor
    // would ask for a picture of negative size.
    if (m_bitmap.IsOk() && availableWidth > 0 && availableHeight > 0) {
        const float fx = static_cast<float>(availableWidth) / static_cast<float>(m_bitmap.GetWidth());
        const float fy = static_cast<float>(availableHeight) / static_cast<float>(m_bitmap.GetHeight());
        // The smaller factor keeps the aspect ratio and fits both sides: a 640×480 bitmap in
        // 756×500 gives fx 1.18 and fy 1.04, so it is drawn 666×500.
        const float f = fx < fy ? fx : fy;
        const int scaledWidth = static_cast<int>(static_cast<float>(m_bitmap.GetWidth()) * f);
        const int scaledHeight = static_cast<int>(static_cast<float>(m_bitmap.GetHeight()) * f);
        if (scaledWidth > 0 && scaledHeight > 0) {
            // From here on the stored bitmap, and so GetBitmap, holds this scaled copy.
            m_bitmap = wxBitmap(m_bitmap.ConvertToImage().Scale(scaledWidth, scaledHeight, wxIMAGE_QUALITY_NORMAL));
            // The picture is centred across the whole DC width, and the rectangle drawn first
            // outlines it with the current pen.
            const int x = static_cast<int>(static_cast<float>(dcWidth) * r - static_cast<float>(scaledWidth)) / 2;
            dc->DrawRectangle(x, 110, scaledWidth, scaledHeight);
            dc->DrawBitmap(m_bitmap, x, 110, true);
        }
    }
    dc->DrawLine(5, logicalHeight - 105, logicalWidth - 5, logicalHeight - 105);
    return true;
}

wxString FormatPrintTime(int64_t time) {
    if (time == INVALID_TIME) return wxString();
    // The milliseconds since the epoch become a wxDateTime, and %x %X are the locale's date and
    // time.
    const wxDateTime t{wxLongLong(time)};
    return t.Format("%x %X") + FormatGmtOffset(t);
}
