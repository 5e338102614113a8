// The main window as the pane menu sees it: its show/hide item of the transaction display.
#include <wx/splitter.h>

#include "app/MainFrame.h"

bool MainFrame::HasTransactionPage() { return GetCurrentSerialGrid() != nullptr; }

bool MainFrame::IsTransactionDisplayShown() { return m_videoSplitter && m_videoSplitter->IsSplit(); }

void MainFrame::ShowTransactionDisplay(bool show) { ShowSerialPanel(show); }
