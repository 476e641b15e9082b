// What needs painting and who paints next: the update regions, the calls that change or read
// them, and the search that picks the window a WM_PAINT goes to.
#include "platform/win32/user/window_paint.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/window_internal.h"

namespace pv {

namespace {

// The flag goes to the queue of the window's own thread, so an invalidation made elsewhere still
// reaches the thread that must paint. Taking the queue's mutex here keeps to the lock order,
// system first.
void SignalPaintLocked(Window& w) {
    std::lock_guard lock(w.queue->mutex);
    w.queue->paintPending = true;
    CurrentBackend().Wake(*w.queue);
}

// Looks at the window's own flag only: the caller has checked the ancestors, and a hidden window
// ends the descent into its branch.
void MarkWholeLocked(Window& w) {
    if (!w.Visible()) {
        return;
    }
    w.update.Clear();
    w.update.Add(w.ClientArea());
    w.erase = true;
    w.ncpaint = true;
    SignalPaintLocked(w);
    for (HWND c : w.children) {
        if (Window* cw = FindLocked(c)) {
            MarkWholeLocked(*cw);
        }
    }
}

} // namespace

void InvalidateLocked(Window& w, const RECT* area, bool erase) {
    if (!ReallyVisibleLocked(w) || (w.style & WS_MINIMIZE)) {
        return;
    }
    RECT all = w.ClientArea();
    // An area reaching outside is cut to the client area: {80,40,120,60} on a 100 by 50 client
    // becomes {80,40,100,50}.
    RECT r = area ? RectIntersection(*area, all) : all;
    if (RectEmpty(r)) {
        return;
    }
    w.update.Add(r);
    // Once asked for, an erase stays due; a later invalidation without one does not cancel it.
    w.erase = w.erase || erase;
    SignalPaintLocked(w);
    if (w.style & WS_CLIPCHILDREN) {
        return;
    }
    for (HWND c : w.children) {
        Window* cw = FindLocked(c);
        if (!cw || !cw->Visible()) {
            continue;
        }
        RECT inChild = cw->ClientInParent();
        RECT cut = RectIntersection(r, inChild);
        if (RectEmpty(cut)) {
            continue;
        }
        // From the parent's coordinates to the child's: a cut of {60,70,100,100} in a child whose
        // client area starts at (60,70) becomes {0,0,40,30}.
        cut = RectOffset(cut, -inChild.left, -inChild.top);
        InvalidateLocked(*cw, &cut, erase);
    }
}

void InvalidateTreeLocked(Window& w) {
    if (!ReallyVisibleLocked(w) || (w.style & WS_MINIMIZE)) {
        return;
    }
    MarkWholeLocked(w);
}

void ExposeParentLocked(Window& child, const RECT& oldRect) {
    Window* p = FindLocked(child.parent);
    if (!p) {
        return;
    }
    RECT area = oldRect;
    InvalidateLocked(*p, &area, true);
    // Without WS_CLIPCHILDREN the call above has already passed the area on to the children. With
    // it that call stops at the parent, so the siblings the child had covered are invalidated
    // here.
    if (!(p->style & WS_CLIPCHILDREN)) {
        return;
    }
    for (HWND s : p->children) {
        Window* sw = FindLocked(s);
        if (!sw || s == child.handle || !sw->Visible()) {
            continue;
        }
        RECT inSib = sw->ClientInParent();
        RECT cut = RectIntersection(area, inSib);
        if (!RectEmpty(cut)) {
            cut = RectOffset(cut, -inSib.left, -inSib.top);
            InvalidateLocked(*sw, &cut, true);
        }
    }
}

void ClearPaintLocked(Window& w) {
    w.update.Clear();
    w.erase = false;
    w.ncpaint = false;
    for (HWND c : w.children) {
        if (Window* cw = FindLocked(c)) {
            ClearPaintLocked(*cw);
        }
    }
}

namespace {

// A window of another thread is not answered, but its children are still searched, since they may
// belong to this queue.
Window* FindPaintInLocked(Window& w, MessageQueue& queue) {
    if (!w.Visible() || (w.style & WS_MINIMIZE)) {
        return nullptr;
    }
    // A due frame is enough by itself, even when nothing in the client area needs painting.
    if (w.queue.get() == &queue && (!w.update.Empty() || w.ncpaint)) {
        return &w;
    }
    // Children are stored top first, so walking backwards paints the lower ones first and lets the
    // upper ones draw over them.
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
        if (Window* cw = FindLocked(*it)) {
            if (Window* found = FindPaintInLocked(*cw, queue)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

HWND FindPaintInTreeLocked(Window& w, MessageQueue& queue) {
    Window* found = FindPaintInLocked(w, queue);
    return found ? found->handle : nullptr;
}

HWND FindPaintWindow(MessageQueue& queue) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    for (auto it = sys.topLevels.rbegin(); it != sys.topLevels.rend(); ++it) {
        if (Window* w = FindLocked(*it)) {
            if (Window* found = FindPaintInLocked(*w, queue)) {
                return found->handle;
            }
        }
    }
    return nullptr;
}

void PaintTreeNow(HWND root) {
    auto queue = CurrentQueue();
    // Bounded, so a window that never validates itself cannot hold the caller forever.
    for (int i = 0; i < 10000; ++i) {
        // The search starts afresh after each WM_PAINT, since the procedure may have destroyed or
        // invalidated windows. The lock ends before the call because the procedure takes the same
        // mutex in BeginPaint.
        HWND next = nullptr;
        {
            LockedWindow w(root);
            if (w) {
                next = FindPaintInTreeLocked(*w, *queue);
            }
        }
        if (!next) {
            return;
        }
        CallProc(next, WM_PAINT, 0, 0);
    }
}

} // namespace pv

using namespace pv;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    LockedWindow w(hwnd);
    if (!w) {
        return FALSE;
    }
    InvalidateLocked(*w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    LockedWindow w(hwnd);
    if (!w) {
        return FALSE;
    }
    if (rect) {
        w->update.Subtract(*rect);
    } else {
        // The whole window is taken as painted, its frame too, so a window that never calls
        // BeginPaint is not asked to paint forever.
        w->update.Clear();
        w->ncpaint = false;
    }
    // After a partial validation the erase stays due for what is left: {0,0,100,100} less
    // {0,0,100,60} still has {0,60,100,100} to erase.
    if (w->update.Empty()) {
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    LockedWindow w(hwnd);
    if (!w) {
        return FALSE;
    }
    if (rect) {
        *rect = w->update.Bounds();
    }
    return w->update.Empty() ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    // WM_PAINT goes straight to the procedure on the owner's thread, not through the queue.
    // Whether it is needed is decided there, just before the call, and only this window is
    // painted, not its children.
    RunOnOwner(hwnd, [hwnd]() -> LRESULT {
        bool needed;
        {
            LockedWindow w(hwnd);
            needed = w && ReallyVisibleLocked(*w) && (!w->update.Empty() || w->ncpaint);
        }
        if (needed) {
            CallProc(hwnd, WM_PAINT, 0, 0);
        }
        return TRUE;
    });
    return TRUE;
}
