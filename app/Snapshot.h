#pragma once
// One picture of what the pane panel shows: every pane in its layout at the pictures' own
// resolution, with the text of the current transaction beside it when asked.
#include <cstdint>
#include <memory>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class Layout;
class VideoPanel;

// What a snapshot reads of the pane panel.
class SnapshotPanes {
public:
    virtual ~SnapshotPanes() = default;
    virtual int GetPaneCount() const = 0;
    virtual int GetPaneChannel(int pane) const = 0;  // NO_CHANNEL for an empty pane
    // The pane shows a picture: its channel's decoder holds one and the pane is not without video.
    virtual bool PaneHasPicture(int pane) const = 0;
    virtual wxRect GetPaneSourceRect(int pane) = 0;
    virtual float GetPaneAspectRatio(int pane) = 0;
    virtual void GetContentAspect(int* x, int* y) = 0;
    virtual const Layout& GetLayout() const = 0;
    virtual wxBitmap RenderPaneToBitmap(int pane, int width, int height) = 0;
    // Time of the frame decoded last on any channel, -1 when none.
    virtual int64_t GetLastDecodedTime() const = 0;
};

std::unique_ptr<SnapshotPanes> CreateVideoPanelSnapshotPanes(VideoPanel* panel);

enum class SnapshotResult {
    kOk,
    kNoChannel,  // no pane shows a video channel
    kNoPicture,  // panes show channels, none has a picture yet
};

// Composes the snapshot; transactionText null adds no text block. The result is an empty
// bitmap unless *result is kOk.
wxBitmap ComposeSnapshot(SnapshotPanes& panes, const wxString* transactionText, const wxString& caption,
                         SnapshotResult* result);

// Saves a snapshot as JPEG with the handler's default quality; false when it could not be
// written, with the system's reason in *error. A file that cannot be written whole is not left
// behind, and one already there stays as it was.
bool SaveSnapshotJpeg(const wxBitmap& snapshot, const wxString& path, int* error = nullptr);
