/*
 * Wraps buttons, static controls, progress bars and device contexts. A WM_DRAWITEM notification
 * reaches a control through OnChildNotify, which calls the virtual DrawItem; the progress bar's
 * methods each send one message to its window. The device context classes acquire their handle in
 * the constructor and give it back in the destructor.
 */
#include "platform/framework/controls.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) {
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *result = TRUE;
    // TRUE says the message was handled, even when DrawItem is the empty default.
    return TRUE;
}

void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) {
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *result = TRUE;
    return TRUE;
}

void CProgressCtrl::SetRange(short low, short high) {
    // Both limits travel as 16-bit halves of one LPARAM; wider ones need SetRange32.
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(low, high));
}
void CProgressCtrl::SetRange32(int low, int high) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}
void CProgressCtrl::GetRange(int& low, int& high) const {
    PBRANGE range;
    // Both limits come back through range, so the message's own answer is ignored.
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    low = range.iLow;
    high = range.iHigh;
}
int CProgressCtrl::SetPos(int pos) {
    // The answer is the position before the change.
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos), 0));
}
int CProgressCtrl::GetPos() const {
    return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0));
}

// Device contexts

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    Attach(::BeginPaint(hwnd_, &m_ps));
}
CPaintDC::~CPaintDC() {
    // Detached first, so the base class no longer holds the handle when EndPaint releases it.
    Detach();
    ::EndPaint(hwnd_, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
    // With a null wnd this is the context of the whole screen.
    Attach(::GetDC(hwnd_));
}
CClientDC::~CClientDC() {
    ::ReleaseDC(hwnd_, Detach());
}

CWindowDC::CWindowDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetWindowDC(hwnd_));
}
CWindowDC::~CWindowDC() {
    ::ReleaseDC(hwnd_, Detach());
}
