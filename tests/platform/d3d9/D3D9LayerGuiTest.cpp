// Our Direct3D 9 layer and D3DX on the display of the test: conversion of every frame format,
// presenting into a real X window, the injected failures, and the D3DX drawing.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>
// After gtest: Xlib's macros would rename gtest's own identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9TestControl.h"
#include "platform/d3dx9/D3DX9.h"
#include "tests/support/TestSupport.h"

namespace {

struct Released {
    void operator()(IUnknown* object) const
    {
        if (object)
            object->Release();
    }
};

// Windowed present parameters with one back buffer, discard swap effect and immediate
// presentation; a window of 0 gives a chain with nothing to present to, used here as an off-screen
// render target.
D3DPRESENT_PARAMETERS Parameters(UINT width, UINT height, HWND window)
{
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = 1;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// Each test gets a freshly reset test control, a Direct3D object and a 1x1 windowless device;
// pictures are drawn into additional swap chains made through BackBuffer, which the test releases
// itself.
class D3D9Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting before creation keeps failure switches left by an earlier test from reaching
        // Direct3DCreate9 or CreateDevice.
        d3d9test::ResetControl();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = Parameters(1, 1, 0);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_device), D3D_OK);
    }
    // The device is released before the Direct3D object, and the control is reset last so a switch
    // a test turned on cannot stay on for the next test.
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        d3d9test::ResetControl();
    }

    // A render-target-like surface without a window: an additional swap chain's back buffer.
    IDirect3DSurface9* BackBuffer(UINT width, UINT height, IDirect3DSwapChain9** chain, HWND window = 0)
    {
        // The caller owns both the chain written through `chain` and the returned surface and
        // releases both; a failed CreateAdditionalSwapChain returns null.
        D3DPRESENT_PARAMETERS p = Parameters(width, height, window);
        if (m_device->CreateAdditionalSwapChain(&p, chain) != D3D_OK)
            return nullptr;
        // Starts null so that a GetBackBuffer call that writes nothing still gives the caller a
        // null to check.
        IDirect3DSurface9* back = nullptr;
        (*chain)->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
        return back;
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

// Reads a pixel as four bytes, as in the back buffers used here, and drops the top byte so alpha
// never enters a comparison with a 0xRRGGBB colour.
uint32_t PixelAt(IDirect3DSurface9* surface, int x, int y)
{
    D3DLOCKED_RECT locked;
    // The value returned on a failed lock has bits above the low 24, so it equals no value a
    // successful read returns and every colour check fails.
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return 0xDEADBEEF;
    uint32_t value;
    std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    surface->UnlockRect();
    return value & 0xFFFFFF;
}

// True when each of the three low bytes of a and b differ by at most tolerance; the top byte is
// ignored. For example 0xFE0203 and 0xFF0000 pass with tolerance 3 but not with 2.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Limited-range BT.601 values of pure colours, from the standard's matrix.
struct Yuv {
    // Y, U and V are written into YUV frames; rgb, as 0xRRGGBB, is what a correct conversion
    // should read back, and what RGB frames are painted with.
    uint8_t y, u, v;
    uint32_t rgb;
};
const Yuv kRed{81, 90, 240, 0xFF0000};
const Yuv kBlue{41, 240, 110, 0x0000FF};

// Writes a picture whose left half is `left` and right half `right` in the surface's layout.
void Paint(IDirect3DSurface9* surface, D3DFORMAT format, int width, int height, const Yuv& left, const Yuv& right)
{
    D3DLOCKED_RECT locked;
    // Every pixel of the width x height picture is written below, so the lock discards the old
    // contents.
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    const int p = locked.Pitch;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The split is at width / 2, which is even for every width used here (32 and 300), so
            // no 2x2 chroma block and no YUY2/UYVY pixel pair straddles the two colours.
            const Yuv& c = x < width / 2 ? left : right;
            uint8_t* row = bits + y * p;
            switch (format) {
            case D3DFMT_I420:
            case D3DFMT_YV12:
            case D3DFMT_NV12: {
                row[x] = c.y;
                // 4:2:0 chroma starts right after height luma rows of full pitch; the four pixels
                // of a 2x2 block write the same chroma position with the same value.
                uint8_t* chroma = bits + p * height;
                if (format == D3DFMT_NV12) {
                    // NV12 interleaves U and V in one plane at full pitch: pixel (5, 3) writes
                    // bytes 4 and 5 of chroma row 1.
                    chroma[(y / 2) * p + (x / 2) * 2] = c.u;
                    chroma[(y / 2) * p + (x / 2) * 2 + 1] = c.v;
                } else {
                    // I420 keeps U before V, YV12 V before U.
                    const int quarter = (p / 2) * (height / 2);
                    // Each planar chroma plane is p/2 wide and height/2 tall, so the second starts
                    // quarter bytes in. With a pitch of 64 and a height of 32, quarter is 512 and
                    // pixel (10, 5) lands at 2*32 + 5 = 69 in each plane.
                    const int at = (y / 2) * (p / 2) + x / 2;
                    const bool uFirst = format == D3DFMT_I420;
                    chroma[(uFirst ? 0 : quarter) + at] = c.u;
                    chroma[(uFirst ? quarter : 0) + at] = c.v;
                }
                break;
            }
            case D3DFMT_YUY2:
            case D3DFMT_UYVY: {
                // Two pixels share four bytes, Y0 U Y1 V for YUY2 and U Y0 V Y1 for UYVY; for x =
                // 5 the pair starts 8 bytes in and Y goes to byte 2 (YUY2) or byte 3 (UYVY).
                uint8_t* pair = row + (x / 2) * 4;
                const bool yFirst = format == D3DFMT_YUY2;
                pair[yFirst ? (x % 2) * 2 : 1 + (x % 2) * 2] = c.y;
                pair[yFirst ? 1 : 0] = c.u;
                pair[yFirst ? 3 : 2] = c.v;
                break;
            }
            case D3DFMT_R8G8B8:
                // Three bytes per pixel, blue first, since the low byte of rgb is blue.
                row[x * 3] = c.rgb & 0xFF;
                row[x * 3 + 1] = (c.rgb >> 8) & 0xFF;
                row[x * 3 + 2] = c.rgb >> 16;
                break;
            default:
                // On a little-endian host the copy lays rgb out as blue, green, red; the fourth
                // byte then becomes 255 for an opaque alpha.
                std::memcpy(row + x * 4, &c.rgb, 4);
                row[x * 4 + 3] = 255;
                break;
            }
        }
    }
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
}

