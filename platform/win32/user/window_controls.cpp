/*
 * Draws and runs the push button, static text and progress bar as ordinary window classes, each
 * with its own window procedure. The button and the bar keep a ControlState per window in one map
 * behind a single mutex; statics hold no such state and read style, text and font from the window
 * when they paint. Input and bar messages change that state and invalidate the window, and the
 * later WM_PAINT reads it back to draw. The entry is dropped on WM_NCDESTROY. The mutex is held
 * just for the state access, so painting, capture changes and messages to the parent run without
 * it.
 */
#include "platform/win32/user/window_controls.h"

#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_paint.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace pv {

namespace {

// What a control keeps beside its window: the button's press, the bar's range and position.
struct ControlState {
    bool tracking = false;
    bool pressed = false;
    int low = 0;
    int high = 100;
    int pos = 0;
};

std::mutex& StateMutex() {
    static std::mutex m;
    return m;
}

// The map is allocated on first use and never deleted, so no static destructor can take it away
// from a window that is still running at exit.
std::map<HWND, ControlState>& States() {
    static auto* states = new std::map<HWND, ControlState>;
    return *states;
}

// Runs f on the window's state under the mutex and returns its result. The mutex isn't recursive,
// so f must not call WithState, Forget or SetPressed. A handle with no entry gets one with the
// default values, which is how state first comes to exist.
template <typename F> auto WithState(HWND hwnd, F f) {
    std::lock_guard lock(StateMutex());
    return f(States()[hwnd]);
}

void Forget(HWND hwnd) {
    std::lock_guard lock(StateMutex());
    States().erase(hwnd);
}

void Fill(HDC hdc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
}

// Text beyond 511 characters is cut off by the buffer. The font is the one the control answers to
// WM_GETFONT; without one the device context keeps its own. The old font goes back in at the end,
// so the font isn't left selected in the context.
void DrawLabel(HWND hwnd, HDC hdc, RECT r, UINT format, COLORREF colour) {
    char text[512];
    GetWindowTextA(hwnd, text, sizeof text);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(hdc, font) : nullptr;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, colour);
    DrawTextA(hdc, text, -1, &r, format);
    if (previous) {
        SelectObject(hdc, previous);
    }
}

