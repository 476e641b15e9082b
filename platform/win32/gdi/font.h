#pragma once
// Fonts through FreeType. The programs ask for the Song face "宋体" only; it and every other
// face name map to AR PL UMing (Debian's fonts-arphic-uming), which has the Chinese glyphs.
// Glyphs are one bit per pixel, from the font's own bitmaps where it has them (it does at 12
// pixels, the size of "宋体" at 9 points), so text is crisp as Song text is on the target
// systems, and the same font file always gives the same pixels.
//
// Like the Song face, the cell of a font is exactly its em: "宋体" at 9 points (12 pixels)
// is 12 pixels high and its Latin letters 6 wide, so its dialog base units are 6 x 12.
#include "platform/win32/gdi/gdi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// Where the glyphs come from.
inline constexpr const char* kSongFontFile = "/usr/share/fonts/truetype/arphic/uming.ttc";

struct Glyph {
    int advance = 0; // pixels to the next pen position
    int left = 0;    // from the pen to the bitmap's first column
    int top = 0;     // from the baseline up to the bitmap's first row
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> ink; // width * rows, 1 where the glyph has ink
};

class FontStrike;

// What a font handle names: the program's LOGFONTA and the glyphs of its size.
class FontFace {
public:
    explicit FontFace(const LOGFONTA& logfont);

    const LOGFONTA& logfont() const { return logfont_; }
    // False when the font file cannot be read; such a font draws nothing.
    bool available() const;
    int pixelSize() const { return pixels_; }
    int ascent() const { return ascent_; }
    int descent() const { return pixels_ - ascent_; }
    int height() const { return pixels_; }
    // The glyph for a code point (the font's missing-glyph sign when it lacks one). Glyphs
    // are cached; callers hold the drawing layer's lock.
    const Glyph& GlyphFor(char32_t cp) const;
    // The underline's first row below the baseline (0 is the row right under it) and its
    // thickness, kept inside the cell.
    int underlineOffset() const { return underlineOffset_; }
    int underlineThickness() const { return underlineThickness_; }

    int Width(std::u32string_view text) const;
    TEXTMETRICA Metrics() const;
    // The dialog base units of a dialog using this font: the average width of the Latin
    // letters, rounded, and the cell height.
    SIZE BaseUnits() const;

private:
    LOGFONTA logfont_;
    int pixels_ = 12;
    int ascent_ = 11;
    int underlineOffset_ = 0;
    int underlineThickness_ = 1;
    std::shared_ptr<FontStrike> strike_;
};

// Code page 936 text as code points; bytes that do not convert become U+FFFD.
std::u32string DecodeGbk(std::string_view text);

} // namespace pv
