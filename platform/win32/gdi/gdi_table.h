#pragma once
// The live drawing objects behind the handles, for the layer's own use: the Win32 calls in
// platform/win32/gdi/gdi.cpp, the classes in platform/framework/gdi_classes.cpp, icons and
// resources.
#include "platform/win32/gdi/gdi_painter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pv {

// An icon's pixels: kIconSize x kIconSize, 0xAARRGGBB, rows top to bottom.
struct Icon {
    std::vector<std::uint32_t> argb;
};

namespace gdi {

enum class Kind : std::uintptr_t { Dc = 1, Bitmap = 2, Font = 3, Brush = 4, Icon = 5 };

// The one lock of the drawing layer. Recursive, because a class may call Win32 calls while it
// holds it.
std::recursive_mutex& Lock();

// The class object that stands for a handle: the one a program attached (permanent), or one
// made on demand and destroyed with the handle (temporary). Opaque here; gdi_classes.cpp
// knows their types.
struct Wrappers {
    void* permanent = nullptr;
    std::shared_ptr<void> temporary;
};

// Null for a stale handle or one of another kind. The caller holds Lock().
Painter* FindDc(HDC hdc);
std::shared_ptr<Surface> FindBitmap(HGDIOBJ h);
std::shared_ptr<FontFace> FindFont(HGDIOBJ h);
std::shared_ptr<COLORREF> FindBrush(HGDIOBJ h);
std::shared_ptr<Icon> FindIcon(HICON h);
Wrappers* FindWrappers(const void* handle);
bool IsStock(HGDIOBJ h);
// The kind a live handle names, or 0.
std::uintptr_t KindOf(const void* handle);

// New handles for new objects. The caller holds Lock().
HBITMAP AddBitmap(std::shared_ptr<Surface> surface);
HFONT AddFont(std::shared_ptr<FontFace> font);
// A shared icon (one loaded from the resources) outlives DestroyIcon, as on Windows.
HICON AddIcon(std::shared_ptr<Icon> icon, bool shared);
bool RemoveIcon(HICON h);

// The stock objects a new device context starts with.
HGDIOBJ StockBitmap();
HGDIOBJ StockFont();

} // namespace gdi
} // namespace pv
