#pragma once
// Scales an 8-bit 4:2:0 picture into packed B,G,R rows at a pane's size, giving the pixels
// libswscale's bilinear conversion into BGR24 gives at a fraction of its cost. Most sizes are
// scaled and converted in one pass of its own, with the library's filters and the arithmetic of
// its packed x86 output (the same pixels but for the library's last two rows); pictures narrowed
// further are scaled by the library into 10-bit 4:2:2 rows and converted here (within a step of
// rounding). Only where that holds does Convert take a picture; the caller converts the others
// itself. The same one pass also scales into planar 4:2:0 with the arithmetic of the library's
// planar output (Scale420).
#include <cstdint>
#include <memory>
#include <vector>

struct SwsContext;

class BgrScaler {
public:
    BgrScaler();
    ~BgrScaler();
    BgrScaler(const BgrScaler&) = delete;
    BgrScaler& operator=(const BgrScaler&) = delete;

    // Whether this machine and these sizes are served (false: convert another way).
    static bool Serves(int cropWidth, int cropHeight, int outWidth, int outHeight, bool blendFields);
    // Whether they are served in one pass of its own, without the library's scaler (pictures
    // widened, or narrowed to no less than about a third, and not a few pixels wide).
    static bool ServesInOnePass(int cropWidth, int cropHeight, int outWidth, int outHeight, bool blendFields);

    // planes/pitches: Y, U, V of the crop; blendFields folds the (1 2 1) / 4 vertical blend of
    // the two fields into the scaling, as the caller's own conversion does. Writes outWidth * 3
    // bytes of each of outHeight rows, nothing past them; where xrgb is given, also the same
    // pixels as 32-bit words 0xFFRRGGBB (xrgbPitch in bytes), the form a screen image takes, in
    // the same pass; bgr may then be null, and only the words are written. False when not
    // served or on failure.
    bool Convert(const uint8_t* const planes[3], const int pitches[3], int cropWidth, int cropHeight,
                 bool fullRange, bool blendFields, uint8_t* bgr, int pitch, int outWidth, int outHeight,
                 uint32_t* xrgb = nullptr, int xrgbPitch = 0);

    // The same one pass into planar 4:2:0 rows (Y, U, V; chroma of half the width and, rounded
    // up, half the rows), the picture libswscale's bilinear scaler gives in that format. Served
    // where the one pass serves these sizes; false otherwise, and nothing is written.
    bool Scale420(const uint8_t* const planes[3], const int pitches[3], int cropWidth, int cropHeight,
                  bool blendFields, uint8_t* const out[3], const int outPitches[3], int outWidth, int outHeight);

private:
    struct OnePass;
    struct Rings;
    bool ConvertInOnePass(const uint8_t* const planes[3], const int pitches[3], uint8_t* bgr, int pitch,
                          int outWidth, int outHeight, uint32_t* xrgb, int xrgbPitch, bool fullRange);

    std::unique_ptr<OnePass> m_onePass;  // set up for the sizes of m_key, or null
    SwsContext* m_sws = nullptr;
    static constexpr int kKeySize = 7;  // sizes, range, blend, planar
    // Whether key differs from the one set up for; if so, what was set up is dropped and the
    // caller sets m_key once the new set-up succeeds.
    bool Rekey(const int key[kKeySize]);
    int m_key[kKeySize] = {-1, -1, -1, -1, -1, -1, -1};
    // The rounding the library's vertical filter leaves at these sizes.
    int m_yRound = 0, m_cRound = 0;
    std::vector<uint8_t> m_planes;
};

// A bilinear scaler of the default colourspace, with the (1 2 1) / 4 blend of the two fields
// folded into its vertical filter where asked; formats are AVPixelFormat values. Null on failure.
SwsContext* NewBilinearScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat,
                              bool blendFields, bool srcFullRange, bool dstFullRange);

// The colour conversion of one row of 10-bit 4:2:2 samples (u, v: (width + 1) / 2 each), exposed
// for tests. yRound, cRound: the rounding of the library's vertical filter, in eighths of an
// 8-bit step. xrgb: null, or the row's 32-bit words as Convert writes them.
void ConvertYuv422RowToBgr(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* bgr, uint32_t* xrgb,
                           int width, bool fullRange, int yRound, int cRound, bool vectorised);
