#pragma once
// The skinned dialog's background, and how its children draw over it as if they were
// transparent. The dialog composes its background image once per size into a cache and
// paints every frame from it. A child that paints its own face first asks the parent for the
// background beneath itself (WM_TRANSPARENTBKGND), and the parent copies that block from its
// cache into the child's device context. Children that work this way carry the
// transparent-control tag, so that the parent can have them repaint when its background
// changes.
#include "platform/framework/framework.h"

// From a transparent child to its parent. wParam: the device context the child draws into;
// lParam: the child's window. Nonzero when the parent painted (or had nothing to paint yet);
// a parent that does not know the message answers 0.
constexpr UINT WM_TRANSPARENTBKGND = WM_USER + 1021;

// The window property that marks a transparent child; its value is the child's own handle.
inline constexpr const char kTransparentCtrlTag[] = "###tranparentctrl_tag###";

// Tags the window as a transparent child unless it carries the tag already. The tag stays as
// long as the window.
void SetTransparentTag(HWND hwnd);

// Copies the block of source that lies under the child (its window rectangle in its parent's
// client coordinates) into target at (0, 0). Nothing without a source.
void PaintParentBackground(HWND child, HDC source, HDC target);

// Invalidates, with erasing, the parent's visible direct children that carry the tag. Hidden
// ones fetch the background themselves when they are shown.
void InvalidateTransparentChildren(HWND parent);

// What a child does before it draws its face into hdc: asks its parent for the background
// beneath it, and, from a parent that does not know WM_TRANSPARENTBKGND, for an erase
// (WM_ERASEBKGND with hdc and 0).
void DrawParentBackground(HWND child, HDC hdc);

// The icon at its system size, centred in the client rectangle: how a minimised dialog shows.
void DrawIconCentred(HDC hdc, const RECT& client, HICON icon);

// The dialog's background, composed at the client's size: a memory device context with a
// compatible bitmap selected into it, and the bitmap it replaced, put back before deletion.
// There is none until the first Rebuild.
class BackgroundCache {
public:
    BackgroundCache() = default;
    ~BackgroundCache();
    BackgroundCache(const BackgroundCache&) = delete;
    BackgroundCache& operator=(const BackgroundCache&) = delete;

    // Replaces the cache with one of the window's client size holding the image at 1:1 from
    // its top-left corner, then invalidates the window's transparent children.
    void Rebuild(CWnd& window, CBitmap& image);
    // The dialog's WM_PAINT: while minimised, the icon centred after WM_ICONERASEBKGND;
    // otherwise the cache over the client area, or nothing before the first Rebuild.
    void Paint(CWnd& window, HICON icon) const;
    // The cache's device context; null before the first Rebuild.
    HDC GetSafeHdc() const { return dc_ ? dc_->GetSafeHdc() : nullptr; }
    void Release();

private:
    CDC* dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    HBITMAP bitmap_ = nullptr;
};
