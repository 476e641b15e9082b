// The registry of live windows and classes, and what can be read off it at once: the family,
// the rectangles and the state a caller asks about.
#include "platform/win32/user/window.h"

#include "platform/base/ascii.h"

#include "platform/win32/user/window_internal.h"

#include <algorithm>
#include <cstring>

namespace pv {

// The first call creates the registry, and the language lets only one of several racing threads
// run that initialisation.
WindowSystem& System() {
    // Never destroyed: threads that outlive main's return may still ask for windows.
    static WindowSystem* sys = new WindowSystem;
    return *sys;
}

// Call with the registry's mutex held, and use the pointer only while it stays held. A miss, a
// null handle included, sets ERROR_INVALID_WINDOW_HANDLE, so callers here need only return their
// failure value.
Window* FindLocked(HWND hwnd) {
    auto& live = System().live;
    auto it = live.find(hwnd);
    if (it == live.end() || !hwnd) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

HWND NewHandleLocked() {
    WindowSystem& sys = System();
    sys.nextHandle += 4;
    return reinterpret_cast<HWND>(sys.nextHandle);
}

// Screen position of the window's top left corner. A child's rect is relative to its parent's
// client area, so this and ClientOriginLocked call each other up the chain until a window that is
// no child. With a top-level window at (100,50), its client area at (4,20) inside it and a child
// at (10,5), the child's origin is (114,75).
POINT WindowOriginLocked(const Window& w) {
    if (!w.Child()) {
        return POINT{w.rect.left, w.rect.top};
    }
    POINT origin{w.rect.left, w.rect.top};
    if (Window* p = FindLocked(w.parent)) {
        POINT base = ClientOriginLocked(*p);
        origin.x += base.x;
        origin.y += base.y;
    }
    return origin;
}

POINT ClientOriginLocked(const Window& w) {
    POINT o = WindowOriginLocked(w);
    return POINT{o.x + w.client.left, o.y + w.client.top};
}

// The window and each ancestor must be visible. The climb ends at the first window that is no
// child, so an owner's state does not count; a parent that is gone makes the answer false.
bool ReallyVisibleLocked(const Window& w) {
    const Window* cur = &w;
    while (cur) {
        if (!cur->Visible()) {
            return false;
        }
        if (!cur->Child()) {
            return true;
        }
        cur = FindLocked(cur->parent);
    }
    return false;
}

// Null when a parent on the way up is no longer live.
Window* RootLocked(Window& w) {
    Window* cur = &w;
    while (cur && cur->Child()) {
        cur = FindLocked(cur->parent);
    }
    return cur;
}

void RegisterWindowClass(const char* name, WNDPROC proc, const WindowClassOptions& options) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    // A known name is overwritten in place, options included, so the list holds one entry per name
    // whatever its case.
    for (auto& c : sys.classes) {
        if (pv::EqualNoCase(c.name, name)) {
            c.proc = proc;
            c.options = options;
            return;
        }
    }
    sys.classes.push_back(WindowClassEntry{name, proc, options});
}

// The list that holds the window, front being the top of the Z order. It points into the registry
// itself, so it is good only under the mutex; null when a child's parent is gone.
std::vector<HWND>* SiblingsLocked(Window& w) {
    if (w.Child()) {
        Window* p = FindLocked(w.parent);
        return p ? &p->children : nullptr;
    }
    return &System().topLevels;
}

} // namespace pv

using namespace pv;

BOOL IsWindow(HWND hwnd) {
    LockedWindow w(hwnd);
    return w ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    if (w->Child()) {
        return w->parent;
    }
    // An owner counts as parent for popups only; other top-level windows get null even when owned.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    if (relation == GW_CHILD) {
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (relation == GW_OWNER) {
        return w->owner;
    }
    std::vector<HWND>* sibs = SiblingsLocked(*w);
    if (!sibs || sibs->empty()) {
        return nullptr;
    }
    // The end iterator means the window is not in its list; the next and previous cases test for
    // it before stepping.
    auto it = std::find(sibs->begin(), sibs->end(), hwnd);
    switch (relation) {
    case GW_HWNDFIRST:
        return sibs->front();
    case GW_HWNDLAST:
        return sibs->back();
    case GW_HWNDNEXT:
        return (it == sibs->end() || it + 1 == sibs->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == sibs->end() || it == sibs->begin()) ? nullptr : *(it - 1);
    }
    return nullptr;
}

