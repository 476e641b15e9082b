/*
 * Checks the window calls themselves: how dead handles fail, z-order and coordinates, properties,
 * text and styles, the order of destruction, sizing and lookup by class. Tests create windows with
 * MakeWindow, whose handler may answer a message or return nullopt to leave it to the default
 * handling, and note chosen messages in a Journal. Most checks follow the call directly, because
 * these messages are sent during the call; only the posted WM_CLOSE needs a pump. Handlers capture
 * locals by reference, so the windows must be gone before a test returns.
 */
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_paint.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using pvtest::Journal;
using pvtest::MakeWindow;

namespace {

// One row of the dead-handle table. The name appears in failure output and also picks out the one
// row whose error code is not checked.
struct StaleCall {
    const char* name;
    // True when the call failed the way a call with a dead handle must.
    std::function<bool(HWND)> failsCleanly;
};

// Each row turns its call's own sign of failure, be it FALSE, null or zero, into true. SetCapture
// needs a second check: it returns the previous capture window, which can be null after a success
// too, so the row also asks that the capture did not move to the dead handle.
std::vector<StaleCall> StaleCalls() {
    return {
        {"IsWindow", [](HWND h) { return !IsWindow(h); }},
        {"DestroyWindow", [](HWND h) { return !DestroyWindow(h); }},
        {"ShowWindow", [](HWND h) { return !ShowWindow(h, SW_SHOW); }},
        {"SetWindowPos", [](HWND h) { return !SetWindowPos(h, nullptr, 1, 2, 3, 4, 0); }},
        {"MoveWindow", [](HWND h) { return !MoveWindow(h, 1, 2, 3, 4, TRUE); }},
        {"EnableWindow", [](HWND h) { return !EnableWindow(h, FALSE); }},
        {"IsWindowVisible", [](HWND h) { return !IsWindowVisible(h); }},
        {"IsWindowEnabled", [](HWND h) { return !IsWindowEnabled(h); }},
        {"IsIconic", [](HWND h) { return !IsIconic(h); }},
        {"GetWindowRect",
         [](HWND h) {
             // Left unset, as only the return value is judged; the same goes for the other output
             // rectangles and points in this table.
             RECT r;
             return !GetWindowRect(h, &r);
         }},
        {"GetClientRect",
         [](HWND h) {
             RECT r;
             return !GetClientRect(h, &r);
         }},
        {"ClientToScreen",
         [](HWND h) {
             POINT p;
             return !ClientToScreen(h, &p);
         }},
        {"ScreenToClient",
         [](HWND h) {
             POINT p;
             return !ScreenToClient(h, &p);
         }},
        {"MapWindowPoints",
         [](HWND h) {
             POINT p;
             return !MapWindowPoints(h, nullptr, &p, 1);
         }},
        {"GetParent", [](HWND h) { return !GetParent(h); }},
        {"GetWindow", [](HWND h) { return !GetWindow(h, GW_HWNDNEXT); }},
        {"GetDlgItem", [](HWND h) { return !GetDlgItem(h, 1); }},
        {"GetDlgCtrlID", [](HWND h) { return GetDlgCtrlID(h) == 0; }},
        {"IsChild", [](HWND h) { return !IsChild(h, h); }},
        {"GetClassNameA",
         [](HWND h) {
             char b[8] = "x";
             return !GetClassNameA(h, b, 8);
         }},
        {"GetWindowTextA",
         [](HWND h) {
             // Starts non-empty so that the check of b[0] proves the call wrote an empty string,
             // rather than finding one already there.
             char b[8] = "x";
             return !GetWindowTextA(h, b, 8) && b[0] == 0;
         }},
        {"GetWindowTextLengthA", [](HWND h) { return !GetWindowTextLengthA(h); }},
        {"SetWindowTextA", [](HWND h) { return !SetWindowTextA(h, "t"); }},
        {"SetPropA", [](HWND h) { return !SetPropA(h, "p", h); }},
        {"GetPropA", [](HWND h) { return !GetPropA(h, "p"); }},
        {"RemovePropA", [](HWND h) { return !RemovePropA(h, "p"); }},
        {"GetWindowLongA", [](HWND h) { return !GetWindowLongA(h, GWL_STYLE); }},
        {"SetWindowLongA", [](HWND h) { return !SetWindowLongA(h, GWL_STYLE, 0); }},
        {"SetWindowLongPtrA", [](HWND h) { return !SetWindowLongPtrA(h, GWLP_WNDPROC, 0); }},
        {"SendMessageA", [](HWND h) { return SendMessageA(h, WM_USER, 1, 2) == 0; }},
        {"PostMessageA", [](HWND h) { return !PostMessageA(h, WM_USER, 1, 2); }},
        {"InvalidateRect", [](HWND h) { return !InvalidateRect(h, nullptr, TRUE); }},
        {"ValidateRect", [](HWND h) { return !ValidateRect(h, nullptr); }},
        {"GetUpdateRect",
         [](HWND h) {
             RECT r;
             return !GetUpdateRect(h, &r, FALSE);
         }},
        {"UpdateWindow", [](HWND h) { return !UpdateWindow(h); }},
        {"BeginPaint",
         [](HWND h) {
             PAINTSTRUCT ps;
             return !BeginPaint(h, &ps);
         }},
        {"GetDC", [](HWND h) { return !GetDC(h); }},
        {"GetWindowDC", [](HWND h) { return !GetWindowDC(h); }},
        {"SetCapture", [](HWND h) { return !SetCapture(h) && GetCapture() != h; }},
        {"_TrackMouseEvent",
         [](HWND h) {
             TRACKMOUSEEVENT t{};
             // The size field has to be set, so that the dead handle is the one thing wrong with
             // the request.
             t.cbSize = sizeof t;
             t.dwFlags = TME_LEAVE;
             t.hwndTrack = h;
             return !_TrackMouseEvent(&t);
         }},
        {"IsDialogMessageA",
         [](HWND h) {
             MSG m;
             m.hwnd = h;
             m.message = WM_KEYDOWN;
             // Escape is a key a dialog would act on, so a refusal here comes from the handle and
             // not from an uninteresting message.
             m.wParam = VK_ESCAPE;
             return !IsDialogMessageA(h, &m);
         }},
        {"CreateWindowExA child of it",
         [](HWND h) {
             // The dead handle is given as the parent of a new child, so creation must fail and
             // not leave an orphan behind.
             return !MakeWindow({}, WS_CHILD, {0, 0, 5, 5}, h, 3);
         }},
    };
}

// Calls with a dead handle fail cleanly, never touching the freed window, on the thread that
// owned it and on any other.
TEST(Window, EveryCallWithADestroyedHandleFailsCleanly) {
    Journal seen;
    HWND parent = MakeWindow();
    // The window under test is a child and dies through its parent, which covers handles that were
    // never passed to DestroyWindow themselves.
    HWND hwnd = MakeWindow(
        [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            seen.Add(msg);
            return std::nullopt;
        },
        WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, parent, 7);
    ASSERT_TRUE(hwnd);
    ASSERT_TRUE(DestroyWindow(parent));
    ASSERT_FALSE(IsWindow(hwnd));
    // Drops what creation and destruction recorded; anything in the journal at the end must come
    // from a procedure run after the window's death.
    seen.Clear();
    // A second kind of bad handle: a made-up value that did not come from a creation call, beside
    // one that was once valid.
    HWND never = reinterpret_cast<HWND>(std::uintptr_t{0x7FFFFFF0});

    for (const StaleCall& call : StaleCalls()) {
        for (HWND h : {hwnd, never}) {
            // Reset before each call, or the error left by the previous row would satisfy the
            // check for a call that sets none.
            SetLastError(0);
            EXPECT_TRUE(call.failsCleanly(h)) << call.name;
            // For this row the handle is the parent argument of a creation, and only the failure
            // itself is required, not a particular error.
            if (std::string(call.name) != "CreateWindowExA child of it") {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << call.name;
            }
        }
    }
    // Runs the table again away from the owning thread, with only the once valid handle and
    // without looking at error codes. The join must come before the locals captured by reference
    // go away.
    std::thread other([&] {
        for (const StaleCall& call : StaleCalls()) {
            EXPECT_TRUE(call.failsCleanly(hwnd)) << call.name << " from another thread";
        }
    });
    other.join();
    EXPECT_TRUE(seen.Entries().empty()) << "a dead window's procedure ran";
}

TEST(Window, ChildrenStandInZOrderAndMapCoordinates) {
    // The border makes the client origin (101, 51), one pixel in from the window's corner; the
    // coordinates below build on that.
    HWND parent = MakeWindow({}, WS_POPUP | WS_BORDER, {100, 50, 400, 250});
    HWND a = MakeWindow({}, WS_CHILD, {10, 20, 60, 40}, parent, 1);
    HWND b = MakeWindow({}, WS_CHILD, {0, 0, 5, 5}, parent, 2);
    HWND c = MakeWindow({}, WS_CHILD, {0, 0, 5, 5}, parent, 3);

    // Creation order from the top, as a dialog's controls.
    EXPECT_EQ(GetWindow(parent, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
    // Both flags make the zero position and size ignored, so only the order changes: a, b, c
    // becomes c, a, b. The HWND_BOTTOM call below puts a, b, c back.
    ASSERT_TRUE(SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(parent, GW_CHILD), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), a);
    ASSERT_TRUE(SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);

    EXPECT_EQ(GetParent(a), parent);
    EXPECT_TRUE(IsChild(parent, a));
    EXPECT_FALSE(IsChild(a, parent));
    EXPECT_EQ(GetDlgItem(parent, 2), b);
    EXPECT_EQ(GetDlgCtrlID(c), 3);
    SetLastError(0);
    EXPECT_EQ(GetDlgItem(parent, 99), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);

    // The border takes a pixel on every side.
    RECT r;
    ASSERT_TRUE(GetClientRect(parent, &r));
    // The window is 400 - 100 = 300 wide and 250 - 50 = 200 high; a border pixel on both sides
    // leaves 298 by 198.
    EXPECT_EQ(r.right, 298);
    EXPECT_EQ(r.bottom, 198);
    ASSERT_TRUE(GetWindowRect(a, &r));
    // Child positions count from the parent's client origin: 101 + 10 = 111 and 51 + 20 = 71.
    // Adding the child's 50 by 20 size gives 161 and 91.
    EXPECT_EQ(r.left, 111);
    EXPECT_EQ(r.top, 71);
    EXPECT_EQ(r.right, 161);
    EXPECT_EQ(r.bottom, 91);
    POINT p{0, 0};
    ASSERT_TRUE(ClientToScreen(a, &p));
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 71);
    // Continues with the screen point from the step above: (111, 71) less the parent's client
    // origin (101, 51) gives back the child's position (10, 20).
    ASSERT_TRUE(ScreenToClient(parent, &p));
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    POINT corners[2] = {{0, 0}, {50, 20}};
    // Maps straight between two client areas, shifting both points by (10, 20), so the second
    // corner (50, 20) becomes (60, 40).
    MapWindowPoints(a, parent, corners, 2);
    EXPECT_EQ(corners[0].x, 10);
    EXPECT_EQ(corners[1].y, 40);

    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(a));
}

