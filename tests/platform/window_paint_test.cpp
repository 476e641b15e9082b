/*
 * Drives real windows through invalidation, erasing and painting, then checks both the messages
 * they got and the pixels that reached the screen. Painter builds a window procedure that records
 * paint messages in a Journal and fills with a colour the test can change between paints. A test
 * makes windows, pumps until idle so that pending paints are delivered, then compares
 * Order(journal) and ScreenPixel with what it expects. Clearing the journal between steps ties the
 * recorded messages to the latest action. The journal and colours are locals that the handlers
 * refer to, so windows are destroyed before those go out of scope.
 */
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_paint.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

using pv::ScreenPixel;
using pvtest::Journal;
using pvtest::MakeWindow;
using pvtest::PumpUntilIdle;

namespace {

constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kGreen = RGB(0, 200, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);

// The rectangle is in the device context's own coordinates, and whatever clip the context carries
// still applies. The brush belongs to this function and is released after its one use.
void Fill(HDC hdc, RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
}

// Paints `area` (the whole client area when empty) in a colour and notes what happened.
pvtest::Handler Painter(Journal& journal, COLORREF* colour, RECT area = {}) {
    // The journal is held by reference and the colour by pointer, so both must outlive the window;
    // `area` is copied. Changing the colour variable therefore affects the next paint without a
    // new handler.
    return [&journal, colour, area](HWND h, UINT msg, WPARAM wParam,
                                    LPARAM) -> std::optional<LRESULT> {
        switch (msg) {
        case WM_NCPAINT:
        case WM_ERASEBKGND:
            journal.Add(msg, wParam, 0, h);
            // No answer of its own: the message is recorded and then left to the default handling.
            return std::nullopt;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(h, &ps);
            RECT clip;
            GetClipBox(hdc, &clip);
            // The top left corner of the clip goes into the lParam slot, so a test can tell which
            // part was being repainted: an update of {10, 10, 30, 20} is noted as MAKELPARAM(10,
            // 10).
            journal.Add(msg, 0, MAKELPARAM(clip.left, clip.top), h);
            RECT r = area;
            // Only `right` is looked at, so the default all-zero rectangle means the whole client
            // area.
            if (r.right == 0) {
                GetClientRect(h, &r);
            }
            Fill(hdc, r, *colour);
            EndPaint(h, &ps);
            return 0;
        }
        }
        return std::nullopt;
    };
}

// Keeps just the window and message of each entry, so sequences compare without regard to wParam
// or the clip corner held in lParam.
std::vector<std::pair<HWND, UINT>> Order(const Journal& journal) {
    std::vector<std::pair<HWND, UINT>> out;
    for (const MSG& m : journal.Entries()) {
        out.emplace_back(m.hwnd, m.message);
    }
    return out;
}

TEST(Paint, EraseComesBeforeThePaintWhoseDeviceContextIsClippedToTheUpdate) {
    Journal seen;
    COLORREF colour = kRed;
    // With no border, client and window areas coincide: client point (x, y) is screen point (300 +
    // x, 200 + y).
    HWND hwnd = MakeWindow(Painter(seen, &colour), WS_POPUP | WS_VISIBLE, {300, 200, 400, 300});
    PumpUntilIdle();
    EXPECT_EQ(Order(seen), (std::vector<std::pair<HWND, UINT>>{
                               {hwnd, WM_NCPAINT}, {hwnd, WM_ERASEBKGND}, {hwnd, WM_PAINT}}));
    EXPECT_EQ(ScreenPixel(350, 250), kRed);

    seen.Clear();
    colour = kGreen;
    RECT part{10, 10, 30, 20};
    // TRUE asks for an erase as well. The frame is untouched, so no WM_NCPAINT is expected this
    // time.
    InvalidateRect(hwnd, &part, TRUE);
    RECT update;
    // FALSE makes this a pure query: the update stays pending and the erase is still to come when
    // the queue is pumped.
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.bottom, 20);
    PumpUntilIdle();
    EXPECT_EQ(Order(seen),
              (std::vector<std::pair<HWND, UINT>>{{hwnd, WM_ERASEBKGND}, {hwnd, WM_PAINT}}));
    EXPECT_EQ(seen.Entries().back().lParam, MAKELPARAM(10, 10));
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
    // The paint filled the whole client area; only the invalid part reached the screen.
    EXPECT_EQ(ScreenPixel(310, 210), kGreen);
    // Right and bottom edges are exclusive. The part {10, 10, 30, 20} ends at screen (330, 220),
    // so (329, 219) is its last pixel and (330, 219) keeps the old red.
    EXPECT_EQ(ScreenPixel(329, 219), kGreen);
    EXPECT_EQ(ScreenPixel(330, 219), kRed);
    EXPECT_EQ(ScreenPixel(350, 250), kRed);

    seen.Clear();
    // Without an erase request only WM_PAINT may follow. Validating the part afterwards takes it
    // out of the update, yet the rest, which includes client point (50, 50), still has to be
    // painted.
    InvalidateRect(hwnd, nullptr, FALSE);
    ValidateRect(hwnd, &part);
    PumpUntilIdle();
    EXPECT_EQ(Order(seen), (std::vector<std::pair<HWND, UINT>>{{hwnd, WM_PAINT}}));
    EXPECT_EQ(ScreenPixel(350, 250), kGreen);
    DestroyWindow(hwnd);
    // Destroying the window takes its pixels off the screen without another pump.
    EXPECT_NE(ScreenPixel(350, 250), kGreen);
}

