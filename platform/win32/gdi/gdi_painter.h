#pragma once
// The painter behind every device context: a reference to a pixel buffer, an origin, a clip
// rectangle and the selected objects, with a stack of saved states. It knows nothing of
// windows or handles; the drawing calls look handles up and call it.
#include "platform/win32/gdi/gdi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pv {

class FontFace;

// A bitmap's pixels, rows top to bottom, each 0x00RRGGBB (the byte order of a 32-bit DIB).
// bitsPerPixel is what GetObject reports; storage is always 32 bits.
struct Surface {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    std::vector<std::uint32_t> pixels;

    Surface() = default;
    Surface(int w, int h, int bpp = 32)
        : width(w), height(h), bitsPerPixel(bpp),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {}
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

constexpr std::uint32_t ToPixel(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF ToColorRef(std::uint32_t p) {
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

// A selected object: its handle, answered by SelectObject, and its data, kept alive while
// selected.
template <typename T> struct Selected {
    HGDIOBJ handle = nullptr;
    std::shared_ptr<T> data;
};

struct PainterState {
    Selected<Surface> bitmap;
    Selected<FontFace> font;
    Selected<COLORREF> brush;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT viewport;
    // In device coordinates; unset means the whole target.
    std::optional<RECT> clip;
};

class Painter {
public:
    // A painter over target whose logical (0, 0) is at origin in the target and which never
    // paints outside limit (target coordinates), whatever the program's own clipping says.
    Painter(Selected<Surface> target, POINT origin, std::optional<RECT> limit);

    PainterState& state() { return state_; }
    const PainterState& state() const { return state_; }
    const std::vector<PainterState>& saved() const { return saved_; }
    Surface* target() const { return state_.bitmap.data.get(); }

    int Save();
    bool Restore(int level);

    // Where logical (0, 0) lands on the target.
    POINT DeviceOrigin() const;
    // The rectangle, in target coordinates, outside which nothing is painted.
    RECT DeviceClip() const;
    // Narrows the clip to a logical rectangle; answers the region kind left.
    int IntersectClip(const RECT& logical);
    // The clip as a logical rectangle.
    RECT ClipBox() const;

    // Copies a width x height block from src at (xs, ys) to (x, y), all logical. Parts of the
    // block outside the source bitmap are left alone.
    void Blit(int x, int y, int width, int height, const Painter& src, int xs, int ys);
    // False when a size is not positive.
    bool TransparentBlit(int x, int y, int w, int h, const Painter& src, int xs, int ys, int ws,
                         int hs, COLORREF key);
    void Fill(const RECT& logical, COLORREF colour);
    // Blends w x h pixels of 0xAARRGGBB over the target at (x, y), logical.
    void Blend(int x, int y, int w, int h, const std::uint32_t* argb);
    COLORREF GetPixel(int x, int y) const;
    COLORREF SetPixel(int x, int y, COLORREF colour);

    // Draws text (code page 936) as DrawTextA does; answers its height.
    int DrawText(std::string_view text, RECT* rect, UINT format);

private:
    POINT origin_;
    std::optional<RECT> limit_;
    PainterState state_;
    std::vector<PainterState> saved_;
};

RECT Intersect(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);

} // namespace pv
