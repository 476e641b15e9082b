#pragma once
// A status text drawn over the parent's background on one line, in its own colour and the
// control's font. It is a transparent child (background.h).
#include "platform/framework/framework.h"

class CSkinStatic : public CStatic {
    DECLARE_DYNAMIC(CSkinStatic)
public:
    CSkinStatic() = default;

    // Tags the control and makes it owner-drawn: from then on only DrawItem paints it.
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    COLORREF m_clrText = RGB(0, 0, 0);

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
