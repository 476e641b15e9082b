/*
 * Does the rectangle arithmetic for painting and keeps a region as a list of rectangles that do
 * not overlap. Adding cuts the new rectangle against those already held and appends what is left;
 * subtracting and intersecting build a new list and swap it in. Empty pieces are dropped on the
 * way, so an empty list means no pixels.
 */
#include "platform/win32/user/window_region.h"

#include <algorithm>

namespace pv {

// Inverted rectangles count as empty too.
bool RectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT RectIntersection(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (RectEmpty(r)) {
        return RECT{};
    }
    return r;
}

RECT RectOffset(const RECT& r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Right and bottom edges are outside, so adjoining rectangles share no pixel.
bool RectContains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

namespace {

// The parts of a that b does not cover: at most four bands.
void SubtractInto(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    RECT cut = RectIntersection(a, b);
    if (RectEmpty(cut)) {
        out.push_back(a);
        return;
    }
    // Top and bottom bands take the full width, side bands only the height of the cut, so none
    // overlap. Taking 2,3,5,6 from 0,0,10,10 leaves 0,0,10,3 and 0,6,10,10, then 0,3,2,6 and
    // 5,3,10,6.
    if (a.top < cut.top) {
        out.push_back(RECT{a.left, a.top, a.right, cut.top});
    }
    if (cut.bottom < a.bottom) {
        out.push_back(RECT{a.left, cut.bottom, a.right, a.bottom});
    }
    if (a.left < cut.left) {
        out.push_back(RECT{a.left, cut.top, cut.left, cut.bottom});
    }
    if (cut.right < a.right) {
        out.push_back(RECT{cut.right, cut.top, a.right, cut.bottom});
    }
}

} // namespace

void Region::Add(const RECT& r) {
    if (RectEmpty(r)) {
        return;
    }
    // Keep the pieces disjoint: the new rectangle minus what is already there.
    std::vector<RECT> pieces{r};
    for (const RECT& have : rects_) {
        std::vector<RECT> next;
        for (const RECT& p : pieces) {
            SubtractInto(p, have, next);
        }
        pieces.swap(next);
        // Everything was covered already.
        if (pieces.empty()) {
            return;
        }
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::Add(const Region& other) {
    for (const RECT& r : other.rects_) {
        Add(r);
    }
}

void Region::Subtract(const RECT& r) {
    if (RectEmpty(r)) {
        return;
    }
    std::vector<RECT> next;
    for (const RECT& have : rects_) {
        SubtractInto(have, r, next);
    }
    rects_.swap(next);
}

// Unlike in Subtract, an empty rectangle here empties the region.
void Region::Intersect(const RECT& r) {
    std::vector<RECT> next;
    for (const RECT& have : rects_) {
        RECT cut = RectIntersection(have, r);
        if (!RectEmpty(cut)) {
            next.push_back(cut);
        }
    }
    rects_.swap(next);
}

void Region::Offset(int dx, int dy) {
    for (RECT& r : rects_) {
        r = RectOffset(r, dx, dy);
    }
}

bool Region::Contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const RECT& r) { return RectContains(r, x, y); });
}

bool Region::Intersects(const RECT& r) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const RECT& have) { return !RectEmpty(RectIntersection(have, r)); });
}

// May take in pixels outside the region: 0,0,2,2 and 8,8,10,10 give 0,0,10,10.
RECT Region::Bounds() const {
    if (rects_.empty()) {
        return RECT{};
    }
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

} // namespace pv
