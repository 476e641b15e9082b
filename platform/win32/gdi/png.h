#pragma once
// Bitmaps as PNG files: how the headless backend shows what it drew, and how tests read a
// snapshot back. Paths are host paths.
#include "platform/win32/gdi/gdi.h"

#include <string>

namespace pv {

// Writes the pixels as an 8-bit RGB PNG. Throws FileError naming the path and the cause.
void WritePng(const PixelView& pixels, const std::string& path);
void WritePng(HBITMAP bitmap, const std::string& path);

// A new 32-bit bitmap holding the PNG's pixels; transparent pixels are taken over black.
// Throws FileError naming the path and the cause.
HBITMAP ReadPng(const std::string& path);

} // namespace pv
