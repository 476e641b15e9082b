#include "platform/win32/user/window.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_internal.h"
#include "platform/win32/user/window_paint.h"

#include <algorithm>
#include <cstring>

namespace pv {

WindowSystem& System() {
    // Never destroyed: threads that outlive main's return may still ask for windows.
    static WindowSystem* sys = new WindowSystem;
    return *sys;
}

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

Window* RootLocked(Window& w) {
    Window* cur = &w;
    while (cur && cur->Child()) {
        cur = FindLocked(cur->parent);
    }
    return cur;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

void RegisterWindowClass(const char* name, WNDPROC proc, const WindowClassOptions& options) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    for (auto& c : sys.classes) {
        if (EqualsNoCase(c.name, name)) {
            c.proc = proc;
            c.options = options;
            return;
        }
    }
    sys.classes.push_back(WindowClassEntry{name, proc, options});
}

namespace {

// The client area the default frame leaves: a border takes one pixel on every side.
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

// Asks the window for its client area within outer (parent coordinates); answers it
// relative to the window's top-left corner.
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
    client = RectOffset(client, -outer.left, -outer.top);
    int w = outer.right - outer.left;
    int h = outer.bottom - outer.top;
    client.left = std::clamp<LONG>(client.left, 0, w);
    client.top = std::clamp<LONG>(client.top, 0, h);
    client.right = std::clamp<LONG>(client.right, client.left, w);
    client.bottom = std::clamp<LONG>(client.bottom, client.top, h);
    return client;
}

std::vector<HWND>* SiblingsLocked(Window& w) {
    if (w.Child()) {
        Window* p = FindLocked(w.parent);
        return p ? &p->children : nullptr;
    }
    return &System().topLevels;
}

// Places a top-level window at the top of its band: topmost windows above all others.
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
        sibs->insert(it == sibs->end() ? sibs->begin() : it + 1, w.handle);
    }
}

void ActivateLocked(Window& w) {
    WindowSystem& sys = System();
    sys.active = w.handle;
    RaiseTopLevelLocked(w);
}

// The next window to be active when the active one goes away: the topmost visible one.
void ActivateNextLocked(HWND leaving) {
    WindowSystem& sys = System();
    if (sys.active != leaving) {
        return;
    }
    sys.active = nullptr;
    for (HWND h : sys.topLevels) {
        Window* o = FindLocked(h);
        if (h != leaving && o && o->Visible() && !(o->style & WS_MINIMIZE) && !o->destroying) {
            sys.active = h;
            return;
        }
    }
}

