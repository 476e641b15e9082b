// Where a window is and how it shows: the Z order, the active window, showing, hiding,
// minimising and restoring, moving and sizing, enabling. The public calls run on the window's
// own thread, as the procedures they call expect.
#include "platform/win32/user/window.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/window_internal.h"

#include <algorithm>

namespace pv {

// Takes the handle out first, then puts it back at the front if it is topmost, otherwise just
// before the first window that is not topmost. With T topmost, raising B in T, A, B gives T, B, A.
// When every other window is topmost the search ends at the list's end, so the window still lands
// behind them.
void RaiseTopLevelLocked(Window& w) {
    auto& order = System().topLevels;
    std::erase(order, w.handle);
    auto at = order.begin();
    if (!(w.exStyle & WS_EX_TOPMOST)) {
        at = std::find_if(order.begin(), order.end(), [](HWND h) {
            Window* o = FindLocked(h);
            return o && !(o->exStyle & WS_EX_TOPMOST);
        });
    }
    order.insert(at, w.handle);
}

// Acts only when the window that leaves is the active one. The list is searched from the front, so
// the uppermost window that is visible, not minimised and not being destroyed takes over.
void ActivateNextLocked(HWND leaving) {
    WindowSystem& sys = System();
    if (sys.active != leaving) {
        return;
    }
    // Cleared before the search, so that nothing is active when no window qualifies.
    sys.active = nullptr;
    for (HWND h : sys.topLevels) {
        Window* o = FindLocked(h);
        if (h != leaving && o && o->Visible() && !(o->style & WS_MINIMIZE) && !o->destroying) {
            sys.active = h;
            return;
        }
    }
}

// Hides the window and hands on what it held: pending paint, input and activation. The caller must
// not hold the lock, since the window procedure runs first.
void HideNow(HWND hwnd, bool notify) {
    if (notify) {
        CallProc(hwnd, WM_SHOWWINDOW, FALSE, 0);
    }
    bool topLevel = false;
    {
        LockedWindow w(hwnd);
        // Looked up only after the message, because the procedure may have hidden or destroyed the
        // window meanwhile.
        if (!w || !w->Visible()) {
            return;
        }
        w->style &= ~WS_VISIBLE;
        ClearPaintLocked(*w);
        ForgetInputWindowLocked(hwnd, true);
        topLevel = !w->Child();
        if (topLevel) {
            ActivateNextLocked(hwnd);
        } else {
            // A hidden child uncovers a piece of its parent, which has to paint there again.
            ExposeParentLocked(*w, w->rect);
        }
    }
    if (topLevel) {
        CurrentBackend().Hidden(hwnd);
    }
}

namespace {

// The front of the list is the top. Top-level windows keep the topmost ones ahead when raised; for
// a child the two topmost values mean simply the front, and its style stays as it is.
void MoveInZOrderLocked(Window& w, HWND after) {
    std::vector<HWND>* sibs = SiblingsLocked(w);
    if (!sibs) {
        return;
    }
    if (!w.Child()) {
        if (after == HWND_TOPMOST) {
            w.exStyle |= WS_EX_TOPMOST;
            after = HWND_TOP;
        } else if (after == HWND_NOTOPMOST) {
            w.exStyle &= ~WS_EX_TOPMOST;
            after = HWND_TOP;
        }
        // HWND_TOP goes through the raise, as a plain insert at the front would put an ordinary
        // window above the topmost ones.
        if (after == HWND_TOP) {
            RaiseTopLevelLocked(w);
            return;
        }
    }
    std::erase(*sibs, w.handle);
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        sibs->insert(sibs->begin(), w.handle);
    } else if (after == HWND_BOTTOM) {
        sibs->push_back(w.handle);
    } else {
        auto it = std::find(sibs->begin(), sibs->end(), after);
        // Goes directly beneath the given window: C placed after A turns A, B, C into A, C, B. A
        // handle that is not among the siblings puts the window at the front.
        sibs->insert(it == sibs->end() ? sibs->begin() : it + 1, w.handle);
    }
}

void ActivateLocked(Window& w) {
    WindowSystem& sys = System();
    sys.active = w.handle;
    RaiseTopLevelLocked(w);
}

void Show(HWND hwnd, bool activate) {
    CallProc(hwnd, WM_SHOWWINDOW, TRUE, 0);
    bool topLevel = false;
    {
        LockedWindow w(hwnd);
        // The procedure has just run and may have shown or destroyed the window itself; then there
        // is nothing left to do.
        if (!w || w->Visible()) {
            return;
        }
        w->style |= WS_VISIBLE;
        InvalidateTreeLocked(*w);
        topLevel = !w->Child();
        if (topLevel && activate) {
            ActivateLocked(*w);
        }
    }
    if (topLevel) {
        CurrentBackend().Shown(hwnd);
    }
}

void Minimize(HWND hwnd) {
    {
        LockedWindow w(hwnd);
        // A second call must stop here, or the collapsed rectangle would overwrite the one saved
        // for restoring.
        if (!w || w->Child() || (w->style & WS_MINIMIZE)) {
            return;
        }
        // Saved before the collapse: 100,50,500,350 is kept here while the window itself becomes
        // 100,50,100,50.
        w->restoreRect = w->rect;
        w->rect = RECT{w->rect.left, w->rect.top, w->rect.left, w->rect.top};
        w->client = RECT{};
        w->style |= WS_MINIMIZE;
        ClearPaintLocked(*w);
        ForgetInputWindowLocked(hwnd, true);
        ActivateNextLocked(hwnd);
    }
    CallProc(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    CurrentBackend().Present(hwnd);
}

void Restore(HWND hwnd) {
    RECT outer;
    {
        LockedWindow w(hwnd);
        if (!w || !(w->style & WS_MINIMIZE)) {
            return;
        }
        // SetPosOnOwner may have changed this rectangle while the window was minimised, so it is
        // read now and not remembered from earlier.
        outer = w->restoreRect;
    }
    // Asked without the lock held, which is why the window is looked up again before the answer is
    // stored.
    RECT client = AskClient(hwnd, outer, true);
    {
        LockedWindow w(hwnd);
        if (!w) {
            return;
        }
        w->style &= ~WS_MINIMIZE;
        w->rect = outer;
        w->client = client;
        if (w->Visible()) {
            InvalidateTreeLocked(*w);
        }
    }
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED,
             MAKELPARAM(client.right - client.left, client.bottom - client.top));
}

// The answer is whether the window was visible before the call, not whether the command succeeded.
// The state is read once at the start, so the cases below decide on what held before any message
// was sent.
BOOL ShowOnOwner(HWND hwnd, int command) {
    bool wasVisible;
    bool minimized;
    bool child;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return FALSE;
        }
        wasVisible = w->Visible();
        minimized = (w->style & WS_MINIMIZE) != 0;
        child = w->Child();
    }
    switch (command) {
    case SW_HIDE:
        HideNow(hwnd, true);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (!child) {
            Minimize(hwnd);
        }
        // A hidden window that is minimised becomes visible too, but without being activated.
        if (!wasVisible) {
            Show(hwnd, false);
        }
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        // Restoring comes before showing, so a hidden window already has its full size when it
        // appears.
        if (minimized) {
            Restore(hwnd);
        }
        if (!wasVisible) {
            Show(hwnd, true);
        } else if (!child) {
            LockedWindow w(hwnd);
            if (w) {
                ActivateLocked(*w);
            }
        }
        break;
    case SW_SHOWNA:
        if (!wasVisible) {
            Show(hwnd, false);
        }
        break;
    // Other commands show and activate a hidden window but leave a minimised one minimised.
    default:
        if (!wasVisible) {
            Show(hwnd, true);
        }
        break;
    }
    return wasVisible ? TRUE : FALSE;
}

