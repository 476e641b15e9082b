/*
 * Composes a dialog's background once into a memory bitmap and copies from it whenever the dialog
 * paints. Rebuild replaces the cached context and bitmap, then has the tagged children repaint. A
 * child's request goes to its parent as a message carrying the child's device context, and
 * PaintParentBackground copies the matching block into that context.
 */
#include "updater/skin/background.h"

#include "platform/win32/gdi/resource.h"
#include "platform/win32/user/sysmetrics.h"

void SetTransparentTag(HWND hwnd) {
    if (!GetPropA(hwnd, kTransparentCtrlTag)) {
        SetPropA(hwnd, kTransparentCtrlTag, reinterpret_cast<HANDLE>(hwnd));
    }
}

void PaintParentBackground(HWND child, HDC source, HDC target) {
    if (!source) {
        return;
    }
    RECT r;
    if (!GetWindowRect(child, &r)) {
        return;
    }
    HWND parent = GetParent(child);
    // The source is addressed in the parent's client coordinates. With the parent's client origin
    // at screen (100, 50), a child at (110, 70) to (156, 83) takes a 46 by 13 block from (10, 20).
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(parent, &corners[0]);
    ScreenToClient(parent, &corners[1]);
    BitBlt(target, 0, 0, corners[1].x - corners[0].x, corners[1].y - corners[0].y, source,
           corners[0].x, corners[0].y, SRCCOPY);
}

void InvalidateTransparentChildren(HWND parent) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && GetPropA(child, kTransparentCtrlTag)) {
            InvalidateRect(child, nullptr, TRUE);
        }
    }
}

void DrawParentBackground(HWND child, HDC hdc) {
    HWND parent = GetParent(child);
    if (!SendMessageA(parent, WM_TRANSPARENTBKGND, reinterpret_cast<WPARAM>(hdc),
                      reinterpret_cast<LPARAM>(child))) {
        SendMessageA(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    }
}

void DrawIconCentred(HDC hdc, const RECT& client, HICON icon) {
    int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(hdc, x, y, icon);
}

BackgroundCache::~BackgroundCache() {
    Release();
}

// The earlier bitmap is selected back first because GDI does not delete a bitmap still selected
// into a device context. Clearing the members makes a second call do nothing.
void BackgroundCache::Release() {
    if (!dc_) {
        return;
    }
    ::SelectObject(*dc_, previous_);
    delete dc_;
    ::DeleteObject(bitmap_);
    dc_ = nullptr;
    previous_ = nullptr;
    bitmap_ = nullptr;
}

// The bitmaps are held by handle: for an empty client area (a minimised window) the platform
// answers its shared stock bitmap, which no object of ours may claim as its own.
void BackgroundCache::Rebuild(CWnd& window, CBitmap& image) {
    CDC* windowDc = window.GetDC();
    if (!windowDc) {
        return;
    }
    CDC imageDc;
    imageDc.CreateCompatibleDC(windowDc);
    HGDIOBJ imagePrevious = ::SelectObject(imageDc, image);

    CRect client;
    window.GetClientRect(&client);

    Release();
    dc_ = new CDC;
    dc_->CreateCompatibleDC(windowDc);
    // Compatible with the window's context, not with dc_: a new memory context holds a monochrome
    // bitmap, so a bitmap made from it would lose the colours.
    bitmap_ = ::CreateCompatibleBitmap(*windowDc, client.Width(), client.Height());
    previous_ = ::SelectObject(*dc_, bitmap_);

    dc_->BitBlt(0, 0, client.Width(), client.Height(), &imageDc, 0, 0, SRCCOPY);

    ::SelectObject(imageDc, imagePrevious);
    imageDc.DeleteDC();
    window.ReleaseDC(windowDc);

    InvalidateTransparentChildren(window.GetSafeHwnd());
}

void BackgroundCache::Paint(CWnd& window, HICON icon) const {
    // Constructed before any branch because it validates the update region; otherwise WM_PAINT
    // would keep coming even when nothing is drawn.
    CPaintDC dc(&window);
    CRect client;
    window.GetClientRect(&client);
    if (window.IsIconic()) {
        window.SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        DrawIconCentred(dc, client, icon);
        return;
    }
    if (dc_) {
        dc.BitBlt(0, 0, client.Width(), client.Height(), dc_, 0, 0, SRCCOPY);
    }
}
