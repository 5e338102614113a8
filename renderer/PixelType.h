#pragma once
// Frame layouts that a decoder writes into a renderer's frame buffer, and the drawing back ends a
// pane can ask for. Both travel as plain ints through the renderer interfaces.

// Plane orders: YUV420P planes Y, U, V; YUV422 packed Y0 U Y1 V; RGB24 bytes R, G, B; BGR24 bytes
// B, G, R; YUV422P planes Y, U (w/2 x h), V (w/2 x h); RGBA32 four bytes with alpha; UYV422 packed
// U Y0 V Y1; NV12 plane Y then interleaved U, V pairs; YV12 planes Y, V, U. Plane pointers and
// pitches always come from the renderer.
enum PixelType : int {
    PIXEL_TYPE_NONE = -1,
    PIXEL_TYPE_YUV420P = 0,
    PIXEL_TYPE_YUV422 = 1,
    PIXEL_TYPE_RGB24 = 2,
    PIXEL_TYPE_BGR24 = 3,
    PIXEL_TYPE_YUV422P = 4,
    PIXEL_TYPE_RGBA32 = 6,
    PIXEL_TYPE_UYV422 = 21,
    PIXEL_TYPE_NV12 = 22,
    PIXEL_TYPE_YV12 = 23,
};

// The "Video Acceleration" menu uses the command ids 6051 + code.
enum RendererType : int {
    RENDERER_TYPE_AUTO = 0,
    RENDERER_TYPE_SOFTWARE = 1,
    RENDERER_TYPE_OPENGL = 2,
    RENDERER_TYPE_DIRECT3D = 3,
};
