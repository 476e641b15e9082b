/*
 * Adds constructors and small calculations to POINT and RECT but no data, so the objects can be
 * passed to Win32 calls as the structures themselves.
 */
#pragma once
// Points and rectangles as objects, over the Win32 structures they extend.
#include "platform/base/wintypes.h"

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int px, int py) {
        x = px;
        y = py;
    }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    // Right and bottom are exclusive: in (0, 0, 10, 10) the point (9, 9) is inside and (10, 9) is
    // not.
    BOOL PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Both opposite sides move, so a width of 100 with dx 5 becomes 90. Negative amounts enlarge
    // the rectangle.
    void DeflateRect(int dx, int dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};