TEST(Window, PropertiesAreNamedCaseInsensitively) {
    HWND hwnd = MakeWindow();
    int value = 0;
    const char* tag = "###tranparentctrl_tag###";
    EXPECT_EQ(GetPropA(hwnd, tag), nullptr);
    ASSERT_TRUE(SetPropA(hwnd, tag, hwnd));
    EXPECT_EQ(GetPropA(hwnd, "###TRANPARENTCTRL_TAG###"), hwnd);
    // Setting the same name again replaces the value; it does not add a second entry. That is why
    // a single removal below returns the new value and leaves nothing to find.
    ASSERT_TRUE(SetPropA(hwnd, tag, &value));
    EXPECT_EQ(GetPropA(hwnd, tag), &value);
    EXPECT_EQ(RemovePropA(hwnd, tag), &value);
    EXPECT_EQ(GetPropA(hwnd, tag), nullptr);
    EXPECT_EQ(RemovePropA(hwnd, tag), nullptr);
    DestroyWindow(hwnd);
}

TEST(Window, TextClassStylesAndEnabledState) {
    Journal seen;
    HWND hwnd = MakeWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_ENABLE) {
            // wParam holds the new state, so the journal shows which way each change went.
            seen.Add(msg, wParam);
        }
        return std::nullopt;
    });
    char buf[32];
    // The returned length leaves out the terminator: "PvTestWindow" has 12 characters.
    EXPECT_EQ(GetClassNameA(hwnd, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "PvTestWindow");
    ASSERT_TRUE(SetWindowTextA(hwnd, "hello world"));
    EXPECT_EQ(GetWindowTextLengthA(hwnd), 11);
    // The size includes the terminator, so 6 leaves room for five characters and the text is cut
    // to "hello".
    EXPECT_EQ(GetWindowTextA(hwnd, buf, 6), 5);
    EXPECT_STREQ(buf, "hello");

    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE, 0);
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_NE(GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    // Returns the style as it was before the change. The other bits are passed back in with the
    // new ones, because the call replaces the whole value.
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_STYLE, style | 0x0B), style);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & 0x0F, 0x0B);
    SetWindowLongA(hwnd, GWL_EXSTYLE, WS_EX_TRANSPARENT);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TRANSPARENT));

    EXPECT_TRUE(IsWindowEnabled(hwnd));
    // The result tells whether the window was disabled before the call, not whether the call
    // succeeded, so FALSE is right for the first disable.
    EXPECT_FALSE(EnableWindow(hwnd, FALSE)); // was enabled
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_TRUE(EnableWindow(hwnd, FALSE)); // was disabled; no second WM_ENABLE
    EXPECT_TRUE(EnableWindow(hwnd, TRUE));
    // Three calls but two changes of state: the repeated disable must not send a message.
    ASSERT_EQ(seen.Entries().size(), 2u);
    EXPECT_EQ(seen.Entries()[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(seen.Entries()[1].wParam, static_cast<WPARAM>(TRUE));
    DestroyWindow(hwnd);
}

TEST(Window, DestroyNotifiesTheTreeAndKillsEveryHandle) {
    Journal seen;
    // Declared ahead of the parent because its handler captures them by reference. They are filled
    // in once the children exist, and the handler reads them only on WM_DESTROY.
    HWND child1 = nullptr;
    HWND child2 = nullptr;
    bool childrenAliveDuringParentDestroy = false;
    auto recorder = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
            seen.Add(msg, 0, 0, h);
        }
        return std::nullopt;
    };
    HWND parent = MakeWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_DESTROY) {
            // Asked from inside the parent's WM_DESTROY, since a parent may still use its children
            // there; after DestroyWindow returns it would be too late to tell.
            childrenAliveDuringParentDestroy = IsWindow(child1) && IsWindow(child2);
        }
        return recorder(h, msg, w, l);
    });
    child1 = MakeWindow(recorder, WS_CHILD, {0, 0, 5, 5}, parent, 1);
    child2 = MakeWindow(recorder, WS_CHILD, {0, 0, 5, 5}, parent, 2);
    // With WS_POPUP the parent argument makes an owner rather than a parent, so this window is
    // outside the child tree but must still die with it.
    HWND owned = MakeWindow(recorder, WS_POPUP, {0, 0, 5, 5}, parent);
    ASSERT_EQ(GetWindow(owned, GW_OWNER), parent);

    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_TRUE(childrenAliveDuringParentDestroy);
    std::vector<std::pair<HWND, UINT>> order;
    for (const MSG& m : seen.Entries()) {
        order.emplace_back(m.hwnd, m.message);
    }
    // The owned window goes first and completely. Then WM_DESTROY runs from the parent down to the
    // children, while WM_NCDESTROY reaches the children before the parent, whose final message is
    // the last of all.
    std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY},    {owned, WM_NCDESTROY},  {parent, WM_DESTROY},
        {child1, WM_DESTROY},   {child2, WM_DESTROY},   {child1, WM_NCDESTROY},
        {child2, WM_NCDESTROY}, {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND h : {parent, child1, child2, owned}) {
        EXPECT_FALSE(IsWindow(h));
    }
}

