/*
 * Paints in software into 32-bit pixel buffers: block copies, fills, blends, single pixels and
 * text. Drawing calls take logical coordinates, add DeviceOrigin to reach target coordinates, and
 * cut the result to DeviceClip before touching a pixel. That clip is worked out afresh from the
 * target's size, the fixed limit and the clip in the current state, so selecting another bitmap or
 * restoring a state takes effect at the next call. The origin and limit given at construction lie
 * outside the saved state, so Save and Restore leave them alone. Nothing here takes a lock.
 */
#include "platform/win32/gdi/gdi_painter.h"

#include "platform/win32/gdi/font.h"

#include <algorithm>
#include <cstring>

namespace pv {

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet collapse to zero size instead of turning inside out. For x
    // ranges 0..10 and 20..30, left is 20 and right is 10, so right is raised to 20, and loops
    // from left to right run zero times.
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    return r;
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

namespace {

RECT Offset(RECT r, int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// Sizes come from programs as ints; the sums stay in 64 bits until they are clipped.
RECT Block(long long x, long long y, long long w, long long h) {
    auto clamp = [](long long v) {
        // Half the 32-bit range is the widest that keeps the difference of two clamped edges in an
        // int: 1073741823 - (-1073741824) = 2147483647.
        return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    return RECT{clamp(x), clamp(y), clamp(x + w), clamp(y + h)};
}

} // namespace

Painter::Painter(Selected<Surface> target, POINT origin, std::optional<RECT> limit)
    : origin_(origin), limit_(limit) {
    state_.bitmap = std::move(target);
}

int Painter::Save() {
    // The copy includes the selected objects' shared pointers, so a saved level keeps its bitmap,
    // font and brush data alive.
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

bool Painter::Restore(int level) {
    const int depth = static_cast<int>(saved_.size());
    if (level < 0) {
        // Negative levels count back from the newest. With three saved states, -1 becomes 3 and -3
        // becomes 1, while -4 becomes 0 and is refused below.
        level = depth + 1 + level;
    }
    if (level < 1 || level > depth) {
        return false;
    }
    // The state must be copied out before the resize, which destroys it along with every later
    // one: restoring level 1 of 3 empties the stack.
    state_ = saved_[level - 1];
    saved_.resize(level - 1);
    return true;
}

POINT Painter::DeviceOrigin() const {
    return POINT{origin_.x + state_.viewport.x, origin_.y + state_.viewport.y};
}

RECT Painter::DeviceClip() const {
    const Surface* s = target();
    // Without a bitmap the clip is 0 by 0, so the pixel calls that test against it find nothing to
    // touch.
    RECT r{0, 0, s ? s->width : 0, s ? s->height : 0};
    if (limit_) {
        r = Intersect(r, *limit_);
    }
    if (state_.clip) {
        r = Intersect(r, *state_.clip);
    }
    return r;
}

int Painter::IntersectClip(const RECT& logical) {
    const POINT o = DeviceOrigin();
    const RECT device = Offset(logical, o.x, o.y);
    // The clip is kept in target coordinates, so moving the viewport later does not move it. It
    // can only shrink here; restoring a saved state is what brings a wider one back.
    state_.clip = state_.clip ? Intersect(*state_.clip, device) : device;
    // The answer reflects the bitmap's bounds and the limit too, so it can be NULLREGION even when
    // the program's own rectangle is not empty.
    return IsEmpty(DeviceClip()) ? NULLREGION : SIMPLEREGION;
}

RECT Painter::ClipBox() const {
    const POINT o = DeviceOrigin();
    return Offset(DeviceClip(), -o.x, -o.y);
}

void Painter::Blit(int x, int y, int width, int height, const Painter& src, int xs, int ys) {
    Surface* to = target();
    const Surface* from = src.target();
    if (!to || !from || width <= 0 || height <= 0) {
        return;
    }
    const POINT d = DeviceOrigin();
    const POINT s = src.DeviceOrigin();
    const RECT block =
        Block(static_cast<long long>(x) + d.x, static_cast<long long>(y) + d.y, width, height);
    // Source pixel = destination pixel + shift.
    const long long shiftX = static_cast<long long>(xs) + s.x - block.left;
    const long long shiftY = static_cast<long long>(ys) + s.y - block.top;
    // The source bitmap's bounds, expressed in destination coordinates. Copying from source column
    // 10 to column 100 gives a shift of -90, so the source begins at 90, and column 100 reads 100
    // - 90 = 10. Intersecting with this keeps each row inside both buffers.
    const RECT source = Block(-shiftX, -shiftY, from->width, from->height);
    const RECT r = Intersect(Intersect(block, DeviceClip()), source);
    if (IsEmpty(r)) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * 4;
    // The same bitmap may be both ends of the copy; rows are copied in the order that does
    // not overwrite source rows still to be read.
    const bool upward = from == to && shiftY < 0;
    // When scrolling down by 5 within one bitmap, shiftY is -5 and row 20 reads row 15. Going from
    // the bottom up, row 15 is read before it is overwritten.
    for (int i = 0; i < r.bottom - r.top; ++i) {
        const int row = upward ? r.bottom - 1 - i : r.top + i;
        const std::size_t sx = static_cast<std::size_t>(r.left + shiftX);
        const std::size_t sy = static_cast<std::size_t>(row + shiftY);
        // With a shared bitmap and no vertical shift, the two ranges can overlap within one row,
        // which memmove allows and memcpy does not.
        std::memmove(&to->at(r.left, row), from->pixels.data() + sy * from->width + sx, rowBytes);
    }
}

bool Painter::TransparentBlit(int x, int y, int w, int h, const Painter& src, int xs, int ys,
                              int ws, int hs, COLORREF key) {
    if (w <= 0 || h <= 0 || ws <= 0 || hs <= 0) {
        return false;
    }
    Surface* to = target();
    const Surface* from = src.target();
    if (!to || !from) {
        return true;
    }
    const POINT d = DeviceOrigin();
    const POINT s = src.DeviceOrigin();
    const RECT block =
        Block(static_cast<long long>(x) + d.x, static_cast<long long>(y) + d.y, w, h);
    const RECT r = Intersect(block, DeviceClip());
    if (IsEmpty(r)) {
        return true;
    }
    // A copy of the source rows keeps the result right when both ends share a bitmap.
    const Surface copy = from == to ? *from : Surface();
    // A reference avoids copying the source when the bitmaps differ; in that case copy is just an
    // empty Surface.
    const Surface& in = from == to ? copy : *from;
    const std::uint32_t keyPixel = ToPixel(key);
    for (int row = r.top; row < r.bottom; ++row) {
        // Each target pixel takes the source pixel under its centre.
        const long long j = row - block.top;
        // Doubling 2 rows to 4 gives (2j+1)*2/8 = 0, 0, 1, 1. Halving 4 to 2 gives (2j+1)*4/4 = 1,
        // 3.
        const long long sy = static_cast<long long>(ys) + s.y + (2 * j + 1) * hs / (2LL * h);
        // Target pixels whose sample falls outside the source bitmap keep what they had.
        if (sy < 0 || sy >= in.height) {
            continue;
        }
        for (int col = r.left; col < r.right; ++col) {
            // Counted from the unclipped block's edge, so clipping hides columns without shifting
            // or rescaling the picture.
            const long long i = col - block.left;
            const long long sx = static_cast<long long>(xs) + s.x + (2 * i + 1) * ws / (2LL * w);
            if (sx < 0 || sx >= in.width) {
                continue;
            }
            // The top byte is masked off because ToPixel leaves it zero; otherwise stray bits
            // there would stop a pixel from matching the key.
            const std::uint32_t p = in.at(static_cast<int>(sx), static_cast<int>(sy)) & 0xFFFFFF;
            if (p != keyPixel) {
                to->at(col, row) = p;
            }
        }
    }
    return true;
}

void Painter::Fill(const RECT& logical, COLORREF colour) {
    Surface* to = target();
    if (!to) {
        return;
    }
    const POINT o = DeviceOrigin();
    const RECT r = Intersect(Offset(logical, o.x, o.y), DeviceClip());
    const std::uint32_t p = ToPixel(colour);
    for (int row = r.top; row < r.bottom; ++row) {
        std::fill(&to->at(r.left, row), &to->at(r.left, row) + (r.right - r.left), p);
    }
}

void Painter::Blend(int x, int y, int w, int h, const std::uint32_t* argb) {
    Surface* to = target();
    if (!to || w <= 0 || h <= 0) {
        return;
    }
    const POINT o = DeviceOrigin();
    const RECT block =
        Block(static_cast<long long>(x) + o.x, static_cast<long long>(y) + o.y, w, h);
    const RECT r = Intersect(block, DeviceClip());
    for (int row = r.top; row < r.bottom; ++row) {
        for (int col = r.left; col < r.right; ++col) {
            // The index uses the unclipped block's corner and full width w, so a block cut off at
            // the left or top still reads the right source pixels.
            const std::uint32_t s =
                argb[static_cast<std::size_t>(row - block.top) * w + (col - block.left)];
            const std::uint32_t a = s >> 24;
            std::uint32_t& d = to->at(col, row);
            std::uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t sc = (s >> shift) & 0xFF;
                const std::uint32_t dc = (d >> shift) & 0xFF;
                // Adding 127 rounds to the nearest value. For source 200, alpha 128 and target
                // 101, (25600 + 12827 + 127) / 255 = 151, where plain division would give 150.
                // Alpha 0 keeps the target's colour and 255 replaces it. The source colours must
                // not be premultiplied, since alpha is applied here.
                out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            d = out;
        }
    }
}

COLORREF Painter::GetPixel(int x, int y) const {
    const POINT o = DeviceOrigin();
    // Widened before adding, so that a huge coordinate from the program cannot wrap round into the
    // clip.
    const long long dx = static_cast<long long>(x) + o.x;
    const long long dy = static_cast<long long>(y) + o.y;
    const RECT c = DeviceClip();
    if (dx < c.left || dx >= c.right || dy < c.top || dy >= c.bottom) {
        return CLR_INVALID;
    }
    // target() is not null here: without a bitmap the clip is empty and the test above has already
    // returned.
    return ToColorRef(target()->at(static_cast<int>(dx), static_cast<int>(dy)));
}

COLORREF Painter::SetPixel(int x, int y, COLORREF colour) {
    const POINT o = DeviceOrigin();
    const long long dx = static_cast<long long>(x) + o.x;
    const long long dy = static_cast<long long>(y) + o.y;
    const RECT c = DeviceClip();
    if (dx < c.left || dx >= c.right || dy < c.top || dy >= c.bottom) {
        return CLR_INVALID;
    }
    target()->at(static_cast<int>(dx), static_cast<int>(dy)) = ToPixel(colour);
    return colour & 0xFFFFFF;
}

namespace {

struct TextCell {
    char32_t cp;
    bool underlined;
};
using TextLine = std::vector<TextCell>;

// Splits text into lines (one with DT_SINGLELINE) and takes out the "&" prefixes.
std::vector<TextLine> LayOut(const std::u32string& text, UINT format) {
    // Starting with one line means that empty text still has the height of one line.
    std::vector<TextLine> lines(1);
    const bool prefixes = !(format & DT_NOPREFIX);
    const bool single = format & DT_SINGLELINE;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (!single && (c == U'\r' || c == U'\n')) {
            // CR LF counts as one break, while a lone CR or LF is a break of its own, so
            // "a\r\n\r\nb" makes three lines.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
                ++i;
            }
            lines.emplace_back();
            continue;
        }
        bool underlined = false;
        if (prefixes && c == U'&') {
            if (i + 1 == text.size()) {
                break; // a final "&" marks nothing
            }
            c = text[++i];
            // "&&" is a plain "&"; any other character after "&" is the mnemonic.
            underlined = c != U'&';
        }
        lines.back().push_back(TextCell{c, underlined});
    }
    return lines;
}

} // namespace

// Works in two passes: the first lays out the text and measures each line, the second draws line
// by line at the aligned position. With DT_CALCRECT it stops after the first, so measuring and
// drawing share the same widths.
int Painter::DrawText(std::string_view text, RECT* rect, UINT format) {
    const FontFace* font = state_.font.data.get();
    if (!font) {
        return 0;
    }
    const std::vector<TextLine> lines = LayOut(DecodeGbk(text), format);
    const int lineHeight = font->height();
    std::vector<int> widths;
    int widest = 0;
    for (const TextLine& line : lines) {
        int w = 0;
        for (const TextCell& cell : line) {
            w += font->GlyphFor(cell.cp).advance;
        }
        widths.push_back(w);
        widest = std::max(widest, w);
    }
    const int total = lineHeight * static_cast<int>(lines.size());
    // Only right and bottom are changed; the rectangle's left and top stay as the anchor.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    int top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            // A 16-pixel line in a rectangle from 0 to 40 starts at 12. Text taller than the
            // rectangle gets a top above it.
            top = rect->top + (rect->bottom - rect->top - total) / 2;
        } else if (format & DT_BOTTOM) {
            top = rect->bottom - total;
        }
    }

