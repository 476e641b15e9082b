#pragma once
// The table of live drawing objects itself, for the files that implement the drawing calls.
#include "platform/win32/gdi/gdi_table.h"

#include <map>
#include <optional>

namespace pv::gdi {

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

// The caller holds Lock() for everything below.
Table& TheTable();

inline std::uintptr_t ValueOf(const void* h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

template <typename H> H HandleOf(std::uintptr_t v) {
    return reinterpret_cast<H>(v);
}

// Null unless h is a live object of the kind.
ObjectEntry* FindObject(const void* h, Kind kind);
DcEntry* FindDcEntry(const void* h);
std::uintptr_t AddObject(ObjectEntry entry);
// Whether a device context other than except has h selected now or in a saved state.
bool InUse(HGDIOBJ h, const Painter* except = nullptr);
HDC AddDc(std::unique_ptr<Painter> painter, bool memory);
// A painter over surface with the stock brush and font selected.
std::unique_ptr<Painter> NewPainter(std::shared_ptr<Surface> surface, HGDIOBJ handle, POINT origin,
                                    std::optional<RECT> limit);

// The painter of a live device context; for a stale handle, null with ERROR_INVALID_HANDLE.
Painter* CheckedDc(HDC hdc);

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace pv::gdi
