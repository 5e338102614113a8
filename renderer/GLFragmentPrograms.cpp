#include "renderer/GLFragmentPrograms.h"

// Y' = 1.1643 (Y - 16/256); R = Y' + 1.5958 V', G = Y' - 0.39173 U' - 0.8129 V', B = Y' + 2.017 U',
// with U' = U - 0.5 and V' = V - 0.5. The offset sits inside the product so that studio black
// (16) comes out black.
#define CLIPORA_YUV_TO_RGB                                           \
    "SUB yuv, yuv, offset;\n"                                        \
    "DP3 result.color.x, yuv, toRed;\n"                              \
    "DP3 result.color.y, yuv, toGreen;\n"                            \
    "DP3 result.color.z, yuv, toBlue;\n"                             \
    "MOV result.color.w, fragment.color.w;\n"                        \
    "END\n"

#define CLIPORA_YUV_HEADER                                           \
    "!!ARBfp1.0\n"                                                   \
    "OPTION ARB_precision_hint_fastest;\n"                           \
    "PARAM offset = {0.0625, 0.5, 0.5, 0.0};\n"                      \
    "PARAM toRed = {1.1643, 0.0, 1.5958, 0.0};\n"                    \
    "PARAM toGreen = {1.1643, -0.39173001, -0.81290001, 0.0};\n"     \
    "PARAM toBlue = {1.1643, 2.017, 0.0, 0.0};\n"

// Packed 4:2:2: c is the texel under the fragment; the pair it belongs to starts at the even
// texel (c, or c - 1 when c is odd). Samples are taken at texel centres.
#define CLIPORA_PACKED_PAIR                                          \
    "PARAM half = {0.5, 0.5, 0.0, 0.0};\n"                           \
    "PARAM next = {1.0, 0.0, 0.0, 0.0};\n"                           \
    "PARAM two = {2.0, 2.0, 2.0, 2.0};\n"                           \
    "TEMP pos, parity, here, even, odd, yuv;\n"                      \
    "FLR pos, fragment.texcoord[0];\n"                               \
    "MUL parity.x, pos.x, half.x;\n"                                 \
    "FRC parity.x, parity.x;\n"                                      \
    "MAD parity.x, parity.x, two.x, half.x;\n"                       \
    "FLR parity.x, parity.x;\n"                                      \
    "ADD pos, pos, half;\n"                                          \
    "MOV even, pos;\n"                                               \
    "SUB even.x, pos.x, parity.x;\n"                                 \
    "ADD odd, even, next;\n"                                         \
    "TEX here, pos, texture[0], RECT;\n"                             \
    "TEX even, even, texture[0], RECT;\n"                            \
    "TEX odd, odd, texture[0], RECT;\n"

const char* const kGLProgramYuv =
    CLIPORA_YUV_HEADER
    "TEMP yuv;\n"
    "TEX yuv.x, fragment.texcoord[0], texture[0], 2D;\n"
    "TEX yuv.y, fragment.texcoord[1], texture[1], 2D;\n"
    "TEX yuv.z, fragment.texcoord[2], texture[2], 2D;\n"
    CLIPORA_YUV_TO_RGB;

const char* const kGLProgramNv12 =
    CLIPORA_YUV_HEADER
    "TEMP yuv, chroma;\n"
    "TEX yuv.x, fragment.texcoord[0], texture[0], 2D;\n"
    "TEX chroma, fragment.texcoord[1], texture[1], 2D;\n"
    "MOV yuv.y, chroma.x;\n"
    "MOV yuv.z, chroma.w;\n"
    CLIPORA_YUV_TO_RGB;

const char* const kGLProgramYuyv =
    CLIPORA_YUV_HEADER
    CLIPORA_PACKED_PAIR
    "MOV yuv.x, here.x;\n"
    "MOV yuv.y, even.w;\n"
    "MOV yuv.z, odd.w;\n"
    CLIPORA_YUV_TO_RGB;

const char* const kGLProgramUyvy =
    CLIPORA_YUV_HEADER
    CLIPORA_PACKED_PAIR
    "MOV yuv.x, here.w;\n"
    "MOV yuv.y, even.x;\n"
    "MOV yuv.z, odd.x;\n"
    CLIPORA_YUV_TO_RGB;