// Looks at direct children only, from the top of the Z order, so the topmost wins when ids repeat.
HWND GetDlgItem(HWND dialog, int id) {
    LockedWindow w(dialog);
    if (!w) {
        return nullptr;
    }
    for (HWND c : w->children) {
        Window* cw = FindLocked(c);
        if (cw && cw->id == id) {
            return c;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    LockedWindow w(hwnd);
    return w && w->Child() ? static_cast<int>(w->id) : 0;
}

// Compares parents from hwnd upwards, so a window is not its own child, and owned windows do not
// count.
BOOL IsChild(HWND parent, HWND hwnd) {
    LockedWindow w(hwnd);
    if (!FindLocked(parent)) {
        return FALSE;
    }
    for (Window* cur = w.Get(); cur && cur->Child(); cur = FindLocked(cur->parent)) {
        if (cur->parent == parent) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    LockedWindow w(hwnd);
    if (!w || !rect) {
        return FALSE;
    }
    POINT o = WindowOriginLocked(*w);
    *rect = RECT{o.x, o.y, o.x + w->Width(), o.y + w->Height()};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    LockedWindow w(hwnd);
    if (!w || !rect) {
        return FALSE;
    }
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    LockedWindow w(hwnd);
    if (!w || !point) {
        return FALSE;
    }
    POINT o = ClientOriginLocked(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    LockedWindow w(hwnd);
    if (!w || !point) {
        return FALSE;
    }
    POINT o = ClientOriginLocked(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// Both handles are resolved before a point is touched, so a failure leaves the points as they
// were. A 0 can also mean that the two origins coincide.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    POINT a{};
    POINT b{};
    if (from) {
        Window* w = FindLocked(from);
        if (!w) {
            return 0;
        }
        a = ClientOriginLocked(*w);
    }
    if (to) {
        Window* w = FindLocked(to);
        if (!w) {
            return 0;
        }
        b = ClientOriginLocked(*w);
    }
    // From a client origin of (100,50) to one of (30,80) the offset is (70,-30), and the point
    // (5,40) becomes (75,10).
    int dx = a.x - b.x;
    int dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Each half keeps its low 16 bits, so a negative dx cannot spill into dy's half: (70,-30)
    // gives 0xFFE20046.
    return static_cast<int>((static_cast<DWORD>(dx) & 0xFFFF) |
                            (static_cast<DWORD>(dy & 0xFFFF) << 16));
}

BOOL IsWindowVisible(HWND hwnd) {
    LockedWindow w(hwnd);
    return w && ReallyVisibleLocked(*w) ? TRUE : FALSE;
}

// Reads the window's own style only; a disabled parent makes no difference here.
BOOL IsWindowEnabled(HWND hwnd) {
    LockedWindow w(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    LockedWindow w(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    {
        WindowSystem& sys = System();
        std::lock_guard lock(sys.mutex);
        for (HWND h : sys.topLevels) {
            Window* w = FindLocked(h);
            if (!w || w->destroying) {
                continue;
            }
            if (className && !pv::EqualNoCase(w->className, className)) {
                continue;
            }
            // Unlike the class name, the text must match exactly, case included.
            if (windowName && w->text != windowName) {
                continue;
            }
            return h;
        }
    }
    // Reached with the mutex released: this call may wait on other processes, and the thread that
    // answers their FIND requests needs the same mutex.
    return RemoteFind(className, windowName);
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // No options are passed, so registering a name again this way also resets its background and
    // mouse options to the defaults.
    pv::RegisterWindowClass(windowClass->lpszClassName, windowClass->lpfnWndProc);
    // Any value but 0: no call here takes a class by its atom.
    return 0xC000;
}
