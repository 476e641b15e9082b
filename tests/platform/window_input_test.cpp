/*
 * Feeds made-up mouse and key events into the input queue and checks which window receives which
 * message. The tests share one pattern: ResetInput clears what an earlier test left, windows
 * record into a Journal, events are injected, and PumpUntilIdle delivers them before anything is
 * compared. Pointer, key and capture state outlives a single test, which is why the reset comes
 * first. Injected positions are screen positions, while the recorded ones are relative to the
 * receiving window.
 */
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_input.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <future>

using pv::InjectKey;
using pv::InjectMouse;
using pv::Mouse;
using pvtest::Journal;
using pvtest::MakeWindow;
using pvtest::PumpUntilIdle;

namespace {

// Used both to choose what is recorded and to pick mouse messages out of a journal that also holds
// keys and commands.
bool IsMouse(UINT msg) {
    return msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP ||
           msg == WM_MOUSELEAVE;
}

// Notes the message and gives no answer of its own, so recording does not replace the usual
// handling; WM_CLOSE, for instance, still closes the window. The journal is held by reference and
// must outlive the window.
pvtest::Handler Recorder(Journal& journal) {
    return [&journal](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (IsMouse(msg) || msg == WM_COMMAND || msg == WM_CLOSE || msg == WM_KEYDOWN) {
            journal.Add(msg, wParam, lParam, h);
        }
        return std::nullopt;
    };
}

// Leaves the pointer and the keys as every test expects to find them.
void ResetInput() {
    // The point (1000, 760) lies outside the windows these tests make, so the pointer does not
    // start over one of them.
    InjectMouse(Mouse::LeftUp, 1000, 760);
    for (WPARAM vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
        InjectKey(vk, false);
    }
    ReleaseCapture();
    // Delivers what the reset itself caused, so that it cannot turn up in the next journal.
    PumpUntilIdle();
}

// The window's corner is at (100, 100), so the screen point (130, 145) must arrive as (30, 45).
// The rows build on each other: the button pressed in the second stays down until the last, which
// is why the moves between carry MK_LBUTTON.
TEST(Input, MouseMessagesCarryClientPositionAndKeyState) {
    ResetInput();
    Journal seen;
    HWND top = MakeWindow(Recorder(seen), WS_POPUP | WS_VISIBLE, {100, 100, 400, 300});
    PumpUntilIdle();
    struct Case {
        Mouse what;
        WPARAM keyDown; // 0 when none
        UINT msg;
        WPARAM flags;
    } cases[] = {
        {Mouse::Move, 0, WM_MOUSEMOVE, 0},
        {Mouse::LeftDown, 0, WM_LBUTTONDOWN, MK_LBUTTON},
        {Mouse::Move, 0, WM_MOUSEMOVE, MK_LBUTTON},
        {Mouse::Move, VK_SHIFT, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT},
        {Mouse::Move, VK_CONTROL, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL},
        {Mouse::LeftUp, 0, WM_LBUTTONUP, 0},
    };
    for (const Case& c : cases) {
        seen.Clear();
        if (c.keyDown) {
            InjectKey(c.keyDown, true);
        }
        // The key is already up again when the queue is pumped. The expected MK_SHIFT or
        // MK_CONTROL is therefore the state at the moment of injection, not the state when the
        // message is read.
        InjectMouse(c.what, 130, 145);
        if (c.keyDown) {
            InjectKey(c.keyDown, false);
        }
        PumpUntilIdle();
        std::vector<MSG> entries;
        // The recorder also stores WM_KEYDOWN from the modifier keys, which would spoil the count.
        for (const MSG& m : seen.Entries()) {
            if (IsMouse(m.message)) {
                entries.push_back(m);
            }
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.msg);
        EXPECT_EQ(entries[0].wParam, c.flags);
        EXPECT_EQ(GET_X_LPARAM(entries[0].lParam), 30);
        EXPECT_EQ(GET_Y_LPARAM(entries[0].lParam), 45);
    }
    DestroyWindow(top);
}

// A disabled child lets the mouse through to its parent, while a disabled top-level window lets
// nothing through.
TEST(Input, DisabledWindowsPassTheMouseOnOrRefuseIt) {
    ResetInput();
    Journal seen;
    HWND top = MakeWindow(Recorder(seen), WS_POPUP | WS_VISIBLE, {0, 0, 200, 200});
    HWND child = MakeWindow(Recorder(seen), WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, top, 1);
    PumpUntilIdle();

    InjectMouse(Mouse::Move, 20, 20);
    PumpUntilIdle();
    ASSERT_EQ(seen.Entries().size(), 1u);
    EXPECT_EQ(seen.Entries()[0].hwnd, child);

    seen.Clear();
    EnableWindow(child, FALSE);
    InjectMouse(Mouse::Move, 21, 20);
    PumpUntilIdle();
    ASSERT_EQ(seen.Entries().size(), 1u);
    EXPECT_EQ(seen.Entries()[0].hwnd, top);
    // The top window starts at the origin, so x stays 21. Measured from the child, which starts at
    // 10, it would be 11.
    EXPECT_EQ(GET_X_LPARAM(seen.Entries()[0].lParam), 21);

    seen.Clear();
    EnableWindow(top, FALSE);
    InjectMouse(Mouse::Move, 22, 20);
    PumpUntilIdle();
    EXPECT_TRUE(seen.Entries().empty());
    DestroyWindow(top);
}

// Input that arrived together goes where the capture is when each message is taken: a button
// that captures on its press and releases on its release must not get the moves and the next
// press that follow its release just because they came before it handled the release.
TEST(Input, EachMessageGoesWhereTheCaptureIsWhenItIsTaken) {
    ResetInput();
    Journal seen;
    // The message is recorded before the capture changes, so the journal shows where it was
    // delivered and not what the handler did next.
    auto button = [&seen](HWND h, UINT msg, WPARAM wParam,
                          LPARAM lParam) -> std::optional<LRESULT> {
        if (IsMouse(msg)) {
            seen.Add(msg, wParam, lParam, h);
        }
        if (msg == WM_LBUTTONDOWN) {
            SetCapture(h);
        } else if (msg == WM_LBUTTONUP && GetCapture() == h) {
            ReleaseCapture();
        }
        return std::nullopt;
    };
    HWND top = MakeWindow(Recorder(seen), WS_POPUP | WS_VISIBLE, {0, 0, 300, 100});
    HWND first = MakeWindow(button, WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, top, 1);
    HWND second = MakeWindow(button, WS_CHILD | WS_VISIBLE, {100, 10, 150, 60}, top, 2);
    PumpUntilIdle();
    seen.Clear();

    InjectMouse(Mouse::LeftDown, 20, 20);
    PumpUntilIdle();
    // The capture has to be in place before the next four events are queued, or the test would
    // prove nothing.
    ASSERT_EQ(GetCapture(), first);
    // These four are queued with no pump between them, while the first button still has the
    // capture. It lets go when it handles the release, so the move to x = 110 must already go to
    // the second button, which spans 100 to 150.
    InjectMouse(Mouse::LeftUp, 20, 20);
    InjectMouse(Mouse::Move, 110, 20);
    InjectMouse(Mouse::LeftDown, 110, 20);
    InjectMouse(Mouse::LeftUp, 110, 20);
    PumpUntilIdle();
    std::vector<std::pair<HWND, UINT>> got;
    for (const MSG& m : seen.Entries()) {
        // Leave messages are skipped so that the comparison covers only moves and buttons.
        if (m.message != WM_MOUSELEAVE) {
            got.emplace_back(m.hwnd, m.message);
        }
    }
    const std::vector<std::pair<HWND, UINT>> wanted{
        {first, WM_LBUTTONDOWN},  {first, WM_LBUTTONUP},  {second, WM_MOUSEMOVE},
        {second, WM_LBUTTONDOWN}, {second, WM_LBUTTONUP},
    };
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(top);
}

TEST(Input, CaptureTakesTheMouseUntilReleased) {
    ResetInput();
    Journal seen;
    HWND left = MakeWindow(Recorder(seen), WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND right = MakeWindow(Recorder(seen), WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
    PumpUntilIdle();
    // SetCapture answers the previous holder, and here there is none.
    EXPECT_EQ(SetCapture(left), nullptr);
    EXPECT_EQ(GetCapture(), left);
    InjectMouse(Mouse::Move, 250, 50);
    PumpUntilIdle();
    ASSERT_EQ(seen.Count(WM_MOUSEMOVE), 1);
    EXPECT_EQ(seen.Entries().back().hwnd, left);
    // The left window is only 100 wide, so 250 shows that a captured position is passed on as it
    // is and not held to the client area.
    EXPECT_EQ(GET_X_LPARAM(seen.Entries().back().lParam), 250);

    seen.Clear();
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    InjectMouse(Mouse::Move, 251, 50);
    PumpUntilIdle();
    ASSERT_EQ(seen.Count(WM_MOUSEMOVE), 1);
    EXPECT_EQ(seen.Entries().back().hwnd, right);

    // Destroying the holder must clear the capture, or later mouse input would be sent to a dead
    // window.
    SetCapture(right);
    DestroyWindow(right);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(left);
}

// A button-sized child of top that asks for leave tracking at the first move over it and
// records its mouse messages in seen; trackResults counts the requests that succeeded.
HWND TrackingChild(HWND top, Journal& seen, int* trackResults = nullptr) {
    // The handler keeps seen by reference and trackResults by pointer, so both must live as long
    // as the window.
    return MakeWindow(
        [&seen, trackResults](HWND h, UINT msg, WPARAM wParam,
                              LPARAM lParam) -> std::optional<LRESULT> {
            // The count is read before this move is recorded below, so it is zero only for the
            // first one. Clearing the journal therefore makes the next move ask for tracking
            // again.
            if (msg == WM_MOUSEMOVE && seen.Count(WM_MOUSEMOVE) == 0) {
                TRACKMOUSEEVENT t{};
                t.cbSize = sizeof t;
                t.dwFlags = TME_LEAVE;
                t.hwndTrack = h;
                const BOOL tracked = _TrackMouseEvent(&t);
                if (trackResults) {
                    *trackResults += tracked;
                }
            }
            if (IsMouse(msg)) {
                seen.Add(msg, wParam, lParam, h);
            }
            return std::nullopt;
        },
        WS_CHILD | WS_VISIBLE, {195, 43, 259, 66}, top, 2);
}

TEST(Input, LeaveTrackingSendsOneMouseLeave) {
    ResetInput();
    Journal seen;
    int trackResults = 0;
    HWND top = MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 300, 100});
    HWND button = TrackingChild(top, seen, &trackResults);
    PumpUntilIdle();
    // The button covers x 195 to 258 and y 43 to 65. Both moves land on it, but only the first
    // asks for tracking.
    InjectMouse(Mouse::Move, 200, 50);
    InjectMouse(Mouse::Move, 201, 50);
    PumpUntilIdle();
    EXPECT_EQ(trackResults, 1);
    EXPECT_EQ(seen.Count(WM_MOUSELEAVE), 0);
    // Three moves outside the button must still give one leave message, since a request is used up
    // once it has been answered.
    for (int x : {10, 11, 12}) {
        InjectMouse(Mouse::Move, x, 50);
    }
    PumpUntilIdle();
    EXPECT_EQ(seen.Count(WM_MOUSELEAVE), 1);

    // A request while the pointer is elsewhere is answered at once.
    seen.Clear();
    TRACKMOUSEEVENT t{};
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = button;
    // As the system does, a request that does not give its size is refused.
    EXPECT_FALSE(_TrackMouseEvent(&t));
    t.cbSize = sizeof t;
    EXPECT_TRUE(_TrackMouseEvent(&t));
    PumpUntilIdle();
    EXPECT_EQ(seen.Count(WM_MOUSELEAVE), 1);
    t.cbSize = 0;
    EXPECT_FALSE(_TrackMouseEvent(&t));
    DestroyWindow(top);
}

// Leaving is normally noticed by a move elsewhere. Here no move follows, so minimising or hiding
// the parent has to produce the message for the tracked child by itself.
TEST(Input, AWindowMinimisedOrHiddenUnderThePointerHearsItLeave) {
    for (int how : {SW_MINIMIZE, SW_HIDE}) {
        SCOPED_TRACE(how == SW_HIDE ? "hidden" : "minimised");
        ResetInput();
        Journal seen;
        HWND top = MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 300, 100});
        HWND button = TrackingChild(top, seen);
        InjectMouse(Mouse::Move, 200, 50);
        PumpUntilIdle();
        ASSERT_EQ(seen.Count(WM_MOUSEMOVE), 1);

