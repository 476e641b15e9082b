/*
 * Exercises the GDI layer through its class wrappers and its plain functions, mostly by painting
 * into small bitmaps and comparing every pixel with a drawn picture. A Canvas supplies the bitmap
 * with its device context and turns the pixels into rows of characters. Other tests follow the
 * life of objects: what is selected where, what a saved state still holds, and when deletion is
 * refused. Selection order matters throughout, as a bitmap has to leave one memory context before
 * another can take it or before it is deleted.
 */
#include "platform/framework/gdi_classes.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/sysmetrics.h"
#include "tests/platform/gdi_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pvtest;

// Parts outside either bitmap are dropped without shifting the rest. At x = -2 a width of 3 covers
// columns -2 to 0, so only column 0 is painted. With the source starting at (-1, -2), target pixel
// (x, y) reads (x - 1, y - 2), so only columns 1 and 2 of row 2 find red. An empty size still
// succeeds.
TEST(Gdi, BitBltCopiesAndClipsAtEveryEdge) {
    struct Case {
        const char* name;
        int x, y, w, h, xs, ys;
        const char* expected;
    };
    // The source is a 3 x 3 red block; the target 6 x 4 white.
    const Case cases[] = {
        {"inside", 1, 1, 3, 3, 0, 0,
         "......\n"
         ".XXX..\n"
         ".XXX..\n"
         ".XXX..\n"},
        {"left edge", -2, 0, 3, 3, 0, 0,
         "X.....\n"
         "X.....\n"
         "X.....\n"
         "......\n"},
        {"top edge", 2, -2, 3, 3, 0, 0,
         "..XXX.\n"
         "......\n"
         "......\n"
         "......\n"},
        {"right edge", 4, 1, 3, 3, 0, 0,
         "......\n"
         "....XX\n"
         "....XX\n"
         "....XX\n"},
        {"bottom edge", 0, 3, 3, 3, 0, 0,
         "......\n"
         "......\n"
         "......\n"
         "XXX...\n"},
        // A block larger than the source only shows what the source covers.
        {"beyond the source", 0, 0, 6, 4, 1, 1,
         "XX....\n"
         "XX....\n"
         "......\n"
         "......\n"},
        {"source before its origin", 0, 0, 3, 3, -1, -2,
         "......\n"
         "......\n"
         ".XX...\n"
         "......\n"},
        {"nothing", 0, 0, 0, 3, 0, 0,
         "......\n"
         "......\n"
         "......\n"
         "......\n"},
    };
    for (const Case& c : cases) {
        Canvas src(3, 3, kRed);
        Canvas dst(6, 4, kWhite);
        EXPECT_TRUE(dst.dc.BitBlt(c.x, c.y, c.w, c.h, &src.dc, c.xs, c.ys, SRCCOPY)) << c.name;
        EXPECT_EQ(dst.Rows(kWhite, kRed), c.expected) << c.name;
    }
}

