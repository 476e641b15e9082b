// Painting itself: the top-level window's pixels, the device contexts a paint or a caller
// draws with, and the default painting of a window's background and frame.
#include "platform/win32/user/window_paint.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/window_internal.h"

#include <algorithm>

namespace pv {

namespace {

// What BeginPaint leaves for EndPaint, found again by hdc. The record owns the device context and
// the scratch bitmap, which EndPaint deletes; the surface belongs to the top-level window.
struct PaintRecord {
    HDC hdc = nullptr;
    HBITMAP scratch = nullptr;
    HBITMAP surface = nullptr;
    HWND root = nullptr;
    // The scratch bitmap's place on the surface, and the pixels that go back, both in
    // surface coordinates.
    POINT at;
    Region region;
};

// Kept per thread, so no lock is needed, but EndPaint and ReleaseDC must run on the thread that
// got the device context. There can be several entries, as one paint may begin inside another.
thread_local std::vector<PaintRecord> t_paints;
thread_local std::vector<std::pair<HDC, HWND>> t_dcs;

// With the mutex held: the part of w's client area a paint may reach, in client coordinates.
Region VisibleClientLocked(Window& w) {
    // Starts from the whole client area and cuts it down at each step up the parent chain. Other
    // top-level windows are not cut out, since each has a surface of its own.
    Region r(w.ClientArea());
    POINT co = ClientOriginLocked(w);
    Window* cur = &w;
    while (cur->Child()) {
        Window* p = FindLocked(cur->parent);
        if (!p) {
            break;
        }
        POINT pco = ClientOriginLocked(*p);
        // The offset turns the parent's client coordinates into w's. With w's client area at
        // (130,90) on the screen and the parent's at (100,50) it is (-30,-40), so a parent client
        // of 200 by 100 becomes {-30,-40,170,60}.
        int dx = pco.x - co.x;
        int dy = pco.y - co.y;
        r.Intersect(RectOffset(p->ClientArea(), dx, dy));
        if (cur->style & WS_CLIPSIBLINGS) {
            // Siblings are listed top first, so those before cur lie above it and hide it; the
            // search stops at cur itself.
            for (HWND s : p->children) {
                if (s == cur->handle) {
                    break;
                }
                Window* sw = FindLocked(s);
                if (sw && sw->Visible()) {
                    r.Subtract(RectOffset(sw->rect, dx, dy));
                }
            }
        }
        cur = p;
    }
    if (w.style & WS_CLIPCHILDREN) {
        for (HWND c : w.children) {
            Window* cw = FindLocked(c);
            // A transparent child is left in, so that its parent paints what shows through it.
            if (cw && cw->Visible() && !(cw->exStyle & WS_EX_TRANSPARENT)) {
                r.Subtract(cw->rect);
            }
        }
    }
    return r;
}

// The top-level window's pixels, made or resized to its size; null for a window with no
// area.
HBITMAP SurfaceFor(HWND root) {
    HBITMAP old;
    int width;
    int height;
    {
        LockedWindow w(root);
        if (!w) {
            return nullptr;
        }
        old = w->surface;
        width = w->Width();
        height = w->Height();
    }
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    PixelView view = BitmapPixels(old);
    if (old && view.width == width && view.height == height) {
        return old;
    }
    HBITMAP fresh = CreateCompatibleBitmap(nullptr, width, height);
    if (!fresh) {
        return old;
    }
    PixelView to = BitmapPixels(fresh);
    // Keeps the part both sizes share: going from 300 by 200 to 400 by 150 carries over 300 by 150
    // pixels. Each bitmap is indexed with its own width.
    for (int y = 0; y < std::min(view.height, height); ++y) {
        for (int x = 0; x < std::min(view.width, width); ++x) {
            to.pixels[static_cast<std::size_t>(y) * width + x] =
                view.pixels[static_cast<std::size_t>(y) * view.width + x];
        }
    }
    {
        // The lock was released during the copy, so the window may be gone by now; then nobody
        // would own the new bitmap and it is deleted here.
        LockedWindow w(root);
        if (w) {
            w->surface = fresh;
        } else {
            DeleteObject(fresh);
            return nullptr;
        }
    }
    // The old bitmap goes last, after its pixels are copied and the window points to the new one.
    if (old) {
        DeleteObject(old);
    }
    return fresh;
}

// Pixels outside either bitmap are skipped one by one, so callers may pass a block that hangs over
// an edge: with fromAt.x at -2, the first two columns are left alone and the third reads column 0.
void CopyBlock(HBITMAP from, POINT fromAt, HBITMAP to, POINT toAt, int width, int height) {
    PixelView a = BitmapPixels(from);
    PixelView b = BitmapPixels(to);
    for (int y = 0; y < height; ++y) {
        int ay = fromAt.y + y;
        int by = toAt.y + y;
        if (ay < 0 || by < 0 || ay >= a.height || by >= b.height) {
            continue;
        }
        for (int x = 0; x < width; ++x) {
            int ax = fromAt.x + x;
            int bx = toAt.x + x;
            if (ax < 0 || bx < 0 || ax >= a.width || bx >= b.width) {
                continue;
            }
            b.pixels[static_cast<std::size_t>(by) * b.width + bx] =
                a.pixels[static_cast<std::size_t>(ay) * a.width + ax];
        }
    }
}

// The top-level window whose surface hwnd draws on, or null when hwnd is gone.
HWND RootOf(HWND hwnd) {
    LockedWindow w(hwnd);
    return w ? RootLocked(*w)->handle : nullptr;
}

// A device context straight on the window's pixels: the client area, or the whole window.
HDC DirectDC(HWND hwnd, bool whole) {
    const HWND root = RootOf(hwnd);
    if (!root) {
        return nullptr;
    }
    HBITMAP surface = SurfaceFor(root);
    POINT origin;
    RECT clip;
    {
        LockedWindow w(hwnd);
        // FindLocked, not a second LockedWindow: w already holds the mutex, and locking it again
        // on this thread would deadlock.
        Window* r = FindLocked(root);
        if (!w || !r) {
            return nullptr;
        }
        POINT base = WindowOriginLocked(*r);
        POINT o = whole ? WindowOriginLocked(*w) : ClientOriginLocked(*w);
        // The surface starts at the top-level window's corner, so screen positions are made
        // relative to it: a client area at (104,110) in a window at (100,80) has its origin at
        // (4,30).
        origin = POINT{o.x - base.x, o.y - base.y};
        RECT area = whole ? RECT{0, 0, w->Width(), w->Height()} : w->ClientArea();
        Region visible(area);
        if (!whole) {
            visible.Intersect(VisibleClientLocked(*w).Bounds());
        }
        clip = RectOffset(visible.Bounds(), origin.x, origin.y);
    }
    // A window with no area has no surface; the caller then gets a memory device context, so its
    // drawing goes nowhere visible.
    HDC hdc = surface ? CreateSurfaceDC(surface, origin, clip) : CreateCompatibleDC(nullptr);
    if (hdc) {
        t_dcs.emplace_back(hdc, root);
    }
    return hdc;
}

} // namespace

// The pair does the work: BeginPaint clears the update region and sends the erase, and EndPaint
// presents. Without it the window would be picked for WM_PAINT again and again.
void DefaultPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    if (BeginPaint(hwnd, &ps)) {
        EndPaint(hwnd, &ps);
    }
}

