/*
 * Creates real windows and checks how they read back for display: as a record of one window, as an
 * ordered list of screen layers, and as the layer found under a point. Window state is set with
 * the ordinary user calls, and the tests that look at surfaces or stacking pump messages until
 * idle before reading. Hidden and minimised windows still give a record but are absent from the
 * layers.
 */
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/present.h"
#include "tests/platform/window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using pvtest::MakeWindow;
using pvtest::PumpUntilIdle;

namespace {

// RECT is a plain struct without an equality operator, so the edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Present, ATopLevelWindowReadsAsOneRecordOfWhatTheScreenShows) {
    // Stays hidden and outlives the loop, because destroying an owner also destroys the windows it
    // owns.
    HWND owner = MakeWindow({}, WS_POPUP, {0, 0, 50, 50});
    ASSERT_TRUE(owner);
    // The columns up to minimise set the window up, and the rest are what the record must say. A
    // minimised window still counts as visible, because minimising does not take away WS_VISIBLE.
    struct Case {
        const char* name;
        DWORD style;
        DWORD exStyle;
        bool owned;
        bool minimise;
        bool visible;
        bool minimized;
        bool topmost;
        bool appWindow;
    } cases[] = {
        {"hidden", WS_POPUP, 0, false, false, false, false, false, false},
        {"shown", WS_POPUP | WS_VISIBLE, 0, false, false, true, false, false, false},
        {"topmost on the taskbar", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST | WS_EX_APPWINDOW, false,
         false, true, false, true, true},
        {"owned", WS_POPUP | WS_VISIBLE, 0, true, false, true, false, false, false},
        {"minimised", WS_POPUP | WS_VISIBLE, 0, false, true, true, true, false, false},
    };
    const RECT place{10, 20, 110, 70};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = MakeWindow({}, c.style, place, c.owned ? owner : nullptr, 0, c.exStyle);
        ASSERT_TRUE(hwnd);
        if (c.minimise) {
            ShowWindow(hwnd, SW_MINIMIZE);
        }
        PumpUntilIdle();

        pv::TopLevelView view;
        ASSERT_TRUE(pv::ReadTopLevel(hwnd, view));
        EXPECT_EQ(view.visible, c.visible);
        EXPECT_EQ(view.minimized, c.minimized);
        EXPECT_EQ(view.topmost, c.topmost);
        EXPECT_EQ(view.appWindow, c.appWindow);
        EXPECT_FALSE(view.destroying);
        EXPECT_EQ(view.owner, c.owned ? owner : nullptr);
        EXPECT_EQ(view.title, "test");
        // A minimised window reads where a restore brings it back.
        EXPECT_TRUE(SameRect(view.rect, place));
        // The surface has the size of the window: 110 - 10 = 100 wide and 70 - 20 = 50 high. It is
        // measured just for windows that are really on the screen.
        if (c.visible && !c.minimized) {
            pv::PixelView pixels = pv::BitmapPixels(view.surface);
            EXPECT_EQ(pixels.width, 100);
            EXPECT_EQ(pixels.height, 50);
        }
        DestroyWindow(hwnd);
    }
    DestroyWindow(owner);
}

TEST(Present, ChildrenAndDestroyedWindowsAreNoTopLevelWindows) {
    HWND parent = MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND child = MakeWindow({}, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, parent, 1);
    ASSERT_TRUE(child);
    pv::TopLevelView view;
    EXPECT_TRUE(pv::ReadTopLevel(parent, view));
    EXPECT_FALSE(pv::ReadTopLevel(child, view));
    // Destroying a parent destroys its children, so both handles are dead in the two checks that
    // follow.
    DestroyWindow(parent);
    EXPECT_FALSE(pv::ReadTopLevel(parent, view));
    EXPECT_FALSE(pv::ReadTopLevel(child, view));
}

TEST(Present, TheScreensLayersAreTheShownWindowsTopmostFirst) {
    // low and high overlap from 50 to 99 on both axes, so the stacking order decides what is seen
    // there.
    HWND low = MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND high = MakeWindow({}, WS_POPUP | WS_VISIBLE, {50, 50, 150, 150});
    HWND hidden = MakeWindow({}, WS_POPUP, {0, 0, 200, 200});
    HWND minimised = MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
    ASSERT_TRUE(low && high && hidden && minimised);
    ShowWindow(minimised, SW_MINIMIZE);
    // Each call lifts its window above the other ordinary ones, so the last one raised ends on
    // top: high, then low, then hidden. SWP_NOMOVE and SWP_NOSIZE make the zeros count for
    // nothing.
    SetWindowPos(hidden, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(high, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PumpUntilIdle();

    // The list covers the whole screen, so it is narrowed to the windows made here, keeping the
    // order in which they are reported.
    std::vector<HWND> ours;
    for (const pv::ScreenLayer& layer : pv::ScreenLayers()) {
        if (layer.hwnd == low || layer.hwnd == high || layer.hwnd == hidden ||
            layer.hwnd == minimised) {
            ours.push_back(layer.hwnd);
        }
    }
    EXPECT_EQ(ours, (std::vector<HWND>{high, low}));

    // Right and bottom edges are exclusive, so (149, 149) is the last pixel of high. (60, 60) lies
    // in both shown windows and goes to the upper one. (180, 180) lies only inside the hidden
    // window and the minimised one's restored rectangle, so neither may catch the point.
    struct Case {
        POINT point;
        HWND window; // null: only the desktop is there
        POINT origin;
    } cases[] = {
        {{60, 60}, high, {50, 50}}, {{10, 10}, low, {0, 0}},  {{149, 149}, high, {50, 50}},
        {{180, 180}, nullptr, {}},  {{250, 10}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        pv::ScreenLayer layer;
        bool found = pv::LayerAt(c.point, layer);
        EXPECT_EQ(found, c.window != nullptr);
        if (found) {
            EXPECT_EQ(layer.hwnd, c.window);
            EXPECT_EQ(layer.origin.x, c.origin.x);
            EXPECT_EQ(layer.origin.y, c.origin.y);
            EXPECT_TRUE(layer.surface);
        }
    }
    for (HWND h : {low, high, hidden, minimised}) {
        DestroyWindow(h);
    }
}

} // namespace
