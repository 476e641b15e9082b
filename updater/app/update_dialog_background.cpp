// The update dialog's background and its transparent children: the handlers of WM_PAINT,
// WM_ERASEBKGND, WM_SIZE, WM_QUERYDRAGICON and WM_TRANSPARENTBKGND, and RebuildBackground.
// The background image is composed once per size into m_background; every paint of the
// dialog, and every child's request for what lies beneath it, copies from there.
#include "updater/app/update_dialog.h"

void UpdateDialog::RebuildBackground() {
    m_background.Rebuild(*this, m_bmpBackground);
}

void UpdateDialog::OnPaint() {
    m_background.Paint(*this, m_hIcon);
}

// The paint covers the whole client area; erasing first would only make it flicker.
BOOL UpdateDialog::OnEraseBkgnd(CDC*) {
    return TRUE;
}

// Minimising and restoring are size changes too: the cache follows the client area.
void UpdateDialog::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    RebuildBackground();
    Invalidate(FALSE);
}

HCURSOR UpdateDialog::OnQueryDragIcon() {
    return m_hIcon;
}

// Handled even before the first size event, when there is nothing to paint yet, so that a
// child never falls back to having the dialog erase into it.
LRESULT UpdateDialog::OnTransparentBkgnd(WPARAM wParam, LPARAM lParam) {
    PaintParentBackground(reinterpret_cast<HWND>(lParam), m_background.GetSafeHdc(),
                          reinterpret_cast<HDC>(wParam));
    return 1;
}
