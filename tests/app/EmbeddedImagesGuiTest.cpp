/*
 * Tests the program's built-in pictures. Each accessor returns an ImageData byte span, which the
 * helpers here either read as a raw PNG header or decode with wxWidgets. The tests check the sizes
 * and pixel formats of the transport and tree icons, and that each layout button draws as many
 * panes as its predefined layout has cells. They also check that PTZ cursors leave their hot spots
 * unmasked, and the conversions to wxBitmap and wxIcon, including alpha built from a mask and a
 * quiet failure on junk bytes.
 */
#include "app/EmbeddedImages.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/mstream.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "playback/Layout.h"

namespace {

// Width, height, bit depth and colour type straight from the PNG header bytes.
struct PngHeader {
  // Zero sizes and a colourType of -1 mark bytes that are not a PNG.
  int width = 0, height = 0, depth = 0, colourType = -1;
};

// Reads IHDR, which follows the 8-byte signature as the first chunk: width at byte 16, height at
// 20, bit depth at 24, colour type at 25. Data shorter than 26 bytes, or without "PNG" at bytes 1
// to 3, gives the default header.
PngHeader ReadPngHeader(const ImageData& d) {
  PngHeader h;
  if (d.length < 26 || std::string(reinterpret_cast<const char*>(d.bytes) + 1, 3) != "PNG")
    return h;
  // Big-endian 32-bit read; for example, bytes 00 00 00 18 at offset 16 give a width of 24.
  auto be32 = [&](size_t at) {
    return (d.bytes[at] << 24) | (d.bytes[at + 1] << 16) | (d.bytes[at + 2] << 8) | d.bytes[at + 3];
  };
  h.width = be32(16);
  h.height = be32(20);
  h.depth = d.bytes[24];
  h.colourType = d.bytes[25];
  return h;
}

wxImage Decode(const ImageData& d) {
  // wxImage cannot read a PNG stream without the PNG handler, so it is registered on first use and
  // only once.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream in(d.bytes, d.length);
  return wxImage(in, wxBITMAP_TYPE_PNG);
}

// Number of 4-connected regions of pixels that are not the frame colour.
int CountPanes(const wxImage& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  // One flag per pixel, indexed y * w + x, marks pixels that already belong to a counted region.
  std::vector<char> seen(w * h, 0);
  auto isFrame = [&](int x, int y) {
    // The frame colour is RGB 0,102,204; the layout test reads the same value from the one-pane
    // picture's corner.
    return image.GetRed(x, y) == 0 && image.GetGreen(x, y) == 102 && image.GetBlue(x, y) == 204;
  };
  int regions = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each pixel that is neither seen nor frame colour starts a new region. The flood fill below
      // then marks the whole region, so a region is counted once whatever its shape.
      if (seen[y * w + x] || isFrame(x, y)) continue;
      ++regions;
      std::vector<std::pair<int, int>> stack{{x, y}};
      // Pixels are marked when pushed, not when popped, so no pixel enters the stack twice.
      seen[y * w + x] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        const int next[4][2] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (auto& n : next) {
          // Neighbours off the image are skipped, so a region touching an edge ends there.
          if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
          if (seen[n[1] * w + n[0]] || isFrame(n[0], n[1])) continue;
          seen[n[1] * w + n[0]] = 1;
          stack.push_back({n[0], n[1]});
        }
      }
    }
  return regions;
}

bool IsMagenta(const wxImage& image, int x, int y) {
  return image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 255;
}

}  // namespace

TEST(EmbeddedImages, TransportAndTreePicturesAreRgbaPngs) {
  std::set<std::string> distinct;
  // Covers the ids from ID_REWIND to ID_GO_TO_END. The set of distinct byte strings must reach
  // nine, so the range holds nine ids and every picture is different.
  for (int id = ID_REWIND; id <= ID_GO_TO_END; ++id) {
    const ImageData d = TransportToolImage(id);
    ASSERT_FALSE(d.IsEmpty()) << id;
    const PngHeader h = ReadPngHeader(d);
    EXPECT_EQ(h.width, 24) << id;
    EXPECT_EQ(h.height, 24) << id;
    EXPECT_EQ(h.depth, 8) << id;
    EXPECT_EQ(h.colourType, 6) << id;  // RGBA
    distinct.insert(std::string(reinterpret_cast<const char*>(d.bytes), d.length));
  }
  EXPECT_EQ(distinct.size(), 9u);
  // An id that is not a transport tool, such as ID_OPEN, gives empty data, as does tree kind 4
  // below.
  EXPECT_TRUE(TransportToolImage(ID_OPEN).IsEmpty());
  for (int kind = 0; kind < 4; ++kind) {
    const PngHeader h = ReadPngHeader(CameraTreeImage(kind));
    EXPECT_EQ(h.width, 16) << kind;
    EXPECT_EQ(h.height, 16) << kind;
    EXPECT_EQ(h.colourType, 6) << kind;
  }
  EXPECT_TRUE(CameraTreeImage(4).IsEmpty());
  EXPECT_TRUE(FindEmbeddedImage("no such picture").IsEmpty());
}