TEST(Window, CreationFailsForAnUnknownClassAndWhenWmCreateRefuses) {
    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // Answering WM_CREATE with -1 vetoes the window, and the creator gets null instead of a
    // half-made handle.
    EXPECT_EQ(MakeWindow([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                  if (msg == WM_CREATE) {
                      return -1;
                  }
                  return std::nullopt;
              }),
              nullptr);
}

TEST(Window, MinimiseAndRestoreSendTheirSizes) {
    Journal sizes;
    HWND hwnd = MakeWindow(
        [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == WM_SIZE) {
                sizes.Add(msg, wParam, lParam);
            }
            return std::nullopt;
        },
        WS_POPUP | WS_VISIBLE, {40, 30, 408, 121});
    ASSERT_TRUE(hwnd);

    // ShowWindow returns whether the window was visible before, which is true here as it was
    // created with WS_VISIBLE.
    EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
    EXPECT_TRUE(IsIconic(hwnd));
    // Minimised is not hidden: the visible state stays set although the client area shrinks to
    // nothing.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT r;
    GetClientRect(hwnd, &r);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
    // Resizing while minimised changes what a restore brings back, not the minimised window.
    SetWindowPos(hwnd, nullptr, 0, 0, 368, 91, SWP_NOMOVE | SWP_NOZORDER);

    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_FALSE(IsIconic(hwnd));
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 408);
    EXPECT_EQ(r.bottom, 121);

    auto entries = sizes.Entries();
    // One message for minimising and one for restoring; the SetWindowPos in between must send
    // none, because the minimised window itself does not change size.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(entries[0].lParam, 0);
    EXPECT_EQ(entries[1].wParam, SIZE_RESTORED);
    // Without a border the client size is the window size: 408 - 40 = 368 by 121 - 30 = 91.
    EXPECT_EQ(entries[1].lParam, MAKELPARAM(368, 91));
    DestroyWindow(hwnd);
}