TEST(Gdi, BitBltKeepsExactPixelsAndHonoursOriginAndClip) {
    Canvas src(2, 2, kBlack);
    // Four different colours with unequal channels, so swapped pixels or swapped channels would
    // show.
    src.dc.SetPixel(0, 0, RGB(1, 2, 3));
    src.dc.SetPixel(1, 0, RGB(4, 5, 6));
    src.dc.SetPixel(0, 1, RGB(7, 8, 9));
    src.dc.SetPixel(1, 1, RGB(10, 11, 12));
    Canvas dst(5, 5, kWhite);
    // Logical (0, 0) is now device (2, 1), which moves both the clip and the copy that follow.
    dst.dc.SetViewportOrg(2, 1);
    // The clip is given in logical units but kept in device units: columns 2 to 3 and rows 1 to 3,
    // end exclusive. It therefore stays in place when the origin goes back to (0, 0).
    EXPECT_EQ(dst.dc.IntersectClipRect(0, 0, 1, 2), SIMPLEREGION);
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 2, 2, &src.dc, 0, 0, SRCCOPY));
    dst.dc.SetViewportOrg(0, 0);
    RECT box;
    EXPECT_EQ(dst.dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 3);
    // Only the clip's column received pixels, each exactly.
    EXPECT_EQ(dst.dc.GetPixel(2, 1), RGB(1, 2, 3));
    EXPECT_EQ(dst.dc.GetPixel(2, 2), RGB(7, 8, 9));
    // Outside the clip GetPixel answers CLR_INVALID, as drawing cannot reach there either.
    EXPECT_EQ(dst.dc.GetPixel(3, 1), CLR_INVALID);
    // The bitmap itself: the neighbour columns stayed white.
    CDC check;
    check.CreateCompatibleDC(nullptr);
    // The canvas gives up its bitmap first, because a bitmap can be selected into only one memory
    // context at a time. The fresh context has no clip, so the neighbours become readable.
    dst.dc.SelectObject(dst.previous);
    CBitmap* old = check.SelectObject(&dst.bitmap);
    EXPECT_EQ(check.GetPixel(3, 1), kWhite);
    EXPECT_EQ(check.GetPixel(1, 1), kWhite);
    EXPECT_EQ(check.GetPixel(2, 1), RGB(1, 2, 3));
    // Released here so that the canvas can take the bitmap back and its destructor finds things as
    // it left them.
    check.SelectObject(old);
    dst.dc.SelectObject(&dst.bitmap);
}

TEST(Gdi, BitBltWithinOneBitmapOverlapping) {
    Canvas c(1, 5, kWhite);
    for (int y = 0; y < 5; ++y) {
        c.dc.SetPixel(0, y, RGB(y, 0, 0));
    }
    // Source and target overlap by three rows. Copying from the top down would spread row 0 over
    // everything; the right result is 0, 0, 1, 2, 3.
    c.dc.BitBlt(0, 1, 1, 4, &c.dc, 0, 0, SRCCOPY); // down by one
    for (int y = 1; y < 5; ++y) {
        EXPECT_EQ(c.dc.GetPixel(0, y), RGB(y - 1, 0, 0)) << y;
    }
    // Now the opposite order would be the harmful one. Rows 0 to 3 take 0, 1, 2, 3 from the rows
    // below them.
    c.dc.BitBlt(0, 0, 1, 4, &c.dc, 0, 1, SRCCOPY); // and back up
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(c.dc.GetPixel(0, y), RGB(y, 0, 0)) << y;
    }
}

TEST(Gdi, TransparentBltSkipsTheKeyColour) {
    // A strip of two 2 x 2 frames: frame 0 red with a magenta corner, frame 1 blue.
    Canvas strip(4, 2, kRed);
    strip.dc.SetPixel(0, 0, kMagenta);
    strip.dc.FillSolidRect(2, 0, 2, 2, kBlue);
    Canvas dst(3, 3, kWhite);
    // The magenta corner lands on (1, 1), which keeps its white; the other three pixels turn red.
    ASSERT_TRUE(dst.dc.TransparentBlt(1, 1, 2, 2, &strip.dc, 0, 0, 2, 2, kMagenta));
    EXPECT_EQ(dst.Rows(kWhite, kRed), "...\n"
                                      "..X\n"
                                      ".XX\n");
    // Frame 1 starts at column 2 of the strip. The question marks are red pixels left by the first
    // call, which this one does not cover.
    ASSERT_TRUE(dst.dc.TransparentBlt(0, 0, 2, 2, &strip.dc, 2, 0, 2, 2, kMagenta));
    EXPECT_EQ(dst.Rows(kWhite, kBlue), "XX.\n"
                                       "XX?\n"
                                       ".??\n");
    // Scaled: each target pixel takes the source pixel under its centre.
    Canvas wide(4, 2, kWhite);
    // Two source pixels stretch over four columns. The centres of columns 0 and 1 fall on the
    // magenta pixel and are skipped, those of 2 and 3 fall on the red one.
    ASSERT_TRUE(wide.dc.TransparentBlt(0, 0, 4, 2, &strip.dc, 0, 0, 2, 1, kMagenta));
    EXPECT_EQ(wide.Rows(kWhite, kRed), "..XX\n"
                                       "..XX\n");
    // Unlike BitBlt, an empty target is a failure here, and so is a negative source width.
    EXPECT_FALSE(dst.dc.TransparentBlt(0, 0, 0, 2, &strip.dc, 0, 0, 2, 2, kMagenta));
    EXPECT_FALSE(dst.dc.TransparentBlt(0, 0, 2, 2, &strip.dc, 0, 0, -2, 2, kMagenta));
}

