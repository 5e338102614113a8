#pragma once
// The printed page: a header block (file, camera, capture and print times, the product title),
// two rules and the snapshot scaled to the space between them. Always exactly one page.
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/print.h>

class PrinterWrapper : public wxPrintout {
public:
    PrinterWrapper() : wxPrintout("Print Job") {}

    void SetContent(const wxBitmap& bitmap, const wxString& fileName, const wxString& cameraName,
                    const wxString& captureTime, const wxString& printTime);

    bool OnBeginDocument(int startPage, int endPage) override;
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
    bool OnPrintPage(int page) override;

    const wxBitmap& GetBitmap() const { return m_bitmap; }
    const wxString& GetFileName() const { return m_fileName; }
    const wxString& GetCameraName() const { return m_cameraName; }
    const wxString& GetCaptureTime() const { return m_captureTime; }
    const wxString& GetPrintTime() const { return m_printTime; }

private:
    wxBitmap m_bitmap;
    wxString m_fileName;
    wxString m_cameraName;
    wxString m_captureTime;
    wxString m_printTime;
};

// A time (ms since 1970 UTC) as the print header shows it: the locale's date and time in local
// time with the zone's offset; empty for no time (-1).
wxString FormatPrintTime(int64_t time);
