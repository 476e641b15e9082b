/*
 * Moves pixels between 32-bit 0xRRGGBB words and PNG files through libpng's simplified API, with a
 * packed 8-bit RGB buffer in between. Writing by handle first copies the bitmap's pixels and then
 * goes through the PixelView overload. Reading reorders the RGB bytes into the layout CreateBitmap
 * expects and hands the caller a new bitmap. Failures leave as FileError.
 */
#include "platform/win32/gdi/png.h"

#include "platform/base/errors.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pv {

namespace {

// libpng's own message is preferred; errno is the fallback when that message is empty, so callers
// clear errno before the libpng call.
[[noreturn]] void Fail(const char* what, const std::string& path, const png_image& image) {
    std::string cause = image.message[0] ? image.message : std::strerror(errno);
    throw FileError(std::string(what) + " " + path + ": " + cause);
}

} // namespace

void WritePng(const PixelView& pixels, const std::string& path) {
    if (!pixels.pixels || pixels.width <= 0 || pixels.height <= 0) {
        throw FileError("cannot write " + path + ": no pixels to write");
    }
    std::vector<png_byte> rgb(static_cast<std::size_t>(pixels.width) * pixels.height * 3);
    // The top byte of a pixel is dropped: 0xFF102030 becomes the bytes 10, 20, 30 in hexadecimal.
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const std::uint32_t p = pixels.pixels[i];
        rgb[3 * i] = static_cast<png_byte>(p >> 16);
        rgb[3 * i + 1] = static_cast<png_byte>(p >> 8);
        rgb[3 * i + 2] = static_cast<png_byte>(p);
    }
    png_image image;
    // libpng's simplified API needs the struct zeroed and its version set before the first call on
    // it.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGB;
    errno = 0;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        Fail("cannot write", path, image);
    }
}

void WritePng(HBITMAP bitmap, const std::string& path) {
    // The pixels are copied under the drawing lock, so a painter on another thread cannot
    // change them halfway through the file.
    PixelView view = BitmapPixels(bitmap);
    if (!view.pixels) {
        throw FileError("cannot write " + path + ": the bitmap handle is not valid");
    }
    std::vector<std::uint32_t> copy(
        view.pixels, view.pixels + static_cast<std::size_t>(view.width) * view.height);
    WritePng(PixelView{view.width, view.height, copy.data()}, path);
}

HBITMAP ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    errno = 0;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        Fail("cannot read", path, image);
    }
    image.format = PNG_FORMAT_RGB;
    // The zeros matter: with no background colour given, libpng composes transparent pixels onto
    // what the buffer already holds, which is black here.
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        // Releases the state that the begin call allocated. The message text lies in the struct
        // itself, so Fail can still read it.
        png_image_free(&image);
        Fail("cannot read", path, image);
    }
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    // CreateBitmap takes (B, G, R) triples in rows padded to an even byte count.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 1) & ~std::size_t{1};
    // A row 3 pixels wide has 9 bytes and takes 10; one 2 pixels wide has 6 and needs no padding.
    std::vector<png_byte> rows(stride * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const png_byte* in = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            png_byte* out = &rows[stride * y + static_cast<std::size_t>(x) * 3];
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    HBITMAP bitmap = CreateBitmap(w, h, 1, 24, rows.data());
    if (!bitmap) {
        throw FileError("cannot read " + path + ": the image is too large");
    }
    return bitmap;
}

} // namespace pv