        // The pointer stays where it was; the window is what goes.
        ShowWindow(top, how);
        PumpUntilIdle();
        EXPECT_EQ(seen.Count(WM_MOUSELEAVE), 1);
        // The leave must go to the child that asked, though it was the parent that was hidden or
        // minimised.
        EXPECT_EQ(seen.Entries().back().hwnd, button);
        DestroyWindow(top);
    }
}

// The dialog hands its own drag to the system: on a move with only the left button down it gives
// up the capture and sends itself a press on the caption. From there the window follows the mouse
// until the button is released.
TEST(Input, ACaptionDragMovesTheWindowByTheMousesTravel) {
    ResetInput();
    HWND dialog = MakeWindow(
        [](HWND h, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_MOUSEMOVE && wParam == MK_LBUTTON) {
                ReleaseCapture();
                SendMessageA(h, WM_NCLBUTTONDOWN, HTCAPTION, 0);
            }
            return std::nullopt;
        },
        WS_POPUP | WS_VISIBLE, {100, 100, 468, 191});
    PumpUntilIdle();
    InjectMouse(Mouse::LeftDown, 110, 110);
    InjectMouse(Mouse::Move, 120, 115); // the drag starts here
    InjectMouse(Mouse::Move, 135, 130);
    InjectMouse(Mouse::Move, 150, 140);
    InjectMouse(Mouse::LeftUp, 150, 140);
    PumpUntilIdle();
    RECT r;
    GetWindowRect(dialog, &r);
    // The travel counts from the move that started the drag, not from the press: (120, 115) to
    // (150, 140) is 30 across and 25 down, so the corner goes from (100, 100) to (130, 125). The
    // width stays 368.
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 125);
    EXPECT_EQ(r.right - r.left, 368);
    EXPECT_EQ(GetCapture(), nullptr);

    // With the button up there is nothing to drag.
    PostMessageA(dialog, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    PumpUntilIdle();
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 130);

    // The drag waits for the mouse when it comes from another thread.
    InjectMouse(Mouse::LeftDown, 140, 130);
    // This move starts the second drag at (140, 131). The other thread ends it at (160, 150), a
    // travel of 20 and 19, which takes the corner from (130, 125) to (150, 144).
    InjectMouse(Mouse::Move, 140, 131);
    auto mover = std::async(std::launch::async, [] {
        InjectMouse(Mouse::Move, 160, 150);
        InjectMouse(Mouse::LeftUp, 160, 150);
    });
    PumpUntilIdle();
    mover.get();
    // Takes whatever was queued after the first pump had gone idle; once get has returned, nothing
    // more is injected.
    PumpUntilIdle();
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 144);
    DestroyWindow(dialog);
}

