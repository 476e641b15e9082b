#include "platform/win32/gdi/gdi.h"

#include "platform/win32/gdi/font.h"
#include "platform/win32/gdi/gdi_table.h"
#include "platform/win32/gdi/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace pv::gdi {
namespace {

struct DcEntry {
    std::unique_ptr<Painter> painter;
    bool memory = false;
    Wrappers wrappers;
};

struct ObjectEntry {
    explicit ObjectEntry(Kind k) : kind(k) {}
    Kind kind;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<FontFace> font;
    std::shared_ptr<COLORREF> brush;
    std::shared_ptr<Icon> icon;
    bool stock = false;
    Wrappers wrappers;
};

// Handle values are a serial number above a kind tag; serials are never reused, so a stale
// handle can never name a newer object.
struct Table {
    std::uintptr_t next = 1;
    std::map<std::uintptr_t, DcEntry> dcs;
    std::map<std::uintptr_t, ObjectEntry> objects;
    std::map<int, std::uintptr_t> stock;
    std::uintptr_t stockBitmap = 0;

    std::uintptr_t NewValue(Kind kind) { return next++ << 4 | static_cast<std::uintptr_t>(kind); }
};

Table& TheTable() {
    static Table* table = new Table; // outlives every static object that may still draw
    return *table;
}

std::uintptr_t ValueOf(const void* h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

template <typename H> H HandleOf(std::uintptr_t v) {
    return reinterpret_cast<H>(v);
}

ObjectEntry* FindObject(const void* h, Kind kind) {
    auto& objects = TheTable().objects;
    auto it = objects.find(ValueOf(h));
    if (it == objects.end() || it->second.kind != kind) {
        return nullptr;
    }
    return &it->second;
}

DcEntry* FindDcEntry(const void* h) {
    auto& dcs = TheTable().dcs;
    auto it = dcs.find(ValueOf(h));
    return it == dcs.end() ? nullptr : &it->second;
}

std::uintptr_t AddObject(ObjectEntry entry) {
    Table& t = TheTable();
    const std::uintptr_t v = t.NewValue(entry.kind);
    t.objects.emplace(v, std::move(entry));
    return v;
}

bool UsesObject(const PainterState& s, HGDIOBJ h) {
    return s.bitmap.handle == h || s.font.handle == h || s.brush.handle == h;
}

// Whether a device context other than except has h selected now or in a saved state.
bool InUse(HGDIOBJ h, const Painter* except = nullptr) {
    for (auto& [value, dc] : TheTable().dcs) {
        const Painter* p = dc.painter.get();
        if (p == except) {
            continue;
        }
        if (UsesObject(p->state(), h)) {
            return true;
        }
        for (const PainterState& s : p->saved()) {
            if (UsesObject(s, h)) {
                return true;
            }
        }
    }
    return false;
}

std::shared_ptr<COLORREF> StockBrush(int which) {
    static const COLORREF colours[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                       RGB(64, 64, 64), RGB(0, 0, 0)};
    return std::make_shared<COLORREF>(colours[which]);
}

HDC AddDc(std::unique_ptr<Painter> painter, bool memory) {
    Table& t = TheTable();
    const std::uintptr_t v = t.NewValue(Kind::Dc);
    t.dcs.emplace(v, DcEntry{std::move(painter), memory, {}});
    return HandleOf<HDC>(v);
}

std::unique_ptr<Painter> NewPainter(std::shared_ptr<Surface> surface, HGDIOBJ handle, POINT origin,
                                    std::optional<RECT> limit) {
    auto p =
        std::make_unique<Painter>(Selected<Surface>{handle, std::move(surface)}, origin, limit);
    PainterState& s = p->state();
    const HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
    s.brush = {brush, FindBrush(brush)};
    const HGDIOBJ font = StockFont();
    s.font = {font, FindFont(font)};
    return p;
}

} // namespace

std::recursive_mutex& Lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

Painter* FindDc(HDC hdc) {
    DcEntry* e = FindDcEntry(hdc);
    return e ? e->painter.get() : nullptr;
}

std::shared_ptr<Surface> FindBitmap(HGDIOBJ h) {
    ObjectEntry* e = FindObject(h, Kind::Bitmap);
    return e ? e->surface : nullptr;
}

std::shared_ptr<FontFace> FindFont(HGDIOBJ h) {
    ObjectEntry* e = FindObject(h, Kind::Font);
    return e ? e->font : nullptr;
}

std::shared_ptr<COLORREF> FindBrush(HGDIOBJ h) {
    ObjectEntry* e = FindObject(h, Kind::Brush);
    return e ? e->brush : nullptr;
}

std::shared_ptr<Icon> FindIcon(HICON h) {
    ObjectEntry* e = FindObject(h, Kind::Icon);
    return e ? e->icon : nullptr;
}

Wrappers* FindWrappers(const void* handle) {
    if (DcEntry* dc = FindDcEntry(handle)) {
        return &dc->wrappers;
    }
    auto& objects = TheTable().objects;
    auto it = objects.find(ValueOf(handle));
    return it == objects.end() ? nullptr : &it->second.wrappers;
}

bool IsStock(HGDIOBJ h) {
    auto& objects = TheTable().objects;
    auto it = objects.find(ValueOf(h));
    return it != objects.end() && it->second.stock;
}

std::uintptr_t KindOf(const void* handle) {
    const Table& t = TheTable();
    const std::uintptr_t v = ValueOf(handle);
    if (t.dcs.count(v) || t.objects.count(v)) {
        return v & 0xF;
    }
    return 0;
}

HBITMAP AddBitmap(std::shared_ptr<Surface> surface) {
    ObjectEntry e(Kind::Bitmap);
    e.surface = std::move(surface);
    return HandleOf<HBITMAP>(AddObject(std::move(e)));
}

HFONT AddFont(std::shared_ptr<FontFace> font) {
    ObjectEntry e(Kind::Font);
    e.font = std::move(font);
    return HandleOf<HFONT>(AddObject(std::move(e)));
}

HICON AddIcon(std::shared_ptr<Icon> icon, bool shared) {
    ObjectEntry e(Kind::Icon);
    e.icon = std::move(icon);
    e.stock = shared;
    return HandleOf<HICON>(AddObject(std::move(e)));
}

bool RemoveIcon(HICON h) {
    ObjectEntry* e = FindObject(h, Kind::Icon);
    if (!e) {
        return false;
    }
    if (!e->stock) {
        TheTable().objects.erase(ValueOf(h));
    }
    return true;
}

HGDIOBJ StockFont() {
    static std::uintptr_t value = [] {
        // The system's font is the Song face at 9 points, as on the target systems.
        LOGFONTA lf;
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = GB2312_CHARSET;
        std::strcpy(lf.lfFaceName, "宋体");
        ObjectEntry e(Kind::Font);
        e.font = std::make_shared<FontFace>(lf);
        e.stock = true;
        return AddObject(std::move(e));
    }();
    return HandleOf<HGDIOBJ>(value);
}

HGDIOBJ StockBitmap() {
    Table& t = TheTable();
    if (!t.stockBitmap) {
        ObjectEntry e(Kind::Bitmap);
        e.surface = std::make_shared<Surface>(1, 1, 1);
        e.stock = true;
        t.stockBitmap = AddObject(std::move(e));
    }
    return HandleOf<HGDIOBJ>(t.stockBitmap);
}

} // namespace pv::gdi