void Show(HWND hwnd, bool activate) {
    CallProc(hwnd, WM_SHOWWINDOW, TRUE, 0);
    bool topLevel = false;
    {
        LockedWindow w(hwnd);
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

void Hide(HWND hwnd, bool notify) {
    if (notify) {
        CallProc(hwnd, WM_SHOWWINDOW, FALSE, 0);
    }
    bool topLevel = false;
    {
        LockedWindow w(hwnd);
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
            ExposeParentLocked(*w, w->rect);
        }
    }
    if (topLevel) {
        CurrentBackend().Hidden(hwnd);
    }
}

void Minimize(HWND hwnd) {
    {
        LockedWindow w(hwnd);
        if (!w || w->Child() || (w->style & WS_MINIMIZE)) {
            return;
        }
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
        outer = w->restoreRect;
    }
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
        Hide(hwnd, true);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (!child) {
            Minimize(hwnd);
        }
        if (!wasVisible) {
            Show(hwnd, false);
        }
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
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
    default:
        if (!wasVisible) {
            Show(hwnd, true);
        }
        break;
    }
    return wasVisible ? TRUE : FALSE;
}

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
                r = RectOffset(r, x - r.left, y - r.top);
            }
            if (!(flags & SWP_NOSIZE)) {
                r.right = r.left + std::max(cx, 0);
                r.bottom = r.top + std::max(cy, 0);
            }
            flags &= ~(SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
            flags |= SWP_NOMOVE | SWP_NOSIZE;
        }
        oldRect = w->rect;
        outer = w->rect;
        child = w->Child();
        if (!(flags & SWP_NOMOVE)) {
            outer = RectOffset(outer, x - outer.left, y - outer.top);
        }
        if (!(flags & SWP_NOSIZE)) {
            outer.right = outer.left + std::max(cx, 0);
            outer.bottom = outer.top + std::max(cy, 0);
        }
    }
    bool moved = outer.left != oldRect.left || outer.top != oldRect.top;
    bool sized = (outer.right - outer.left) != (oldRect.right - oldRect.left) ||
                 (outer.bottom - outer.top) != (oldRect.bottom - oldRect.top);
    bool frame = (flags & SWP_FRAMECHANGED) != 0;

    if (flags & SWP_HIDEWINDOW) {
        Hide(hwnd, true);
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
                ExposeParentLocked(*w, oldRect);
            }
        }
    }
    if (moved) {
        POINT origin;
        {
            LockedWindow w(hwnd);
            origin =
                w ? POINT{w->rect.left + w->client.left, w->rect.top + w->client.top} : POINT{};
        }
        CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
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

void MarkDestroyingLocked(Window& w, std::vector<HWND>& tree) {
    w.destroying = true;
    tree.push_back(w.handle);
    for (HWND c : w.children) {
        if (Window* cw = FindLocked(c)) {
            MarkDestroyingLocked(*cw, tree);
        }
    }
}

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
        surface = std::exchange(it->second->surface, nullptr);
        RemoveLocked(it);
    }
    if (surface) {
        DeleteObject(surface);
    }
}

} // namespace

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
        for (const auto& c : sys.classes) {
            if (className && EqualsNoCase(c.name, className)) {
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
            win->owner = RootLocked(*o)->handle;
        }
        hwnd = NewHandleLocked();
        win->handle = hwnd;
        win->className = cls->name;
        win->classOptions = cls->options;
        win->proc = cls->proc;
        win->text = windowName ? windowName : "";
        win->style = style & ~(WS_VISIBLE | WS_MINIMIZE);
        win->exStyle = exStyle;
        win->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        win->client = RectOffset(DefaultClient(win->style, win->rect), -x, -y);
        win->queue = queue;
        win->thread = std::this_thread::get_id();
        if (p) {
            win->parent = parent;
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
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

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
        if (w->destroying) {
            return TRUE;
        }
        std::vector<HWND> tree;
        MarkDestroyingLocked(*w, tree);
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
            CurrentBackend().Destroying(hwnd);
        }
        Hide(hwnd, false);
    }
    SendDestroy(hwnd);
    Finish(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    LockedWindow w(hwnd);
    return w ? TRUE : FALSE;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return proc(hwnd, msg, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_NCCALCSIZE: {
        DWORD style;
        {
            LockedWindow w(hwnd);
            if (!w) {
                return 0;
            }
            style = w->style;
        }
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                         : reinterpret_cast<RECT*>(lParam);
        *r = DefaultClient(style, *r);
        return 0;
    }
    case WM_SETTEXT: {
        LockedWindow w(hwnd);
        if (!w) {
            return FALSE;
        }
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        return out ? GetWindowTextA(hwnd, out, static_cast<int>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthA(hwnd);
    case WM_SETFONT:
    case WM_GETFONT: {
        LockedWindow w(hwnd);
        if (!w) {
            return 0;
        }
        if (msg == WM_GETFONT) {
            return static_cast<LRESULT>(w->font);
        }
        w->font = wParam;
        if (lParam && w->Visible()) {
            InvalidateLocked(*w, nullptr, true);
        }
        return 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
        LockedWindow w(hwnd);
        if (!w) {
            return 0;
        }
        LPARAM& slot = w->icons[wParam == ICON_BIG ? 1 : 0];
        LPARAM previous = slot;
        if (msg == WM_SETICON) {
            slot = lParam;
        }
        return previous;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        DefaultPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return DefaultErase(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_NCPAINT:
        DefaultNcPaint(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION) {
            RunMoveLoop(hwnd);
        }
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & (1 << 29))) {
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        }
        return 0;
    case WM_NCHITTEST: {
        LockedWindow w(hwnd);
        if (!w) {
            return HTNOWHERE;
        }
        POINT o = WindowOriginLocked(*w);
        int x = GET_X_LPARAM(lParam) - o.x;
        int y = GET_Y_LPARAM(lParam) - o.y;
        if (RectContains(w->client, x, y)) {
            return HTCLIENT;
        }
        return RectContains(RECT{0, 0, w->Width(), w->Height()}, x, y) ? HTBORDER : HTNOWHERE;
    }
    default:
        return 0;
    }
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    LockedWindow w(hwnd);
    if (!w) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    LockedWindow w(hwnd);
    if (!w) {
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_STYLE:
        previous = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_ID:
        previous = w->id;
        w->id = value;
        return previous;
    case GWLP_USERDATA:
        previous = w->userData;
        w->userData = value;
        return previous;
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG GetWindowLongA(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

namespace {
int CopyOut(const std::string& text, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}
} // namespace

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    LockedWindow w(hwnd);
    return w ? CopyOut(w->className, buffer, size) : 0;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    LockedWindow w(hwnd);
    if (!w) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return CopyOut(w->text, buffer, size);
}

int GetWindowTextLengthA(HWND hwnd) {
    LockedWindow w(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value) {
    if (!name) {
        return FALSE;
    }
    LockedWindow w(hwnd);
    if (!w) {
        return FALSE;
    }
    for (auto& [key, v] : w->props) {
        if (EqualsNoCase(key, name)) {
            v = value;
            return TRUE;
        }
    }
    w->props.emplace_back(name, value);
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    if (!name) {
        return nullptr;
    }
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    for (auto& [key, v] : w->props) {
        if (EqualsNoCase(key, name)) {
            return v;
        }
    }
    return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    if (!name) {
        return nullptr;
    }
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
        if (EqualsNoCase(it->first, name)) {
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    }
    return nullptr;
}

HWND GetParent(HWND hwnd) {
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    if (w->Child()) {
        return w->parent;
    }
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
    int dx = a.x - b.x;
    int dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>((static_cast<DWORD>(dx) & 0xFFFF) |
                            (static_cast<DWORD>(dy & 0xFFFF) << 16));
}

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
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    return static_cast<BOOL>(RunOnOwner(hwnd, [hwnd, enable]() -> LRESULT {
        bool wasDisabled;
        {
            LockedWindow w(hwnd);
            if (!w) {
                return FALSE;
            }
            wasDisabled = (w->style & WS_DISABLED) != 0;
            if (wasDisabled == !enable) {
                return wasDisabled;
            }
            if (enable) {
                w->style &= ~WS_DISABLED;
            } else {
                w->style |= WS_DISABLED;
                if (InputState& in = System().input; in.capture == hwnd) {
                    in.capture = nullptr;
                }
            }
        }
        CallProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
        return wasDisabled;
    }));
}

BOOL IsWindowVisible(HWND hwnd) {
    LockedWindow w(hwnd);
    return w && ReallyVisibleLocked(*w) ? TRUE : FALSE;
}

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
            if (className && !EqualsNoCase(w->className, className)) {
                continue;
            }
            if (windowName && w->text != windowName) {
                continue;
            }
            return h;
        }
    }
    return RemoteFind(className, windowName);
}
