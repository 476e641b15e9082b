/*
 * Turns raw pointer and key events into window messages and keeps the capture, hover and modifier
 * state they depend on. Mouse input is handled in two stages: InjectMouse queues it without a
 * window, on the thread likely to want it, and ChoosePointerWindow later picks the window and
 * fills in the client coordinates. Keys go straight to the active window's queue. The shared
 * InputState sits behind the window system's mutex, and functions ending in Locked expect the
 * caller to hold it. The caption drag loop runs on top of all this, reading messages itself until
 * the button is up.
 */
#include "platform/win32/user/window_input.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/window_internal.h"

#include <ctime>

namespace pv {

namespace {

// Milliseconds from a clock that doesn't jump when the time of day is set. The DWORD wraps after
// about 49.7 days, so compare two of these by unsigned subtraction, not by size.
DWORD Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool ContainsScreenLocked(const Window& w, POINT pt) {
    POINT o = WindowOriginLocked(w);
    return RectContains(RECT{o.x, o.y, o.x + w.Width(), o.y + w.Height()}, pt.x, pt.y);
}

// Expects the point to be inside w already. The first child in list order that fits decides. A
// mouse-transparent child is skipped, so a sibling or the parent takes the input; a disabled child
// gives it to the parent outright, without trying the siblings after it.
HWND DeepestLocked(Window& w, POINT pt) {
    for (HWND c : w.children) {
        Window* cw = FindLocked(c);
        if (!cw || !cw->Visible() || cw->classOptions.mouseTransparent ||
            !ContainsScreenLocked(*cw, pt)) {
            continue;
        }
        if (cw->style & WS_DISABLED) {
            return w.handle;
        }
        return DeepestLocked(*cw, pt);
    }
    return w.handle;
}

// The window under the point that takes the mouse; null over the desktop or a disabled
// top-level window.
HWND HitTestLocked(POINT pt) {
    for (HWND h : System().topLevels) {
        Window* w = FindLocked(h);
        if (!w || !w->Visible() || (w->style & WS_MINIMIZE) || !ContainsScreenLocked(*w, pt)) {
            continue;
        }
        // A disabled top-level window still blocks the pointer: the answer is null and not the
        // window behind it, so a click on a dialog's disabled owner goes nowhere.
        if (w->style & WS_DISABLED) {
            return nullptr;
        }
        return DeepestLocked(*w, pt);
    }
    return nullptr;
}

// Climbs through child links only and stops at a top-level window, so an owner doesn't count as an
// ancestor.
bool IsSelfOrAncestorLocked(HWND maybeAncestor, HWND hwnd) {
    Window* w = FindLocked(hwnd);
    while (w) {
        if (w->handle == maybeAncestor) {
            return true;
        }
        if (!w->Child()) {
            return false;
        }
        w = FindLocked(w->parent);
    }
    return false;
}

void PostLocked(Window& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    PostToQueue(w.queue, MSG{w.handle, msg, wParam, lParam, Now(), System().input.cursor});
}

WPARAM KeyStateLocked() {
    const InputState& in = System().input;
    WPARAM k = 0;
    if (in.leftDown) {
        k |= MK_LBUTTON;
    }
    if (in.shift) {
        k |= MK_SHIFT;
    }
    if (in.control) {
        k |= MK_CONTROL;
    }
    return k;
}

// Leave tracking follows the window under the pointer, whoever has the capture.
void UpdateUnderPointerLocked(HWND under) {
    InputState& in = System().input;
    in.underPointer = under;
    if (in.trackLeave && in.trackLeave != under) {
        if (Window* t = FindLocked(in.trackLeave)) {
            PostLocked(*t, WM_MOUSELEAVE, 0, 0);
        }
        // A leave request is good for one message; the window has to ask again to hear of the next
        // leave.
        in.trackLeave = nullptr;
    }
}

} // namespace

// Drops input state that points at the window or anything below it. It must run while the window
// is still in the live table, or the climb through parents fails and stale handles stay. A lost
// capture is cleared here without WM_CAPTURECHANGED.
void ForgetInputWindowLocked(HWND hwnd, bool staying) {
    InputState& in = System().input;
    if (in.capture && IsSelfOrAncestorLocked(hwnd, in.capture)) {
        in.capture = nullptr;
    }
    if (in.trackLeave && IsSelfOrAncestorLocked(hwnd, in.trackLeave)) {
        // A window that is hidden or minimised is no longer under the pointer, and hears so;
        // otherwise a button would keep its hover look until the pointer next crosses it.
        if (staying) {
            if (Window* t = FindLocked(in.trackLeave)) {
                PostLocked(*t, WM_MOUSELEAVE, 0, 0);
            }
        }
        in.trackLeave = nullptr;
    }
    if (in.underPointer && IsSelfOrAncestorLocked(hwnd, in.underPointer)) {
        in.underPointer = nullptr;
    }
}

void InjectMouse(Mouse what, int x, int y) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    InputState& in = sys.input;
    // Cursor and button state change even if no window will get the event, so GetCursorPos and the
    // move loop see the current values.
    in.cursor = POINT{x, y};
    if (what == Mouse::LeftDown) {
        in.leftDown = true;
    } else if (what == Mouse::LeftUp) {
        in.leftDown = false;
    }
    const bool outside = what == Mouse::Outside;
    // The input waits in the queue of the thread that will choose its window: the one whose
    // window has the capture or is under the pointer now, else the one whose window last
    // was, so that a leave is heard after the moves before it.
    HWND route = in.capture;
    if (!route && !outside) {
        route = HitTestLocked(in.cursor);
    }
    if (!route) {
        route = in.underPointer ? in.underPointer : in.trackLeave;
    }
    Window* owner = FindLocked(route);
    if (!owner) {
        // With no thread to queue the event on, no later ChoosePointerWindow will run for it, so
        // the window under the pointer is brought up to date now.
        UpdateUnderPointerLocked(outside ? nullptr : HitTestLocked(in.cursor));
        return;
    }
    const UINT msg = what == Mouse::LeftDown ? WM_LBUTTONDOWN
                     : what == Mouse::LeftUp ? WM_LBUTTONUP
                                             : WM_MOUSEMOVE;
    // The window and lParam stay empty until the message is taken from the queue, because capture
    // or window positions may change before then.
    PostToQueue(owner->queue, MSG{nullptr, msg, KeyStateLocked(), 0, Now(), in.cursor},
                outside ? QueuedMessage::Pointer::Outside : QueuedMessage::Pointer::Over);
}