TEST(Gdi, SelectObjectAnswersThePreviousObjectAndTheStockBitmap) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // A new memory context starts with the 1 x 1 stock bitmap selected.
    HGDIOBJ stock = GetCurrentObject(dc, OBJ_BITMAP);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);

    CBitmap a, b;
    ASSERT_TRUE(a.CreateCompatibleBitmap(&dc, 4, 3));
    ASSERT_TRUE(b.CreateCompatibleBitmap(&dc, 2, 2));
    CBitmap* first = dc.SelectObject(&a);
    ASSERT_NE(first, nullptr);
    // No object of the test owns the stock handle, so a wrapper for it is answered. It is kept to
    // put the stock bitmap back later.
    EXPECT_EQ(first->m_hObject, stock);
    // The attached object itself comes back, not a copy.
    EXPECT_EQ(dc.SelectObject(&b), &a);
    EXPECT_EQ(dc.GetCurrentBitmap(), &b);

    // A bitmap paints in one memory device context at a time, and cannot be deleted while
    // selected.
    CDC other;
    other.CreateCompatibleDC(&dc);
    EXPECT_EQ(other.SelectObject(&b), nullptr);
    EXPECT_FALSE(DeleteObject(b));
    // Once the stock bitmap has replaced it, `b` is free and can be deleted, which also clears its
    // handle.
    EXPECT_EQ(dc.SelectObject(first), &b);
    EXPECT_TRUE(b.DeleteObject());
    EXPECT_EQ(b.m_hObject, nullptr);

    a.GetBitmap(&bm);
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 3);
    // Compatible bitmaps have 32 bits per pixel, so a row of 4 pixels takes 4 * 4 = 16 bytes.
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidthBytes, 16);
}

TEST(Gdi, AnEmptyBitmapIsTheSharedStockOneAndOutlivesItsObject) {
    CDC first, second;
    ASSERT_TRUE(first.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(second.CreateCompatibleDC(nullptr));
    CBitmap* previous = nullptr;
    {
        // A minimised window's cache: its client area is empty.
        CBitmap empty;
        ASSERT_TRUE(empty.CreateCompatibleBitmap(&first, 0, 0));
        // No new bitmap is made for an empty size: the handle is the one that another context
        // already has selected.
        EXPECT_EQ(empty.m_hObject, GetCurrentObject(second, OBJ_BITMAP));
        CBitmap real;
        ASSERT_TRUE(real.CreateCompatibleBitmap(&first, 2, 2));
        previous = second.SelectObject(&real);
        ASSERT_NE(previous, nullptr);
        // `empty` dies at the end of this block. If the lookup by handle answered it, `previous`
        // would dangle in the selections further down.
        EXPECT_NE(previous, &empty);
        // Takes `real` out of the context before its destructor deletes it, as a selected bitmap
        // cannot be deleted.
        second.SelectObject(previous);
    }
    // The object answered for the stock bitmap is still good after `empty` is gone.
    CBitmap other;
    ASSERT_TRUE(other.CreateCompatibleBitmap(&first, 3, 3));
    EXPECT_EQ(second.SelectObject(&other), previous);
    EXPECT_EQ(second.SelectObject(previous), &other);
    EXPECT_EQ(GetCurrentObject(second, OBJ_BITMAP), previous->m_hObject);
}

TEST(Gdi, SaveAndRestoreBringBackObjectsColoursModesOriginAndClip) {
    Canvas c(4, 4, kWhite);
    CBrush red(kRed);
    HDC dc = c.dc;
    HGDIOBJ firstBrush = GetCurrentObject(dc, OBJ_BRUSH);
    // The answer is the depth of the stack after saving, counted from 1, and RestoreDC takes the
    // same number.
    const int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SelectObject(dc, red);
    SetTextColor(dc, kBlue);
    SetBkMode(dc, TRANSPARENT);
    SetViewportOrgEx(dc, 1, 1, nullptr);
    IntersectClipRect(dc, 0, 0, 1, 1);
    // This second state is saved with the red brush selected, so it now holds the brush too.
    EXPECT_EQ(SaveDC(dc), 2);
    SetTextColor(dc, kRed);
    // A saved state keeps its objects alive: the brush is still in use.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(red));

    // Going back to level 1 skips the state of level 2, so the text colour is the black from
    // before both changes and not blue.
    ASSERT_TRUE(RestoreDC(dc, level));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), firstBrush);
    EXPECT_EQ(GetTextColor(dc), kBlack);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    POINT org;
    GetViewportOrgEx(dc, &org);
    EXPECT_EQ(org.x, 0);
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(box.bottom, 4);
    // Restoring to 1 dropped level 2 too.
    EXPECT_FALSE(RestoreDC(dc, 2));
    // -1 means the most recently saved state, and none is left.
    EXPECT_FALSE(RestoreDC(dc, -1));
    // The same brush could not be deleted above. With the saved states gone nothing uses it any
    // more.
    EXPECT_TRUE(red.DeleteObject());
}

