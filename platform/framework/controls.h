#pragma once
// The button, static and progress bar classes; owner-draw requests the parent receives are
// reflected to the control's own object.
#include "platform/framework/wnd.h"
#include "platform/win32/user/window_controls.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    // Called for every owner-draw request of a BS_OWNERDRAW button.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    // Called for every owner-draw request of an SS_OWNERDRAW static.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    void SetRange(short low, short high);
    void SetRange32(int low, int high);
    void GetRange(int& low, int& high) const;
    int SetPos(int pos);
    int GetPos() const;
};
