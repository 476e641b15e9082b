#pragma once
// A set of pixels as disjoint rectangles: what a window must repaint, and where a paint may
// reach once its children and covering siblings are taken out. The few rectangles a dialog
// produces make a list cheaper than anything cleverer.
#include "platform/base/wintypes.h"

#include <vector>

namespace pv {

class Region {
public:
    Region() = default;
    explicit Region(const RECT& r) { Add(r); }

    void Add(const RECT& r);
    void Add(const Region& other);
    void Subtract(const RECT& r);
    void Intersect(const RECT& r);
    void Offset(int dx, int dy);
    void Clear() { rects_.clear(); }

    bool Empty() const { return rects_.empty(); }
    bool Contains(int x, int y) const;
    bool Intersects(const RECT& r) const;
    // The smallest rectangle holding every pixel; empty when the region is.
    RECT Bounds() const;
    const std::vector<RECT>& Rects() const { return rects_; }

private:
    std::vector<RECT> rects_;
};

bool RectEmpty(const RECT& r);
RECT RectIntersection(const RECT& a, const RECT& b);
RECT RectOffset(const RECT& r, int dx, int dy);
bool RectContains(const RECT& r, int x, int y);

} // namespace pv
