#pragma once
// Pictures compiled into the program (sources in resources/images) and the two functions that
// turn their bytes into toolkit bitmaps and icons. Lives beside the panes because both the
// panes and the main window use the pictures.
#include <cstddef>

#include <wx/bitmap.h>
#include <wx/icon.h>

struct ImageData {
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  bool IsEmpty() const { return bytes == nullptr || length == 0; }
};

// A picture by its name in the generated table ("transport_play", "cursor_4", ...); empty when
// there is none.
ImageData FindEmbeddedImage(const char* name);

// 24 x 24 RGBA PNG of a transport tool, by command id ID_REWIND..ID_GO_TO_END.
ImageData TransportToolImage(int commandId);
// Layout tool PNG: 32 x 32 for 1, 4, 6, 7, 8, 9, 10, 13, 16 panes; 42 x 32 for the widescreen
// 6 and 12. The one-pane picture doubles as the custom-layout preview's pane artwork.
ImageData LayoutToolImage(int paneCount, bool widescreen);
// 32 x 32 RGB PNGs on the mask colour (255, 0, 255): pan cursor of 3 x 3 cell `index` (0..8,
// 4 zooms), 9 the rubber band; and the overlay that marks a blocked direction.
ImageData PtzCursorImage(int index);
ImageData PtzBlockedOverlayImage();
// The 32 x 32 window icon in ICO format.
ImageData WindowIconImage();
// 16 x 16 RGBA PNG of a camera tree item kind: 0 root, 1 video, 2 audio, 3 transaction port.
ImageData CameraTreeImage(int kind);

// Bytes in ICO format to an icon; undecodable bytes give an invalid icon.
wxIcon IconFromImageData(const unsigned char* bytes, size_t length);
// Bytes in PNG format to a bitmap. With alpha, an image without an alpha channel gets one
// from its mask (mask colour transparent, everything else opaque). Undecodable bytes give an
// invalid bitmap.
wxBitmap BitmapFromImageData(const unsigned char* bytes, size_t length, bool alpha);
inline wxBitmap BitmapFromImageData(const ImageData& image, bool alpha) {
  return BitmapFromImageData(image.bytes, image.length, alpha);
}
