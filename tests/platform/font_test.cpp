/*
 * Measures and draws text through the device context and checks the result pixel by pixel. Text is
 * red on a white canvas, so counts of a colour and the box around its pixels tell where the glyphs
 * fell. The expected numbers rest on a cell 12 pixels high, 6 wide for a Latin letter and 12 for a
 * Chinese character.
 */
#include "platform/framework/gdi_classes.h"
#include "platform/win32/gdi/gdi.h"
#include "tests/platform/gdi_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace pvtest;

// "宋体" at 9 points, as a dialog template asks for it.
struct SongFont : CFont {
    // The size is in tenths of a point: 90 is 9 points, which at 96 dots per inch is 9 * 96 / 72 =
    // 12 pixels.
    SongFont() { EXPECT_TRUE(CreatePointFont(90, "宋体")); }
};

struct TextCanvas : Canvas {
    SongFont font;
    CFont* oldFont;
    TextCanvas(int w, int h) : Canvas(w, h, kWhite) {
        oldFont = dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kRed);
    }
    // The font must leave the device context before it is destroyed. This body runs before the
    // members go, and the base with its context goes last.
    ~TextCanvas() { dc.SelectObject(oldFont); }
    // The rectangle is taken by value because DrawText wants a pointer and may change it when
    // measuring. The result is DrawText's own height.
    int Draw(const char* text, RECT r, UINT format = DT_SINGLELINE) {
        return dc.DrawText(text, &r, format);
    }
};

TEST(Font, SongAtNinePointsHasTheTargetSystemsMetrics) {
    SongFont font;
    LOGFONTA lf;
    ASSERT_EQ(font.GetLogFont(&lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_STREQ(lf.lfFaceName, "宋体");
    const SIZE units = pv::DialogBaseUnits(font);
    EXPECT_EQ(units.cx, 6);
    EXPECT_EQ(units.cy, 12);

    TextCanvas c(4, 4);
    TEXTMETRICA tm;
    ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 12);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    // Latin letters are half the width of Chinese characters.
    EXPECT_EQ(c.dc.GetTextExtent("Ab", 2).cx, 12);
    EXPECT_EQ(c.dc.GetTextExtent("宋体", -1).cx, 0) << "a negative count is refused";
    // The count is in bytes, so 4 covers two characters of 12 pixels each.
    EXPECT_EQ(c.dc.GetTextExtent("宋体", 4).cx, 24);
    EXPECT_EQ(c.dc.GetTextExtent("宋体", 4).cy, 12);

    // The stock fonts are the same face.
    EXPECT_EQ(pv::DialogBaseUnits(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))).cy, 12);
    EXPECT_EQ(pv::DialogBaseUnits(nullptr).cx, 0);
}

TEST(Font, TextIsDrawnInItsColourInsideItsRectangleOnly) {
    TextCanvas c(60, 30);
    const RECT r{5, 4, 50, 20};
    EXPECT_EQ(c.Draw("准备下载...", r), 12);
    int red = 0;
    const RECT box = c.InkBox(kRed, &red);
    EXPECT_GT(red, 40);
    // Only two colours: the text's and the untouched background.
    int white = 0;
    c.InkBox(kWhite, &white);
    // A smoothed glyph edge would have a mixed colour and leave the sum short of the canvas's 1800
    // pixels.
    EXPECT_EQ(red + white, 60 * 30);
    // One line at the top left of the rectangle, one cell high.
    EXPECT_GE(box.left, 5);
    EXPECT_LE(box.left, 6);
    EXPECT_GE(box.top, 4);
    EXPECT_LE(box.bottom, 16);
    EXPECT_LE(box.right, 50);
}

TEST(Font, ChineseCharactersHaveTheirOwnGlyphs) {
    // Each character draws a different picture, and none is the hollow box of a missing glyph.
    std::set<std::string> pictures;
    for (const char* ch : {"宋", "体", "准", "备", "下", "载", "取", "消"}) {
        TextCanvas c(12, 12);
        c.Draw(ch, RECT{0, 0, 12, 12});
        int ink = 0;
        const RECT box = c.InkBox(kRed, &ink);
        ASSERT_GT(ink, 8) << ch;
        const std::string rows = c.Rows(kWhite, kRed);
        // The set drops equal pictures, so two characters sharing a glyph would leave fewer than
        // eight at the end.
        pictures.insert(rows);
        bool hollow = true;
        // The outermost rows and columns of the ink are left out, so an empty frame stays hollow
        // while a real character has strokes inside.
        for (int y = box.top + 1; y < box.bottom - 1; ++y) {
            for (int x = box.left + 1; x < box.right - 1; ++x) {
                hollow = hollow && c.dc.GetPixel(x, y) == kWhite;
            }
        }
        EXPECT_FALSE(hollow) << ch << "\n" << rows;
    }
    EXPECT_EQ(pictures.size(), 8u);
}

