/*
 * Paints a label's current text over the background fetched from its parent. The text is drawn
 * without a backing colour and erasing is suppressed, so the parent's image stays visible around
 * the letters.
 */
#include "updater/skin/skin_static.h"

#include "updater/skin/background.h"

IMPLEMENT_DYNAMIC(CSkinStatic, CStatic)

BEGIN_MESSAGE_MAP(CSkinStatic, CStatic)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CSkinStatic::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    SetTransparentTag(m_hWnd);
    ModifyStyle(0, SS_OWNERDRAW);
}

void CSkinStatic::DrawItem(LPDRAWITEMSTRUCT dis) {
    DrawParentBackground(m_hWnd, dis->hDC);

    const std::string text = GetWindowText();
    CRect client;
    GetClientRect(&client);

    CDC* dc = CDC::FromHandle(dis->hDC);
    dc->SetBkMode(TRANSPARENT);
    CFont* font = GetFont();
    // GetFont answers null for a control that was given no font; the context's current font then
    // serves, and there is none to restore.
    CFont* previousFont = font ? dc->SelectObject(font) : nullptr;
    const COLORREF previousColour = dc->SetTextColor(m_clrText);
    // No DT_NOPREFIX: an "&" marks the next character, as in any label.
    dc->DrawText(text.c_str(), &client, DT_SINGLELINE);
    dc->SetTextColor(previousColour);
    if (previousFont) {
        dc->SelectObject(previousFont);
    }
}

BOOL CSkinStatic::OnEraseBkgnd(CDC*) {
    return TRUE;
}