TEST(Window, FrameChangeAsksForTheClientAreaAgain) {
    Journal seen;
    bool wholeWindowIsClient = false;
    HWND parent = MakeWindow({}, WS_POPUP, {0, 0, 400, 200});
    HWND bar = MakeWindow(
        [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == WM_NCCALCSIZE) {
                seen.Add(msg, wParam);
                // Off during creation, so the default calculation first gives the bordered client
                // area; the test switches it on later. Only the form of the message with a TRUE
                // wParam is answered this way.
                if (wParam && wholeWindowIsClient) {
                    return 0; // the proposed window rectangle stays the client area
                }
            }
            if (msg == WM_SIZE) {
                seen.Add(msg, wParam, lParam);
            }
            return std::nullopt;
        },
        WS_CHILD | WS_VISIBLE | WS_BORDER, {5, 23, 357, 36}, parent, 1000);
    RECT r;
    GetClientRect(bar, &r);
    // The bar is 357 - 5 = 352 wide and 36 - 23 = 13 high; the border takes two pixels from each,
    // leaving 350 by 11.
    EXPECT_EQ(r.right, 350);
    EXPECT_EQ(r.bottom, 11);

    seen.Clear();
    wholeWindowIsClient = true;
    // SWP_FRAMECHANGED is what forces a new client calculation although nothing moves or resizes.
    // The 326 and 13 are ignored because of SWP_NOSIZE, so the client area grows to the bar's full
    // 352 by 13.
    ASSERT_TRUE(SetWindowPos(bar, nullptr, 0, 0, 326, 13,
                             SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED));
    GetClientRect(bar, &r);
    EXPECT_EQ(r.right, 352);
    EXPECT_EQ(r.bottom, 13);
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.right - r.left, 352); // SWP_NOSIZE kept the size
    // A minimum, as a WM_SIZE for the larger client area may follow; what matters is that the
    // calculation comes first.
    ASSERT_GE(seen.Entries().size(), 1u);
    EXPECT_EQ(seen.Entries()[0].message, WM_NCCALCSIZE);
    EXPECT_EQ(seen.Entries()[0].wParam, static_cast<WPARAM>(TRUE));

    seen.Clear();
    ASSERT_TRUE(SetWindowPos(bar, nullptr, 0, 0, 200, 20, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_EQ(seen.Count(WM_SIZE), 1);
    // The handler still claims the whole window, so the client size reported is the full 200 by
    // 20, with no border taken off.
    EXPECT_EQ(seen.Entries().back().lParam, MAKELPARAM(200, 20));
    DestroyWindow(parent);
}

TEST(Window, FindWindowFindsTopLevelWindowsByClassUntilDestroyed) {
    pv::RegisterWindowClass("PvFindMe", DefWindowProcA);
    // Registering a class is not enough to be found; a window of it must exist.
    EXPECT_EQ(FindWindowA("PvFindMe", nullptr), nullptr);
    HWND hidden = CreateWindowExA(0, "PvFindMe", "one", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr,
                                  nullptr, nullptr);
    // The window is found although it was never shown, and the class name matches in any case. A
    // null title accepts any text, whereas a given one has to match, as the next two checks show.
    EXPECT_EQ(FindWindowA("pvfindme", nullptr), hidden);
    EXPECT_EQ(FindWindowA("PvFindMe", "one"), hidden);
    EXPECT_EQ(FindWindowA("PvFindMe", "two"), nullptr);
    // Posting only queues the message. The window lives until the pump delivers WM_CLOSE to the
    // default procedure, which destroys it and so removes it from the search.
    ASSERT_TRUE(PostMessageA(hidden, WM_CLOSE, 0, 0));
    EXPECT_TRUE(pvtest::PumpUntilIdle());
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(FindWindowA("PvFindMe", nullptr), nullptr);
}

} // namespace