TEST(Paint, ChildrenAreClippedOrPaintedAgainAndTransparentOnesComeAfterTheParent) {
    // The same tree runs with and without the style; the final pixels must match, while the
    // messages needed to get there differ.
    for (bool clipChildren : {true, false}) {
        SCOPED_TRACE(clipChildren ? "WS_CLIPCHILDREN" : "no WS_CLIPCHILDREN");
        Journal seen;
        COLORREF red = kRed;
        COLORREF green = kGreen;
        COLORREF blue = kBlue;
        HWND parent = MakeWindow(Painter(seen, &red),
                                 WS_POPUP | WS_VISIBLE | (clipChildren ? WS_CLIPCHILDREN : 0),
                                 {0, 0, 200, 100});
        HWND opaque =
            MakeWindow(Painter(seen, &green), WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, parent, 1);
        // Like a progress bar: draws its left part and leaves the rest to what lies beneath.
        HWND transparent = MakeWindow(Painter(seen, &blue, {0, 0, 40, 20}), WS_CHILD | WS_VISIBLE,
                                      {100, 10, 180, 30}, parent, 2, WS_EX_TRANSPARENT);
        PumpUntilIdle();
        EXPECT_EQ(ScreenPixel(5, 5), kRed);
        EXPECT_EQ(ScreenPixel(20, 20), kGreen);
        // The transparent child starts at (100, 10), so this is its point (10, 10), inside the 40
        // by 20 fill. Screen (150, 20) is its point (50, 10), right of the fill, where the
        // parent's red must show through.
        EXPECT_EQ(ScreenPixel(110, 20), kBlue);
        EXPECT_EQ(ScreenPixel(150, 20), kRed);

        seen.Clear();
        InvalidateRect(parent, nullptr, FALSE);
        PumpUntilIdle();
        std::vector<std::pair<HWND, UINT>> paints;
        for (auto& e : Order(seen)) {
            if (e.second == WM_PAINT) {
                paints.push_back(e);
            }
        }
        std::vector<std::pair<HWND, UINT>> expected{{parent, WM_PAINT}};
        // Without clipping, the parent's fill runs over the opaque child, which must then paint
        // again. With clipping its pixels are left alone and it gets no message.
        if (!clipChildren) {
            expected.push_back({opaque, WM_PAINT});
        }
        // The parent draws beneath this child in both cases, so it has to be painted again
        // afterwards.
        expected.push_back({transparent, WM_PAINT});
        if (clipChildren) {
            EXPECT_EQ(paints, expected);
        } else {
            // Here only the number of paints and the parent's first place are fixed; the order of
            // the two children is left open. The size check also guards the call to front().
            ASSERT_EQ(paints.size(), 3u);
            EXPECT_EQ(paints.front(), expected.front());
        }
        EXPECT_EQ(ScreenPixel(20, 20), kGreen);
        EXPECT_EQ(ScreenPixel(110, 20), kBlue);
        EXPECT_EQ(ScreenPixel(150, 20), kRed);
        DestroyWindow(parent);
    }
}

TEST(Paint, CoveringSiblingsAreClippedUnderClipSiblings) {
    Journal seen;
    COLORREF red = kRed;
    COLORREF green = kGreen;
    COLORREF blue = kBlue;
    HWND parent =
        MakeWindow(Painter(seen, &red), WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 200, 100});
    HWND above =
        MakeWindow(Painter(seen, &green), WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, parent, 1);
    HWND below = MakeWindow(Painter(seen, &blue), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                            {40, 40, 90, 90}, parent, 2);
    PumpUntilIdle();
    // Both siblings have painted by now, so repainting only the lower one makes its fill the last.
    // The two overlap from (40, 40) to (60, 60); without sibling clipping, (50, 50) would turn
    // blue.
    InvalidateRect(below, nullptr, FALSE);
    PumpUntilIdle();
    EXPECT_EQ(ScreenPixel(50, 50), kGreen);
    EXPECT_EQ(ScreenPixel(70, 70), kBlue);
    (void)above;
    DestroyWindow(parent);
}