TEST_F(D3D9Layer, StretchRectConvertsEachFormatWithItsPlaneLayoutAndScales)
{
    const D3DFORMAT formats[] = {D3DFMT_I420, D3DFMT_YV12,   D3DFMT_NV12,    D3DFMT_YUY2,
                                 D3DFMT_UYVY, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8};
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(64, 32, &chain);
    ASSERT_NE(back, nullptr);
    for (D3DFORMAT format : formats) {
        SCOPED_TRACE(format);
        IDirect3DSurface9* frame = nullptr;
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(64, 32, format, D3DPOOL_DEFAULT, &frame, nullptr), D3D_OK);
        Paint(frame, format, 64, 32, kRed, kBlue);
        // Refilled green for each format, so a pixel a conversion fails to write reads green
        // rather than a previous format's colour.
        ASSERT_EQ(m_device->ColorFill(back, nullptr, 0xFF00FF00), D3D_OK);
        // 1:1, then the whole frame into the top-left quarter, then only the frame's right half.
        ASSERT_EQ(m_device->StretchRect(frame, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
        // A tolerance of 6 per channel absorbs YUV-to-RGB rounding; (4, 4) lies in the red left
        // half and (60, 28) in the blue right half.
        EXPECT_TRUE(Near(PixelAt(back, 4, 4), kRed.rgb, 6)) << std::hex << PixelAt(back, 4, 4);
        EXPECT_TRUE(Near(PixelAt(back, 60, 28), kBlue.rgb, 6)) << std::hex << PixelAt(back, 60, 28);
        RECT quarter{0, 0, 32, 16};
        ASSERT_EQ(m_device->StretchRect(frame, nullptr, back, &quarter, D3DTEXF_NONE), D3D_OK);
        EXPECT_TRUE(Near(PixelAt(back, 4, 4), kRed.rgb, 6));
        // Scaled into 32x16, the blue half starts at x = 16, so (28, 12) is blue.
        EXPECT_TRUE(Near(PixelAt(back, 28, 12), kBlue.rgb, 6));
        // (4, 20) is below the 16-row destination and still shows the red of the 1:1 stretch,
        // since the back buffer was not refilled in between.
        EXPECT_TRUE(Near(PixelAt(back, 4, 20), kRed.rgb, 6)) << "outside the destination stays";
        RECT rightHalf{32, 0, 64, 32};
        // Only source columns 32..63, the blue half, are stretched over the whole back buffer, so
        // even its top-left corner turns blue.
        ASSERT_EQ(m_device->StretchRect(frame, &rightHalf, back, nullptr, D3DTEXF_NONE), D3D_OK);
        EXPECT_TRUE(Near(PixelAt(back, 2, 2), kBlue.rgb, 6)) << std::hex << PixelAt(back, 2, 2);
        frame->Release();
    }
    back->Release();
    chain->Release();
}

// libswscale's own bilinear conversion of a 4:2:0 crop straight into B,G,R bytes, limited range.
std::vector<uint8_t> LibraryPicture(const uint8_t* const planes[3], const int pitches[3], int width, int height,
                                    int outWidth, int outHeight)
{
    // Converts planar 4:2:0 at width x height to packed BGR24 at the output size with bilinear
    // filtering; the planes may point into a larger surface, since each comes with its own pitch.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, outWidth, outHeight, AV_PIX_FMT_BGR24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Source range 0 marks limited-range input and destination range 1 full-range output;
    // brightness 0, and contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point), leave the
    // picture otherwise unchanged.
    sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    // Rows get 64 bytes of slack and the buffer 64 more; the loop below keeps outWidth*3 bytes of
    // each row, so 800x500 gives 2400-byte rows and 1,200,000 bytes in all.
    const int pitch = outWidth * 3 + 64;
    std::vector<uint8_t> rows(size_t(pitch) * outHeight + 64), packed;
    uint8_t* out[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int outPitch[4] = {pitch, 0, 0, 0};
    const uint8_t* in[4] = {planes[0], planes[1], planes[2], nullptr};
    const int inPitch[4] = {pitches[0], pitches[1], pitches[2], 0};
    sws_scale(sws, in, inPitch, 0, height, out, outPitch);
    sws_freeContext(sws);
    for (int y = 0; y < outHeight; ++y)
        packed.insert(packed.end(), rows.begin() + size_t(y) * pitch, rows.begin() + size_t(y) * pitch + outWidth * 3);
    return packed;
}

// What the device's stretch of a 4:2:0 frame gives at the sizes panes show: libswscale's
// bilinear picture to within its own rounding, as the software renderer's pictures are; the
// back buffer around the destination stays as it was. Rows of panes narrowed to a few rows are
// made by the library with code of its own: only the worst difference holds there.
TEST_F(D3D9Layer, StretchedFramesAreTheLibrarysBilinearPicture)
{
    // Source corners are all even, so the chroma of a crop starts on a whole sample and the
    // library can be given the same crop.
    struct Case {
        D3DFORMAT format;
        int width, height;           // frame surface
        RECT source, destination;   // in the surface and in a 1700x1300 back buffer
    } cases[] = {
        {D3DFMT_I420, 704, 576, {0, 0, 704, 576}, {134, 0, 1468, 1000}},    // one pane, widened
        {D3DFMT_YV12, 704, 576, {0, 0, 704, 576}, {0, 0, 800, 500}},        // four panes
        {D3DFMT_I420, 704, 576, {0, 0, 704, 576}, {2, 2, 398, 248}},        // sixteen panes
        {D3DFMT_I420, 704, 576, {100, 50, 402, 252}, {10, 20, 810, 620}},   // digital zoom
        {D3DFMT_I420, 1920, 1088, {0, 0, 1920, 1088}, {0, 100, 1600, 1000}},
        {D3DFMT_YV12, 176, 144, {0, 0, 176, 144}, {50, 0, 1650, 1300}},     // the strongest enlargement
        {D3DFMT_I420, 704, 576, {0, 0, 704, 576}, {0, 0, 120, 96}},         // narrowed below a third
        {D3DFMT_I420, 704, 576, {0, 0, 704, 576}, {0, 0, 600, 576}},        // as tall: the library's own path
        {D3DFMT_I420, 704, 576, {0, 0, 704, 576}, {40, 40, 744, 616}},      // 1:1
    };
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(1700, 1300, &chain);
    ASSERT_NE(back, nullptr);
    for (const Case& c : cases) {
        const int dw = c.destination.right - c.destination.left, dh = c.destination.bottom - c.destination.top;
        const int sw = c.source.right - c.source.left, sh = c.source.bottom - c.source.top;
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " to " + std::to_string(dw) + "x" +
                     std::to_string(dh));
        IDirect3DSurface9* frame = nullptr;
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(c.width, c.height, c.format, D3DPOOL_DEFAULT, &frame, nullptr),
                  D3D_OK);
        // A lit scene with edges under sensor noise, in the surface's own plane order.
        D3DLOCKED_RECT locked;
        ASSERT_EQ(frame->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        // half is the chroma pitch; the two chroma planes follow the luma, each half the pitch and
        // height / 2 rows, U first for I420 and V first for YV12.
        const int pitch = locked.Pitch, half = pitch / 2;
        uint8_t* luma = bits;
        uint8_t* first = bits + size_t(pitch) * c.height;
        uint8_t* second = first + size_t(half) * (c.height / 2);
        uint8_t* u = c.format == D3DFMT_I420 ? first : second;
        uint8_t* v = c.format == D3DFMT_I420 ? second : first;
        // Seeding from the destination size gives each case its own noise, repeated on every run.
        uint32_t seed = uint32_t(dw * 7 + dh);
        // A linear congruential step; its top byte minus 128 lies in -128..127, and the /8 below
        // turns that into -16..15 per sample.
        auto noise = [&seed] { return seed = seed * 1664525u + 1013904223u, int(seed >> 24) - 128; };
        // Luma is a ramp from 40 rising by up to 160 across the width, plus 30 on alternate
        // 24-pixel squares, plus noise, clamped; at x = 352 of 704 in a raised square the base is
        // 40 + 80 + 30 = 150.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                luma[size_t(y) * pitch + x] =
                    uint8_t(std::clamp(40 + x * 160 / c.width + ((x / 24 + y / 24) % 2) * 30 + noise() / 8, 0, 255));
        // Before noise, U runs from 113 to 143 down the picture and V from 143 to 113 across it.
        for (int y = 0; y < c.height / 2; ++y)
            for (int x = 0; x < c.width / 2; ++x) {
                u[size_t(y) * half + x] = uint8_t(std::clamp(128 + (y * 60 / c.height) - 15 + noise() / 8, 0, 255));
                v[size_t(y) * half + x] = uint8_t(std::clamp(128 - (x * 60 / c.width) + 15 + noise() / 8, 0, 255));
            }
        // The library sees only the crop: each plane pointer moves to the source's top-left,
        // chroma at half the coordinates, which is exact because the corners are even.
        const uint8_t* planes[3] = {luma + size_t(c.source.top) * pitch + c.source.left,
                                    u + size_t(c.source.top / 2) * half + c.source.left / 2,
                                    v + size_t(c.source.top / 2) * half + c.source.left / 2};
        const int pitches[3] = {pitch, half, half};
        // Computed before UnlockRect because the planes point into the locked surface memory.
        const std::vector<uint8_t> library = LibraryPicture(planes, pitches, sw, sh, dw, dh);
        ASSERT_EQ(frame->UnlockRect(), D3D_OK);

        // The green fill lets the loop below prove that nothing around the destination was
        // written.
        ASSERT_EQ(m_device->ColorFill(back, nullptr, 0xFF00FF00), D3D_OK);
        ASSERT_EQ(m_device->StretchRect(frame, &c.source, back, &c.destination, D3DTEXF_NONE), D3D_OK);
        ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* shown = static_cast<const uint8_t*>(locked.pBits);
        double error = 0, errorAbove = 0;
        int worst = 0;
        bool around = true;
        for (int y = 0; y < 1300; ++y)
            for (int x = 0; x < 1700; ++x) {
                // Back buffer pixels hold blue, green, red in their first three bytes, the same
                // order as the library's BGR24, so k indexes the same channel in both.
                const uint8_t* pixel = shown + size_t(y) * locked.Pitch + size_t(x) * 4;
                const int dx = x - c.destination.left, dy = y - c.destination.top;
                if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) {
                    around &= pixel[0] == 0 && pixel[1] == 0xFF && pixel[2] == 0;
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    const int d = std::abs(int(pixel[k]) - int(library[(size_t(dy) * dw + dx) * 3 + k]));
                    worst = std::max(worst, d);
                    error += double(d) * d;
                    // The last two rows of the destination are kept out of errorAbove and are held
                    // only to the overall and worst-case limits.
                    if (dy < dh - 2)
                        errorAbove += double(d) * d;
                }
            }
        back->UnlockRect();
        // PSNR over the given sample count; zero error gives 999 instead of a division by zero. If
        // every sample differed by 1, the mean square would be 1 and the PSNR 10*log10(65025),
        // about 48.1 dB; 50 dB needs a mean square below about 0.65.
        auto psnr = [](double squares, double samples) {
            return squares == 0 ? 999.0 : 10 * std::log10(255.0 * 255.0 * samples / squares);
        };
        EXPECT_TRUE(around);
        EXPECT_GE(psnr(errorAbove, 3.0 * dw * (dh - 2)), 50.0);
        EXPECT_GE(psnr(error, 3.0 * dw * dh), 48.0);
        // No channel of any destination pixel may differ by more than 5.
        EXPECT_LE(worst, 5);
        frame->Release();
    }
    back->Release();
    chain->Release();
}