// The answer decides fErase in BeginPaint: 0 leaves it TRUE, telling the painter that the
// background is still to be drawn, and 1 makes it FALSE.
LRESULT DefaultErase(HWND hwnd, HDC hdc) {
    COLORREF colour;
    RECT area;
    {
        LockedWindow w(hwnd);
        if (!w || !w->classOptions.hasBackground) {
            return 0;
        }
        colour = w->classOptions.background;
        area = w->ClientArea();
    }
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(hdc, &area, brush);
    DeleteObject(brush);
    return 1;
}

void DefaultNcPaint(HWND hwnd) {
    int width;
    int height;
    {
        LockedWindow w(hwnd);
        if (!w || !(w->style & WS_BORDER)) {
            return;
        }
        width = w->Width();
        height = w->Height();
    }
    HDC hdc = GetWindowDC(hwnd);
    if (!hdc) {
        return;
    }
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    // Right and bottom are exclusive: for a window of 200 by 100 the bottom edge is {0,99,200,100}
    // and the right one {199,0,200,100}.
    RECT edges[4] = {{0, 0, width, 1},
                     {0, height - 1, width, height},
                     {0, 0, 1, height},
                     {width - 1, 0, width, height}};
    for (const RECT& e : edges) {
        FillRect(hdc, &e, brush);
    }
    DeleteObject(brush);
    ReleaseDC(hwnd, hdc);
}

} // namespace pv

