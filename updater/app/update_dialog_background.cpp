// The update dialog's background and its transparent children: the handlers of WM_PAINT,
// WM_ERASEBKGND, WM_SIZE, WM_QUERYDRAGICON and WM_TRANSPARENTBKGND, and RebuildBackground.
// Until the background is composed here, the dialog paints as a plain dialog does and
// answers WM_TRANSPARENTBKGND with 0, so its skinned children erase through WM_ERASEBKGND.
#include "updater/app/update_dialog.h"

void UpdateDialog::RebuildBackground() {}

void UpdateDialog::OnPaint() {
    CDialog::OnPaint();
}

BOOL UpdateDialog::OnEraseBkgnd(CDC* dc) {
    return CDialog::OnEraseBkgnd(dc);
}

void UpdateDialog::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
}

HCURSOR UpdateDialog::OnQueryDragIcon() {
    return m_hIcon;
}

LRESULT UpdateDialog::OnTransparentBkgnd(WPARAM, LPARAM) {
    return 0;
}
