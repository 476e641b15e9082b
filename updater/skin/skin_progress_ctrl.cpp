#include "updater/skin/skin_progress_ctrl.h"

#include "updater/res/resource_ids.h"
#include "updater/skin/background.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CSkinProgressCtrl, CProgressCtrl)

BEGIN_MESSAGE_MAP(CSkinProgressCtrl, CProgressCtrl)
ON_WM_NCCALCSIZE()
ON_WM_NCPAINT()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSkinProgressCtrl::CSkinProgressCtrl() {
    m_bmpFill.LoadBitmap(IDB_PROGRESS_FILL);
    m_bmpTrack.LoadBitmap(IDB_PROGRESS_TRACK);
}

void CSkinProgressCtrl::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) {
    // The proposed window rectangle stays the client rectangle: the border takes no room.
    if (!calcValidRects) {
        CProgressCtrl::OnNcCalcSize(calcValidRects, params);
    }
}

void CSkinProgressCtrl::OnNcPaint() {}

BOOL CSkinProgressCtrl::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CSkinProgressCtrl::OnPaint() {
    CPaintDC dc(this);
    // The bar repaints only itself when its position changes, so what lies beneath its
    // unfilled part comes from the parent now, not from its last, maybe longer, fill.
    DrawParentBackground(m_hWnd, dc);

    int low = 0;
    int high = 0;
    GetRange(low, high);
    const int pos = GetPos();

    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    const CRect fill(2, 1, MulDiv(width - 2, pos - low, high - low), height - 1);
    if (fill.right <= fill.left) {
        return;
    }
    BITMAP image;
    if (!m_bmpFill.GetBitmap(&image)) {
        return;
    }
    CDC imageDc;
    imageDc.CreateCompatibleDC(&dc);
    CBitmap* previous = imageDc.SelectObject(&m_bmpFill);
    // The image is shown from its left edge at 1:1; a wider bar shows no more than it holds.
    dc.BitBlt(fill.left, fill.top, std::min<int>(fill.Width(), image.bmWidth),
              std::min<int>(fill.Height(), image.bmHeight), &imageDc, 0, 0, SRCCOPY);
    imageDc.SelectObject(previous);
    imageDc.DeleteDC();
}