// Asks the parent to draw an owner-drawn control into the paint's device context.
void DrawByOwner(HWND hwnd, HDC hdc, UINT type, UINT state) {
    DRAWITEMSTRUCT dis;
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = hdc;
    GetClientRect(hwnd, &dis.rcItem);
    SendMessageA(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Repaints only on a real change, so a drag that stays inside the button doesn't invalidate it on
// every move. InvalidateRect runs after the state lock is released.
void SetPressed(HWND hwnd, bool pressed) {
    bool changed = WithState(hwnd, [&](ControlState& s) {
        bool c = s.pressed != pressed;
        s.pressed = pressed;
        return c;
    });
    if (changed) {
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// Right and bottom are exclusive: in an 80 pixel wide button x = 79 is inside and x = 80 is
// outside. Coordinates are signed, since a captured pointer can be left of or above the button.
bool InsideClient(HWND hwnd, LPARAM lParam) {
    RECT r;
    GetClientRect(hwnd, &r);
    int x = GET_X_LPARAM(lParam);
    int y = GET_Y_LPARAM(lParam);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        WithState(hwnd, [](ControlState& s) { s.tracking = true; });
        SetPressed(hwnd, true);
        return 0;
    case WM_MOUSEMOVE:
        if (WithState(hwnd, [](ControlState& s) { return s.tracking; })) {
            SetPressed(hwnd, InsideClient(hwnd, lParam));
        }
        return 0;
    case WM_LBUTTONUP: {
        // A click counts only if the button still looks pressed, so dragging off and releasing
        // there cancels it. Tracking ends in the same locked step, before the capture goes, so the
        // WM_CAPTURECHANGED that follows finds no press to cancel.
        bool clicked = WithState(hwnd, [](ControlState& s) {
            bool c = s.tracking && s.pressed;
            s.tracking = false;
            return c;
        });
        SetPressed(hwnd, false);
        if (GetCapture() == hwnd) {
            ReleaseCapture();
        }
        if (clicked) {
            // The parent may destroy this button in answer; nothing of it is touched after.
            SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam is the window that takes the capture. If it isn't this button, the press ends
        // without a click.
        if (reinterpret_cast<HWND>(lParam) != hwnd) {
            WithState(hwnd, [](ControlState& s) { s.tracking = false; });
            SetPressed(hwnd, false);
        }
        return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
        // The default procedure stores the new text first, so the repaint shows it. WM_ENABLE has
        // nothing to store and just needs the label's colour redrawn.
        LRESULT r = msg == WM_SETTEXT ? DefWindowProcA(hwnd, msg, wParam, lParam) : 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        bool pressed = WithState(hwnd, [](ControlState& s) { return s.pressed; });
        if ((GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW) {
            DrawByOwner(hwnd, hdc, ODT_BUTTON, pressed ? ODS_SELECTED : 0);
        } else {
            RECT r;
            GetClientRect(hwnd, &r);
            Fill(hdc, r, RGB(112, 112, 112));
            // The face is one pixel smaller on each side than the grey fill below it, which leaves
            // that grey as the border.
            RECT face{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            Fill(hdc, face, pressed ? RGB(204, 228, 247) : RGB(225, 225, 225));
            DrawLabel(hwnd, hdc, face, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                      IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(160, 160, 160));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        Forget(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        DWORD type = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & SS_TYPEMASK;
        if (type == SS_OWNERDRAW) {
            DrawByOwner(hwnd, hdc, ODT_STATIC, 0);
        } else {
            RECT r;
            GetClientRect(hwnd, &r);
            UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            DrawLabel(hwnd, hdc, r, format,
                      IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(160, 160, 160));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto change = [hwnd](int low, int high, int pos) {
        ControlState before;
        bool changed = WithState(hwnd, [&](ControlState& s) {
            before = s;
            s.low = low;
            s.high = high;
            // The bounds are put in order because std::clamp needs the lower one first, and a
            // range may run backwards: with 100 to 0, a position of 30 stays 30.
            s.pos = std::clamp(pos, std::min(low, high), std::max(low, high));
            return s.low != before.low || s.high != before.high || s.pos != before.pos;
        });
        if (changed) {
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return before;
    };
    auto now = [hwnd] { return WithState(hwnd, [](ControlState& s) { return s; }); };
    switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        int low = msg == PBM_SETRANGE ? LOWORD(lParam) : static_cast<int>(wParam);
        int high = msg == PBM_SETRANGE ? HIWORD(lParam) : static_cast<int>(lParam);
        // The position is clamped again to the new range: 80 in 0 to 100 becomes 50 once the range
        // is 0 to 50. The answer packs the old range into two 16-bit halves.
        ControlState before = change(low, high, now().pos);
        return MAKELPARAM(before.low, before.high);
    }
    case PBM_SETPOS: {
        ControlState s = now();
        return change(s.low, s.high, static_cast<int>(wParam)).pos;
    }
    case PBM_GETPOS:
        return now().pos;
    case PBM_GETRANGE: {
        ControlState s = now();
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
            range->iLow = s.low;
            range->iHigh = s.high;
        }
        return wParam ? s.low : s.high;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        ControlState s = now();
        Fill(hdc, r, RGB(230, 230, 230));
        // At width 200, range 0 to 100 and position 25, 50 pixels are filled. A backward range
        // works too, as both differences are negative: 100 to 0 at 30 gives 200 * -70 / -100 =
        // 140.
        int filled = MulDiv(r.right, s.pos - s.low, s.high - s.low);
        if (filled > 0) {
            Fill(hdc, RECT{0, 0, std::min<LONG>(filled, r.right), r.bottom}, RGB(6, 176, 37));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        Forget(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

// Later calls do nothing, so each path that needs the classes can call this. Statics are
// transparent to the mouse: hit testing skips them and the window behind gets the input. The bar
// takes the default options and fills its whole client area itself.
void RegisterControlClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClassOptions face;
        face.hasBackground = true;
        face.background = kFaceColour;
        RegisterWindowClass("button", ButtonProc, face);
        WindowClassOptions text = face;
        text.mouseTransparent = true;
        RegisterWindowClass("static", StaticProc, text);
        RegisterWindowClass("msctls_progress32", ProgressProc);
    });
}

} // namespace pv

// All three classes are registered whatever dwICC asks for; only a null pointer or a wrong dwSize
// is refused.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        return FALSE;
    }
    pv::RegisterControlClasses();
    return TRUE;
}
