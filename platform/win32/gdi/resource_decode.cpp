/*
 * Decodes BMP and ICO files held in memory into drawing handles. Both entry points check their own
 * file header and then call DecodeDib, which validates the bitmap header and yields top-down
 * 0xAARRGGBB pixels. A BMP drops the alpha and becomes a 32-bit surface; an ICO has each readable
 * image decoded, the best one kept and, if needed, scaled to the icon size. Decoding works on
 * local data, and the drawing lock is taken only to add the finished object to the table.
 */
#include "platform/win32/gdi/resource.h"

#include "platform/win32/gdi/gdi_table.h"
#include "platform/win32/gdi/screen.h"

#include <algorithm>
#include <optional>

namespace pv {
namespace {

// Little-endian reads that fail instead of reading past the end.
class Bytes {
public:
    explicit Bytes(std::span<const unsigned char> data) : data_(data) {}
    // Subtracting instead of adding at and n keeps a huge offset from wrapping round and passing
    // the test. With 100 bytes, at 90 and n 10 pass, while n 11 fails.
    bool Has(std::size_t at, std::size_t n) const {
        return at <= data_.size() && n <= data_.size() - at;
    }
    // The read methods check nothing themselves: a Has call covering the range must have succeeded
    // first.
    std::uint32_t U8(std::size_t at) const { return data_[at]; }
    std::uint32_t U16(std::size_t at) const { return data_[at] | data_[at + 1] << 8; }
    std::uint32_t U32(std::size_t at) const {
        return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
    }
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
    const unsigned char* At(std::size_t at) const { return data_.data() + at; }
    std::size_t size() const { return data_.size(); }

private:
    std::span<const unsigned char> data_;
};

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
// 67,108,864 pixels, for example 8192 x 8192. The limit bounds the memory a small file with a
// large header can ask for.
constexpr long long kMaxImagePixels = 1LL << 26;

struct Image {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> argb; // alpha as stored (32-bit images), else 0xFF
};

// A device-independent bitmap: the info header at info, its pixels at bits (or right after
// the colour table). An icon's image is twice its height, the second half its mask.
std::optional<Image> DecodeDib(const Bytes& b, std::size_t info, std::optional<std::size_t> bits,
                               bool icon) {
    if (!b.Has(info, 40)) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = b.U32(info);
    const std::int32_t width = b.I32(info + 4);
    std::int32_t height = b.I32(info + 8);
    const std::uint32_t bpp = b.U16(info + 14);
    const std::uint32_t compression = b.U32(info + 16);
    const std::uint32_t used = b.U32(info + 32);
    // INT32_MIN is refused because its absolute value does not fit an int. A larger header is
    // accepted, but only its first 40 bytes and any colour masks are read.
    if (headerSize < 40 || !b.Has(info, headerSize) || b.U16(info + 12) != 1 || width <= 0 ||
        height == 0 || height == INT32_MIN) {
        return std::nullopt;
    }
    // A negative height means the rows are stored top to bottom. For icons the sign is ignored and
    // the rows are taken as bottom-up.
    const bool topDown = height < 0 && !icon;
    height = std::abs(height);
    // A 32 x 32 icon image states a height of 64, so halving gives the rows of the colour part. A
    // stated height of 1 becomes 0 and is refused below.
    if (icon) {
        height /= 2;
    }
    if (height <= 0 || static_cast<long long>(width) * height > kMaxImagePixels) {
        return std::nullopt;
    }
    std::size_t table = info + headerSize;
    if (compression == BI_BITFIELDS) {
        // Only the masks of the ordinary 32-bit layout, which every writer uses.
        if (bpp != 32 || !b.Has(info + 40, 12) || b.U32(info + 40) != 0xFF0000 ||
            b.U32(info + 44) != 0xFF00 || b.U32(info + 48) != 0xFF) {
            return std::nullopt;
        }
        // With a 40-byte header the three masks follow it and push the table back by 12 bytes. A
        // longer header already contains them.
        if (headerSize == 40) {
            table += 12;
        }
    } else if (compression != BI_RGB) {
        return std::nullopt;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        return std::nullopt;
    }
    // A count of zero means the full table for the depth, for example 16 entries at 4 bits. Deeper
    // images get no table, whatever count they state.
    const std::uint32_t colours = bpp <= 8 ? (used ? used : 1u << bpp) : 0;
    if (colours > 256 || !b.Has(table, colours * 4)) {
        return std::nullopt;
    }
    const std::size_t pixels = bits.value_or(table + colours * 4);
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, which round up to
    // 96 bits or 12 bytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    // This one check covers every colour row, so the loop below can read through raw pointers.
    if (!b.Has(pixels, stride * height)) {
        return std::nullopt;
    }

    Image image{width, height, static_cast<int>(bpp), {}};
    image.argb.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = b.At(pixels + stride * (topDown ? y : height - 1 - y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = 0;
            if (bpp <= 8) {
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 gives
                // bit position 12, so byte 1 shifted by 0, its low half; x = 2 gives position 8
                // and a shift of 4, the high half.
                const std::uint32_t bitPos = static_cast<std::uint32_t>(x) * bpp;
                const std::uint32_t index =
                    (row[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1u << bpp) - 1);
                // An index past the table is black, as a display would show it.
                p = index < colours ? 0xFF000000 | (b.U32(table + index * 4) & 0xFFFFFF)
                                    : 0xFF000000;
            } else {
                // Pixels are stored as blue, green, red and, at 32 bits, alpha.
                const unsigned char* q = row + static_cast<std::size_t>(x) * (bpp / 8);
                p = static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[1]) << 8 |
                    q[0] | (bpp == 32 ? static_cast<std::uint32_t>(q[3]) << 24 : 0xFF000000);
            }
            image.argb[static_cast<std::size_t>(y) * width + x] = p;
        }
    }
    if (!icon) {
        return image;
    }