// Gives a queued mouse message its window as things stand now. On false the message is left as it
// was. The chosen window may belong to another thread than the one the input waited on, so its
// queue is handed back in owner.
bool ChoosePointerWindow(MSG& msg, QueuedMessage::Pointer pointer,
                         std::shared_ptr<MessageQueue>& owner) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    InputState& in = sys.input;
    HWND under = pointer == QueuedMessage::Pointer::Outside ? nullptr : HitTestLocked(msg.pt);
    UpdateUnderPointerLocked(under);
    // The capture wins over the window under the pointer, though hover tracking above has followed
    // the real one.
    Window* target = FindLocked(in.capture ? in.capture : under);
    if (!target) {
        return false;
    }
    // A press makes the root of the window it hits active, and keys go there from then on. A press
    // during capture leaves the active window alone.
    if (msg.message == WM_LBUTTONDOWN && !in.capture) {
        Window* root = RootLocked(*target);
        if (root && root->handle != sys.active) {
            sys.active = root->handle;
        }
    }
    POINT o = ClientOriginLocked(*target);
    msg.hwnd = target->handle;
    // With the client corner at 100,50, a captured pointer at 90,60 gives -10,10. Each half keeps
    // 16 bits, so readers must use GET_X_LPARAM and GET_Y_LPARAM to get the sign back.
    msg.lParam = MAKELPARAM(msg.pt.x - o.x, msg.pt.y - o.y);
    owner = target->queue;
    return true;
}

// The modifier state is updated before a target is looked for, so it stays right when no window
// can take the key.
void InjectKey(WPARAM vk, bool down) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    InputState& in = sys.input;
    if (vk == VK_SHIFT) {
        in.shift = down;
    } else if (vk == VK_CONTROL) {
        in.control = down;
    } else if (vk == VK_MENU) {
        in.alt = down;
    }
    Window* target = FindLocked(sys.active);
    if (!target || !target->Visible() || (target->style & WS_DISABLED)) {
        return;
    }
    // Alt alone makes a system key; with Control held as well the key is sent as an ordinary one.
    bool system = in.alt && !in.control;
    UINT msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM lParam = 1;
    if (in.alt) {
        lParam |= LPARAM{1} << 29;
    }
    if (!down) {
        // Bits 30 and 31 mark a release: the key was down before and is now going up. The low bits
        // hold a repeat count of 1.
        lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    }
    PostLocked(*target, msg, vk, lParam);
}

