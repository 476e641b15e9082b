#pragma once
// The program's own resources: bitmaps and icons embedded in it at build time and found by
// numeric id. pelluvar_resources() in cmake/Resources.cmake embeds the files and registers
// them when the program starts; LoadBitmapA and LoadIconA find them. There is one module, so
// the instance handle these calls take is not looked at.
#include "platform/win32/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

inline LPSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

// A new bitmap in the screen's format (32 bits) from a bitmap resource; delete it with
// DeleteObject. NULL with ERROR_RESOURCE_NAME_NOT_FOUND when there is no such resource.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// The icon resource at 32 x 32. The icon is shared: loading it again answers the same
// handle, and DestroyIcon leaves it alone.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
// Draws the icon at its 32 x 32 size, blending its transparent and translucent pixels.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

namespace pv {

enum class ResourceType { Bitmap, Icon };

struct EmbeddedResource {
    ResourceType type;
    unsigned id;
    const unsigned char* begin;
    const unsigned char* end;
};

// Made by the source that pelluvar_resources() generates, at static initialisation. Two
// resources of one type with one id are a build mistake: the program stops with a message
// naming the id rather than show the wrong picture.
class ResourceRegistration {
public:
    ResourceRegistration(const EmbeddedResource* first, std::size_t count);
};

// The bytes of an embedded resource; empty when there is none.
std::span<const unsigned char> FindEmbedded(ResourceType type, unsigned id);

// A new bitmap from the bytes of a BMP file: 1, 4, 8, 24 or 32 bits per pixel, uncompressed,
// bottom-up or top-down. NULL with ERROR_INVALID_DATA for anything else or a cut file.
HBITMAP BitmapFromBmp(std::span<const unsigned char> file);
// A new icon (not shared) from the bytes of an ICO file: its 32 x 32 image, or its largest
// scaled to 32 x 32; alpha from 32-bit images, else the image's mask. NULL with
// ERROR_INVALID_DATA when no image in it can be read.
HICON IconFromIco(std::span<const unsigned char> file);
// The icon's 32 x 32 pixels as 0xAARRGGBB, rows top to bottom; empty for a stale handle.
std::vector<std::uint32_t> IconPixels(HICON icon);

} // namespace pv
