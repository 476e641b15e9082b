#include "skin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace skintest;

namespace {

// Compares the bar's pixels on screen with the fill image over columns [2, right) and rows
// [1, height - 1), cut to the image, and with the dialog's background everywhere else.
// Answers the number of pixels that differ.
int CompareBar(const SkinTestDialog& dialog, const CSkinProgressCtrl& bar, int right) {
    const Image background = ResourceImage(kBackgroundBitmap);
    const Image fill = ResourceImage(kFillBitmap);
    const Image shot = dialog.Pixels();
    const CRect at = RectInParent(bar);
    int wrong = 0;
    for (int y = 0; y < at.Height(); ++y) {
        for (int x = 0; x < at.Width(); ++x) {
            bool filled = x >= 2 && x < std::min(right, 2 + fill.width) && y >= 1 &&
                          y < std::min(at.Height() - 1, 1 + fill.height);
            std::uint32_t expected =
                filled ? fill.At(x - 2, y - 1) : background.At(at.left + x, at.top + y);
            wrong += shot.At(at.left + x, at.top + y) != expected;
        }
    }
    return wrong;
}

} // namespace

TEST(SkinProgressCtrl, TheFrameChangeLeavesNoBorder) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    for (const CSkinProgressCtrl* bar : {&dialog.m_fileBar, &dialog.m_totalBar}) {
        CRect client;
        bar->GetClientRect(&client);
        EXPECT_EQ(client.Width(), 353);
        EXPECT_EQ(client.Height(), 14);
        EXPECT_EQ(RectInParent(*bar).Width(), 353);
    }
}

TEST(SkinProgressCtrl, TheFillIsTheImageFromItsLeftEdgeUpToThePosition) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    struct Case {
        int low;
        int high;
        int pos;
        int width; // of the bar, whose height stays 13
        int right; // the fill's right end
    };
    const Case cases[] = {
        {0, 1000, 0, 352, 0},
        {0, 1000, 1, 352, 0}, // 0.35 rounds to 0
        {0, 1000, 500, 352, 175},
        {0, 1000, 1000, 352, 350}, // cut to the image's 346 columns
        {0, 1000, 999, 352, 350},  // 349.65 rounds up
        {200, 400, 300, 352, 175},
        {0, 0, 0, 352, -1}, // an empty range
        {7, 7, 7, 352, -1},
        {0, 1000, 500, 200, 99}, // a narrower bar: in proportion, same offsets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.low << ".." << c.high << " at " << c.pos << ", " << c.width << " wide");
        dialog.m_fileBar.SetWindowPos(nullptr, 0, 0, c.width, 13,
                                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        dialog.m_fileBar.SetRange32(c.low, c.high);
        dialog.m_fileBar.SetPos(c.pos);
        pvtest::PumpUntilIdle();
        EXPECT_EQ(CompareBar(dialog, dialog.m_fileBar, c.right), 0);
        EXPECT_EQ(CompareBar(dialog, dialog.m_totalBar, 0), 0);
    }
}

TEST(SkinProgressCtrl, ABarThatFallsBackLeavesNoFillBehind) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    dialog.m_fileBar.SetRange32(0, 1000);
    dialog.m_fileBar.SetPos(1000);
    pvtest::PumpUntilIdle();
    ASSERT_EQ(CompareBar(dialog, dialog.m_fileBar, 350), 0);

    // As at the start of every file: only the bar repaints.
    dialog.m_fileBar.SetPos(0);
    pvtest::PumpUntilIdle();
    EXPECT_EQ(CompareBar(dialog, dialog.m_fileBar, 0), 0);

    dialog.m_fileBar.SetPos(500);
    pvtest::PumpUntilIdle();
    dialog.m_fileBar.SetPos(200);
    pvtest::PumpUntilIdle();
    EXPECT_EQ(CompareBar(dialog, dialog.m_fileBar, 70), 0);
}