// The order is Z order, new rectangle, hiding, client area, WM_MOVE, WM_SIZE, showing. Each
// stretch takes the lock anew, because the procedures called in between need it free and may
// destroy the window.
BOOL SetPosOnOwner(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    RECT oldRect;
    RECT outer;
    bool child;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return FALSE;
        }
        if (!(flags & SWP_NOZORDER)) {
            MoveInZOrderLocked(*w, after);
            if (w->Visible()) {
                InvalidateTreeLocked(*w);
            }
        }
        if (w->style & WS_MINIMIZE) {
            // A minimised window keeps its place and size for when it is restored.
            RECT& r = w->restoreRect;
            if (!(flags & SWP_NOMOVE)) {
                // Shifting by the difference keeps the size: 100,50,500,350 moved to 200,80
                // becomes 200,80,600,380.
                r = RectOffset(r, x - r.left, y - r.top);
            }
            if (!(flags & SWP_NOSIZE)) {
                r.right = r.left + std::max(cx, 0);
                r.bottom = r.top + std::max(cy, 0);
            }
            flags &= ~(SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
            // With these set and the frame flag gone, the steps below leave the collapsed
            // rectangle alone and send no WM_MOVE or WM_SIZE.
            flags |= SWP_NOMOVE | SWP_NOSIZE;
        }
        oldRect = w->rect;
        outer = w->rect;
        child = w->Child();
        if (!(flags & SWP_NOMOVE)) {
            outer = RectOffset(outer, x - outer.left, y - outer.top);
        }
        if (!(flags & SWP_NOSIZE)) {
            // A negative width or height counts as zero, so the rectangle never turns inside out.
            outer.right = outer.left + std::max(cx, 0);
            outer.bottom = outer.top + std::max(cy, 0);
        }
    }
    bool moved = outer.left != oldRect.left || outer.top != oldRect.top;
    bool sized = (outer.right - outer.left) != (oldRect.right - oldRect.left) ||
                 (outer.bottom - outer.top) != (oldRect.bottom - oldRect.top);
    bool frame = (flags & SWP_FRAMECHANGED) != 0;

    if (flags & SWP_HIDEWINDOW) {
        HideNow(hwnd, true);
    }
    RECT newClient{};
    bool clientChanged = false;
    if (moved || sized || frame) {
        RECT oldClient;
        {
            LockedWindow w(hwnd);
            if (!w) {
                return FALSE;
            }
            oldClient = w->client;
        }
        // The client rectangle is relative to the window's corner, so a pure move keeps it and the
        // procedure need not be asked.
        newClient = (sized || frame) ? AskClient(hwnd, outer, true) : oldClient;
        clientChanged = newClient.left != oldClient.left || newClient.top != oldClient.top ||
                        newClient.right != oldClient.right || newClient.bottom != oldClient.bottom;
        LockedWindow w(hwnd);
        if (!w) {
            return FALSE;
        }
        w->rect = outer;
        w->client = newClient;
        if (w->Visible() && !(flags & SWP_NOREDRAW)) {
            InvalidateTreeLocked(*w);
            if (child && (moved || sized)) {
                // The child's new place is invalidated with its tree; the place it left belongs to
                // the parent again.
                ExposeParentLocked(*w, oldRect);
            }
        }
    }
    if (moved) {
        POINT origin;
        {
            LockedWindow w(hwnd);
            // The window's corner plus the client offset: a window at 100,50 with its client area
            // at 4,24 reports 104,74.
            origin =
                w ? POINT{w->rect.left + w->client.left, w->rect.top + w->client.top} : POINT{};
        }
        CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    // Either condition implies that the block above ran, so newClient has been filled in by then.
    if (sized || clientChanged) {
        CallProc(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(newClient.right - newClient.left, newClient.bottom - newClient.top));
    }
    if (flags & SWP_SHOWWINDOW) {
        Show(hwnd, !(flags & SWP_NOACTIVATE));
    }
    if (!child && (moved || sized)) {
        CurrentBackend().Present(hwnd);
    }
    return TRUE;
}

} // namespace

} // namespace pv

