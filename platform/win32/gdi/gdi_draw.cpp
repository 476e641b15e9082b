// Drawing through a device context: block copies, fills, pixels and text; and the surfaces
// the window layer paints into.
#include "platform/win32/gdi/gdi.h"

#include "platform/win32/gdi/font.h"
#include "platform/win32/gdi/gdi_internal.h"

#include <cstring>
#include <string_view>
#include <utility>

using namespace pv;
using namespace pv::gdi;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    Guard g(Lock());
    Painter* to = CheckedDc(dest);
    Painter* from = CheckedDc(src);
    if (!to || !from) {
        return FALSE;
    }
    // Plain copying is the one raster operation accepted; the test comes before Blit, so a refused
    // call leaves the destination untouched.
    if (rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    to->Blit(x, y, width, height, *from, xSrc, ySrc);
    return TRUE;
}

BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc,
                    int ySrc, int wSrc, int hSrc, UINT keyColour) {
    Guard g(Lock());
    Painter* to = CheckedDc(dest);
    Painter* from = CheckedDc(src);
    if (!to || !from) {
        return FALSE;
    }
    // False comes back only for a size that is not positive. A block clipped away entirely, or a
    // context without a bitmap, still counts as success.
    if (!to->TransparentBlit(xDest, yDest, wDest, hDest, *from, xSrc, ySrc, wSrc, hSrc,
                             keyColour)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    ObjectEntry* b = FindObject(brush, Kind::Brush);
    if (!p || !b || !rect) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The null stock brush is a live object whose colour pointer is empty: the call paints nothing
    // and still answers 1.
    if (b->brush) {
        p->Fill(*rect, *b->brush);
    }
    return 1;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->GetPixel(x, y) : CLR_INVALID;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->SetPixel(x, y, colour) : CLR_INVALID;
}

int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !text || !rect) {
        return 0;
    }
    // A negative count means the text ends at its NUL. Otherwise count is in bytes, not
    // characters, so a two-byte GBK character counts as 2.
    const std::size_t n = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
    return p->DrawText(std::string_view(text, n), rect, format);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !text || !size || count < 0) {
        return FALSE;
    }
    const FontFace* f = p->state().font.data.get();
    // With no font selected the size is 0 by 0 and the call still succeeds.
    size->cx = f ? f->Width(DecodeGbk(std::string_view(text, count))) : 0;
    size->cy = f ? f->height() : 0;
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !metrics || !p->state().font.data) {
        return FALSE;
    }
    *metrics = p->state().font.data->Metrics();
    return TRUE;
}

namespace pv {

SIZE DialogBaseUnits(HFONT font) {
    Guard g(Lock());
    auto f = FindFont(font);
    return f ? f->BaseUnits() : SIZE{};
}

PixelView BitmapPixels(HBITMAP bitmap) {
    Guard g(Lock());
    auto s = FindBitmap(bitmap);
    if (!s) {
        return {};
    }
    // This is a raw pointer into the surface's pixels. The local reference ends on return, so
    // something else, such as the bitmap's table entry or a context that has it selected, must
    // keep the surface alive while the pixels are used.
    return PixelView{s->width, s->height, s->pixels.data()};
}

HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const RECT& clip) {
    Guard g(Lock());
    auto s = FindBitmap(surface);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The handle goes in with the data so that InUse can find this context's hold on the bitmap.
    // clip becomes the painter's fixed limit, which neither IntersectClip nor Restore can widen.
    return AddDc(NewPainter(std::move(s), surface, origin, clip), false);
}

} // namespace pv