using namespace pv;
using namespace pv::gdi;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

Painter* CheckedDc(HDC hdc) {
    Painter* p = FindDc(hdc);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return p;
}

// The largest bitmap the layer makes: far above any window or image the programs use, and
// small enough that a wild size fails cleanly instead of exhausting memory.
constexpr long long kMaxPixels = 1LL << 26;

bool SizeOk(int width, int height) {
    if (width <= 0 || height <= 0 ||
        static_cast<long long>(width) * static_cast<long long>(height) > kMaxPixels) {
        SetLastError(width < 0 || height < 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

} // namespace

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const long long product = static_cast<long long>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const unsigned long long num =
        product < 0 ? 0ULL - static_cast<unsigned long long>(product) : product;
    const unsigned long long den =
        c < 0 ? 0ULL - static_cast<unsigned long long>(c) : static_cast<unsigned long long>(c);
    const unsigned long long q = (num + den / 2) / den;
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
        const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 1) & ~1u;
        const auto* in = static_cast<const unsigned char*>(bits);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = in + stride * y;
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = row + x * bytesPerPixel;
                s->at(x, y) = static_cast<std::uint32_t>(p[2]) << 16 |
                              static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }
        }
    }
    return AddBitmap(std::move(s));
}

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
    auto node = dcs.extract(reinterpret_cast<std::uintptr_t>(hdc));
    // The temporary class object goes with the handle; it lets go of the handle first.
    node.mapped().wrappers.temporary.reset();
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
    Guard g(Lock());
    switch (static_cast<Kind>(KindOf(h))) {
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

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return nullptr;
    }
    PainterState& s = p->state();
    HGDIOBJ previous = nullptr;
    switch (static_cast<Kind>(KindOf(obj))) {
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

HGDIOBJ GetStockObject(int which) {
    Guard g(Lock());
    Table& t = TheTable();
    auto it = t.stock.find(which);
    if (it != t.stock.end()) {
        return HandleOf<HGDIOBJ>(it->second);
    }
    ObjectEntry e(Kind::Brush);
    if (which >= WHITE_BRUSH && which <= BLACK_BRUSH) {
        e.brush = StockBrush(which);
    } else if (which == SYSTEM_FONT || which == DEFAULT_GUI_FONT) {
        return StockFont();
    } else if (which == NULL_BRUSH) {
        e.brush = nullptr; // a brush that paints nothing
    } else {
        return nullptr;
    }
    e.stock = true;
    const std::uintptr_t v = AddObject(std::move(e));
    t.stock.emplace(which, v);
    return HandleOf<HGDIOBJ>(v);
}

BOOL DeleteObject(HGDIOBJ obj) {
    Guard g(Lock());
    auto& objects = TheTable().objects;
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(obj));
    if (it == objects.end() || it->second.kind == Kind::Icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.stock) {
        return TRUE;
    }
    if (InUse(obj)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto node = objects.extract(it);
    node.mapped().wrappers.temporary.reset();
    return TRUE;
}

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
        std::memcpy(out, &f->logfont(), sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

int SaveDC(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->Save() : 0;
}

BOOL RestoreDC(HDC hdc, int saved) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return FALSE;
    }
    if (!p->Restore(saved)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return FALSE;
    }
    if (previous) {
        *previous = p->state().viewport;
    }
    p->state().viewport = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* origin) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !origin) {
        return FALSE;
    }
    *origin = p->state().viewport;
    return TRUE;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->IntersectClip(RECT{left, top, right, bottom}) : ERROR;
}

