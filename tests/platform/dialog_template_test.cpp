#include "platform/win32/user/dialog_template.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DialogTemplate, RegisteredTemplatesAreFoundById) {
    const pv::DialogTemplate* t = pv::FindDialogTemplate(102);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->style & DS_SETFONT, DS_SETFONT);
    EXPECT_STREQ(t->fontFace, "宋体");
    ASSERT_EQ(t->items.size(), 6u);
    EXPECT_STREQ(t->items[3].text, "准备下载...");
    EXPECT_EQ(std::strlen(t->items[3].text), 11u) << "code page 936: two bytes a character";
    EXPECT_EQ(pv::FindDialogTemplate(103), nullptr);
}

TEST(DialogTemplate, UpdateDialogControlsInPixels) {
    const pv::DialogTemplate* t = pv::FindDialogTemplate(102);
    ASSERT_NE(t, nullptr);
    HFONT font = pv::CreateDialogFont(*t);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -12);
    const SIZE base = pv::DialogBaseUnits(font);
    ASSERT_EQ(base.cx, 6);
    ASSERT_EQ(base.cy, 12);
    DeleteObject(font);

    // Right and bottom are exclusive: control 1000 covers x 8 to 360 and y 35 to 48. Its
    // width is 235 units on its own (352.5, so 353), wherever the control starts.
    const struct {
        WORD id;
        RECT pixels;
    } expected[] = {
        {2, {293, 65, 362, 85}},   {1000, {8, 35, 361, 49}},  {1003, {8, 50, 361, 64}},
        {1001, {14, 65, 257, 77}}, {1004, {14, 78, 257, 90}}, {1005, {327, 5, 345, 26}},
    };
    ASSERT_EQ(std::size(expected), t->items.size());
    for (std::size_t i = 0; i < t->items.size(); ++i) {
        const RECT r = pv::DialogItemRect(t->items[i], base);
        EXPECT_EQ(t->items[i].id, expected[i].id);
        EXPECT_EQ(r.left, expected[i].pixels.left) << expected[i].id;
        EXPECT_EQ(r.top, expected[i].pixels.top) << expected[i].id;
        EXPECT_EQ(r.right, expected[i].pixels.right) << expected[i].id;
        EXPECT_EQ(r.bottom, expected[i].pixels.bottom) << expected[i].id;
    }
    const RECT client = pv::DialogUnitsToPixels(RECT{0, 0, t->cx, t->cy}, base);
    EXPECT_EQ(client.right, 393);
    EXPECT_EQ(client.bottom, 176);
}

TEST(DialogTemplate, EdgesRoundOnTheirOwn) {
    // Each edge is rounded by itself, so a width is not always its own rounding: 1 unit
    // across is 1.5 pixels, and whether it covers 1 or 2 depends on where it starts.
    const SIZE base{6, 12};
    const struct {
        RECT units;
        RECT pixels;
    } cases[] = {
        {{0, 0, 1, 1}, {0, 0, 2, 2}},
        {{1, 1, 2, 2}, {2, 2, 3, 3}},
        {{-1, -1, 0, 0}, {-2, -2, 0, 0}},
        {{4, 8, 8, 16}, {6, 12, 12, 24}},
    };
    for (const auto& c : cases) {
        const RECT r = pv::DialogUnitsToPixels(c.units, base);
        EXPECT_EQ(r.left, c.pixels.left);
        EXPECT_EQ(r.top, c.pixels.top);
        EXPECT_EQ(r.right, c.pixels.right);
        EXPECT_EQ(r.bottom, c.pixels.bottom);
    }
    // A template without DS_SETFONT has the system font, the same Song face.
    pv::DialogTemplate plain;
    HFONT font = pv::CreateDialogFont(plain);
    EXPECT_EQ(pv::DialogBaseUnits(font).cx, 6);
    EXPECT_EQ(pv::DialogBaseUnits(font).cy, 12);
    DeleteObject(font);
}

} // namespace