TEST(Input, DialogKeysEscapeCancelsEnterDoesNothingAltF4Closes) {
    ResetInput();
    Journal seen;
    HWND dialog = MakeWindow(Recorder(seen), WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND cancel = MakeWindow({}, WS_CHILD | WS_VISIBLE, {10, 10, 20, 20}, dialog, IDCANCEL);
    PumpUntilIdle();
    // Keys need an active window to go to, so the test stops here if the dialog did not become
    // one.
    ASSERT_EQ(GetActiveWindow(), dialog);
    // Stands in for a dialog's loop: IsDialogMessageA sees each message first, and what it handles
    // must not be dispatched a second time.
    auto pump = [&] {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageA(dialog, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    };
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    pump();
    ASSERT_EQ(seen.Count(WM_COMMAND), 1);
    EXPECT_EQ(LOWORD(seen.Entries()[0].wParam), IDCANCEL);
    // The command carries the handle of the child whose id is IDCANCEL, as if that button had been
    // clicked.
    EXPECT_EQ(seen.Entries()[0].lParam, reinterpret_cast<LPARAM>(cancel));

    seen.Clear();
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
    pump();
    // The recorder would note a WM_KEYDOWN, so an empty journal also shows that the Enter press
    // never reached the dialog's handler.
    EXPECT_TRUE(seen.Entries().empty());

    // Alt has to be down before F4 and released after it, or F4 would arrive as a plain key.
    InjectKey(VK_MENU, true);
    InjectKey(VK_F4, true);
    InjectKey(VK_F4, false);
    InjectKey(VK_MENU, false);
    pump();
    EXPECT_EQ(seen.Count(WM_CLOSE), 1);
    // The recorder leaves WM_CLOSE unanswered, so the default handling goes on to destroy the
    // window.
    EXPECT_FALSE(IsWindow(dialog));
}

} // namespace
