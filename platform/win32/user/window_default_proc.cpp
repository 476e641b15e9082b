// The default window procedure: what a window does with a message its own procedure passes on.
#include "platform/win32/user/window.h"

#include "platform/win32/user/message.h"
#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_internal.h"
#include "platform/win32/user/window_paint.h"

using namespace pv;

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return proc(hwnd, msg, wParam, lParam);
}

// Each case that needs the window takes the lock for itself and finds the window anew. Cases that
// destroy, show, paint or send hold no lock here, because those calls can run window procedures.
// Unknown messages answer 0.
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
        // wParam tells which of the two forms AskClient sent: an NCCALCSIZE_PARAMS, whose first
        // rectangle counts, or a plain RECT. Either way the outer rectangle is replaced in place
        // by the client one.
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
        // A null text clears the title.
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
        // lParam asks for a redraw with the new font; a hidden window is left alone.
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
        // Any wParam other than ICON_BIG uses the first slot. Both messages return what the slot
        // held before, which for WM_GETICON is also the current icon.
        LPARAM& slot = w->icons[wParam == ICON_BIG ? 1 : 0];
        LPARAM previous = slot;
        if (msg == WM_SETICON) {
            slot = lParam;
        }
        return previous;
    }
    case WM_CLOSE:
        // Closing means destroying unless the window's own procedure keeps WM_CLOSE to itself, for
        // example to ask about unsaved work.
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
        // Only a press on the caption starts a move. Unless the backend takes the drag over, this
        // call doesn't return until the drag ends.
        if (wParam == HTCAPTION) {
            RunMoveLoop(hwnd);
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is the Alt flag that InjectKey sets. Alt+F4 becomes SC_CLOSE, then WM_CLOSE, then
        // DestroyWindow, and the window's procedure can step in at each message.
        if (wParam == VK_F4 && (lParam & (1 << 29))) {
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command, so 0xF061 is still read as SC_CLOSE,
        // 0xF060.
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
        // The screen point is made relative to the window's corner, the same base as the client
        // rectangle. With the window at 100,100 and a one pixel border, the point 100,120 becomes
        // 0,20: outside the client area but inside the window, so HTBORDER.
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