void RunMoveLoop(HWND hwnd) {
    if (CurrentBackend().MoveWithPointer(hwnd)) {
        // The desktop owns the drag and its button release from here on, as a move loop
        // would: the window sees neither.
        WindowSystem& sys = System();
        std::lock_guard lock(sys.mutex);
        sys.input.leftDown = false;
        return;
    }
    // Each new position is worked out from the fixed start, not from the last step, so errors
    // can't add up. From pointer 300,200 and corner 250,190, a move to 310,205 puts the window at
    // 260,195.
    POINT start = CurrentQueue()->current.pt;
    POINT origin;
    {
        LockedWindow w(hwnd);
        if (!w || w->Child()) {
            return;
        }
        origin = POINT{w->rect.left, w->rect.top};
    }
    // The capture keeps the moves coming to this thread when the pointer runs ahead of the window.
    SetCapture(hwnd);
    {
        ModalLoopScope modal;
        for (;;) {
            // Messages dispatched below can destroy the window, so it is checked on each pass.
            if (!IsWindow(hwnd)) {
                break;
            }
            // The button must be read before the queue. Read afterwards, a release could arrive in
            // between, and the loop would end with that message still queued.
            bool down;
            {
                WindowSystem& sys = System();
                std::lock_guard lock(sys.mutex);
                down = sys.input.leftDown;
            }
            // The button's release is queued before its state reads "up", so an empty queue
            // with the button up means the drag is over.
            MSG m;
            if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (!down) {
                    break;
                }
                if (!GetMessageA(&m, nullptr, 0, 0)) {
                    // The quit message is posted again so that the program's outer loop also sees
                    // it and ends.
                    PostQuitMessage(static_cast<int>(m.wParam));
                    break;
                }
            } else if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            // Mouse messages are used up here and not dispatched, so no window procedure sees the
            // drag. The release still moves the window to its last point before the loop ends.
            if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP ||
                m.message == WM_LBUTTONDOWN) {
                SetWindowPos(hwnd, nullptr, origin.x + m.pt.x - start.x,
                             origin.y + m.pt.y - start.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                if (m.message == WM_LBUTTONUP) {
                    break;
                }
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
}

} // namespace pv

using namespace pv;

// The previous holder is told by a posted message once the lock is released, with the new holder
// in lParam. Taking the capture again for the same window sends nothing. A null return means
// either no previous holder or a dead window.
HWND SetCapture(HWND hwnd) {
    HWND previous;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return nullptr;
        }
        previous = std::exchange(System().input.capture, hwnd);
    }
    if (previous && previous != hwnd) {
        PostMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    return previous;
}

// Frees the capture whichever window has it, so callers such as ButtonProc check GetCapture first.
BOOL ReleaseCapture() {
    HWND previous;
    {
        WindowSystem& sys = System();
        std::lock_guard lock(sys.mutex);
        previous = sys.input.capture;
        sys.input.capture = nullptr;
    }
    if (previous) {
        PostMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.input.capture;
}

BOOL _TrackMouseEvent(TRACKMOUSEEVENT* request) {
    if (!request || request->cbSize != sizeof(TRACKMOUSEEVENT)) {
        return FALSE;
    }
    LockedWindow w(request->hwndTrack);
    if (!w) {
        return FALSE;
    }
    InputState& in = System().input;
    if (request->dwFlags & TME_CANCEL) {
        if ((request->dwFlags & TME_LEAVE) && in.trackLeave == request->hwndTrack) {
            in.trackLeave = nullptr;
        }
        return TRUE;
    }
    if (request->dwFlags & TME_LEAVE) {
        // A window the pointer isn't over hears the leave at once, as no later crossing would
        // report it. There is one request slot, so a new request replaces another window's.
        if (in.underPointer != request->hwndTrack) {
            PostLocked(*w, WM_MOUSELEAVE, 0, 0);
        } else {
            in.trackLeave = request->hwndTrack;
        }
    }
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request) {
    return _TrackMouseEvent(request);
}

BOOL GetCursorPos(POINT* point) {
    if (!point) {
        return FALSE;
    }
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    *point = sys.input.cursor;
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    return HitTestLocked(point);
}

HWND GetActiveWindow() {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    // The stored handle may belong to a window that is gone; null is returned then.
    return FindLocked(sys.active) ? sys.active : nullptr;
}
