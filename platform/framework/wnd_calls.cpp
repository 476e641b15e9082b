// The window calls as members of the object, and the default handlers.
#include "platform/framework/wnd.h"

#include "platform/framework/app.h"

// The leading :: matters throughout these wrappers: the member has the same name as the global
// call and would hide it. This call returns the handler's answer, while PostMessage reports only
// whether the message was queued.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // A null insertAfter becomes a null handle, which is HWND_TOP, so the window goes to the top
    // of the Z order unless flags has SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::ClientToScreen(POINT* point) const {
    ::ClientToScreen(m_hWnd, point);
}
// A RECT is four LONGs laid out like two POINTs, so a count of 2 converts both corners in one
// call. The null target stands for the screen.
void CWnd::ClientToScreen(RECT* rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::ScreenToClient(POINT* point) const {
    ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(RECT* rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::ValidateRect(const RECT* rect) {
    ::ValidateRect(m_hWnd, rect);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
DWORD CWnd::GetStyle() const {
    // The cast turns the signed LONG into plain bits, so a style with the top bit set, such as
    // WS_POPUP, does not come out negative.
    return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}

namespace {
// Shared by both style setters; index picks the style word. Removal comes before adding, so a bit
// in both masks ends up set: 0x0F with remove 0x03 and add 0x01 gives 0x0C, then 0x0D.
BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, index));
    DWORD changed = (style & ~remove) | add;
    // With nothing to change, the window is left alone and flags are ignored, so a caller cannot
    // use this to force a frame refresh.
    if (changed == style) {
        return FALSE;
    }
    SetWindowLongA(hwnd, index, static_cast<LONG>(changed));
    // The zero position and size are ignored because of the SWP_NO bits; only the caller's extra
    // flags, such as SWP_FRAMECHANGED, take effect.
    if (flags) {
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    }
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags);
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}
void CWnd::SetWindowText(LPCSTR text) {
    ::SetWindowTextA(m_hWnd, text);
}
int CWnd::GetWindowText(LPSTR buffer, int size) const {
    return ::GetWindowTextA(m_hWnd, buffer, size);
}
std::string CWnd::GetWindowText() const {
    // The extra character holds the terminating null. For "Hello" the buffer is 6 long, the call
    // copies 5 and resize cuts the string to 5; an empty title gives 1, then 0.
    std::string text(static_cast<std::size_t>(GetWindowTextLength()) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthA(m_hWnd);
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetWindow(UINT relation) const {
    return FromHandle(::GetWindow(m_hWnd, relation));
}
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}
void CWnd::SetFont(CFont* font, BOOL redraw) {
    // A null font sends a null handle, which asks the control to use the system font.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}
CFont* CWnd::GetFont() const {
    auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    // A window drawing with the system font answers null, and so does this method.
    return font ? CFont::FromHandle(font) : nullptr;
}
CWnd* CWnd::SetCapture() {
    // Returns the window that held the capture before, not this one.
    return FromHandle(::SetCapture(m_hWnd));
}

CDC* CWnd::GetDC() {
    HDC hdc = ::GetDC(m_hWnd);
    if (!hdc) {
        return nullptr;
    }
    // The CDC is allocated here and belongs to the caller until it is passed to ReleaseDC on this
    // same window.
    auto* dc = new CDC;
    dc->Attach(hdc);
    return dc;
}

CDC* CWnd::GetWindowDC() {
    HDC hdc = ::GetWindowDC(m_hWnd);
    if (!hdc) {
        return nullptr;
    }
    auto* dc = new CDC;
    dc->Attach(hdc);
    return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
    // Null is accepted, so the result of a failed GetDC can be passed straight back.
    if (!dc) {
        return 0;
    }
    // The handle is taken out before the object is deleted, so it is still there to hand back to
    // the window.
    HDC hdc = dc->Detach();
    delete dc;
    return ::ReleaseDC(m_hWnd, hdc);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// Like the other default handlers, this ignores its arguments: Default works from the message
// being handled, so passing changed values to the base handler has no effect, and a call makes
// sense only while that message is being handled.
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    // The message's result carries the cursor handle itself, hence the cast.
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseLeave() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) {
    Default();
}
void CWnd::OnNcPaint() {
    Default();
}
