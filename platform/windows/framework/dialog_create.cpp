// A dialog's window made by the system's dialog manager from the program's dialog resource
// (the script tools/build/resources.py writes from the same template the Linux build
// embeds). The system's dialog procedure gives the default processing; the object takes the
// window's messages from its WM_INITDIALOG on, as it does from the first on Linux.
#include "platform/framework/dialog.h"

#include "platform/framework/framework_internal.h"

namespace pv {
namespace {

// The dialog manager calls this from its own procedure. Before WM_INITDIALOG it answers
// FALSE (default processing); at WM_INITDIALOG, whose lParam is the object, it binds the
// object and routes the window's procedure through it, the manager's procedure becoming the
// default, and hands the object this first message itself. From then on the messages reach
// it through that procedure, and here only as the default processing, which answers FALSE.
INT_PTR CALLBACK BindingDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG || CWnd::FromHandlePermanent(hwnd)) {
        return FALSE;
    }
    auto* dialog = reinterpret_cast<CWnd*>(lParam);
    if (!dialog || !dialog->Attach(hwnd)) {
        return FALSE;
    }
    FrameworkAccess::Super(dialog) = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    return static_cast<INT_PTR>(Dispatch(dialog, hwnd, message, wParam, lParam));
}

} // namespace
} // namespace pv

using namespace pv;

BOOL CDialog::CreateFromTemplate(UINT templateId, HWND owner) {
    if (m_hWnd) {
        return FALSE;
    }
    m_nIDHelp = templateId;
    // Progress bars are common controls, whose classes exist once the library is initialised.
    static const BOOL controls = [] {
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&classes);
    }();
    (void)controls;
    // A window destroyed in its initialisation makes the call answer null.
    HWND hwnd = CreateDialogParamA(GetModuleHandleA(nullptr),
                                   MAKEINTRESOURCEA(static_cast<WORD>(templateId)), owner,
                                   BindingDialogProc, reinterpret_cast<LPARAM>(this));
    return hwnd && ::IsWindow(hwnd);
}
