/*
 * Checks the text a CSkinStatic draws by reading it back from the screen. InkIn takes every pixel
 * that differs from the dialog's background as part of the text, and AllInkIs checks the colour of
 * those pixels. After a change of text or visibility the queue must be drained first, or the old
 * picture is read.
 */
#include "skin_test_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace skintest;

namespace {

// The colour SkinTestDialog gives both status lines. Comparing with it exactly leaves no room for
// blended edges.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The text's pixels in the area: those that differ from the dialog's background.
struct Ink {
    std::set<std::pair<int, int>> points; // (x, y) relative to the area
    // Being ordered, the sets give the topmost and leftmost ink at begin and the lowest and
    // rightmost at rbegin.
    std::set<int> rows;
    std::set<int> columns;
};

Ink InkIn(const SkinTestDialog& dialog, const CRect& area) {
    const Image background = ResourceImage(kBackgroundBitmap);
    const Image shot = dialog.Pixels();
    Ink ink;
    for (int y = 0; y < area.Height(); ++y) {
        for (int x = 0; x < area.Width(); ++x) {
            if (shot.At(area.left + x, area.top + y) !=
                background.At(area.left + x, area.top + y)) {
                ink.points.insert({x, y});
                ink.rows.insert(y);
                ink.columns.insert(x);
            }
        }
    }
    return ink;
}

// True for an area without ink as well, so callers also have to establish that something was
// drawn.
bool AllInkIs(const SkinTestDialog& dialog, const CRect& area, std::uint32_t colour) {
    const Image shot = dialog.Pixels();
    for (auto [x, y] : InkIn(dialog, area).points) {
        if (shot.At(area.left + x, area.top + y) != colour) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(SkinStatic, BindingTagsTheControlAndMakesItOwnerDrawn) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    EXPECT_EQ(dialog.m_status.GetStyle() & SS_TYPEMASK, SS_OWNERDRAW);
    EXPECT_EQ(GetPropA(dialog.m_status, kTransparentCtrlTag),
              reinterpret_cast<HANDLE>(dialog.m_status.GetSafeHwnd()));
    EXPECT_STREQ(dialog.m_status.GetRuntimeClass()->m_lpszClassName, "CSkinStatic");
    // Black by default, so the white seen elsewhere comes from the dialog's setup.
    EXPECT_EQ(CSkinStatic().m_clrText, RGB(0, 0, 0));
}

TEST(SkinStatic, AnAmpersandUnderlinesTheNextCharacterAndIsNotDrawn) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    const CRect area = RectInParent(dialog.m_status);

    dialog.m_status.SetWindowText("W");
    pvtest::PumpUntilIdle();
    const Ink plain = InkIn(dialog, area);
    ASSERT_FALSE(plain.points.empty());
    EXPECT_TRUE(AllInkIs(dialog, area, kWhite));

    dialog.m_status.SetWindowText("&W");
    pvtest::PumpUntilIdle();
    const Ink marked = InkIn(dialog, area);
    EXPECT_TRUE(AllInkIs(dialog, area, kWhite));

    // Everything of the plain "W" is there, at the same place: no "&" before it.
    std::set<std::pair<int, int>> extra;
    for (const auto& p : marked.points) {
        if (!plain.points.count(p)) {
            extra.insert(p);
        }
    }
    for (const auto& p : plain.points) {
        EXPECT_TRUE(marked.points.count(p));
    }
    // The rest is one line below the letter, within the letter's cell.
    CClientDC dc(&dialog.m_status);
    // The extent depends on the selected font, so the control's own is used for measuring and put
    // back afterwards.
    CFont* previous = dc.SelectObject(dialog.m_status.GetFont());
    const SIZE cell = dc.GetTextExtent("W", 1);
    dc.SelectObject(previous);
    ASSERT_FALSE(extra.empty());
    std::set<int> extraRows;
    for (auto [x, y] : extra) {
        extraRows.insert(y);
        EXPECT_LT(x, cell.cx);
    }
    EXPECT_EQ(extraRows.size(), 1u);
    EXPECT_GT(*extraRows.begin(), *plain.rows.rbegin());
    EXPECT_GE(extra.size(), plain.columns.size());
}

TEST(SkinStatic, ALongTextIsCutAtTheRightEdgeAndAShorterOneLeavesNoTrace) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    const CRect control = RectInParent(dialog.m_status);
    // The control and as much again to its right.
    const CRect area(control.left, control.top, control.right + control.Width(), control.bottom);

    dialog.m_status.SetWindowText("正在下载更新文件，请稍候，不要关闭窗口");
    pvtest::PumpUntilIdle();
    Ink ink = InkIn(dialog, area);
    ASSERT_FALSE(ink.points.empty());
    // The control is 60 units or 90 pixels wide and the area 180, so ink that spills over would
    // show at column 90 or beyond. The last inked column has to be 84 to 89.
    EXPECT_LT(*ink.columns.rbegin(), control.Width());
    EXPECT_GE(*ink.columns.rbegin(), control.Width() - 6) << "the text runs to the edge";
    EXPECT_TRUE(AllInkIs(dialog, area, kWhite));

    dialog.m_status.SetWindowText("..");
    pvtest::PumpUntilIdle();
    ink = InkIn(dialog, area);
    ASSERT_FALSE(ink.points.empty());
    // Anything left of the long text would reach far past column 12.
    EXPECT_LT(*ink.columns.rbegin(), 12);
}

TEST(SkinStatic, AStatusLineShownLaterDrawsOverTheBackground) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    const CRect area = RectInParent(dialog.m_hiddenStatus);
    // The template already gives this line the text "...", so only its hidden state keeps the area
    // bare.
    EXPECT_TRUE(InkIn(dialog, area).points.empty());

    dialog.m_hiddenStatus.ShowWindow(SW_SHOW);
    pvtest::PumpUntilIdle();
    EXPECT_FALSE(InkIn(dialog, area).points.empty());
    EXPECT_TRUE(AllInkIs(dialog, area, kWhite));
}