TEST(Gdi, FillRectPaintsRightAndBottomExclusive) {
    Canvas c(4, 3, kWhite);
    CBrush blue(kBlue);
    // Covers columns 1 and 2 and rows 0 and 1; column 3 and row 2 lie outside.
    const RECT r{1, 0, 3, 2};
    c.dc.FillRect(&r, &blue);
    // Left is greater than right, so the rectangle is empty. Its edges are not swapped, and
    // nothing is painted.
    const RECT none{2, 2, 1, 3};
    c.dc.FillRect(&none, &blue);
    EXPECT_EQ(c.Rows(kWhite, kBlue), ".XX.\n"
                                     ".XX.\n"
                                     "....\n");
}

TEST(Gdi, StaleAndForeignHandlesFailCleanly) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 2, 2);
    HBRUSH brush = CreateSolidBrush(kRed);
    // Neither object has been selected, so both deletions succeed, and from here on the two
    // handles are stale.
    ASSERT_TRUE(DeleteObject(bmp));
    ASSERT_TRUE(DeleteObject(brush));
    EXPECT_EQ(SelectObject(dc, bmp), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(GetObjectA(bmp, sizeof(BITMAP), nullptr), 0);
    const RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(dc, &r, brush), 0);
    // A brush handle is not a bitmap, nor a device context.
    HBRUSH live = CreateSolidBrush(kRed);
    EXPECT_EQ(GetObjectA(live, sizeof(BITMAP), nullptr), 0);
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(live), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    DeleteObject(live);
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    // After deletion each function reports failure in its own way: CLR_INVALID for a colour, 0 for
    // a mode, null for an object or handle.
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), 0);
    EXPECT_EQ(CDC::FromHandle(dc), nullptr);
    EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
}

TEST(Gdi, BitmapsFromBitsAndSizes) {
    // Two 24-bit pixels per row, rows padded to an even byte count: (B, G, R) triples.
    const unsigned char bits[] = {1, 2, 3, 4, 5, 6, /* row 2 */ 7, 8, 9, 10, 11, 12};
    CBitmap bmp;
    // Two pixels of 3 bytes make 6, which is even already, so these rows need no padding. The
    // first triple 1, 2, 3 is stored blue first and reads back as RGB(3, 2, 1).
    ASSERT_TRUE(bmp.CreateBitmap(2, 2, 1, 24, bits));
    BITMAP bm;
    bmp.GetBitmap(&bm);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(bm.bmWidthBytes, 6);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(3, 2, 1));
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(12, 11, 10));
    dc.SelectObject(old);

    // A depth of 16 bits is refused.
    EXPECT_EQ(CreateBitmap(2, 2, 1, 16, nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, -1, 5), nullptr);
    // Each side alone would fit, but 2^15 * 2^15 pixels of 4 bytes are 2^32 bytes, one more than
    // 32 bits can count.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 1 << 15, 1 << 15), nullptr);
    // An empty size answers the stock 1 x 1 bitmap, which deleting leaves alone.
    HBITMAP empty = CreateCompatibleBitmap(nullptr, 0, 0);
    ASSERT_NE(empty, nullptr);
    GetObjectA(empty, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 1);
    // Deleting a stock object reports success and does nothing, so callers need not know which
    // kind they were given.
    EXPECT_TRUE(DeleteObject(empty));
    EXPECT_EQ(GetObjectA(empty, sizeof bm, &bm), static_cast<int>(sizeof bm));
}