// Every format, scaled or not, into destinations that end at the back buffer's right edge and in
// its middle: the pixels beside them stay as they were, the picture's own are all written.
TEST_F(D3D9Layer, EveryFormatWritesOnlyItsDestination)
{
    const D3DFORMAT formats[] = {D3DFMT_I420, D3DFMT_YV12,   D3DFMT_NV12,    D3DFMT_YUY2,
                                 D3DFMT_UYVY, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8};
    // 1:1 ending four pixels short of the right edge, halved in the middle, reduced to 120x40 at
    // the left, and 1:1 ending exactly at the 704-pixel back buffer's right edge.
    const RECT destinations[] = {{100, 2, 700, 74}, {302, 10, 602, 50}, {2, 0, 122, 40}, {104, 4, 704, 76}};
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(704, 80, &chain);
    ASSERT_NE(back, nullptr);
    for (D3DFORMAT format : formats) {
        IDirect3DSurface9* frame = nullptr;
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(600, 72, format, D3DPOOL_DEFAULT, &frame, nullptr), D3D_OK);
        // Both halves red, so every destination pixel expects the same colour at any scale.
        Paint(frame, format, 600, 72, kRed, kRed);
        for (const RECT& d : destinations) {
            SCOPED_TRACE(std::to_string(format) + " into " + std::to_string(d.left) + "," + std::to_string(d.top));
            ASSERT_EQ(m_device->ColorFill(back, nullptr, 0xFF00FF00), D3D_OK);
            ASSERT_EQ(m_device->StretchRect(frame, nullptr, back, &d, D3DTEXF_NONE), D3D_OK);
            int outside = 0, inside = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 704; ++x) {
                    // Inside pixels count when near red, outside ones only when exactly the green
                    // fill; for {302, 10, 602, 50} that is 300*40 = 12000 inside and 56320 - 12000
                    // = 44320 outside.
                    const bool in = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
                    const uint32_t pixel = PixelAt(back, x, y);
                    (in ? inside : outside) += in ? Near(pixel, kRed.rgb, 6) : pixel == 0x00FF00;
                }
            EXPECT_EQ(inside, (d.right - d.left) * (d.bottom - d.top));
            EXPECT_EQ(outside, 704 * 80 - (d.right - d.left) * (d.bottom - d.top));
        }
        frame->Release();
    }
    back->Release();
    chain->Release();
}

