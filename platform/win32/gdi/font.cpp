/*
 * Turns code page 936 text into code points, and code points into one-bit glyph masks through
 * FreeType. A FontFace derives a pixel size from its LOGFONTA and takes the strike for that size
 * from a process-wide table, so fonts of equal size share one FreeType face and one glyph cache.
 * Widths, metrics and base units all go through GlyphFor, which renders a glyph on first use and
 * keeps it. Neither the table nor the caches lock, so callers must serialise construction as well
 * as glyph access.
 */
#include "platform/win32/gdi/font.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace pv {

// One pixel size of the font file: a FreeType face set to that size and the glyphs drawn so
// far. Strikes live as long as the process; the programs use one or two sizes.
class FontStrike {
public:
    explicit FontStrike(int pixels) {
        FT_Library library = Library();
        if (!library || FT_New_Face(library, kSongFontFile, 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        // A width of 0 makes FreeType use the height for both directions. A face that refuses the
        // size is released, so ok() also means the size is set.
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) {
            FT_Done_Face(face_);
            face_ = nullptr;
        }
    }
    FontStrike(const FontStrike&) = delete;
    FontStrike& operator=(const FontStrike&) = delete;

    bool ok() const { return face_ != nullptr; }
    FT_Face face() const { return face_; }

    // References stay valid as the cache grows, because unordered_map never moves its elements and
    // nothing is erased here. A failed render is cached too, as an empty glyph.
    const Glyph& Get(char32_t cp) {
        auto it = glyphs_.find(cp);
        if (it != glyphs_.end()) {
            return it->second;
        }
        return glyphs_.emplace(cp, Render(cp)).first->second;
    }

    static std::shared_ptr<FontStrike> ForSize(int pixels) {
        static auto* strikes = new std::unordered_map<int, std::shared_ptr<FontStrike>>;
        auto& s = (*strikes)[pixels];
        if (!s) {
            s = std::make_shared<FontStrike>(pixels);
        }
        return s;
    }

private:
    static FT_Library Library() {
        static FT_Library library = [] {
            FT_Library l = nullptr;
            return FT_Init_FreeType(&l) == 0 ? l : nullptr;
        }();
        return library;
    }

    Glyph Render(char32_t cp) {
        Glyph g;
        if (!face_ || cp < 0x20) {
            return g;
        }
        // One bit per pixel, hinted for it; the font's own bitmaps win where it has them.
        if (FT_Load_Char(face_, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            return g;
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // The advance is in 1/64 pixel, and adding 32 rounds it: 400 (6.25 pixels) gives 6, 416
        // (6.5) gives 7.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.ink.assign(static_cast<std::size_t>(g.width) * g.rows, 0);
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x) {
                // Mono rows hold the leftmost pixel in the highest bit, so x = 10 reads bit 5 of
                // byte 1. Other modes are read as one byte per pixel.
                const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                    ? (row[x / 8] >> (7 - x % 8)) & 1
                                    : row[x] >= 128;
                g.ink[static_cast<std::size_t>(y) * g.width + x] = on ? 1 : 0;
            }
        }
        return g;
    }

    FT_Face face_ = nullptr;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

FontFace::FontFace(const LOGFONTA& logfont) : logfont_(logfont) {
    // A negative height is the em, a positive one the cell; here they are the same.
    const long h = logfont.lfHeight < 0 ? -static_cast<long>(logfont.lfHeight) : logfont.lfHeight;
    pixels_ = static_cast<int>(std::clamp(h == 0 ? 12L : h, 1L, 512L));
    strike_ = FontStrike::ForSize(pixels_);
    if (!strike_->ok()) {
        ascent_ = pixels_;
        return;
    }
    const FT_Face face = strike_->face();
    const double scale = static_cast<double>(pixels_) / face->units_per_EM;
    // With 1000 units per em at 12 pixels, an ascender of 880 scales to 10.56 and rounds to 11,
    // leaving a descent of 1. The clamp keeps the descent from going negative.
    ascent_ = std::clamp(static_cast<int>(std::lround(face->ascender * scale)), 1, pixels_);
    underlineThickness_ =
        std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    // FreeType gives the centre of the underline, negative below the baseline, so half the
    // thickness is taken off to reach its top edge.
    const int below = static_cast<int>(
        std::lround((-face->underline_position - face->underline_thickness / 2.0) * scale));
    underlineOffset_ = std::clamp(below, 0, std::max(0, descent() - underlineThickness_));
}

bool FontFace::available() const {
    return strike_->ok();
}

const Glyph& FontFace::GlyphFor(char32_t cp) const {
    return strike_->Get(cp);
}

int FontFace::Width(std::u32string_view text) const {
    int w = 0;
    for (char32_t cp : text) {
        w += GlyphFor(cp).advance;
    }
    return w;
}

SIZE FontFace::BaseUnits() const {
    std::u32string letters;
    for (char32_t c = U'A'; c <= U'Z'; ++c) {
        letters += c;
    }
    for (char32_t c = U'a'; c <= U'z'; ++c) {
        letters += c;
    }
    // Dividing by 26, adding 1 and halving averages the 52 letters with rounding: a total of 312
    // gives 12, then 13 / 2 = 6.
    return SIZE{(Width(letters) / 26 + 1) / 2, height()};
}

TEXTMETRICA FontFace::Metrics() const {
    TEXTMETRICA tm;
    tm.tmHeight = height();
    tm.tmAscent = ascent();
    tm.tmDescent = descent();
    tm.tmAveCharWidth = available() ? BaseUnits().cx : 0;
    tm.tmMaxCharWidth = available() ? std::max(pixels_, GlyphFor(U'W').advance) : 0;
    tm.tmWeight = logfont_.lfWeight ? logfont_.lfWeight : FW_NORMAL;
    return tm;
}

namespace {

// The lead byte alone decides the length and nothing is validated, so the input must be
// well-formed UTF-8. For example E4 B8 AD gives 4, then 0x138, then U+4E2D.
std::u32string Utf8ToCodePoints(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + k < s.size(); ++k) {
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out += cp;
        i += n;
    }
    return out;
}

} // namespace

std::u32string DecodeGbk(std::string_view text) {
    try {
        return Utf8ToCodePoints(GbkToUtf8(text));
    } catch (const TextError&) {
    }
    // Some bytes do not convert: take the text character by character.
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        // A lead byte at the very end is taken alone. A pair that fails to convert is skipped
        // whole and leaves a single U+FFFD.
        const std::size_t n =
            IsGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        try {
            out += Utf8ToCodePoints(GbkToUtf8(text.substr(i, n)));
        } catch (const TextError&) {
            out += U'\uFFFD';
        }
        i += n;
    }
    return out;
}

} // namespace pv
