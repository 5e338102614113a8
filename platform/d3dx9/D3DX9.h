#pragma once
// Our D3DX: the helper objects the Direct3D renderer draws its overlays with, in a library of
// their own (d3dx9_43.so) that the program loads on first use. They draw into the device's
// render target through its public calls only: lines and text with cairo and Pango, sprites by
// blending the texture's pixels.
#include "platform/d3d9/D3D9.h"

struct D3DXVECTOR2 {
    float x, y;
};

struct D3DXVECTOR3 {
    float x, y, z;
};

constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x10;

// DrawTextA formats and CreateFont parameters the renderer passes.
constexpr DWORD DT_NOCLIP = 0x100;
// Draws nothing: the rectangle becomes the one the text's ink and lines cover from its corner.
constexpr DWORD DT_CALCRECT = 0x400;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

class ID3DXBuffer : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

class ID3DXSprite : public IUnknown {
public:
    virtual HRESULT Begin(DWORD flags) = 0;
    // The texture's part (all of it without a rectangle), its centre point at the position.
    virtual HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* centre,
                         const D3DXVECTOR3* position, D3DCOLOR colour) = 0;
    virtual HRESULT End() = 0;
};

class ID3DXLine : public IUnknown {
public:
    virtual HRESULT SetWidth(float width) = 0;
    virtual HRESULT Begin() = 0;
    // A line strip through the points; vertices are pixel centres.
    virtual HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) = 0;
    virtual HRESULT End() = 0;
};

class ID3DXFont : public IUnknown {
public:
    // UTF-8 text (count -1: up to its terminator) with its top-left corner at the rectangle's;
    // returns the height drawn, 0 on failure.
    virtual int DrawTextA(ID3DXSprite* sprite, const char* text, int count, RECT* rect, DWORD format,
                          D3DCOLOR colour) = 0;
};

extern "C" {
using D3DXCreateBufferFunction = HRESULT (*)(DWORD size, ID3DXBuffer** buffer);
using D3DXCreateSpriteFunction = HRESULT (*)(IDirect3DDevice9* device, ID3DXSprite** sprite);
using D3DXCreateLineFunction = HRESULT (*)(IDirect3DDevice9* device, ID3DXLine** line);
// height < 0: the characters' em height in pixels; > 0: the cell height.
using D3DXCreateFontAFunction = HRESULT (*)(IDirect3DDevice9* device, int height, UINT width, UINT weight,
                                            UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                                            DWORD quality, DWORD pitchAndFamily, const char* faceName,
                                            ID3DXFont** font);
}