using namespace pv;

BOOL ShowWindow(HWND hwnd, int command) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    return static_cast<BOOL>(
        RunOnOwner(hwnd, [hwnd, command] { return ShowOnOwner(hwnd, command); }));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    return static_cast<BOOL>(RunOnOwner(
        hwnd, [=] { return SetPosOnOwner(hwnd, insertAfter, x, y, width, height, flags); }));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // SWP_NOZORDER makes the null insertAfter meaningless; without it null would read as HWND_TOP
    // and raise the window.
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    // Answers whether the window was disabled before. The return type is spelled out because the
    // returns mix FALSE and bool, which deduction would reject.
    return static_cast<BOOL>(RunOnOwner(hwnd, [hwnd, enable]() -> LRESULT {
        bool wasDisabled;
        {
            LockedWindow w(hwnd);
            if (!w) {
                return FALSE;
            }
            wasDisabled = (w->style & WS_DISABLED) != 0;
            // Already in the wanted state, so no WM_ENABLE is sent: an enabled window asked to
            // enable compares false with false.
            if (wasDisabled == !enable) {
                return wasDisabled;
            }
            if (enable) {
                w->style &= ~WS_DISABLED;
            } else {
                w->style |= WS_DISABLED;
                // A window being disabled gives up the mouse capture.
                if (InputState& in = System().input; in.capture == hwnd) {
                    in.capture = nullptr;
                }
            }
        }
        CallProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
        return wasDisabled;
    }));
}
