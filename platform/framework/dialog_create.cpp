// A dialog's window made from its template by the window layer's own dialog manager: the
// dialog class, the template's font and dialog units, the controls. The Windows build makes
// the window from the program's dialog resource instead (platform/windows/framework/).
#include "platform/framework/dialog.h"

#include "platform/framework/framework_internal.h"
#include "platform/win32/user/dialog_template.h"
#include "platform/win32/user/sysmetrics.h"
#include "platform/win32/user/window_controls.h"

#include <mutex>
#include <utility>

namespace pv {
namespace {

// The dialog object whose window this thread is creating: its first message binds them.
thread_local CWnd* t_creating = nullptr;

// Default handling behind a dialog's message map. WM_CLOSE turns into a posted Cancel command, so
// OnCancel runs after this message has returned; DefWindowProcA would destroy the window at once.
LRESULT DefDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // A dialog closed from its frame or Alt+F4 is cancelled.
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Binds the window on its first message: with no object found, it takes the one in t_creating. The
// exchange empties the slot, so another dialog window created meanwhile cannot be bound to the
// same object.
LRESULT DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w && t_creating) {
        w = std::exchange(t_creating, nullptr);
        w->Attach(hwnd);
        // This procedure belongs to the class, so no earlier one was saved by subclassing; without
        // this, CWnd::DefWindowProc would go straight to DefWindowProcA and closing would not
        // cancel.
        FrameworkAccess::Super(w) = DefDialogProc;
    }
    if (!w) {
        return DefDialogProc(hwnd, message, wParam, lParam);
    }
    return Dispatch(w, hwnd, message, wParam, lParam);
}

constexpr const char* kDialogClass = "#32770";

void RegisterDialogClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClassOptions options;
        options.hasBackground = true;
        options.background = kFaceColour;
        RegisterWindowClass(kDialogClass, DialogClassProc, options);
    });
}

// The dialog base units of a font: the average width of the Latin letters, and the height.
SIZE BaseUnits(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SIZE extent;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32A(dc, letters, 52, &extent);
    SelectObject(dc, previous);
    DeleteDC(dc);
    // Halves the width per letter pair, rounding up. An extent of 338 gives 338 / 26 = 13, then
    // (13 + 1) / 2 = 7, where the true average is 6.5.
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

} // namespace
} // namespace pv

using namespace pv;

BOOL CDialog::CreateFromTemplate(UINT templateId, HWND owner) {
    const DialogTemplate* dialog = FindDialogTemplate(templateId);
    // An object stands for one window at a time, so a second creation is refused while the first
    // window exists.
    if (!dialog || m_hWnd) {
        return FALSE;
    }
    m_nIDHelp = templateId;
    RegisterControlClasses();
    RegisterDialogClass();
    // A font left from an earlier creation; that window is gone, as m_hWnd is null here.
    if (font_) {
        DeleteObject(font_);
    }
    font_ = CreateDialogFont(*dialog);
    SIZE base = BaseUnits(font_);
    RECT client = DialogUnitsToPixels(RECT{0, 0, dialog->cx, dialog->cy}, base);
    int width = client.right;
    int height = client.bottom;
    // The template gives the client size, but CreateWindowExA takes the outer one: a bordered
    // client of 200 by 100 asks for 202 by 102.
    if (dialog->style & WS_BORDER) {
        width += 2;
        height += 2;
    }
    int x;
    int y;
    if (dialog->style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    } else {
        RECT at = DialogUnitsToPixels(RECT{dialog->x, dialog->y, 0, 0}, base);
        POINT origin{at.left, at.top};
        if (owner) {
            ::ClientToScreen(owner, &origin);
        }
        x = origin.x;
        y = origin.y;
    }
    DWORD exStyle = dialog->exStyle | ((dialog->style & DS_SYSMODAL) ? WS_EX_TOPMOST : 0);
    t_creating = this;
    // Created without WS_VISIBLE, so the dialog stays hidden until its controls exist and
    // WM_INITDIALOG has been handled.
    HWND hwnd = CreateWindowExA(exStyle, kDialogClass, dialog->title,
                                (dialog->style | DS_3DLOOK) & ~WS_VISIBLE, x, y, width, height,
                                owner, nullptr, nullptr, nullptr);
    // Also covers a creation that failed before any message took the object.
    t_creating = nullptr;
    if (!hwnd) {
        return FALSE;
    }
    ::SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    HWND first = nullptr;
    for (const DialogItem& item : dialog->items) {
        RECT r = DialogItemRect(item, base);
        HWND control = CreateWindowExA(
            item.exStyle, item.className, item.text, item.style | WS_CHILD, r.left, r.top,
            r.right - r.left, r.bottom - r.top, hwnd,
            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), nullptr, nullptr);
        if (control) {
            ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
            first = first ? first : control;
        }
    }
    ::SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    // The WM_INITDIALOG handler may have destroyed the window, so it is checked before showing and
    // again for the answer.
    if (::IsWindow(hwnd) && (dialog->style & WS_VISIBLE)) {
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    return ::IsWindow(hwnd);
}
