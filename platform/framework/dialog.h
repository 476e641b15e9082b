#pragma once
// Dialogs made from the templates of platform/win32/user/dialog_template.h, modeless and
// modal, with data exchange binding the dialog's controls to objects.
#include "platform/framework/wnd.h"
#include "platform/win32/user/dialog_template.h"

#include <cstdint>

using INT_PTR = std::intptr_t;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds the dialog's control with the id to the object (once; PreSubclassWindow runs then).
// A template without the control is a program error: it stops with a message naming the id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modeless: creates the window from the template and initialises it (OnInitDialog) before
    // returning. FALSE when the template is missing or the window is gone by then.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Modal: the owner is disabled and a nested loop runs until EndDialog or until the
    // dialog's window is destroyed. Answers the EndDialog value, or -1 when there was none.
    virtual INT_PTR DoModal();
    // Ends a modal dialog with the result; hides a modeless one.
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp = 0; // the template id
    CWnd* m_pParentWnd = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

private:
    BOOL CreateFromTemplate(UINT templateId, HWND owner);
    HFONT font_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    INT_PTR result_ = -1;
};