    // The clip is narrowed for this call only. No path may return between here and the line that
    // puts it back, or the context would stay clipped to this rectangle.
    const std::optional<RECT> savedClip = state_.clip;
    if (!(format & DT_NOCLIP)) {
        IntersectClip(*rect);
    }
    Surface* to = target();
    const POINT o = DeviceOrigin();
    // Must be taken after IntersectClip so that it includes the narrowing. Under DT_NOCLIP it
    // still holds ink to the bitmap, the limit and the program's clip.
    const RECT clip = DeviceClip();
    const std::uint32_t ink = ToPixel(state_.textColour);
    auto plot = [&](long long x, long long y) {
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) {
            to->at(static_cast<int>(x), static_cast<int>(y)) = ink;
        }
    };
    const bool underlineAll = font->logfont().lfUnderline != 0;
    // With no bitmap the loop is skipped, but the text height is still answered.
    for (std::size_t n = 0; n < lines.size() && to; ++n) {
        int x = rect->left;
        if (format & DT_CENTER) {
            x = rect->left + (rect->right - rect->left - widths[n]) / 2;
        } else if (format & DT_RIGHT) {
            x = rect->right - widths[n];
        }
        const int y = top + lineHeight * static_cast<int>(n);
        if (state_.bkMode == OPAQUE) {
            // Fill adds the device origin itself, so it gets logical coordinates, unlike plot. It
            // must come before the glyphs or it would cover them.
            Fill(RECT{x, y, x + widths[n], y + lineHeight}, state_.bkColour);
        }
        // Device coordinates of the pen and of the baseline (the first row below the glyphs
        // that stand on it).
        long long pen = static_cast<long long>(x) + o.x;
        const long long baseline = static_cast<long long>(y) + o.y + font->ascent();
        for (const TextCell& cell : lines[n]) {
            const Glyph& g = font->GlyphFor(cell.cp);
            for (int gy = 0; gy < g.rows; ++gy) {
                for (int gx = 0; gx < g.width; ++gx) {
                    if (g.ink[static_cast<std::size_t>(gy) * g.width + gx]) {
                        // g.top is the height of the glyph's first row above the baseline: with a
                        // top of 10, row 0 lands 10 rows above it and row 10 on it.
                        plot(pen + g.left + gx, baseline - g.top + gy);
                    }
                }
            }
            if (cell.underlined || underlineAll) {
                for (int t = 0; t < font->underlineThickness(); ++t) {
                    // The line spans the advance, not the inked width, so underlines of
                    // neighbouring characters join up.
                    for (int ux = 0; ux < g.advance; ++ux) {
                        plot(pen + ux, baseline + font->underlineOffset() + t);
                    }
                }
            }
            pen += g.advance;
        }
    }
    state_.clip = savedClip;
    // For these alignments the answer is the distance from the rectangle's top to the text's
    // bottom: 16-pixel text in a height of 40 gives 28 when centred and 40 at the bottom.
    if (format & DT_SINGLELINE && format & (DT_VCENTER | DT_BOTTOM)) {
        return top + total - rect->top;
    }
    return total;
}

} // namespace pv
