// Making, selecting and deleting the drawing objects.
#include "platform/win32/gdi/gdi.h"

#include "platform/win32/gdi/font.h"
#include "platform/win32/gdi/gdi_internal.h"

#include <cstdlib>
#include <cstring>
#include <utility>

using namespace pv;
using namespace pv::gdi;

namespace {

// The largest bitmap the layer makes: far above any window or image the programs use, and
// small enough that a wild size fails cleanly instead of exhausting memory.
constexpr long long kMaxPixels = 1LL << 26;

// The product is taken in 64 bits because two valid int sides can overflow 32. 8192 x 8192 is
// exactly the limit and passes. A negative side reports ERROR_INVALID_PARAMETER, while a zero or
// oversized one reports ERROR_NOT_ENOUGH_MEMORY.
bool SizeOk(int width, int height) {
    if (width <= 0 || height <= 0 ||
        static_cast<long long>(width) * static_cast<long long>(height) > kMaxPixels) {
        SetLastError(width < 0 || height < 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

} // namespace

// Divides magnitudes and puts the sign back last, which is what rounds halves away from zero: for
// -7 * 1 / 2, (7 + 1) / 2 is 4 and the answer is -4. A result of -1 can also be a genuine
// quotient, so it does not prove failure.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const long long product = static_cast<long long>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    // Negating in unsigned arithmetic stays defined for every value, and the largest product,
    // 2^62, leaves room for adding half the divisor.
    const unsigned long long num =
        product < 0 ? 0ULL - static_cast<unsigned long long>(product) : product;
    const unsigned long long den =
        c < 0 ? 0ULL - static_cast<unsigned long long>(c) : static_cast<unsigned long long>(c);
    const unsigned long long q = (num + den / 2) / den;
    // The negative side reaches one further, since -2147483648 fits in an int and 2147483648 does
    // not.
    if (q > (negative ? 0x80000000ULL : 0x7FFFFFFFULL)) {
        return -1;
    }
    return negative ? static_cast<int>(0 - static_cast<long long>(q)) : static_cast<int>(q);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    Guard g(Lock());
    if (hdc && !CheckedDc(hdc)) {
        return nullptr;
    }
    // As on Windows, an empty size answers the stock 1 x 1 bitmap (a minimised window's
    // client area is empty, and programs size caches to it).
    if (width == 0 || height == 0) {
        return static_cast<HBITMAP>(StockBitmap());
    }
    if (!SizeOk(width, height)) {
        return nullptr;
    }
    return AddBitmap(std::make_shared<Surface>(width, height, 32));
}

// Unlike CreateCompatibleBitmap, this refuses a zero size. When bits is given it must hold height
// full rows, padding included, because the length cannot be checked here.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    Guard g(Lock());
    if (planes != 1 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!SizeOk(width, height)) {
        return nullptr;
    }
    auto s = std::make_shared<Surface>(width, height, static_cast<int>(bitsPerPixel));
    if (bits) {
        const int bytesPerPixel = static_cast<int>(bitsPerPixel) / 8;
        // Rows are padded to an even number of bytes: 3 pixels at 24 bits take 9 bytes, so the
        // next row starts at 10.
        const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 1) & ~1u;
        const auto* in = static_cast<const unsigned char*>(bits);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = in + stride * y;
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = row + x * bytesPerPixel;
                // Source bytes run blue, green, red. The fourth byte of a 32-bit pixel is dropped,
                // keeping the surface's 0x00RRGGBB form.
                s->at(x, y) = static_cast<std::uint32_t>(p[2]) << 16 |
                              static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }
        }
    }
    return AddBitmap(std::move(s));
}

// The given device context is only checked; none of its settings carry over to the new one.
HDC CreateCompatibleDC(HDC hdc) {
    Guard g(Lock());
    if (hdc && !CheckedDc(hdc)) {
        return nullptr;
    }
    const HGDIOBJ stock = StockBitmap();
    return AddDc(NewPainter(FindBitmap(stock), stock, POINT{}, std::nullopt), true);
}