TEST_F(D3D9Layer, RefusesRectanglesTheFormatCannotStartOnAndLockedOrForeignSurfaces)
{
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(64, 32, &chain);
    IDirect3DSurface9* frame = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(64, 32, D3DFMT_I420, D3DPOOL_DEFAULT, &frame, nullptr), D3D_OK);
    // The accepted case starts on even x and y, stays within the 64x32 frame and back buffer and
    // is not empty; each refused case breaks one of these.
    struct Case {
        RECT source;
        RECT destination;
        HRESULT expected;
    } cases[] = {
        {{2, 4, 34, 20}, {0, 0, 64, 32}, D3D_OK},
        {{1, 4, 33, 20}, {0, 0, 64, 32}, D3DERR_INVALIDCALL},  // odd start of 4:2:0 chroma
        {{2, 3, 34, 20}, {0, 0, 64, 32}, D3DERR_INVALIDCALL},
        {{0, 0, 66, 32}, {0, 0, 64, 32}, D3DERR_INVALIDCALL},  // past the surface
        {{0, 0, 64, 32}, {0, 0, 65, 32}, D3DERR_INVALIDCALL},
        {{4, 0, 4, 32}, {0, 0, 64, 32}, D3DERR_INVALIDCALL},   // empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_device->StretchRect(frame, &c.source, back, &c.destination, D3DTEXF_NONE), c.expected)
            << c.source.left << "," << c.source.top;
    D3DLOCKED_RECT locked;
    // While the frame is locked a stretch from it is refused, and so is a second lock.
    ASSERT_EQ(frame->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(m_device->StretchRect(frame, nullptr, back, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(frame->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
    frame->UnlockRect();
    // Stretching the RGB back buffer into the I420 frame is refused.
    EXPECT_EQ(m_device->StretchRect(back, nullptr, frame, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "into a YUV surface";
    IDirect3DSurface9* odd = nullptr;
    // An odd width of 63 cannot carry 4:2:0 chroma, so the NV12 surface is not created.
    EXPECT_EQ(m_device->CreateOffscreenPlainSurface(63, 32, D3DFMT_NV12, D3DPOOL_DEFAULT, &odd, nullptr),
              D3DERR_INVALIDCALL);
    frame->Release();
    back->Release();
    chain->Release();
}

TEST_F(D3D9Layer, ColorFillFillsOnlyItsRectangle)
{
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(16, 16, &chain);
    ASSERT_EQ(m_device->ColorFill(back, nullptr, 0xFF102030), D3D_OK);
    // Right and bottom are exclusive: {4, 4, 8, 6} fills x 4..7 and y 4..5, so (7, 5) is filled
    // while (8, 5) and (4, 6) keep the first fill.
    RECT part{4, 4, 8, 6};
    ASSERT_EQ(m_device->ColorFill(back, &part, 0xFFAABBCC), D3D_OK);
    EXPECT_EQ(PixelAt(back, 4, 4), 0xAABBCCu);
    EXPECT_EQ(PixelAt(back, 7, 5), 0xAABBCCu);
    EXPECT_EQ(PixelAt(back, 8, 5), 0x102030u);
    EXPECT_EQ(PixelAt(back, 4, 6), 0x102030u);
    back->Release();
    chain->Release();
}

// Presents a picture into a mapped X window and reads the window back from the server.
TEST_F(D3D9Layer, PresentPutsTheBackBufferOnTheWindowWithAndWithoutSharedMemory)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
    XMapWindow(display, window);
    // Waits until the server has created and mapped the window before the first present.
    XSync(display, False);
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "MIT-SHM" : "XPutImage");
        // The same present runs once through shared memory and once through XPutImage, chosen by
        // the control's noSharedMemory switch.
        d3d9test::TheControl().noSharedMemory = !shared;
        IDirect3DSwapChain9* chain = nullptr;
        IDirect3DSurface9* back = BackBuffer(40, 30, &chain, window);
        ASSERT_NE(back, nullptr);
        // A different colour per pass keeps a picture left by the first pass from satisfying the
        // second.
        const uint32_t colour = shared ? 0x123456 : 0x654321;
        ASSERT_EQ(m_device->ColorFill(back, nullptr, 0xFF000000 | colour), D3D_OK);
        // A white bottom-right corner checks placement: (35, 25) must be white and (5, 5) the fill
        // colour.
        RECT corner{30, 20, 40, 30};
        ASSERT_EQ(m_device->ColorFill(back, &corner, 0xFFFFFFFF), D3D_OK);
        int before = d3d9test::TheControl().presents;
        ASSERT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3D_OK);
        EXPECT_EQ(d3d9test::TheControl().presents, before + 1);
        // Reads the window back from the server, so the check covers what was actually shown.
        XImage* image = XGetImage(display, window, 0, 0, 40, 30, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(XGetPixel(image, 5, 5) & 0xFFFFFF, colour);
        EXPECT_EQ(XGetPixel(image, 35, 25) & 0xFFFFFF, 0xFFFFFFu);
        XDestroyImage(image);
        back->Release();
        chain->Release();
    }
    // A window that is gone fails the present instead of ending the program.
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(40, 30, &chain, window);
    ASSERT_NE(back, nullptr);
    // Makes the destruction reach the server before the present that must fail.
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3DERR_INVALIDCALL);
    back->Release();
    chain->Release();
    IDirect3DSwapChain9* none = nullptr;
    D3DPRESENT_PARAMETERS p = Parameters(10, 10, window);
    // A swap chain for a window that no longer exists is refused.
    EXPECT_EQ(m_device->CreateAdditionalSwapChain(&p, &none), D3DERR_NOTAVAILABLE);
    XCloseDisplay(display);
}

TEST_F(D3D9Layer, TestControlInjectsTheDeviceFailures)
{
    // TheControl is one shared set of switches the layer reads; the fixture resets it around each
    // test, so the switches set here are cleared afterwards.
    d3d9test::Control& control = d3d9test::TheControl();
    D3DCAPS9 caps;
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // By default no texture restriction is reported and textures may be at least 4096 wide; the
    // switches turn on the power-of-two and square-only flags and a 128 limit.
    EXPECT_EQ(caps.TextureCaps, 0u);
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
    control.powerOfTwoOnly = control.squareOnly = true;
    control.maxTextureSize = 128;
    control.adapterName = "Intel test adapter";
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.TextureCaps, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY);
    EXPECT_EQ(caps.MaxTextureHeight, 128u);
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Intel test adapter");

    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(m_d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_NV12, mode.Format), D3D_OK);
    // Conversions are refused per format: with NV12 listed it becomes unavailable, while YV12
    // still converts.
    control.refusedConversions = {D3DFMT_NV12};
    EXPECT_EQ(m_d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_NV12, mode.Format), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_YV12, mode.Format), D3D_OK);

    IDirect3DSurface9* frame = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(64, 32, D3DFMT_YUY2, D3DPOOL_DEFAULT, &frame, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    // Lock failures are listed by format; with YUY2 listed the lock of this YUY2 frame fails, and
    // clearing the list restores it.
    control.lockFailures = {D3DFMT_YUY2};
    EXPECT_EQ(frame->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    control.lockFailures.clear();
    // The lock succeeds but reports a pitch of 0.
    control.zeroPitch = true;
    ASSERT_EQ(frame->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(locked.Pitch, 0);
    frame->UnlockRect();
    control.zeroPitch = false;

    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(8, 8, &chain);
    control.failPresent = true;
    EXPECT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), E_FAIL);
    control.failPresent = false;

    // Lost: no reset while refused; allowed, the reset fails while default-pool objects live.
    control.deviceLost = true;
    // While the device is lost, TestCooperativeLevel and Present report DEVICELOST, and Reset
    // fails the same way until allowReset is set.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = Parameters(1, 1, 0);
    EXPECT_EQ(m_device->Reset(&p), D3DERR_DEVICELOST);
    control.allowReset = true;
    // With reset allowed the device reports DEVICENOTRESET, but Reset still fails while the
    // default-pool frame and the chain with its back buffer live; once they are released it
    // succeeds.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
    frame->Release();
    back->Release();
    chain->Release();
    EXPECT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);

    // CreateDevice fails with NOTAVAILABLE while this switch is on.
    control.failCreateDevice = true;
    IDirect3DDevice9* second = nullptr;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &p, &second), D3DERR_NOTAVAILABLE);
    // DXGetErrorString gives a code's symbolic name.
    EXPECT_STREQ(DXGetErrorString(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorString(E_FAIL), "E_FAIL");
}

