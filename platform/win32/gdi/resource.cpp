/*
 * Finds embedded bitmaps and icons by type and number and turns them into drawing handles.
 * Registrations fill one map during static initialisation, and the load calls look ids up there
 * and pass the bytes to the decoders. Each bitmap load makes a new bitmap, whereas an icon is
 * decoded once and its handle kept in a second map for later loads. The icon calls hold the
 * drawing lock while they use the handle table.
 */
#include "platform/win32/gdi/resource.h"

#include "platform/win32/gdi/gdi_table.h"
#include "platform/win32/gdi/screen.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace pv {
namespace {

using Key = std::pair<ResourceType, unsigned>;

// Made on first use, so a registration in another source file finds the map ready whatever the
// order of static initialisation. It is never deleted, so it also stays usable during program
// exit.
std::map<Key, std::span<const unsigned char>>& Registry() {
    // Filled during static initialisation, read-only afterwards.
    static auto* registry = new std::map<Key, std::span<const unsigned char>>;
    return *registry;
}

// Icon handles already loaded, by resource id. LoadIconA touches this map only under the drawing
// lock.
std::map<unsigned, HICON>& SharedIcons() {
    static auto* icons = new std::map<unsigned, HICON>;
    return *icons;
}

// The id of an integer resource name; false (with the error set) for names given as text,
// which the programs do not use.
bool IdOf(LPCSTR name, unsigned* id) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    *id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name));
    return true;
}

} // namespace

ResourceRegistration::ResourceRegistration(const EmbeddedResource* first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const EmbeddedResource& r = first[i];
        const bool added =
            Registry()
                .emplace(Key{r.type, r.id}, std::span<const unsigned char>(
                                                r.begin, static_cast<std::size_t>(r.end - r.begin)))
                .second;
        if (!added) {
            std::fprintf(stderr, "two embedded %s resources have the id %u\n",
                         r.type == ResourceType::Bitmap ? "bitmap" : "icon", r.id);
            std::abort();
        }
    }
}

// The span points at the embedded bytes and copies nothing. A resource of zero length looks the
// same as a missing one.
std::span<const unsigned char> FindEmbedded(ResourceType type, unsigned id) {
    auto it = Registry().find(Key{type, id});
    return it == Registry().end() ? std::span<const unsigned char>() : it->second;
}

std::vector<std::uint32_t> IconPixels(HICON icon) {
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    auto i = gdi::FindIcon(icon);
    return i ? i->argb : std::vector<std::uint32_t>();
}

} // namespace pv

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
    unsigned id = 0;
    if (!pv::IdOf(name, &id)) {
        return nullptr;
    }
    const auto data = pv::FindEmbedded(pv::ResourceType::Bitmap, id);
    if (data.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return pv::BitmapFromBmp(data);
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    unsigned id = 0;
    if (!pv::IdOf(name, &id)) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(pv::gdi::Lock());
    // A null entry is created for a new id and stays null if loading fails, so the next call tries
    // again. The reference stays valid because std::map does not move its elements.
    HICON& shared = pv::SharedIcons()[id];
    if (shared) {
        return shared;
    }
    const auto data = pv::FindEmbedded(pv::ResourceType::Icon, id);
    if (data.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // IconFromIco takes the drawing lock again, which works because the lock is recursive.
    HICON icon = pv::IconFromIco(data);
    if (!icon) {
        return nullptr;
    }
    // The decoder's handle is not a shared one, so the pixels are registered again as shared. They
    // are fetched before the handle is removed, and this pointer keeps them alive in between.
    auto pixels = pv::gdi::FindIcon(icon);
    pv::gdi::RemoveIcon(icon);
    shared = pv::gdi::AddIcon(std::move(pixels), true);
    return shared;
}

BOOL DestroyIcon(HICON icon) {
    std::lock_guard<std::recursive_mutex> g(pv::gdi::Lock());
    if (!pv::gdi::RemoveIcon(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    std::lock_guard<std::recursive_mutex> g(pv::gdi::Lock());
    // Both lookups need the lock, and it stays held until the blend is done so that the painter
    // cannot go away meanwhile.
    pv::Painter* p = pv::gdi::FindDc(hdc);
    auto i = pv::gdi::FindIcon(icon);
    if (!p || !i) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    p->Blend(x, y, pv::kIconSize, pv::kIconSize, i->argb.data());
    return TRUE;
}
