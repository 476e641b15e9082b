#pragma once
// The live drawing objects behind the handles, for the layer's own use: the Win32 calls in
// platform/win32/gdi/gdi*.cpp, icons and resources. What the class library may see of the
// table is in platform/win32/gdi/handle_wrappers.h.
#include "platform/win32/gdi/gdi_painter.h"
#include "platform/win32/gdi/handle_wrappers.h"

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

// Null for a stale handle or one of another kind. The caller holds Lock().
Painter* FindDc(HDC hdc);
std::shared_ptr<Surface> FindBitmap(HGDIOBJ h);
std::shared_ptr<FontFace> FindFont(HGDIOBJ h);
std::shared_ptr<COLORREF> FindBrush(HGDIOBJ h);
std::shared_ptr<Icon> FindIcon(HICON h);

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
