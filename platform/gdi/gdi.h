// Stand-in for the GDI32 services the text atlas uses: a memory device context, a 32-bit DIB
// section, one font and single-line text output, rasterised with FreeType.
//
// [SECTION] Types       handles, COLORREF, SIZE, the bitmap header
// [SECTION] Constants   the values of the flags and indices the calls take
// [SECTION] Calls       contexts, bitmaps, fonts, text
// [SECTION] Platform    what the stand-in offers beyond GDI32 (tests)
//
// Fonts: there is one face, DejaVu Sans Condensed, embedded in the executable, rasterised with
// FreeType natively and with stb_truetype in the browser (glyphs.h). Every face name,
// "Tahoma" first of all, is drawn with it, in its regular weight and upright (weight, italic,
// underline, strike-out, escapement and orientation are accepted and not applied). The height
// follows GDI's rule: negative is the character (em) height in pixels, positive the cell height
// (ascent + descent), 0 a default of 16 pixels. The cell height is the face's Windows ascent plus
// descent at that size, both rounded up; advances are hinted whole pixels; there is no kerning.
//
// Text goes only into 32 bits-per-pixel BI_RGB DIB sections, whose pixels are 0x00RRGGBB words
// (blue in the lowest byte). Written pixels get 0 in their top byte, as GDI leaves it.
// Characters are Windows-1252. Main thread only.
#pragma once

#include "gdi/glyphs.h"
#include "kernel/kernel.h"
#include "win/window.h" // RECT

// [SECTION] Types
using HDC = struct deviceContextHandle*;
using HGDIOBJ = struct gdiObjectHandle*;
using HBITMAP = struct bitmapHandle*;
using HFONT = struct fontHandle*;
using COLORREF = DWORD; // 0x00BBGGRR

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

struct SIZE {
    LONG cx, cy;
};

struct BITMAPINFOHEADER {
    DWORD biSize; // 40
    LONG biWidth;
    LONG biHeight; // negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// [SECTION] Constants
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

constexpr int MM_TEXT = 1;

constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD VARIABLE_PITCH = 2;

constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// [SECTION] Calls
// A memory context; the reference context is not used (nullptr: the screen). It starts with a
// 1 x 1 bitmap, the default font, black text on an opaque white background, TA_LEFT | TA_TOP.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC context);

// A DIB section of 32 bits per pixel, BI_RGB, 1 plane; its pixels (zeroed, rows of width x 4
// bytes, top-down for a negative height) are returned in *bits and stay valid until the bitmap
// is deleted. nullptr for any other layout or size (last error set).
HBITMAP CreateDIBSection(HDC context, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);

int SetMapMode(HDC context, int mode);     // only MM_TEXT; returns the previous mode, 0 on failure
int GetDeviceCaps(HDC context, int index); // LOGPIXELSX/Y 96, BITSPIXEL 32, PLANES 1, others 0

// nullptr when the face cannot be loaded.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName);

// A bitmap or a font into the context; returns the object it replaces (nullptr on failure).
// HBITMAP and HFONT convert to HGDIOBJ.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
inline HGDIOBJ SelectObject(HDC context, HBITMAP bitmap) {
    return SelectObject(context, reinterpret_cast<HGDIOBJ>(bitmap));
}
inline HGDIOBJ SelectObject(HDC context, HFONT font) {
    return SelectObject(context, reinterpret_cast<HGDIOBJ>(font));
}
// Frees a bitmap or font; one that a context still has selected goes when the context lets it go
// (another selection or DeleteDC). Stock objects are never freed.
BOOL DeleteObject(HGDIOBJ object);
inline BOOL DeleteObject(HBITMAP bitmap) {
    return DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}
inline BOOL DeleteObject(HFONT font) {
    return DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}

COLORREF SetTextColor(HDC context, COLORREF colour); // previous colour, CLR_INVALID on failure
COLORREF SetBkColor(HDC context, COLORREF colour);
int SetBkMode(HDC context, int mode);       // previous mode, 0 on failure
UINT SetTextAlign(HDC context, UINT align); // previous alignment, GDI_ERROR on failure

// Width of the text (sum of the advances) and the font's cell height.
BOOL GetTextExtentPoint32A(HDC context, const char* text, int count, SIZE* size);

// Draws the text at (x, y) in the selected font into the selected bitmap: the reference point
// follows the text alignment. With an opaque background mode the text's cell (its advances by
// the cell height) is first filled with the background colour; with ETO_OPAQUE and a rectangle
// the rectangle is filled too; with ETO_CLIPPED and a rectangle drawing is clipped to it.
// Antialiased glyphs blend the text colour over what is there. dx, when given, holds the advance
// of each character.
BOOL ExtTextOutA(HDC context, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                 const int* dx);

// [SECTION] Platform
namespace gdi::test {
// Fonts created from now on use this rasteriser (nullptr: the build's default), so that tests can
// compare the browser's rasteriser with the native one in one process.
void useRasteriser(gdi::rasteriser open);
// While set, CreateFontA yields nullptr (a font the system cannot make).
void failFontCreation(bool fail);
// Objects (contexts, bitmaps, fonts) not yet deleted: for leak checks in tests.
int liveObjects();
} // namespace gdi::test