TEST_F(D3D9Layer, ObjectsHoldTheDeviceAndTheDeviceHoldsDirect3D)
{
    const d3d9test::Control& control = d3d9test::TheControl();
    // Counted first, so the checks below compare with this starting number.
    const int devices = control.liveDevices;
    IDirect3DSurface9* frame = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(16, 16, D3DFMT_I420, D3DPOOL_DEFAULT, &frame, nullptr), D3D_OK);
    // The render target the device draws into must not keep the device alive in a cycle.
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = BackBuffer(8, 8, &chain);
    // The back buffer becomes the render target and is then released with its chain; after the
    // test drops its own device and Direct3D references, the frame is left holding the device.
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    chain->Release();
    m_device->Release();
    m_device = nullptr;
    m_d3d->Release();
    m_d3d = nullptr;
    EXPECT_EQ(control.liveDevices, devices) << "the surface keeps its device";
    frame->Release();
    // Releasing the frame frees the device, and with it the hold on Direct3D, so no Direct3D
    // object is left live.
    EXPECT_EQ(control.liveDevices, devices - 1);
    EXPECT_EQ(control.liveDirect3D, 0);
}

TEST(D3D9Monitors, OneAdapterPerScreenWithItsPrimaryMonitor)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // An SDK version of 31 is refused with null.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    Display* display = XOpenDisplay(nullptr);
    // One adapter per X screen.
    ASSERT_EQ(int(d3d->GetAdapterCount()), ScreenCount(display));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Adapter 0's monitor spans screen 0 from x 0 to its width and height and is flagged primary.
    ASSERT_TRUE(GetMonitorInfoA(d3d->GetAdapterMonitor(0), &info));
    EXPECT_EQ(info.rcMonitor.left, 0);
    EXPECT_EQ(info.rcMonitor.right, DisplayWidth(display, 0));
    EXPECT_EQ(info.rcMonitor.bottom, DisplayHeight(display, 0));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    // An adapter index equal to the screen count is out of range and has no monitor.
    EXPECT_EQ(d3d->GetAdapterMonitor(ScreenCount(display)), nullptr);
    EXPECT_FALSE(GetMonitorInfoA(nullptr, &info));
    // A cbSize of 4 is too small for MONITORINFO, so even a valid monitor is refused.
    info.cbSize = 4;
    EXPECT_FALSE(GetMonitorInfoA(d3d->GetAdapterMonitor(0), &info));
    XCloseDisplay(display);
    d3d->Release();
}

