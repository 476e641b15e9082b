#include "platform/framework/dialog.h"

#include "platform/framework/app.h"
#include "platform/framework/framework_internal.h"
#include "platform/win32/user/sysmetrics.h"
#include "platform/win32/user/window_controls.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace pv {
namespace {

// The dialog object whose window this thread is creating: its first message binds them.
thread_local CWnd* t_creating = nullptr;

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

LRESULT DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w && t_creating) {
        w = std::exchange(t_creating, nullptr);
        w->Attach(hwnd);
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
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

HWND TopLevelOf(HWND hwnd) {
    while (hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
        hwnd = ::GetParent(hwnd);
    }
    return hwnd;
}

} // namespace
} // namespace pv

using namespace pv;

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) {
        return;
    }
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (!item || !control.SubclassWindow(item)) {
        std::fprintf(stderr, "the dialog has no control %d to bind\n", id);
        std::abort();
    }
}

// CDialog

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd) {
        CWnd::DestroyWindow();
    }
    if (font_) {
        DeleteObject(font_);
    }
}

BOOL CDialog::CreateFromTemplate(UINT templateId, HWND owner) {
    const DialogTemplate* dialog = FindDialogTemplate(templateId);
    if (!dialog || m_hWnd) {
        return FALSE;
    }
    m_nIDHelp = templateId;
    RegisterControlClasses();
    RegisterDialogClass();
    if (font_) {
        DeleteObject(font_);
    }
    font_ = CreateDialogFont(*dialog);
    SIZE base = BaseUnits(font_);
    RECT client = DialogUnitsToPixels(RECT{0, 0, dialog->cx, dialog->cy}, base);
    int width = client.right;
    int height = client.bottom;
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
    HWND hwnd = CreateWindowExA(exStyle, kDialogClass, dialog->title, dialog->style & ~WS_VISIBLE,
                                x, y, width, height, owner, nullptr, nullptr, nullptr);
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
    if (::IsWindow(hwnd) && (dialog->style & WS_VISIBLE)) {
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    return ::IsWindow(hwnd);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_pParentWnd = parent;
    modal_ = false;
    return CreateFromTemplate(templateId, parent ? parent->m_hWnd : nullptr);
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main && main != this ? main->m_hWnd : nullptr;
    }
    owner = TopLevelOf(owner);
    bool disabledHere = owner && ::IsWindowEnabled(owner);
    if (disabledHere) {
        ::EnableWindow(owner, FALSE);
    }
    modal_ = true;
    ended_ = false;
    result_ = -1;
    if (CreateFromTemplate(m_nIDHelp, owner)) {
        ModalLoopScope scope;
        while (m_hWnd && !ended_) {
            MSG msg;
            if (!GetMessageA(&msg, nullptr, 0, 0)) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!PreTranslateThroughParents(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    modal_ = false;
    if (m_hWnd) {
        CWnd::DestroyWindow();
    }
    if (disabledHere) {
        ::EnableWindow(owner, TRUE);
    }
    return result_;
}

void CDialog::EndDialog(int result) {
    result_ = result;
    if (modal_) {
        ended_ = true;
    } else if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP) {
        return ::IsDialogMessageA(m_hWnd, msg);
    }
    return FALSE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}