    // An icon's transparency: its own alpha when a 32-bit image has any, else the mask, where
    // a set bit shows what lies beneath.
    const bool hasAlpha = bpp == 32 && std::any_of(image.argb.begin(), image.argb.end(),
                                                   [](std::uint32_t p) { return (p >> 24) != 0; });
    if (hasAlpha) {
        return image;
    }
    // The mask follows the colour rows directly: one bit per pixel, bottom-up, with its own 4-byte
    // row padding. If the data ends before the mask does, the whole image is made opaque.
    const std::size_t maskAt = pixels + stride * height;
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const bool hasMask = b.Has(maskAt, maskStride * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t& p = image.argb[static_cast<std::size_t>(y) * width + x];
            const bool clear =
                hasMask &&
                (b.U8(maskAt + maskStride * (height - 1 - y) + x / 8) >> (7 - x % 8)) & 1;
            p = clear ? 0 : (p | 0xFF000000);
        }
    }
    return image;
}

// Nearest-pixel scaling to size x size.
std::vector<std::uint32_t> Scale(const Image& image, int size) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        // Samples at the centre of each target pixel. From 48 to 32 pixels, target 0 reads 0,
        // target 1 reads 3 * 48 / 64 = 2 and target 31 reads 47, so the index stays inside the
        // source.
        const int sy = static_cast<int>((2LL * y + 1) * image.height / (2LL * size));
        for (int x = 0; x < size; ++x) {
            const int sx = static_cast<int>((2LL * x + 1) * image.width / (2LL * size));
            out[static_cast<std::size_t>(y) * size + x] =
                image.argb[static_cast<std::size_t>(sy) * image.width + sx];
        }
    }
    return out;
}

} // namespace

HBITMAP BitmapFromBmp(std::span<const unsigned char> file) {
    const Bytes b(file);
    if (!b.Has(0, 14) || b.U8(0) != 'B' || b.U8(1) != 'M') {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The info header follows the 14-byte file header, whose field at offset 10 says where the
    // pixels start.
    const std::optional<Image> image = DecodeDib(b, 14, b.U32(10), false);
    if (!image) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto surface = std::make_shared<Surface>(image->width, image->height, 32);
    for (std::size_t i = 0; i < surface->pixels.size(); ++i) {
        surface->pixels[i] = image->argb[i] & 0xFFFFFF;
    }
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    return gdi::AddBitmap(std::move(surface));
}

HICON IconFromIco(std::span<const unsigned char> file) {
    const Bytes b(file);
    if (!b.Has(0, 6) || b.U16(0) != 0 || b.U16(2) != 1) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The image of the icon size itself if there is one, else the largest; the deepest
    // colours among equals.
    std::optional<Image> best;
    // Among 16 x 16 at 32 bits, 48 x 48 at 8 bits and 32 x 32 at 4 bits, the last wins as the
    // exact size. On a full tie the answer is false, so the earlier image stays.
    auto better = [](const Image& a, const Image& than) {
        const bool aExact = a.width == kIconSize && a.height == kIconSize;
        const bool thanExact = than.width == kIconSize && than.height == kIconSize;
        if (aExact != thanExact) {
            return aExact;
        }
        if (a.width * a.height != than.width * than.height) {
            return a.width * a.height > than.width * than.height;
        }
        return a.bitsPerPixel > than.bitsPerPixel;
    };
    const std::uint32_t count = b.U16(4);
    // The directory has 16 bytes per entry after a 6-byte header. A directory cut short ends the
    // loop, and the entries before the cut still count.
    for (std::uint32_t i = 0; i < count && b.Has(6 + 16 * i, 16); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::size_t size = b.U32(entry + 8);
        const std::size_t offset = b.U32(entry + 12);
        if (!b.Has(offset, size)) {
            continue;
        }
        // Each image is decoded within its own byte range, so its header cannot lead to reads from
        // a neighbouring image. Sizes are compared as decoded, not as the directory states them.
        const Bytes image(std::span<const unsigned char>(b.At(offset), size));
        std::optional<Image> decoded = DecodeDib(image, 0, std::nullopt, true);
        if (decoded && (!best || better(*decoded, *best))) {
            best = std::move(decoded);
        }
    }
    if (!best) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto icon = std::make_shared<Icon>();
    icon->argb = best->width == kIconSize && best->height == kIconSize ? std::move(best->argb)
                                                                       : Scale(*best, kIconSize);
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    return gdi::AddIcon(std::move(icon), false);
}

} // namespace pv