// On a server of several screens (ctest runs this on two: see tests/platform/CMakeLists.txt),
// a window's monitor is one of its own screen's, though every screen's monitors start at
// (0, 0), and it names the adapter that screen is.
TEST(D3D9Monitors, AWindowsMonitorIsOnItsOwnScreen)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // With one screen the test is skipped, unless the environment variable checked here is set, in
    // which case several screens were expected and the test fails.
    if (ScreenCount(display) < 2) {
        XCloseDisplay(display);
        if (std::getenv("CLIPORA_XVFB_SCREENS"))
            FAIL() << "the server was to have several screens";
        GTEST_SKIP() << "one screen";
    }
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        SCOPED_TRACE(screen);
        // Created on this screen's root, so the window belongs to this screen.
        Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 40, 30, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
        ASSERT_NE(monitor, nullptr);
        MONITORINFOEXA info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
        D3DADAPTER_IDENTIFIER9 adapter{};
        ASSERT_EQ(d3d->GetAdapterIdentifier(UINT(screen), 0, &adapter), D3D_OK);
        // The monitor's device name is that of the adapter with the screen's index, and its right
        // edge is the screen's width.
        EXPECT_STREQ(info.szDevice, adapter.DeviceName);
        EXPECT_EQ(info.rcMonitor.right, DisplayWidth(display, screen));
        MONITORINFOEXA adapterInfo{};
        adapterInfo.cbSize = sizeof adapterInfo;
        ASSERT_TRUE(GetMonitorInfoA(d3d->GetAdapterMonitor(UINT(screen)), &adapterInfo));
        EXPECT_STREQ(adapterInfo.szDevice, adapter.DeviceName);
        // Off every monitor: the nearest, or none when none is asked for.
        XMoveWindow(display, window, DisplayWidth(display, screen) + 100, 10);
        XSync(display, False);
        EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), nullptr);
        EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), monitor);
        XDestroyWindow(display, window);
        XSync(display, False);
        // Once the window is destroyed, not even MONITOR_DEFAULTTONEAREST finds a monitor.
        EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), nullptr);
    }
    d3d->Release();
    XCloseDisplay(display);
}

