/*
 * Draws a button's face by choosing one frame of a bitmap strip and laying it over the background
 * fetched from the parent. Mouse messages keep the hover flag and invalidate the button when it
 * changes, and DrawItem combines that flag with the state the platform passes in.
 */
#include "updater/skin/skin_button.h"

#include "updater/skin/background.h"

namespace {

constexpr int kFrames = 5;
constexpr int kFrameHovered = 1;
constexpr int kFramePressed = 2;
constexpr int kFrameDisabled = 3;
constexpr COLORREF kKeyColour = RGB(255, 0, 255);

} // namespace

IMPLEMENT_DYNAMIC(CSkinButton, CButton)

BEGIN_MESSAGE_MAP(CSkinButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_ERASEBKGND()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void CSkinButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    SetTransparentTag(m_hWnd);
    if (!m_bmpStrip.LoadBitmap(m_nBitmapId)) {
        return;
    }
    // Set only once the strip has loaded, since an owner-drawn button without one would show no
    // face.
    ModifyStyle(0, BS_OWNERDRAW);
    BITMAP strip;
    m_bmpStrip.GetBitmap(&strip);
    SetWindowPos(nullptr, 0, 0, strip.bmWidth / kFrames, strip.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    DrawParentBackground(m_hWnd, dis->hDC);

    BITMAP strip;
    if (!m_bmpStrip.GetBitmap(&strip)) {
        return;
    }
    const int frameWidth = strip.bmWidth / kFrames;
    const int frameHeight = strip.bmHeight;
    int frame = 0;
    // Disabled outranks pressed, and pressed outranks hovered. A hovered button held down in a
    // strip 230 pixels wide shows frame 2, read from x = 92.
    if (dis->itemState & ODS_DISABLED) {
        frame = kFrameDisabled;
    } else if (dis->itemState & ODS_SELECTED) {
        frame = kFramePressed;
    } else if (m_bHover) {
        frame = kFrameHovered;
    }

    CDC* dc = CDC::FromHandle(dis->hDC);
    CDC stripDc;
    stripDc.CreateCompatibleDC(dc);
    CBitmap* previous = stripDc.SelectObject(&m_bmpStrip);
    const CRect item(dis->rcItem);
    dc->TransparentBlt(0, 0, item.Width(), item.Height(), &stripDc, frame * frameWidth, 0,
                       frameWidth, frameHeight, kKeyColour);
    stripDc.SelectObject(previous);
    stripDc.DeleteDC();
}

void CSkinButton::OnMouseMove(UINT flags, CPoint point) {
    // One request yields a single leave message, so tracking is asked for again on each new entry.
    // If it is refused, the flag stays zero and the next move tries again.
    if (!m_bHover) {
        TRACKMOUSEEVENT request{};
        request.cbSize = sizeof request;
        request.dwFlags = TME_LEAVE;
        request.hwndTrack = m_hWnd;
        m_bHover = _TrackMouseEvent(&request);
        Invalidate(FALSE);
    }
    CButton::OnMouseMove(flags, point);
}

void CSkinButton::OnMouseLeave() {
    m_bHover = FALSE;
    Invalidate(FALSE);
}

BOOL CSkinButton::OnEraseBkgnd(CDC*) {
    return TRUE;
}
