#pragma once
// Invalidation and painting. A window collects what needs painting in its update region;
// when its thread has nothing else to do it gets WM_PAINT (WM_NCPAINT and WM_ERASEBKGND come
// from BeginPaint when needed). Invalidating a window reaches its children too unless it has
// WS_CLIPCHILDREN. A WS_EX_TRANSPARENT child is painted after its parent has painted what
// lies beneath it.
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/window.h"

// rect NULL: the whole client area. erase: WM_ERASEBKGND comes before the next paint.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// rect NULL: the whole window, frame included, counts as painted.
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// The bounds of the update region (client coordinates); FALSE when there is nothing to paint.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Paints the window at once (not its children) when it has something to paint.
BOOL UpdateWindow(HWND hwnd);

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};

// The device context of a paint: clipped to what needs painting and may be painted (the
// window's visible part, children taken out under WS_CLIPCHILDREN except WS_EX_TRANSPARENT
// ones, covering siblings under WS_CLIPSIBLINGS). The window counts as painted from here on.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A device context on the window's client area (GetWindowDC: the whole window) outside a
// paint; NULL gives one compatible with the screen. Give it back with ReleaseDC.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