TEST(EmbeddedImages, LayoutToolsDrawTheirLayouts) {
  struct Tool {
    int count;
    bool wide;
    int width;
  };
  // Square layouts draw 32x32 and wide ones 42x32. Each picture must show as many non-frame
  // regions as GetPredefinedLayout's CellCount; for example, the 4-pane button shows 4 separate
  // panes.
  const Tool tools[] = {{1, false, 32},  {4, false, 32},  {6, false, 32}, {7, false, 32},
                        {8, false, 32},  {9, false, 32},  {10, false, 32}, {13, false, 32},
                        {16, false, 32}, {6, true, 42},   {12, true, 42}};
  for (const Tool& t : tools) {
    SCOPED_TRACE(std::to_string(t.count) + (t.wide ? " wide" : ""));
    const ImageData d = LayoutToolImage(t.count, t.wide);
    ASSERT_FALSE(d.IsEmpty());
    const wxImage image = Decode(d);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(t.width, 32));
    EXPECT_EQ(CountPanes(image), GetPredefinedLayout(t.count, t.wide).CellCount());
  }
  // The custom-layout preview takes its border colour from the one-pane picture's corner.
  const wxImage one = Decode(LayoutToolImage(1, false));
  EXPECT_EQ(one.GetRed(0, 0), 0);
  EXPECT_EQ(one.GetGreen(0, 0), 102);
  EXPECT_EQ(one.GetBlue(0, 0), 204);
  // Passes if there is no alpha channel or the corner is fully opaque, so the frame colour is what
  // actually shows.
  EXPECT_TRUE(!one.HasAlpha() || one.GetAlpha(0, 0) == 255);  // opaque
}

TEST(EmbeddedImages, CursorsPointAtTheirHotSpots) {
  for (int i = 0; i <= 9; ++i) {
    SCOPED_TRACE(i);
    const ImageData d = PtzCursorImage(i);
    const PngHeader h = ReadPngHeader(d);
    EXPECT_EQ(h.width, 32);
    EXPECT_EQ(h.height, 32);
    EXPECT_EQ(h.colourType, 2);  // RGB: the mask colour does the transparency
    const wxImage image = Decode(d);
    ASSERT_TRUE(image.IsOk());
    // Cursors 0 to 8 have hot spots on a 3x3 grid with step 15; for example, i = 5 gives (15*2,
    // 15*1) = (30, 15). Cursor 9 has its own spot at (9, 8).
    const int hx = i == 9 ? 9 : 15 * (i % 3), hy = i == 9 ? 8 : 15 * (i / 3);
    EXPECT_FALSE(IsMagenta(image, hx, hy)) << "hot spot " << hx << "," << hy;
    // Most of the picture is the mask colour.
    int masked = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) masked += IsMagenta(image, x, y);
    // More than 512 of the 1024 pixels must be the magenta mask colour.
    EXPECT_GT(masked, 32 * 32 / 2);
  }
  // Indexes outside 0 to 9 give empty data on both sides.
  EXPECT_TRUE(PtzCursorImage(10).IsEmpty());
  EXPECT_TRUE(PtzCursorImage(-1).IsEmpty());
  const wxImage blocked = Decode(PtzBlockedOverlayImage());
  ASSERT_TRUE(blocked.IsOk());
  EXPECT_EQ(blocked.GetSize(), wxSize(32, 32));
  // The corner of the blocked overlay is the mask colour, so the overlay is transparent there.
  EXPECT_TRUE(IsMagenta(blocked, 0, 0));
}

TEST(EmbeddedImages, IconAndBitmapConversions) {
  const ImageData ico = WindowIconImage();
  const wxIcon icon = IconFromImageData(ico.bytes, ico.length);
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetWidth(), 32);
  EXPECT_EQ(icon.GetHeight(), 32);

  // A picture with its own alpha keeps it (no second alpha channel is made over it).
  const ImageData play = TransportToolImage(ID_PLAY);
  const wxBitmap withAlpha = BitmapFromImageData(play, true);
  ASSERT_TRUE(withAlpha.IsOk());
  const wxImage back = withAlpha.ConvertToImage();
  ASSERT_TRUE(back.HasAlpha());
  // The transport picture's own alpha survives the conversion: a transparent corner and an opaque
  // centre.
  EXPECT_EQ(back.GetAlpha(0, 0), 0);  // transparent corner
  EXPECT_EQ(back.GetAlpha(12, 12), 255);

  // A picture without alpha gets one from its mask: mask colour transparent, the rest opaque.
  wxImage masked(4, 2);
  // A 4x2 image in one colour, with a single magenta pixel at (1,1) declared as the mask colour,
  // is saved to PNG in memory so it goes through the same byte interface as the built-in pictures.
  masked.SetRGB(wxRect(0, 0, 4, 2), 10, 20, 30);
  masked.SetRGB(1, 1, 255, 0, 255);
  masked.SetMaskColour(255, 0, 255);
  wxMemoryOutputStream out;
  ASSERT_TRUE(masked.SaveFile(out, wxBITMAP_TYPE_PNG));
  std::vector<unsigned char> bytes(out.GetLength());
  out.CopyTo(bytes.data(), bytes.size());
  // Only (1,1), the masked pixel, may become transparent; (0,0) and (3,1) stand for all the other
  // pixels.
  const wxImage made = BitmapFromImageData(bytes.data(), bytes.size(), true).ConvertToImage();
  ASSERT_TRUE(made.HasAlpha());
  EXPECT_EQ(made.GetAlpha(1, 1), 0);
  EXPECT_EQ(made.GetAlpha(0, 0), 255);
  EXPECT_EQ(made.GetAlpha(3, 1), 255);

  // Undecodable bytes give invalid results, quietly.
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_FALSE(BitmapFromImageData(junk, sizeof junk, true).IsOk());
  EXPECT_FALSE(IconFromImageData(junk, sizeof junk).IsOk());
  // A null pointer with length 0 also gives an invalid bitmap rather than failing.
  EXPECT_FALSE(BitmapFromImageData(nullptr, 0, false).IsOk());
}
