// The main window's side of the transaction display: following the playback time, keeping the
// shown page's sizes and the page change.
#include <wx/notebook.h>

#include "app/MainFrame.h"
#include "app/SerialGrid.h"
#include "app/SerialPanel.h"

SerialGrid* MainFrame::GetCurrentSerialGrid() const {
    SerialNotebookPanel* page = GetCurrentSerialPage(m_serialPanel);
    return page ? page->GetGrid() : nullptr;
}

void MainFrame::FollowTime(int64_t time) {
    if (SerialGrid* grid = GetCurrentSerialGrid()) grid->FollowTime(time);
}

void MainFrame::UpdateTransactionSizes() {
    if (SerialGrid* grid = GetCurrentSerialGrid()) grid->UpdateSizes();
}

void MainFrame::OnNotebookPageChanged(wxBookCtrlEvent& event) {
    const int selected = event.GetSelection();
    if (m_serialNotebook && selected >= 0 && static_cast<size_t>(selected) < m_serialNotebook->GetPageCount()) {
        auto* page = wxDynamicCast(m_serialNotebook->GetPage(selected), SerialNotebookPanel);
        if (page && page->GetGrid()) {
            page->GetGrid()->UpdateSizes();
            page->GetGrid()->FollowTime(m_view->GetClock());
        }
    }
    event.Skip();
}
