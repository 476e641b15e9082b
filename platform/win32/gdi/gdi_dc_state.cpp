// The state a device context keeps: saved states, the viewport origin and clip, the colours
// and background mode, and what it tells of its device.
#include "platform/win32/gdi/gdi.h"

#include "platform/win32/gdi/gdi_internal.h"
#include "platform/win32/gdi/screen.h"

#include <utility>

using namespace pv;
using namespace pv::gdi;

int SaveDC(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    // Save answers the new depth of the stack, 1 for the first save, so 0 is left free to mean
    // failure.
    return p ? p->Save() : 0;
}

BOOL RestoreDC(HDC hdc, int saved) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return FALSE;
    }
    // A level that is not on the stack is refused, and the current state stays as it was.
    if (!p->Restore(saved)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return FALSE;
    }
    // The old origin must be handed out before it is overwritten below; previous may be null when
    // the caller does not want it.
    if (previous) {
        *previous = p->state().viewport;
    }
    p->state().viewport = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* origin) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !origin) {
        return FALSE;
    }
    *origin = p->state().viewport;
    return TRUE;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->IntersectClip(RECT{left, top, right, bottom}) : ERROR;
}

int GetClipBox(HDC hdc, RECT* box) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p || !box) {
        return ERROR;
    }
    *box = p->ClipBox();
    // The box is in logical coordinates and is written even when nothing is left, with NULLREGION
    // telling the caller so.
    return IsEmpty(*box) ? NULLREGION : SIMPLEREGION;
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return CLR_INVALID;
    }
    // The mask drops the top byte, so a colour stored here is at most 0xFFFFFF and can't later be
    // mistaken for CLR_INVALID, which is 0xFFFFFFFF.
    return std::exchange(p->state().textColour, colour & 0xFFFFFF);
}

COLORREF GetTextColor(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->state().textColour : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return CLR_INVALID;
    }
    return std::exchange(p->state().bkColour, colour & 0xFFFFFF);
}

COLORREF GetBkColor(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->state().bkColour : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    if (!p) {
        return 0;
    }
    // Both valid modes are nonzero, so an answer of 0 means failure, and the old mode stays in
    // force.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return std::exchange(p->state().bkMode, mode);
}

int GetBkMode(HDC hdc) {
    Guard g(Lock());
    Painter* p = CheckedDc(hdc);
    return p ? p->state().bkMode : 0;
}

int GetDeviceCaps(HDC hdc, int index) {
    Guard g(Lock());
    // A null handle is let through, since the answers below describe the screen and do not depend
    // on the context. A nonnull handle that is not live fails, with the last error set by
    // CheckedDc.
    if (hdc && !CheckedDc(hdc)) {
        return 0;
    }
    switch (index) {
    case HORZRES:
        return pv::ScreenSize().cx;
    case VERTRES:
        return pv::ScreenSize().cy;
    case BITSPIXEL:
        return 32;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kScreenDpi;
    default:
        return 0;
    }
}