TEST(Paint, UpdateWindowPaintsTheWindowAtOnceButNotItsChildren) {
    Journal seen;
    COLORREF red = kRed;
    HWND parent = MakeWindow(Painter(seen, &red), WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    HWND child =
        MakeWindow(Painter(seen, &red), WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, parent, 1);
    PumpUntilIdle();
    seen.Clear();
    InvalidateRect(parent, nullptr, TRUE);
    // Delivers the parent's erase and paint before returning, with no pump. The child's paint
    // stays pending until PumpUntilIdle below.
    ASSERT_TRUE(UpdateWindow(parent));
    EXPECT_EQ(Order(seen),
              (std::vector<std::pair<HWND, UINT>>{{parent, WM_ERASEBKGND}, {parent, WM_PAINT}}));
    seen.Clear();
    UpdateWindow(parent); // nothing left to paint
    EXPECT_TRUE(seen.Entries().empty());
    PumpUntilIdle();
    EXPECT_EQ(seen.Count(WM_PAINT), 1);
    EXPECT_EQ(seen.Entries().back().hwnd, child);
    DestroyWindow(parent);
}

TEST(Paint, TheDefaultProceduresEraseWithTheClassBackgroundAndDrawTheBorder) {
    pv::WindowClassOptions options;
    // The window has no handler of its own, so the white can only come from this class background.
    options.hasBackground = true;
    options.background = RGB(255, 255, 255);
    pv::RegisterWindowClass("PvPlainWhite", DefWindowProcA, options);
    HWND hwnd = CreateWindowExA(0, "PvPlainWhite", "", WS_POPUP | WS_VISIBLE | WS_BORDER, 500, 500,
                                40, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    PumpUntilIdle();
    // The window covers x 500 to 539 and y 500 to 519. The outermost pixels are the black border;
    // one pixel further in, at (501, 501) and (538, 518), the background begins.
    EXPECT_EQ(ScreenPixel(500, 500), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(539, 519), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(501, 501), RGB(255, 255, 255));
    EXPECT_EQ(ScreenPixel(538, 518), RGB(255, 255, 255));
    RECT update;
    // The default WM_PAINT handling must leave nothing invalid, or the paint would stay due.
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
    DestroyWindow(hwnd);
}

TEST(Paint, HiddenAndMinimisedWindowsAreNotOnTheScreen) {
    Journal seen;
    COLORREF blue = kBlue;
    HWND hwnd = MakeWindow(Painter(seen, &blue), WS_POPUP | WS_VISIBLE, {600, 100, 700, 200});
    PumpUntilIdle();
    EXPECT_EQ(ScreenPixel(650, 150), kBlue);
    ShowWindow(hwnd, SW_MINIMIZE);
    // Checked before pumping: the pixels go as part of ShowWindow itself, and the same holds for
    // SW_HIDE below. Coming back is different, since restored content needs a paint and so a pump.
    EXPECT_NE(ScreenPixel(650, 150), kBlue);
    seen.Clear();
    PumpUntilIdle();
    EXPECT_EQ(seen.Count(WM_PAINT), 0);
    ShowWindow(hwnd, SW_RESTORE);
    PumpUntilIdle();
    EXPECT_EQ(ScreenPixel(650, 150), kBlue);
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_NE(ScreenPixel(650, 150), kBlue);
    DestroyWindow(hwnd);
}

} // namespace

namespace {

TEST(Paint, AWindowThatOnlyValidatesIsPaintedOnce) {
    int paints = 0;
    HWND hwnd = MakeWindow(
        [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_PAINT) {
                ++paints;
                // Validating replaces BeginPaint and EndPaint here. It has to clear the whole
                // update by itself, or WM_PAINT would be delivered again and the count would pass
                // one.
                ValidateRect(h, nullptr);
                return 0;
            }
            return std::nullopt;
        },
        WS_POPUP | WS_VISIBLE | WS_BORDER, {0, 0, 50, 50});
    PumpUntilIdle();
    EXPECT_EQ(paints, 1);
    DestroyWindow(hwnd);
}

} // namespace
