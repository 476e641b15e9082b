/*
 * Brings bitmaps and PNG files into one plain form, so that tests can compare pictures pixel by
 * pixel. LoadImage decodes a file into a bitmap, has FromBitmap copy it and then deletes it, so an
 * Image owns its pixels and holds no GDI handle. Difference puts a mismatch into words.
 */
#pragma once
// Pixels for tests that compare pictures: of bitmaps, PNG files and screenshots.
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/gdi/png.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pvtest {

// Pixels as 0x00RRGGBB, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // Unchecked: x and y must lie inside the picture. In an image 10 wide, (3, 2) is pixels[23].
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Image Crop(int x, int y, int w, int h) const {
        Image out;
        // A rectangle reaching past an edge gives an empty image, not a clipped one: at width 10
        // and x = 8, w = 2 fits and w = 3 does not.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height)
            return out;
        out.width = w;
        out.height = h;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                out.pixels.push_back(At(x + col, y + row));
        return out;
    }
    bool operator==(const Image&) const = default;
};

// Each part must be 0 to 255, or it spills into its neighbours; Rgb(255, 128, 0) is 0xFF8000.
inline std::uint32_t Rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

// A bitmap's pixels.
inline Image FromBitmap(HBITMAP bitmap) {
    pv::PixelView view = pv::BitmapPixels(bitmap);
    Image out{view.width, view.height, {}};
    out.pixels.assign(view.pixels,
                      view.pixels + static_cast<std::size_t>(view.width) * view.height);
    return out;
}

// A PNG file's pixels; an empty image when it cannot be read.
inline Image LoadImage(const std::string& path) {
    HBITMAP bitmap = nullptr;
    try {
        bitmap = pv::ReadPng(path);
    } catch (const std::exception&) {
        return Image{};
    }
    Image out = FromBitmap(bitmap);
    DeleteObject(bitmap);
    return out;
}

// For failure messages: how two images differ.
inline std::string Difference(const Image& a, const Image& b) {
    // Sizes are compared first, because the loops index both images by a's size.
    std::ostringstream out;
    if (a.width != b.width || a.height != b.height) {
        out << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
        return out.str();
    }
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.At(x, y) != b.At(x, y)) {
                if (count == 0)
                    out << "first at (" << x << ", " << y << "): " << std::hex << a.At(x, y)
                        << " against " << b.At(x, y) << std::dec;
                ++count;
            }
        }
    }
    out << "; " << count << " pixels differ";
    return out.str();
}

} // namespace pvtest
