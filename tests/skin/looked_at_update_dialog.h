#pragma once
// The update dialog as the look tests show it, here and under Wine: only the steps of its
// initialisation that shape the look (ApplyLook and ReadyBars: white status lines, the window
// sized to the background, the bars' range and frame; and the window shown) run, in place of
// the whole set-up with its settings and server.
#include "updater/app/update_dialog.h"

#include <cstdint>

class LookedAtUpdateDialog : public UpdateDialog {
public:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_hWndWorker = m_hWnd;
        ApplyLook();
        ShowWindow(SW_SHOW);
        m_nTotalBytes = kTotalBytes;
        ReadyBars();
        return TRUE;
    }

    static constexpr std::uint32_t kTotalBytes = 2000000; // a range of 0 to 1953

    // The second of three files: 600000 bytes, of which 360000 have come; 1100000 in all.
    void NotifyHalfwayThroughADownload() {
        UpdateNotify(0, 600000, NotifyFileSize, "Quenloft.exe");
        UpdateNotify(360000, 1100000, NotifyProgress, "Quenloft.exe");
    }

    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }
};
