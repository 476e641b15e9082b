#pragma once
// Drawing: bitmaps, device contexts, block copies, fonts and text, as the Win32 GDI calls the
// programs make. A device context is a painter over a 32-bit pixel buffer (see
// platform/win32/gdi/gdi_painter.h); a memory device context paints into the bitmap selected into
// it, a window's device context into the window's pixels with an origin and a clip rectangle.
//
// Handles are checked: each one is looked up among the live objects, and a call with a
// deleted or foreign handle fails cleanly (FALSE, NULL or CLR_INVALID) instead of touching
// freed memory. Handle values are never reused.
//
// Every call here may be made from any thread; one lock serialises them, as the programs
// draw on the user-interface thread only.
#include "platform/base/wintypes.h"

#include <cstdint>

struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HICON__;
using HICON = HICON__*;
using HGDIOBJ = void*;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Raster operations; block copies support SRCCOPY only.
constexpr DWORD SRCCOPY = 0x00CC0020;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Object types answered by GetObjectType.
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_MEMDC = 10;

// Clip results.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// Device capabilities.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRICA {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
};

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE GB2312_CHARSET = 134;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// The result of a*b/c, the product in 64 bits, rounded to the nearest integer with halves
// away from zero; -1 when c is 0 or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

// Bitmaps. A bitmap made by CreateCompatibleBitmap is 32 bits per pixel and black; one made
// by CreateBitmap takes rows of the given depth (24 or 32), each padded to an even number of
// bytes. LoadBitmapA (platform/win32/gdi/resource.h) gives bitmaps in the screen's format, 32 bits.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// Device contexts. CreateCompatibleDC(NULL) makes a memory device context for the screen; a
// new memory device context holds a 1 x 1 stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
DWORD GetObjectType(HGDIOBJ h);

// SelectObject answers the object it replaced, or NULL on failure: a stale handle, a bitmap
// in a device context that is not a memory one, or a bitmap already selected elsewhere.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
HGDIOBJ GetStockObject(int which);
// Fails (FALSE) for an object still selected into a device context or kept by a SaveDC, so a
// device context never paints with freed objects; stock objects are never deleted.
BOOL DeleteObject(HGDIOBJ obj);
int GetObjectA(HGDIOBJ obj, int size, void* out);

// SaveDC answers the new depth of the saved-state stack (from 1); RestoreDC takes a depth,
// or a negative number counting back from the latest save.
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);

// The viewport origin is where logical (0, 0) lands, relative to the device context's own
// origin. Clip rectangles are in logical coordinates when given.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC hdc, POINT* origin);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, RECT* box);

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
// The source block is scaled to the target block (nearest pixel); source pixels of the key
// colour are not drawn.
BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc,
                    int ySrc, int wSrc, int hSrc, UINT keyColour);

HBRUSH CreateSolidBrush(COLORREF colour);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);

COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

int GetDeviceCaps(HDC hdc, int index);

// Fonts: every face maps to the Song face's glyphs (platform/win32/gdi/font.h). A negative height
// is the character height in pixels, a positive one the cell height; 0 gives 12 pixels. Weight,
// italics and strike-out are kept in the LOGFONTA but do not change the glyphs; underline is
// drawn.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirectA(const LOGFONTA* logfont);

// Text (code page 936) in the selected font and text colour, on the background colour unless
// the background mode is TRANSPARENT. One line per line break, or a single line with
// DT_SINGLELINE; aligned in the rectangle and clipped to it unless DT_NOCLIP; "&" underlines
// the next character and "&&" draws one "&", unless DT_NOPREFIX. A count of -1 means up to
// the terminating zero. Answers the text's height (with DT_VCENTER or DT_BOTTOM, from the
// rectangle's top to the text's bottom), 0 on failure.
int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size);
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);

namespace pv {

// What the window layer needs of drawing: a window's pixels are a bitmap, and its device
// context paints into that bitmap.

// A bitmap's pixels, rows top to bottom, each 0x00RRGGBB. Empty for a stale handle; valid
// while the bitmap lives.
struct PixelView {
    int width = 0;
    int height = 0;
    std::uint32_t* pixels = nullptr;
};
PixelView BitmapPixels(HBITMAP bitmap);

// A device context painting into surface, with logical (0, 0) at origin and nothing painted
// outside clip (both in the surface's coordinates), whatever the program clips itself. No
// bitmap can be selected into it. Delete it with DeleteDC; the surface cannot be deleted
// while it lives.
HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const RECT& clip);

// The dialog base units of a font: the average width of its Latin letters and its height.
// "宋体" at 9 points gives 6 x 12. Zero for a stale handle.
SIZE DialogBaseUnits(HFONT font);

} // namespace pv
