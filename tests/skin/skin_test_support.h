#pragma once
// A dialog skinned the way the update dialog is: the background image cached per size, two
// skinned bars, two skinned status lines and two skinned buttons, handled by the same
// background code. Its template is this test's own unless a test gives another, so controls
// can stand where a test needs them; that dialog sits at the screen's top-left corner, so
// screen and client coordinates agree. Pixels are compared as 0x00RRGGBB.
#include "platform/framework/framework.h"
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/gdi/resource.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/image.h"
#include "updater/res/resource_ids.h"
#include "updater/skin/background.h"
#include "updater/skin/skin_button.h"
#include "updater/skin/skin_progress_ctrl.h"
#include "updater/skin/skin_static.h"

#include <cstdint>
#include <vector>

namespace skintest {

constexpr UINT kTestTemplate = 9310;
constexpr WORD kBackgroundBitmap = IDB_BACKGROUND;
constexpr WORD kFillBitmap = IDB_PROGRESS_FILL;
constexpr WORD kTrackBitmap = IDB_PROGRESS_TRACK;
constexpr WORD kCancelStrip = IDB_CANCEL_STRIP;
constexpr WORD kMinimiseStrip = IDB_MINIMISE_STRIP;
constexpr WORD kIcon = IDR_MAINFRAME;
// tests/skin/data/strip901.bmp: five 10 x 8 frames, each with a 2 x 2 magenta block at (4, 3),
// and three leftover columns of kLeftover.
constexpr WORD kTestStrip = 901;
constexpr int kTestFrameWidth = 10;
constexpr int kTestFrameHeight = 8;
constexpr std::uint32_t kLeftover = 0x010203;

constexpr int kFileBar = IDC_FILE_PROGRESS;
constexpr int kTotalBar = IDC_TOTAL_PROGRESS;
constexpr int kStatus = IDC_STATUS_FIRST;
constexpr int kHiddenStatus = IDC_STATUS_SECOND;
constexpr int kCancel = IDCANCEL;
constexpr int kMinimise = IDC_MINIMISE;

using pvtest::FromBitmap;
using pvtest::Image;

inline Image ResourceImage(WORD id) {
    HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(id));
    Image out = FromBitmap(bitmap);
    DeleteObject(bitmap);
    return out;
}

// What the screen shows.
inline Image Screen() {
    HBITMAP screen = pv::ComposeScreen();
    Image out = FromBitmap(screen);
    DeleteObject(screen);
    return out;
}

// What the screen shows of the window.
inline Image WindowPixels(HWND hwnd) {
    RECT r;
    ::GetWindowRect(hwnd, &r);
    return Screen().Crop(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The window's rectangle in its parent's client area (the screen for a top-level window).
inline CRect RectInParent(HWND hwnd) {
    CRect r;
    ::GetWindowRect(hwnd, &r);
    if (HWND parent = ::GetParent(hwnd)) {
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

class SkinTestDialog : public CDialog {
public:
    HICON m_hIcon;
    CSkinProgressCtrl m_fileBar;
    CSkinProgressCtrl m_totalBar;
    CSkinStatic m_status;
    CSkinStatic m_hiddenStatus;
    CSkinButton m_cancel;
    CSkinButton m_minimise;
    CBitmap m_bmpBackground;
    BackgroundCache m_background;

    // Whether the initialisation sizes the window to the background, building the cache.
    bool sizeToBackground = true;
    WORD cancelStrip = kCancelStrip;
    WORD minimiseStrip = kMinimiseStrip;
    pvtest::Journal journal;

    // The test's own template, or any with the update dialog's controls.
    explicit SkinTestDialog(UINT templateId = kTestTemplate) : CDialog(templateId) {
        m_hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(kIcon));
        m_bmpBackground.LoadBitmap(kBackgroundBitmap);
    }

    // Creates the dialog, shows it and paints everything.
    bool Open() {
        if (!Create(m_nIDHelp)) {
            return false;
        }
        ShowWindow(SW_SHOW);
        pvtest::PumpUntilIdle();
        return true;
    }

    Image Pixels() const { return WindowPixels(m_hWnd); }

protected:
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        m_cancel.m_nBitmapId = cancelStrip;
        m_minimise.m_nBitmapId = minimiseStrip;
        DDX_Control(dx, kFileBar, m_fileBar);
        DDX_Control(dx, kTotalBar, m_totalBar);
        DDX_Control(dx, kStatus, m_status);
        DDX_Control(dx, kHiddenStatus, m_hiddenStatus);
        DDX_Control(dx, kCancel, m_cancel);
        DDX_Control(dx, kMinimise, m_minimise);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_status.m_clrText = RGB(255, 255, 255);
        m_hiddenStatus.m_clrText = RGB(255, 255, 255);
        if (sizeToBackground) {
            BITMAP image;
            m_bmpBackground.GetObject(sizeof image, &image);
            SetWindowPos(nullptr, 0, 0, image.bmWidth, image.bmHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
        }
        m_fileBar.SetWindowPos(nullptr, 0, 0, 0, 0,
                               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        m_totalBar.SetWindowPos(nullptr, 0, 0, 0, 0,
                                SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        return TRUE;
    }

    void OnPaint() { m_background.Paint(*this, m_hIcon); }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnSize(UINT type, int cx, int cy) {
        CDialog::OnSize(type, cx, cy);
        m_background.Rebuild(*this, m_bmpBackground);
        Invalidate(FALSE);
    }
    HCURSOR OnQueryDragIcon() { return m_hIcon; }
    LRESULT OnTransparentBkgnd(WPARAM wParam, LPARAM lParam) {
        PaintParentBackground(reinterpret_cast<HWND>(lParam), m_background.GetSafeHdc(),
                              reinterpret_cast<HDC>(wParam));
        return 1;
    }
    LRESULT OnIconEraseBkgnd(WPARAM wParam, LPARAM lParam) {
        journal.Add(WM_ICONERASEBKGND, wParam, lParam);
        return Default();
    }

    DECLARE_MESSAGE_MAP()
};

} // namespace skintest