using namespace pv;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (!paint) {
        return nullptr;
    }
    bool nc;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return nullptr;
        }
        nc = w->ncpaint;
        // Cleared before WM_NCPAINT is sent, so a frame invalidated while the handler runs stays
        // due.
        w->ncpaint = false;
    }
    if (nc) {
        CallProc(hwnd, WM_NCPAINT, 1, 0);
    }
    // Looked up only now, because the WM_NCPAINT handler may have destroyed the window.
    const HWND root = RootOf(hwnd);
    if (!root) {
        return nullptr;
    }
    HBITMAP surface = SurfaceFor(root);
    PaintRecord record;
    record.surface = surface;
    record.root = root;
    RECT bounds;
    POINT clientAt;
    bool erase;
    {
        LockedWindow w(hwnd);
        Window* r = FindLocked(root);
        if (!w || !r) {
            return nullptr;
        }
        Region region = w->update;
        region.Intersect(w->ClientArea());
        Region visible = VisibleClientLocked(*w);
        Region painted;
        // Intersects the two regions pair by pair, so that the painted region keeps its holes
        // where siblings or children are clipped out.
        for (const RECT& v : visible.Rects()) {
            for (const RECT& u : region.Rects()) {
                painted.Add(RectIntersection(u, v));
            }
        }
        erase = w->erase;
        // Cleared before any drawing, so what is invalidated during the paint counts as new work.
        w->update.Clear();
        w->erase = false;
        // What lies beneath a transparent child changes now, so the child paints again after.
        for (HWND c : w->children) {
            Window* cw = FindLocked(c);
            if (!cw || !cw->Visible() || !(cw->exStyle & WS_EX_TRANSPARENT)) {
                continue;
            }
            RECT inChild = cw->ClientInParent();
            if (!painted.Intersects(inChild)) {
                continue;
            }
            Region cut = painted;
            cut.Intersect(inChild);
            RECT area = RectOffset(cut.Bounds(), -inChild.left, -inChild.top);
            InvalidateLocked(*cw, &area, false);
        }
        POINT base = WindowOriginLocked(*r);
        POINT co = ClientOriginLocked(*w);
        clientAt = POINT{co.x - base.x, co.y - base.y};
        bounds = painted.Bounds();
        record.region = painted;
        record.region.Offset(clientAt.x, clientAt.y);
        // With the client area at (4,30) on the surface and bounds of {10,20,60,50}, the scratch
        // bitmap stands for the surface from (14,50).
        record.at = POINT{clientAt.x + bounds.left, clientAt.y + bounds.top};
    }
    // At least one pixel, so an empty paint still gets a device context; the empty clip below
    // keeps drawing out of it.
    int width = std::max<int>(bounds.right - bounds.left, 1);
    int height = std::max<int>(bounds.bottom - bounds.top, 1);
    record.scratch = CreateCompatibleBitmap(nullptr, width, height);
    if (!record.scratch) {
        return nullptr;
    }
    // The scratch starts as a copy of the surface, so pixels the painter does not touch go back
    // unchanged.
    if (surface) {
        CopyBlock(surface, record.at, record.scratch, POINT{0, 0}, width, height);
    }
    RECT clip = RectEmpty(bounds) ? RECT{} : RECT{0, 0, width, height};
    // The negative origin puts the corner of bounds at the scratch's (0,0), and the painter keeps
    // using client coordinates.
    record.hdc = CreateSurfaceDC(record.scratch, POINT{-bounds.left, -bounds.top}, clip);
    if (!record.hdc) {
        DeleteObject(record.scratch);
        return nullptr;
    }
    // Copied out because the record moves into t_paints, which a paint begun during WM_ERASEBKGND
    // may reallocate.
    HDC hdc = record.hdc;
    t_paints.push_back(std::move(record));
    paint->hdc = hdc;
    paint->rcPaint = bounds;
    paint->fErase = TRUE;
    if (erase) {
        paint->fErase =
            CallProc(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    }
    return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint) {
        return FALSE;
    }
    auto it = std::find_if(t_paints.begin(), t_paints.end(),
                           [&](const PaintRecord& r) { return r.hdc == paint->hdc; });
    if (it == t_paints.end()) {
        return FALSE;
    }
    PaintRecord record = std::move(*it);
    t_paints.erase(it);
    DeleteDC(record.hdc);
    if (record.surface && IsWindow(record.root)) {
        // Only the painted rectangles go back, so clipped siblings and children inside the bounds
        // keep their pixels. With the scratch at (14,50), a surface rectangle starting at (20,55)
        // is read from (6,5).
        for (const RECT& r : record.region.Rects()) {
            CopyBlock(record.scratch, POINT{r.left - record.at.x, r.top - record.at.y},
                      record.surface, POINT{r.left, r.top}, r.right - r.left, r.bottom - r.top);
        }
        CurrentBackend().Present(record.root);
    }
    DeleteObject(record.scratch);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        HDC hdc = CreateCompatibleDC(nullptr);
        if (hdc) {
            // The null root tells ReleaseDC that there is no window to present.
            t_dcs.emplace_back(hdc, nullptr);
        }
        return hdc;
    }
    return DirectDC(hwnd, false);
}

HDC GetWindowDC(HWND hwnd) {
    return hwnd ? DirectDC(hwnd, true) : GetDC(nullptr);
}

int ReleaseDC(HWND, HDC hdc) {
    auto it = std::find_if(t_dcs.begin(), t_dcs.end(),
                           [&](const auto& entry) { return entry.first == hdc; });
    // A device context from BeginPaint, or from another thread, is not in this list: it is
    // answered with 0 and not deleted.
    if (it == t_dcs.end()) {
        return 0;
    }
    HWND root = it->second;
    t_dcs.erase(it);
    DeleteDC(hdc);
    if (root && IsWindow(root)) {
        CurrentBackend().Present(root);
    }
    return 1;
}
