#pragma once
// The fragment programs that turn YUV frame textures into RGB on the graphics card. All four use
// the studio-range BT.601 matrix and pass the primary colour's alpha through.

// Y, U and V from texture units 0, 1 and 2 (planar 4:2:0 and 4:2:2).
extern const char* const kGLProgramYuv;
// Y from unit 0; U and V as luminance and alpha of unit 1 (NV12).
extern const char* const kGLProgramNv12;
// One rectangle texture holding each pixel's byte pair as (luminance, alpha): Y0 U Y1 V order.
extern const char* const kGLProgramYuyv;
// The same pairing in U Y0 V Y1 order.
extern const char* const kGLProgramUyvy;
