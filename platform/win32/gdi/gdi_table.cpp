/*
 * Keeps the live drawing objects and device contexts in maps keyed by handle value, and makes the
 * stock objects on first use. The Add functions take a fresh value, store the entry and turn the
 * value into a handle; the Find functions go back from handle to data and answer null for a stale
 * handle or the wrong kind. Both maps draw on one serial counter, so a value belongs to at most
 * one of them. The state is shared, so callers hold Lock() around table calls; GetStockObject
 * takes it itself.
 */
#include "platform/win32/gdi/gdi_internal.h"

#include "platform/win32/gdi/font.h"

#include <cstring>
#include <utility>

namespace pv::gdi {
namespace {

bool UsesObject(const PainterState& s, HGDIOBJ h) {
    return s.bitmap.handle == h || s.font.handle == h || s.brush.handle == h;
}

std::shared_ptr<COLORREF> StockBrush(int which) {
    static const COLORREF colours[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                       RGB(64, 64, 64), RGB(0, 0, 0)};
    // which indexes the table directly, so it must be from WHITE_BRUSH (0) to BLACK_BRUSH (4);
    // GetStockObject checks that before calling.
    return std::make_shared<COLORREF>(colours[which]);
}

} // namespace

Table& TheTable() {
    static Table* table = new Table; // outlives every static object that may still draw
    return *table;
}

ObjectEntry* FindObject(const void* h, Kind kind) {
    auto& objects = TheTable().objects;
    auto it = objects.find(ValueOf(h));
    if (it == objects.end() || it->second.kind != kind) {
        return nullptr;
    }
    // Points into the map. Adding other entries does not move it, but erasing this one leaves it
    // dangling, so use it only while the lock is held.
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

bool InUse(HGDIOBJ h, const Painter* except) {
    for (auto& [value, dc] : TheTable().dcs) {
        const Painter* p = dc.painter.get();
        if (p == except) {
            continue;
        }
        if (UsesObject(p->state(), h)) {
            return true;
        }
        // Saved states count as use because Restore would select their objects again.
        for (const PainterState& s : p->saved()) {
            if (UsesObject(s, h)) {
                return true;
            }
        }
    }
    return false;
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
    // GetStockObject locks again while the caller already holds the lock, which works only because
    // the mutex is recursive.
    const HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
    s.brush = {brush, FindBrush(brush)};
    const HGDIOBJ font = StockFont();
    s.font = {font, FindFont(font)};
    return p;
}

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
    // The caller gets a shared reference, so the pixels outlive the table entry if the bitmap is
    // erased while still in use.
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

Kind KindOf(const void* handle) {
    const Table& t = TheTable();
    const std::uintptr_t v = ValueOf(handle);
    if (t.dcs.count(v) || t.objects.count(v)) {
        // The low four bits are the kind tag: serial 3 with tag 2 is 0x32, which gives 2. A stale
        // value still carries its tag, so the lookup above must come first.
        return static_cast<Kind>(v & 0xF);
    }
    return Kind::None;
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
    // For icons the stock flag means shared: RemoveIcon then reports success but leaves the entry
    // in place.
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
    // The static initialiser runs once, so every call answers the same handle.
    static std::uintptr_t value = [] {
        // The system's font is the Song face at 9 points, as on the target systems.
        LOGFONTA lf;
        // A negative height asks for the character height in pixels, not the cell height: 9 points
        // at 96 dpi is 9 * 96 / 72 = 12.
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
        // One pixel, reported as 1 bit deep though stored in 32 bits like any other surface.
        e.surface = std::make_shared<Surface>(1, 1, 1);
        e.stock = true;
        t.stockBitmap = AddObject(std::move(e));
    }
    return HandleOf<HGDIOBJ>(t.stockBitmap);
}

Painter* CheckedDc(HDC hdc) {
    Painter* p = FindDc(hdc);
    if (!p) {
        // This is the difference from FindDc, which answers null without touching the last error.
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return p;
}

} // namespace pv::gdi

using namespace pv;
using namespace pv::gdi;

HGDIOBJ GetStockObject(int which) {
    Guard g(Lock());
    Table& t = TheTable();
    auto it = t.stock.find(which);
    // Repeated requests for a brush must answer the same handle, so the first one made is
    // remembered by its number.
    if (it != t.stock.end()) {
        return HandleOf<HGDIOBJ>(it->second);
    }
    ObjectEntry e(Kind::Brush);
    if (which >= WHITE_BRUSH && which <= BLACK_BRUSH) {
        e.brush = StockBrush(which);
    } else if (which == SYSTEM_FONT || which == DEFAULT_GUI_FONT) {
        // Both font numbers share one handle, which StockFont remembers itself; returning here
        // discards the unused brush entry.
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