BOOL DeleteDC(HDC hdc) {
    Guard g(Lock());
    if (!CheckedDc(hdc)) {
        return FALSE;
    }
    auto& dcs = TheTable().dcs;
    // Extracting takes the entry out of the table but keeps it alive in node, so the handle is
    // already gone from the table when the class object is destroyed. The rest of the entry goes
    // when node leaves scope, still under the lock.
    auto node = dcs.extract(reinterpret_cast<std::uintptr_t>(hdc));
    // The temporary class object goes with the handle; it lets go of the handle first.
    node.mapped().wrappers.temporary.reset();
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
    Guard g(Lock());
    switch (KindOf(h)) {
    case Kind::Dc:
        return TheTable().dcs.at(reinterpret_cast<std::uintptr_t>(h)).memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::Brush:
        return OBJ_BRUSH;
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

// The kind of the handle decides which slot is replaced. Callers keep the answer and select it
// back before deleting their own object, since DeleteObject refuses one that is in use.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return nullptr;
    }
    PainterState& s = p->state();
    HGDIOBJ previous = nullptr;
    switch (KindOf(obj)) {
    // Stock bitmaps skip the in-use test because every new memory device context starts out
    // holding the same one.
    case Kind::Bitmap:
        // A bitmap paints in one memory device context at a time, as on Windows.
        if (!TheTable().dcs.at(reinterpret_cast<std::uintptr_t>(hdc)).memory ||
            (!IsStock(obj) && InUse(obj, p))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        previous = s.bitmap.handle;
        s.bitmap = {obj, FindBitmap(obj)};
        // The device context's own clip does not outlive the bitmap it was set for.
        s.clip.reset();
        break;
    case Kind::Font:
        previous = s.font.handle;
        s.font = {obj, FindFont(obj)};
        break;
    case Kind::Brush:
        previous = s.brush.handle;
        s.brush = {obj, FindBrush(obj)};
        break;
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return nullptr;
    }
    switch (type) {
    case OBJ_BITMAP:
        return p->state().bitmap.handle;
    case OBJ_FONT:
        return p->state().font.handle;
    case OBJ_BRUSH:
        return p->state().brush.handle;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ obj) {
    Guard g(Lock());
    auto& objects = TheTable().objects;
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(obj));
    // Icons share this table but cannot be deleted here. Device contexts have a table of their own
    // and need DeleteDC.
    if (it == objects.end() || it->second.kind == Kind::Icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Answering TRUE lets a program delete whatever CreateCompatibleBitmap gave it, even when an
    // empty size yielded the stock bitmap.
    if (it->second.stock) {
        return TRUE;
    }
    // The object stays alive and its handle valid after this failure, so the caller can deselect
    // it and delete again.
    if (InUse(obj)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto node = objects.extract(it);
    node.mapped().wrappers.temporary.reset();
    return TRUE;
}

// A null out asks for the size needed. A larger buffer is accepted, but only the structure itself
// is written.
int GetObjectA(HGDIOBJ obj, int size, void* out) {
    Guard g(Lock());
    if (auto s = FindBitmap(obj)) {
        if (!out) {
            return sizeof(BITMAP);
        }
        if (size < static_cast<int>(sizeof(BITMAP))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        BITMAP bm;
        bm.bmWidth = s->width;
        bm.bmHeight = s->height;
        // The same even-byte padding as in CreateBitmap: 3 pixels at 24 bits are 72 bits, and (72
        // + 15) / 16 * 2 gives 10. bmBits stays null, so the pixels cannot be reached through this
        // structure.
        bm.bmWidthBytes = ((s->width * s->bitsPerPixel + 15) / 16) * 2;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(s->bitsPerPixel);
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (auto f = FindFont(obj)) {
        if (!out) {
            return sizeof(LOGFONTA);
        }
        if (size < static_cast<int>(sizeof(LOGFONTA))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // This is the LOGFONTA the font was made from, so a height of 0 reads back as 0 and not as
        // the 12 pixels used for drawing.
        std::memcpy(out, &f->logfont(), sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Guard g(Lock());
    ObjectEntry e(Kind::Brush);
    // Only the three colour bytes are kept, so CLR_INVALID would make a white brush.
    e.brush = std::make_shared<COLORREF>(colour & 0xFFFFFF);
    return HandleOf<HBRUSH>(AddObject(std::move(e)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        // At most 31 bytes are copied into the zeroed array, so a longer name is cut and still
        // ends in a zero.
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    }
    return CreateFontIndirectA(&lf);
}

HFONT CreateFontIndirectA(const LOGFONTA* logfont) {
    if (!logfont) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The lock must be held before the FontFace is built, because its constructor reads and may
    // extend the shared strike table. An unreadable font file does not stop the font from being
    // made.
    Guard g(Lock());
    // Working on a copy lets the name be terminated without writing to the caller's structure.
    LOGFONTA lf = *logfont;
    lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    return AddFont(std::make_shared<FontFace>(lf));
}