TEST(Gdi, SurfaceDcPaintsInsideItsWindowOnly) {
    // What a child window's device context is: the parent's pixels with an origin and a clip.
    HBITMAP surface = CreateCompatibleBitmap(nullptr, 6, 6);
    // The origin and the clip are both in surface pixels. Logical (0, 0) is surface (2, 2), and
    // painting can reach columns 2 and 3 and rows 2 to 4.
    HDC child = pv::CreateSurfaceDC(surface, POINT{2, 2}, RECT{2, 2, 4, 5});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetObjectType(child), OBJ_DC);
    HBITMAP other = CreateCompatibleBitmap(nullptr, 1, 1);
    // This context is tied to its surface and, unlike a memory context, takes no other bitmap.
    EXPECT_EQ(SelectObject(child, other), nullptr);
    const RECT all{-10, -10, 10, 10};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(child, &all, white);
    // The program's own clip can narrow the window's, never widen it.
    EXPECT_EQ(IntersectClipRect(child, -5, -5, 100, 100), SIMPLEREGION);
    RECT box;
    GetClipBox(child, &box);
    // The clip box is answered in logical units: surface 2, 2, 4, 5 minus the origin gives 0, 0,
    // 2, 3.
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 2);
    EXPECT_EQ(box.bottom, 3);
    // The context still paints into the surface, so deletion is refused until DeleteDC has
    // released it.
    EXPECT_FALSE(DeleteObject(surface));
    DeleteDC(child);

    pv::PixelView v = pv::BitmapPixels(surface);
    ASSERT_EQ(v.width, 6);
    std::string rows;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Pixels are stored row by row from the top, 6 to a row, and white reads as 0xFFFFFF.
            rows += v.pixels[y * 6 + x] == 0xFFFFFF ? 'X' : '.';
        }
        rows += '\n';
    }
    EXPECT_EQ(rows, "......\n"
                    "......\n"
                    "..XX..\n"
                    "..XX..\n"
                    "..XX..\n"
                    "......\n");
    EXPECT_TRUE(DeleteObject(surface));
    // A deleted bitmap gives a null pixel pointer, so the view has to be asked for again and
    // tested after a deletion.
    EXPECT_EQ(pv::BitmapPixels(surface).pixels, nullptr);
    DeleteObject(other);
}

TEST(Gdi, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    // The product is formed in more than 32 bits: 0x40000000 * 4 / 8 gives 0x20000000 although the
    // product alone is 2^32. A result that does not fit, such as 2^31, and a zero divisor both
    // answer -1, while -2^31 still fits. For rounding, 5 * 3 / 2 = 7.5 becomes 8 and -7.5 becomes
    // -8.
    const Case cases[] = {
        {350, 500, 1000, 175},
        {350, 1, 1000, 0},
        {350, 1000, 1000, 350},
        {5, 3, 2, 8},
        {-5, 3, 2, -8},
        {5, -3, 2, -8},
        {5, 3, -2, -8},
        {-5, -3, -2, -8},
        {7, 1, 2, 4},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {235, 6, 4, 353},
        {9, 12, 8, 14},
        {0x40000000, 4, 2, -1},
        {0x40000000, 4, 8, 0x20000000},
        {-0x40000000, 4, 2, INT32_MIN},
        {1, 2, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(Gdi, SystemMetricsAndDeviceCaps) {
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    // An unknown index answers 0 and is no error.
    EXPECT_EQ(GetSystemMetrics(9999), 0);
    // A null device context is accepted and answers for the screen, so callers can ask before they
    // have one.
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 32);
}

} // namespace
