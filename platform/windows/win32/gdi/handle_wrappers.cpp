// The class library's objects for the real drawing handles. Our drawing layer keeps them in
// its handle table and drops them with the handle; gdi32 knows nothing of them, so here the
// table is the class library's own, and an entry whose handle has gone, or now names an
// object of another kind, is dropped when it is next looked up.
#include "platform/win32/gdi/handle_wrappers.h"

#include <unordered_map>

namespace pv::gdi {
namespace {

struct Entry {
    Kind kind;
    Wrappers wrappers;
};

std::unordered_map<const void*, Entry>& Entries() {
    static auto* entries = new std::unordered_map<const void*, Entry>;
    return *entries;
}

} // namespace

std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

Kind KindOf(const void* handle) {
    if (!handle)
        return Kind::None;
    switch (GetObjectType(static_cast<HGDIOBJ>(const_cast<void*>(handle)))) {
    case OBJ_DC:
    case OBJ_MEMDC:
        return Kind::Dc;
    case OBJ_BITMAP:
        return Kind::Bitmap;
    case OBJ_FONT:
        return Kind::Font;
    case OBJ_BRUSH:
        return Kind::Brush;
    default:
        return Kind::None;
    }
}

Wrappers* FindWrappers(const void* handle) {
    auto& entries = Entries();
    const Kind kind = KindOf(handle);
    auto it = entries.find(handle);
    if (kind == Kind::None) {
        if (it != entries.end())
            entries.erase(it);
        return nullptr;
    }
    if (it != entries.end() && it->second.kind != kind) {
        entries.erase(it);
        it = entries.end();
    }
    if (it == entries.end())
        it = entries.emplace(handle, Entry{kind, {}}).first;
    return &it->second.wrappers;
}

bool IsStock(HGDIOBJ h) {
    if (!h)
        return false;
    // The stock objects run from WHITE_BRUSH (0) to DC_PEN; the gaps answer null.
    for (int which = WHITE_BRUSH; which <= DC_PEN; ++which) {
        if (GetStockObject(which) == h)
            return true;
    }
    // The 1 x 1 bitmap every memory device context starts with (and an empty compatible
    // bitmap is) is stock too, though no index of GetStockObject names it.
    static const HGDIOBJ startBitmap = [] {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
        DeleteDC(dc);
        return bitmap;
    }();
    return h == startBitmap;
}

} // namespace pv::gdi
