/*
 * Runs dialogs and binds their controls to objects. DoModal disables the owner, has
 * CreateFromTemplate build the window, and pumps messages until EndDialog sets ended_ or the
 * window is gone. WM_INITDIALOG, OK and Cancel arrive through the message map: the first runs the
 * data exchange towards the controls, and OK runs it the other way before ending the dialog.
 */
#include "platform/framework/dialog.h"

#include "platform/framework/app.h"
#include "platform/framework/framework_internal.h"
#include "platform/win32/user/window_controls.h"

#include <cstdio>
#include <cstdlib>

namespace pv {
namespace {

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
    // A later exchange, such as the one on OK, finds the control bound and leaves it alone.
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
    // The window goes first, because its controls were handed font_.
    if (m_hWnd) {
        CWnd::DestroyWindow();
    }
    if (font_) {
        DeleteObject(font_);
    }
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
    // Remembered so that an owner already disabled, say by an outer modal dialog, stays disabled
    // afterwards.
    bool disabledHere = owner && ::IsWindowEnabled(owner);
    if (disabledHere) {
        ::EnableWindow(owner, FALSE);
    }
    modal_ = true;
    // Reset before creation: OnInitDialog may already call EndDialog, and then the loop body must
    // not run.
    ended_ = false;
    result_ = -1;
    if (CreateFromTemplate(m_nIDHelp, owner)) {
        ModalLoopScope scope;
        while (m_hWnd && !ended_) {
            MSG msg;
            if (!GetMessageA(&msg, nullptr, 0, 0)) {
                // Posts WM_QUIT again so that the enclosing message loop ends too.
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
    // The exchange comes before EndDialog, while the window and its controls still exist.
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
