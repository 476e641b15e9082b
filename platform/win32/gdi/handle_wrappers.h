#pragma once
// What a class library needs to stand its objects for the drawing handles: the kind of
// object a handle names and, for each live handle, the places where its class objects are
// kept. Those places go with the handle: the drawing calls that delete a handle destroy its
// temporary object too.
#include "platform/win32/gdi/gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace pv::gdi {

enum class Kind : std::uintptr_t { None = 0, Dc = 1, Bitmap = 2, Font = 3, Brush = 4, Icon = 5 };

// The one lock of the drawing layer. Recursive, because a class may call Win32 calls while it
// holds it.
std::recursive_mutex& Lock();

// The class object that stands for a handle: the one a program attached (permanent), or one
// made on demand and destroyed with the handle (temporary). Opaque here; the class library
// knows their types.
struct Wrappers {
    void* permanent = nullptr;
    std::shared_ptr<void> temporary;
};

// The caller holds Lock() for these and for as long as it uses what they answer.
// Null for a stale handle.
Wrappers* FindWrappers(const void* handle);
// Whether the handle names a stock object, which no program object may own.
bool IsStock(HGDIOBJ h);
// The kind a live handle names, or None.
Kind KindOf(const void* handle);

} // namespace pv::gdi