int GetClipBox(HDC hdc, RECT* box) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !box) {
        return ERROR;
    }
    *box = p->ClipBox();
    return IsEmpty(*box) ? NULLREGION : SIMPLEREGION;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    Guard g(Lock());
    Painter* to = CheckedDc(dest);
    Painter* from = CheckedDc(src);
    if (!to || !from) {
        return FALSE;
    }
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
    if (!to->TransparentBlit(xDest, yDest, wDest, hDest, *from, xSrc, ySrc, wSrc, hSrc,
                             keyColour)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Guard g(Lock());
    ObjectEntry e(Kind::Brush);
    e.brush = std::make_shared<COLORREF>(colour & 0xFFFFFF);
    return HandleOf<HBRUSH>(AddObject(std::move(e)));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    ObjectEntry* b = FindObject(brush, Kind::Brush);
    if (!p || !b || !rect) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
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

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return CLR_INVALID;
    }
    return std::exchange(p->state().textColour, colour & 0xFFFFFF);
}

COLORREF GetTextColor(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->state().textColour : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return CLR_INVALID;
    }
    return std::exchange(p->state().bkColour, colour & 0xFFFFFF);
}

COLORREF GetBkColor(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->state().bkColour : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return 0;
    }
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return std::exchange(p->state().bkMode, mode);
}

int GetBkMode(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->state().bkMode : 0;
}

int GetDeviceCaps(HDC hdc, int index) {
    Guard g(Lock());
    if (hdc && !CheckedDc(hdc)) {
        return 0;
    }
    switch (index) {
    case HORZRES:
        return pv::ScreenSize().cx;
    case VERTRES:
        return pv::ScreenSize().cy;
    case BITSPIXEL:
        return 32;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kScreenDpi;
    default:
        return 0;
    }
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
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    }
    return CreateFontIndirectA(&lf);
}

HFONT CreateFontIndirectA(const LOGFONTA* logfont) {
    if (!logfont) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Guard g(Lock());
    LOGFONTA lf = *logfont;
    lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    return AddFont(std::make_shared<FontFace>(lf));
}

int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !text || !rect) {
        return 0;
    }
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
    return PixelView{s->width, s->height, s->pixels.data()};
}

HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const RECT& clip) {
    Guard g(Lock());
    auto s = FindBitmap(surface);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return AddDc(NewPainter(std::move(s), surface, origin, clip), false);
}

} // namespace pv
