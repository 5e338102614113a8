/*
 * Looks up pictures compiled into the program by name in the generated table and turns their bytes
 * into toolkit images. Each per-purpose lookup builds or picks a table name from a command id,
 * pane count, cursor index or tree kind and goes through FindEmbeddedImage, getting an empty
 * ImageData when nothing matches. The two converters share ImageFromBytes, which adds the decoder
 * it needs on demand, so they work before start-up has registered handlers.
 */
#include "playback/EmbeddedImages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "app/CommandIds.h"
#include "playback/EmbeddedImageTable.h"

// Linear scan with exact name comparison; the first matching entry wins, so a duplicated name
// yields the earlier one.
ImageData FindEmbeddedImage(const char* name) {
  for (size_t i = 0; i < kEmbeddedImageCount; ++i)
    if (std::strcmp(kEmbeddedImages[i].name, name) == 0)
      return {kEmbeddedImages[i].bytes, kEmbeddedImages[i].length};
  return {};
}

ImageData TransportToolImage(int commandId) {
  switch (commandId) {
    case ID_REWIND: return FindEmbeddedImage("transport_rewind");
    case ID_REVERSE: return FindEmbeddedImage("transport_reverse");
    case ID_PAUSE: return FindEmbeddedImage("transport_pause");
    case ID_PLAY: return FindEmbeddedImage("transport_play");
    case ID_FAST_FORWARD: return FindEmbeddedImage("transport_fast_forward");
    case ID_GO_TO_BEGIN: return FindEmbeddedImage("transport_go_to_begin");
    case ID_FRAME_BACK: return FindEmbeddedImage("transport_frame_back");
    case ID_FRAME_FORWARD: return FindEmbeddedImage("transport_frame_forward");
    case ID_GO_TO_END: return FindEmbeddedImage("transport_go_to_end");
    // Any other command id gives an empty result without a table lookup.
    default: return {};
  }
}

ImageData LayoutToolImage(int paneCount, bool widescreen) {
  char name[32];
  // The pane count is zero-padded to two digits: 4 panes give "layout_04", widescreen 12 gives
  // "layout_wide_12"; a count without a picture finds nothing.
  std::snprintf(name, sizeof name, widescreen ? "layout_wide_%02d" : "layout_%02d", paneCount);
  return FindEmbeddedImage(name);
}

ImageData PtzCursorImage(int index) {
  // Only 0 to 9 build a name, "cursor_0" to "cursor_9"; anything else is empty at once.
  if (index < 0 || index > 9) return {};
  return FindEmbeddedImage(("cursor_" + std::to_string(index)).c_str());
}

ImageData PtzBlockedOverlayImage() { return FindEmbeddedImage("cursor_blocked"); }

ImageData WindowIconImage() { return FindEmbeddedImage("icon_clipora"); }

ImageData CameraTreeImage(int kind) {
  static const char* const names[] = {"tree_root", "tree_camera", "tree_audio", "tree_port"};
  // Keeps the index inside names, whose four entries match kinds 0 to 3.
  if (kind < 0 || kind > 3) return {};
  return FindEmbeddedImage(names[kind]);
}

namespace {

// The start-up registers the image handlers, but these functions also serve before that
// (and in tools and tests), so make sure the one they need is there.
void EnsureHandler(wxBitmapType type) {
  // Only PNG and ICO handlers are added here; another unregistered type stays without one and
  // LoadFile then fails.
  if (wxImage::FindHandler(type)) return;
  if (type == wxBITMAP_TYPE_PNG)
    wxImage::AddHandler(new wxPNGHandler);
  else if (type == wxBITMAP_TYPE_ICO)
    wxImage::AddHandler(new wxICOHandler);
}

wxImage ImageFromBytes(const unsigned char* bytes, size_t length, wxBitmapType type) {
  // Null or empty input returns an invalid image without adding handlers.
  if (!bytes || length == 0) return wxImage();
  EnsureHandler(type);
  wxLogNull quiet;  // bad bytes give an invalid picture, not an error box
  wxMemoryInputStream stream(bytes, length);
  wxImage image;
  image.LoadFile(stream, type);
  return image;
}

}  // namespace

wxIcon IconFromImageData(const unsigned char* bytes, size_t length) {
  wxIcon icon;
  const wxImage image = ImageFromBytes(bytes, length, wxBITMAP_TYPE_ICO);
  // Undecodable ICO bytes leave the default-constructed, invalid icon.
  if (image.IsOk()) icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

wxBitmap BitmapFromImageData(const unsigned char* bytes, size_t length, bool alpha) {
  wxImage image = ImageFromBytes(bytes, length, wxBITMAP_TYPE_PNG);
  if (!image.IsOk()) return wxBitmap();
  // Pictures drawn with their own alpha channel keep it; only masked ones get one made.
  if (alpha && !image.HasAlpha()) image.InitAlpha();
  return wxBitmap(image);
}
