#pragma once
// A progress bar drawn as the left-hand part of a fill image (bitmap 129), without a border.
// The unfilled part shows the parent's background, which carries the empty track: before it
// draws its fill the bar has its parent paint the background beneath it (background.h), so a
// bar whose position falls leaves none of its longer fill behind.
#include "platform/framework/framework.h"

class CSkinProgressCtrl : public CProgressCtrl {
    DECLARE_DYNAMIC(CSkinProgressCtrl)
public:
    // Loads the fill image (129) and the empty-track image (130).
    CSkinProgressCtrl();

protected:
    void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
    void OnNcPaint();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    CBitmap m_bmpFill;
    CBitmap m_bmpTrack;
};
