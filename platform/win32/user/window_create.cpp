// Making a window and taking it apart again. Every step that calls a window procedure runs
// with the lock released, so a window may be gone between two steps; each step looks again.
#include "platform/win32/user/window.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window_internal.h"

#include <algorithm>

namespace pv {

// Takes one pixel off each side for a bordered window, so 0,0,100,50 becomes 1,1,99,49. Right and
// bottom are then raised to left and top if they crossed, so a window one pixel wide gets an empty
// client area and not an inverted one.
RECT DefaultClient(DWORD style, const RECT& outer) {
    RECT r = outer;
    if (style & WS_BORDER) {
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
        r.right = std::max(r.right, r.left);
        r.bottom = std::max(r.bottom, r.top);
    }
    return r;
}

// Asks the window's procedure for its client area, in the three-rectangle form if valid is set,
// else with a single rectangle. Call it without the lock, as the procedure runs inside. The window
// may be gone afterwards, so the caller looks it up again before storing the result.
RECT AskClient(HWND hwnd, const RECT& outer, bool valid) {
    RECT client;
    if (valid) {
        NCCALCSIZE_PARAMS params;
        params.rgrc[0] = outer;
        params.rgrc[1] = outer;
        params.rgrc[2] = outer;
        CallProc(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
        client = params.rgrc[0];
    } else {
        client = outer;
        CallProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    }
    // The result is made relative to the window's corner and then held inside the window, whatever
    // the procedure answered. For an outer 10,20,110,70 the answer 11,21,109,69 becomes 1,1,99,49.
    // Right and bottom are clamped from left and top, so the size can't be negative.
    client = RectOffset(client, -outer.left, -outer.top);
    int w = outer.right - outer.left;
    int h = outer.bottom - outer.top;
    client.left = std::clamp<LONG>(client.left, 0, w);
    client.top = std::clamp<LONG>(client.top, 0, h);
    client.right = std::clamp<LONG>(client.right, client.left, w);
    client.bottom = std::clamp<LONG>(client.bottom, client.top, h);
    return client;
}

namespace {

void MarkDestroyingLocked(Window& w, std::vector<HWND>& tree) {
    w.destroying = true;
    tree.push_back(w.handle);
    for (HWND c : w.children) {
        if (Window* cw = FindLocked(c)) {
            MarkDestroyingLocked(*cw, tree);
        }
    }
}

// Goes from parent to children. The child list is copied after the parent's WM_DESTROY, because
// that handler may itself destroy children, and the lock is released before any child is called.
void SendDestroy(HWND hwnd) {
    CallProc(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        LockedWindow w(hwnd);
        if (w) {
            children = w->children;
        }
    }
    for (HWND c : children) {
        SendDestroy(c);
    }
}

// Goes from the children up, so a parent is still in the live table when its children get
// WM_NCDESTROY. The window is looked up again after its own call, since the handler may have
// removed it.
void Finish(HWND hwnd) {
    std::vector<HWND> children;
    {
        LockedWindow w(hwnd);
        if (w) {
            children = w->children;
        }
    }
    for (HWND c : children) {
        Finish(c);
    }
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    HBITMAP surface = nullptr;
    {
        WindowSystem& sys = System();
        std::lock_guard lock(sys.mutex);
        auto it = sys.live.find(hwnd);
        if (it == sys.live.end()) {
            return;
        }
        // The bitmap is detached under the lock, before the window leaves the table, and deleted
        // once the lock is released.
        surface = std::exchange(it->second->surface, nullptr);
        RemoveLocked(it);
    }
    if (surface) {
        DeleteObject(surface);
    }
}

} // namespace

// Erasing from the live table comes last: the steps before it use the Window, and the input
// cleanup walks up through parents by finding handles in that table. The iterator is dead on
// return.
void RemoveLocked(std::unordered_map<HWND, std::shared_ptr<Window>>::iterator it) {
    WindowSystem& sys = System();
    HWND hwnd = it->first;
    Window& w = *it->second;
    if (w.Child()) {
        if (Window* p = FindLocked(w.parent)) {
            std::erase(p->children, hwnd);
        }
    } else {
        std::erase(sys.topLevels, hwnd);
        ActivateNextLocked(hwnd);
    }
    ClearPaintLocked(w);
    ForgetInputWindowLocked(hwnd, false);
    sys.live.erase(it);
}

} // namespace pv

using namespace pv;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    auto queue = CurrentQueue();
    {
        std::lock_guard lock(queue->mutex);
        queue->listening = true;
    }
    auto win = std::make_shared<Window>();
    HWND hwnd;
    {
        WindowSystem& sys = System();
        std::lock_guard lock(sys.mutex);
        const WindowClassEntry* cls = nullptr;
        // The search doesn't stop at a match, so the last class with the name wins. The pointer
        // into the class list is used only under this lock; the window takes its own name, options
        // and procedure from it.
        for (const auto& c : sys.classes) {
            if (className && pv::EqualNoCase(c.name, className)) {
                cls = &c;
            }
        }
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* p = nullptr;
        if (style & WS_CHILD) {
            p = FindLocked(parent);
            // A parent already being destroyed is refused, as a new child would have missed the
            // marking of its tree.
            if (!p || p->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else if (parent) {
            Window* o = FindLocked(parent);
            if (!o || o->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // The owner is the top-level window above the given one, so passing a child control as
            // parent still ties the new window to the whole dialog.
            win->owner = RootLocked(*o)->handle;
        }
        hwnd = NewHandleLocked();
        win->handle = hwnd;
        win->className = cls->name;
        win->classOptions = cls->options;
        win->proc = cls->proc;
        win->text = windowName ? windowName : "";
        // The window starts hidden whatever the caller asked; ShowWindow at the end makes it
        // visible, after WM_CREATE has succeeded.
        win->style = style & ~(WS_VISIBLE | WS_MINIMIZE);
        win->exStyle = exStyle;
        win->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        // A first client area, so that it is valid before WM_NCCALCSIZE has been answered below.
        win->client = RectOffset(DefaultClient(win->style, win->rect), -x, -y);
        win->queue = queue;
        win->thread = std::this_thread::get_id();
        if (p) {
            win->parent = parent;
            // For a child window the menu argument carries the control's id.
            win->id = reinterpret_cast<LONG_PTR>(menu);
            p->children.push_back(hwnd);
        }
        sys.live[hwnd] = win;
        if (!p) {
            RaiseTopLevelLocked(*win);
        }
    }
    if (!(style & WS_CHILD)) {
        EnsureRemoteServer();
    }
    CREATESTRUCTA cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // The procedure refuses the window by answering zero here, or -1 to WM_CREATE below. In both
    // cases the window is already live, so it is taken down through DestroyWindow.
    if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    RECT outer;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return nullptr;
        }
        outer = w->rect;
    }
    RECT client = AskClient(hwnd, outer, false);
    {
        LockedWindow w(hwnd);
        if (!w) {
            return nullptr;
        }
        w->client = client;
    }
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // WM_CREATE or the showing may have destroyed the window, so it is checked before ShowWindow
    // and again before its handle is returned.
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Works only on the thread that made the window. Owned windows go first, then the window is
// hidden, then WM_DESTROY runs down the tree and WM_NCDESTROY runs back up it.
BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
    bool topLevel;
    bool visible;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return FALSE;
        }
        if (w->thread != std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler that calls DestroyWindow again on a window in this tree gets success at once;
        // the outer call finishes the work.
        if (w->destroying) {
            return TRUE;
        }
        std::vector<HWND> tree;
        MarkDestroyingLocked(*w, tree);
        // Owned windows are only collected here and destroyed after the lock is released, since
        // their procedures run during it.
        for (auto& [h, o] : System().live) {
            if (o->owner == hwnd && !o->destroying) {
                owned.push_back(h);
            }
        }
        topLevel = !w->Child();
        visible = w->Visible();
    }
    for (HWND h : owned) {
        DestroyWindow(h);
    }
    if (visible) {
        if (topLevel) {
            // The backend hears of the end of a visible top-level window before it is hidden.
            CurrentBackend().Destroying(hwnd);
        }
        HideNow(hwnd, false);
    }
    SendDestroy(hwnd);
    Finish(hwnd);
    return TRUE;
}
