// The updater's own resources as the program finds them: the dialog template, the icon and
// the bitmaps embedded at build time.
#include "platform/win32/gdi/resource.h"
#include "platform/win32/user/dialog_template.h"
#include "updater/res/resource_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Holds one bitmap resource selected into a memory DC of its own, so that At can read its pixels
// through GetPixel. When the load fails, dc stays null and info stays zeroed, so a test checks
// bitmap before it trusts a size or a pixel. The destructor frees the handles, so each instance is
// kept as a local and not copied.
struct Loaded {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    BITMAP info{};

    explicit Loaded(unsigned id) {
        bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(static_cast<WORD>(id)));
        if (!bitmap)
            return;
        GetObjectA(bitmap, sizeof info, &info);
        dc = CreateCompatibleDC(nullptr);
        // SelectObject returns the bitmap the new DC came with; it is kept so that the destructor
        // can put it back.
        previous = SelectObject(dc, bitmap);
    }
    ~Loaded() {
        if (!bitmap)
            return;
        // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the
        // earlier one goes back in first, then the DC goes, then the bitmap.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

TEST(UpdaterResources, TheBitmapsHaveTheirSizes) {
    const std::tuple<unsigned, int, int> sizes[] = {
        {IDB_PROGRESS_FILL, 346, 12}, {IDB_PROGRESS_TRACK, 346, 12}, {IDB_BACKGROUND, 368, 91},
        {IDB_CANCEL_STRIP, 320, 23},  {IDB_MINIMISE_STRIP, 160, 22},
    };
    for (const auto& [id, width, height] : sizes) {
        Loaded bitmap(id);
        ASSERT_NE(bitmap.bitmap, nullptr) << id;
        EXPECT_EQ(bitmap.info.bmWidth, width) << id;
        EXPECT_EQ(bitmap.info.bmHeight, height) << id;
    }
    EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME)), nullptr);
}

TEST(UpdaterResources, TheBackgroundCarriesTheEmptyTrackUnderBothBars) {
    Loaded background(IDB_BACKGROUND);
    Loaded track(IDB_PROGRESS_TRACK);
    Loaded fill(IDB_PROGRESS_FILL);
    ASSERT_TRUE(background.bitmap && track.bitmap && fill.bitmap);
    // The track is expected at x 10, with its top at y 35 and again at y 51, so it covers columns
    // 10 to 355 and rows 35 to 46 and 51 to 62 of the 368 by 91 background. Mismatches are
    // counted, so a shifted picture gives one failure per bar instead of up to 4152.
    for (int top : {35, 51}) {
        int differ = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 346; ++x)
                differ += background.At(10 + x, top + y) != track.At(x, y);
        EXPECT_EQ(differ, 0) << "track at y " << top;
    }
    // The fill is a different picture of the same shape: its corners match the track's.
    EXPECT_EQ(fill.At(0, 0), track.At(0, 0));
    // The point (173, 6) is the middle of the 346 by 12 picture, well away from the corners that
    // the two bitmaps share.
    EXPECT_NE(fill.At(173, 6), track.At(173, 6));
}

TEST(UpdaterResources, TheButtonStripsHaveNoKeyColourAndFourDistinctLooks) {
    for (unsigned id : {IDB_CANCEL_STRIP, IDB_MINIMISE_STRIP}) {
        Loaded strip(id);
        ASSERT_NE(strip.bitmap, nullptr) << id;
        // A strip is five frames side by side: 320 / 5 gives 64 pixels for Cancel and 160 / 5
        // gives 32 for minimise. The comparisons below use frames 0 to 3.
        const int frame = strip.info.bmWidth / 5;
        int magenta = 0;
        for (int y = 0; y < strip.info.bmHeight; ++y)
            for (int x = 0; x < strip.info.bmWidth; ++x)
                magenta += strip.At(x, y) == RGB(255, 0, 255);
        EXPECT_EQ(magenta, 0) << id;
        // Normal, hovered and pressed look different; disabled looks like pressed.
        auto frame_pixels = [&](int n) {
            // Frame n is read row by row from column n * frame, so frame 2 of the Cancel strip is
            // columns 128 to 191. Every frame gives a vector of the same length, and comparing two
            // of them compares pixel with pixel.
            std::vector<COLORREF> pixels;
            for (int y = 0; y < strip.info.bmHeight; ++y)
                for (int x = 0; x < frame; ++x)
                    pixels.push_back(strip.At(n * frame + x, y));
            return pixels;
        };
        EXPECT_NE(frame_pixels(0), frame_pixels(1)) << id;
        EXPECT_NE(frame_pixels(0), frame_pixels(2)) << id;
        EXPECT_EQ(frame_pixels(2), frame_pixels(3)) << id;
    }
}

TEST(UpdaterResources, TheUpdateDialogTemplate) {
    const pv::DialogTemplate* dialog = pv::FindDialogTemplate(IDD_UPDATE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->style, 0x86000842u);
    EXPECT_EQ(dialog->exStyle, 0x00040000u);
    EXPECT_EQ(dialog->cx, 262);
    EXPECT_EQ(dialog->cy, 117);
    EXPECT_STREQ(dialog->title, "");
    EXPECT_STREQ(dialog->fontFace, "宋体");
    EXPECT_EQ(dialog->pointSize, 9);

    // A copy of a template item with its texts as std::string, so the defaulted comparison looks
    // at the characters and not at pointers.
    struct Item {
        int id;
        std::string cls;
        std::string text;
        int x, y, cx, cy;
        DWORD style, exStyle;
        bool operator==(const Item&) const = default;
    };
    // Comparing the vectors also checks count and order, so a control that is added, dropped or
    // moved within the template fails the test.
    const std::vector<Item> expected = {
        {2, "button", "", 195, 43, 46, 13, 0x50010000, 0},
        {1000, "msctls_progress32", "", 5, 23, 235, 9, 0x50800001, 0x20},
        {1003, "msctls_progress32", "", 5, 33, 235, 9, 0x50800001, 0x20},
        {1001, "static", "准备下载...", 9, 43, 162, 8, 0x40020000, 0},
        {1004, "static", "...", 9, 52, 162, 8, 0x40020000, 0},
        {1005, "button", "", 218, 3, 12, 14, 0x50010000, 0},
    };
    std::vector<Item> items;
    for (const pv::DialogItem& i : dialog->items)
        items.push_back({i.id, i.className, i.text, i.x, i.y, i.cx, i.cy, i.style, i.exStyle});
    EXPECT_EQ(items, expected);
}

} // namespace