TEST(Font, MnemonicUnderlinesTheNextCharacterAndHidesTheAmpersand) {
    struct Case {
        const char* marked;
        const char* plain; // the same text drawn without prefix processing
        int from, to;      // underlined columns
    };
    // Equal bounds mean no underline: a doubled ampersand draws one, and an ampersand at the end
    // draws nothing. In the third row the first character takes columns 0 to 11, so the mark
    // starts at 12.
    const Case cases[] = {
        {"&Ab", "Ab", 0, 6},   {"A&b", "Ab", 6, 12}, {"取&消", "取消", 12, 24},
        {"A&&b", "A&b", 0, 0}, {"Ab&", "Ab", 0, 0},
    };
    for (const Case& k : cases) {
        TextCanvas marked(40, 14);
        TextCanvas plain(40, 14);
        marked.Draw(k.marked, RECT{0, 0, 40, 14});
        plain.Draw(k.plain, RECT{0, 0, 40, 14}, DT_SINGLELINE | DT_NOPREFIX);
        TEXTMETRICA tm;
        marked.dc.GetTextMetrics(&tm);
        const int underline = tm.tmHeight - 1; // the cell's last row
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool under = y == underline && x >= k.from && x < k.to;
                const COLORREF want = under ? kRed : plain.dc.GetPixel(x, y);
                // Stops at the first wrong pixel; one shifted glyph could otherwise print hundreds
                // of these pictures.
                ASSERT_EQ(marked.dc.GetPixel(x, y), want)
                    << k.marked << " at " << x << "," << y << "\n"
                    << marked.Rows(kWhite, kRed);
            }
        }
    }
}

TEST(Font, LongTextIsCutAtTheRightEdgeUnlessNoClip) {
    TextCanvas c(80, 14);
    // With 6 pixels a letter from 2, four letters end at 26, and the fifth would run past the edge
    // at 27.
    c.Draw("ABCDEFGHIJKL", RECT{2, 0, 27, 14});
    const RECT box = c.InkBox(kRed);
    EXPECT_LE(box.right, 27);
    EXPECT_GE(box.right, 24) << "the fifth letter is drawn up to the edge";

    TextCanvas free(80, 14);
    free.Draw("ABCDEFGHIJKL", RECT{2, 0, 27, 14}, DT_SINGLELINE | DT_NOCLIP);
    // All twelve letters would end at 74, so ink beyond 60 shows that the edge at 27 did not cut
    // them.
    EXPECT_GT(free.InkBox(kRed).right, 60);
}

TEST(Font, AlignmentAndMeasuring) {
    TextCanvas c(40, 30);
    RECT calc{3, 5, 3, 5};
    EXPECT_EQ(c.dc.DrawText("AB宋", -1, &calc, DT_SINGLELINE | DT_CALCRECT), 12);
    EXPECT_EQ(calc.right, 3 + 24);
    EXPECT_EQ(calc.bottom, 5 + 12);
    EXPECT_EQ(c.InkBox(kRed).right, 0) << "measuring draws nothing";

    // Centred both ways: the 12 x 12 cell of "AB" at (14, 9) in a 40 x 30 rectangle.
    EXPECT_EQ(c.Draw("AB", RECT{0, 0, 40, 30}, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 21);
    // The 21 returned above is the distance from the rectangle's top to the text's bottom: the
    // offset of (30 - 12) / 2 = 9 plus the cell's 12.
    RECT box = c.InkBox(kRed);
    EXPECT_GE(box.left, 14);
    EXPECT_LE(box.right, 26);
    EXPECT_GE(box.top, 9);
    EXPECT_LE(box.bottom, 21);

    TextCanvas right(40, 14);
    right.Draw("AB", RECT{0, 0, 40, 14}, DT_SINGLELINE | DT_RIGHT);
    box = right.InkBox(kRed);
    EXPECT_GE(box.left, 28);
    EXPECT_LE(box.right, 40);

    // Without DT_SINGLELINE a line break starts a new line one cell lower.
    TextCanvas two(20, 30);
    // The format is given as 0 because Draw's default is a single line; two lines of 12 make 24.
    EXPECT_EQ(two.Draw("A\nB", RECT{0, 0, 20, 30}, 0), 24);
    box = two.InkBox(kRed);
    EXPECT_GE(box.bottom, 13);
    EXPECT_LE(box.right, 6);
}

TEST(Font, OpaqueModeFillsTheTextCellWithTheBackgroundColour) {
    TextCanvas c(30, 14);
    c.dc.SetBkMode(OPAQUE);
    c.dc.SetBkColor(kBlue);
    c.Draw("AB", RECT{1, 1, 30, 14});
    int red = 0, blue = 0;
    const RECT redBox = c.InkBox(kRed, &red);
    const RECT blueBox = c.InkBox(kBlue, &blue);
    EXPECT_EQ(red + blue, 12 * 12) << "the cell is text or background, nothing else";
    EXPECT_GE(redBox.left, 1);
    EXPECT_EQ(blueBox.left, 1);
    EXPECT_EQ(blueBox.top, 1);
    EXPECT_EQ(blueBox.bottom, 13);
}

TEST(Font, UnderlinedFontAndStaleFont) {
    LOGFONTA lf;
    lf.lfHeight = -12;
    lf.lfUnderline = 1;
    std::strcpy(lf.lfFaceName, "宋体");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    TextCanvas c(20, 14);
    // The framework call returns the very CFont object selected before, so its address can be
    // compared and handed back later.
    CFont* previous = c.dc.SelectObject(&font);
    EXPECT_EQ(previous, &c.font);
    c.Draw("AB", RECT{0, 0, 20, 14});
    // The underline fills row 11, the last of the cell, without gaps across both letters and ends
    // with them at column 12.
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(c.dc.GetPixel(x, 11), kRed) << x;
    }
    EXPECT_EQ(c.dc.GetPixel(12, 11), kWhite);
    EXPECT_EQ(c.dc.SelectObject(previous), &font);

    HFONT gone = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
    ASSERT_TRUE(DeleteObject(gone));
    // A deleted handle has to be recognised as stale, so the calls answer null or 0 instead of
    // using the old font.
    EXPECT_EQ(SelectObject(c.dc, gone), nullptr);
    EXPECT_EQ(GetObjectA(gone, sizeof lf, &lf), 0);
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(DrawTextA(nullptr, "A", -1, &r, DT_SINGLELINE), 0);
}

} // namespace
