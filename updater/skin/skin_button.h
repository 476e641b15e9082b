#pragma once
// A push button drawn from a bitmap strip of five equal frames side by side: normal, hovered,
// pressed, disabled, and a fifth that is never shown. Magenta pixels of a frame let the
// parent's background show through. The button is a transparent child (background.h): its
// parent paints the background beneath it before every draw.
#include "platform/framework/framework.h"

class CSkinButton : public CButton {
    DECLARE_DYNAMIC(CSkinButton)
public:
    CSkinButton() = default;

    // Ties the button to its window as the owner-drawn type, loads the strip m_nBitmapId and
    // sizes the window to one frame, keeping its place. Without the strip the button keeps
    // the platform's own look and size, so it stays visible and usable.
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    // Nonzero while the pointer is over the button (leave tracking was granted).
    BOOL m_bHover = FALSE;
    CBitmap m_bmpStrip;
    // The strip's resource id, set before the button is bound to its window.
    WORD m_nBitmapId = 0;

protected:
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