// The D3DX library as the program loads it, drawing into a back buffer.
class D3DXDrawing : public D3D9Layer {
protected:
    void SetUp() override
    {
        D3D9Layer::SetUp();
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's symbols out of the global namespace.
        m_library = dlopen(testsupport::BuiltTool("app/d3dx9_43.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        // A 64x48 back buffer becomes the render target and is cleared to black, so any non-black
        // pixel was drawn by the test.
        m_back = BackBuffer(64, 48, &m_chain);
        ASSERT_NE(m_back, nullptr);
        ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
        ASSERT_EQ(m_device->ColorFill(m_back, nullptr, 0xFF000000), D3D_OK);
    }
    void TearDown() override
    {
        // The render target is unset before the back buffer is released, the base TearDown then
        // releases the device and Direct3D, and the library is closed last.
        if (m_device)
            m_device->SetRenderTarget(0, nullptr);
        if (m_back)
            m_back->Release();
        if (m_chain)
            m_chain->Release();
        D3D9Layer::TearDown();
        if (m_library)
            dlclose(m_library);
    }
    template <class F>
    F Function(const char* name)
    {
        // Looks up an exported function by name and casts it to the given function-pointer type.
        return reinterpret_cast<F>(dlsym(m_library, name));
    }
    // Counts back buffer pixels Near colour; with tolerance 0 this is an exact match of the low 24
    // bits.
    int CountColour(uint32_t colour, int tolerance = 0)
    {
        int count = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                count += Near(PixelAt(m_back, x, y), colour, tolerance);
        return count;
    }

    void* m_library = nullptr;
    IDirect3DSwapChain9* m_chain = nullptr;
    IDirect3DSurface9* m_back = nullptr;
};

TEST_F(D3DXDrawing, LinesCoverPixelCentresAndAClosedStripIsARing)
{
    ID3DXLine* line = nullptr;
    ASSERT_EQ(Function<D3DXCreateLineFunction>("D3DXCreateLine")(m_device, &line), D3D_OK);
    ASSERT_EQ(line->SetWidth(1.f), D3D_OK);
    ASSERT_EQ(line->Begin(), D3D_OK);
    // Two rings: (10,10)-(29,19) and one pixel inside it.
    for (int k = 0; k < 2; ++k) {
        // k = 0 draws the ring through (10,10) and (29,19), k = 1 the ring one pixel inside it;
        // the fifth point repeats the first, so each strip closes.
        const float l = 10.f + k, t = 10.f + k, r = 29.f - k, b = 19.f - k;
        D3DXVECTOR2 ring[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        ASSERT_EQ(line->Draw(ring, 5, 0xFFFFFFFF), D3D_OK);
    }
    // One row of a fill: (40, 30) to (50, 30) covers x 40..49.
    D3DXVECTOR2 row[2] = {{40.f, 30.f}, {50.f, 30.f}};
    ASSERT_EQ(line->Draw(row, 2, 0xFF00FF00), D3D_OK);
    ASSERT_EQ(line->End(), D3D_OK);
    line->Release();

    for (int y = 8; y < 22; ++y)
        for (int x = 8; x < 32; ++x) {
            // Together the rings form a two-pixel white frame: x 10..29 by y 10..19 minus x 12..27
            // by y 12..17; every other pixel in the area checked must stay black.
            const bool outer = x >= 10 && x <= 29 && y >= 10 && y <= 19;
            const bool hole = x >= 12 && x <= 27 && y >= 12 && y <= 17;
            EXPECT_EQ(PixelAt(m_back, x, y), outer && !hole ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    // Exactly 10 green pixels in the whole target, x 40..49 on row 30, so the end point at x = 50
    // is not covered.
    EXPECT_EQ(CountColour(0x00FF00), 10);
    EXPECT_EQ(PixelAt(m_back, 40, 30), 0x00FF00u);
    EXPECT_EQ(PixelAt(m_back, 49, 30), 0x00FF00u);
}

// Opaque outlines and spans are written straight into the target; they cover exactly the pixels
// cairo covers for the same strokes (drawn by it when the colour is not quite opaque), in either
// direction and where they run off the target.
TEST_F(D3DXDrawing, OpaqueOutlinesAndSpansCoverWhatCairoCovers)
{
    ID3DXLine* line = nullptr;
    ASSERT_EQ(Function<D3DXCreateLineFunction>("D3DXCreateLine")(m_device, &line), D3D_OK);
    ASSERT_EQ(line->SetWidth(1.f), D3D_OK);
    const std::vector<std::vector<D3DXVECTOR2>> shapes = {
        {{5, 5}, {40, 5}, {40, 30}, {5, 30}, {5, 5}},          // a ring
        {{40, 30}, {40, 5}, {5, 5}, {5, 30}, {40, 30}},        // the same the other way round
        {{-3, -2}, {70, -2}, {70, 40}, {-3, 40}, {-3, -2}},    // around the target but its bottom
        {{-3, 2}, {20, 2}, {20, 60}, {-3, 60}, {-3, 2}},       // partly off it
        {{10, 20}, {11, 20}, {11, 21}, {10, 21}, {10, 20}},    // two by two
        {{3, 7}, {60, 7}},
        {{60, 9}, {3, 9}},
        {{-10, 40}, {100, 40}},
        {{30, -5}, {30, 100}},
        {{33, 44}, {33, 12}},
        {{63, 0}, {63, 48}},
    };
    // Marks each target pixel that is no longer black.
    auto mask = [this] {
        std::vector<bool> covered;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                covered.push_back(PixelAt(m_back, x, y) != 0);
        return covered;
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<bool> direct, drawn;
        // Opaque white takes the direct path; alpha 0xFE takes the blended drawing path, which
        // over black still leaves covered pixels non-black, so the two masks are comparable.
        for (D3DCOLOR colour : {0xFFFFFFFFu, 0xFEFFFFFFu}) {
            ASSERT_EQ(m_device->ColorFill(m_back, nullptr, 0xFF000000), D3D_OK);
            ASSERT_EQ(line->Begin(), D3D_OK);
            ASSERT_EQ(line->Draw(shapes[i].data(), DWORD(shapes[i].size()), colour), D3D_OK);
            ASSERT_EQ(line->End(), D3D_OK);
            (colour >> 24 == 0xFF ? direct : drawn) = mask();
        }
        // The direct path must draw something, so two empty masks cannot pass.
        EXPECT_TRUE(std::find(direct.begin(), direct.end(), true) != direct.end());
        EXPECT_TRUE(direct == drawn);
    }
    line->Release();
}

TEST_F(D3DXDrawing, SpriteBlendsTheTextureByItsAlphaAtThePosition)
{
    IDirect3DTexture9* texture = nullptr;
    // A 4x2 texture: columns 0 and 1 opaque red, column 2 blue at alpha 0x80, column 3 white at
    // alpha 0.
    ASSERT_EQ(m_device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Opaque red on the left, half-transparent blue, then fully transparent white.
            uint32_t texel = x < 2 ? 0xFFFF0000 : (x == 2 ? 0x800000FF : 0x00FFFFFF);
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
        }
    texture->UnlockRect(0);
    ASSERT_EQ(m_device->ColorFill(m_back, nullptr, 0xFF00FF00), D3D_OK);
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(Function<D3DXCreateSpriteFunction>("D3DXCreateSprite")(m_device, &sprite), D3D_OK);
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
    // At (20, 7) with a white modulating colour the sprite covers x 20..23 and y 7..8.
    D3DXVECTOR3 at{20.f, 7.f, 0.f};
    ASSERT_EQ(sprite->Draw(texture, nullptr, nullptr, &at, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    EXPECT_EQ(PixelAt(m_back, 20, 7), 0xFF0000u);
    EXPECT_EQ(PixelAt(m_back, 21, 8), 0xFF0000u);
    // Blue at alpha 128 over green gives blue about 255*128/255 = 128 (0x80) and green about
    // 255*127/255 = 127 (0x7F), hence 0x007F80 within 1.
    EXPECT_TRUE(Near(PixelAt(m_back, 22, 7), 0x007F80, 1)) << std::hex << PixelAt(m_back, 22, 7);
    // Alpha 0 leaves the green; (19, 7) and (20, 9) lie just outside the sprite.
    EXPECT_EQ(PixelAt(m_back, 23, 7), 0x00FF00u);
    EXPECT_EQ(PixelAt(m_back, 19, 7), 0x00FF00u);
    EXPECT_EQ(PixelAt(m_back, 20, 9), 0x00FF00u);
    sprite->Release();
    texture->Release();
}

TEST_F(D3DXDrawing, FontDrawsTheTextFromTheRectanglesCornerInItsColour)
{
    ID3DXFont* font = nullptr;
    auto create = Function<D3DXCreateFontAFunction>("D3DXCreateFontA");
    // A height of -16 asks for a 16-pixel character height, at weight 900 and antialiased.
    ASSERT_EQ(create(m_device, -16, 0, 900, 1, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, "DejaVu Sans", &font),
              D3D_OK);
    RECT at{20, 10, 63, 47};
    // DT_NOCLIP draws from the rectangle's corner unclipped; the return value, above 10, is the
    // height of the drawn text.
    EXPECT_GT(font->DrawTextA(nullptr, "HH", -1, &at, DT_NOCLIP, 0xFFFFFF00), 10);
    // Bounding box of the pixels exactly in the text colour, which leaves the antialiased edge
    // pixels out.
    int left = 64, top = 48, right = -1, bottom = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (PixelAt(m_back, x, y) == 0xFFFF00u) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // A 16-pixel "H" stands about 12 pixels tall a few pixels below the line's top.
    EXPECT_GE(left, 20);
    EXPECT_LE(left, 23);
    EXPECT_GE(top, 11);
    EXPECT_LE(top, 16);
    EXPECT_GE(bottom - top, 9);
    EXPECT_LE(bottom - top, 13);
    EXPECT_GT(right - left, 15);
    // Measured, the text covers every pixel it drew (any of its smoothed ones too), and the
    // measure draws nothing.
    int anyLeft = 64, anyTop = 48, anyRight = -1, anyBottom = -1;
    // A second box around every non-black pixel, smoothed edges included.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (PixelAt(m_back, x, y) != 0) {
                anyLeft = std::min(anyLeft, x);
                anyTop = std::min(anyTop, y);
                anyRight = std::max(anyRight, x);
                anyBottom = std::max(anyBottom, y);
            }
    // An empty rectangle at the drawing corner, which DT_CALCRECT grows to the text's extent.
    RECT measured{20, 10, 20, 10};
    ASSERT_EQ(m_device->ColorFill(m_back, nullptr, 0xFF000000), D3D_OK);
    EXPECT_GT(font->DrawTextA(nullptr, "HH", -1, &measured, DT_CALCRECT, 0xFFFFFF00), 10);
    // All 64*48 = 3072 pixels are still the black just filled, so measuring drew nothing.
    EXPECT_EQ(CountColour(0), 64 * 48);
    EXPECT_LE(measured.left, anyLeft);
    EXPECT_LE(measured.top, anyTop);
    // Right and bottom are exclusive, so they lie past the last drawn pixel, and the measured
    // width may exceed the drawn extent by at most 8.
    EXPECT_GT(measured.right, anyRight);
    EXPECT_GT(measured.bottom, anyBottom);
    EXPECT_LE(measured.right - measured.left, anyRight - anyLeft + 8);
    font->Release();
    ID3DXBuffer* buffer = nullptr;
    // A zero-size buffer can be created and reports size 0.
    ASSERT_EQ(Function<D3DXCreateBufferFunction>("D3DXCreateBuffer")(0, &buffer), D3D_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 0u);
    buffer->Release();
}

}  // namespace
